/*
 * Writes a transcript through a raw POSIX descriptor that can be closed between writes. Creation
 * opens the file at once, while appending() only stores the path; from then on write() and
 * synchronize() get the descriptor from descriptor(), which reopens the file when release() has
 * closed it.
 */
#include "OrvaneHarnessCore/Console/FileTranscriptOutput.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orvane {

std::unique_ptr<TranscriptOutput> fileTranscriptOutput(const QUrl &file)
{
    return std::make_unique<FileTranscriptOutput>(file);
}

FileTranscriptOutput::FileTranscriptOutput(const QUrl &file) : m_path(QFile::encodeName(file.toLocalFile()))
{
    do {
        // O_EXCL makes the open fail if the name is already taken, even by a dangling link.
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) throw posixError(errno);
}

FileTranscriptOutput::FileTranscriptOutput(const QUrl &file, Existing) : m_path(QFile::encodeName(file.toLocalFile())) {}

std::unique_ptr<TranscriptOutput> FileTranscriptOutput::appending(const QUrl &file)
{
    return std::unique_ptr<TranscriptOutput>(new FileTranscriptOutput(file, Existing{}));
}

FileTranscriptOutput::~FileTranscriptOutput()
{
    release();
}

void FileTranscriptOutput::release()
{
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

int FileTranscriptOutput::descriptor()
{
    while (m_fd < 0) {
        // There is no O_CREAT here, so a transcript deleted after a release gives an error instead
        // of a new, partial file.
        m_fd = ::open(m_path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0 && errno != EINTR) throw posixError(errno);
    }
    return m_fd;
}

void FileTranscriptOutput::write(const QByteArray &bytes)
{
    const int fd = descriptor();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One call may take only part of the bytes: if 4 of 10 are written, the loop goes on with
        // the remaining 6.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw posixError(errno);
        }
        if (written == 0) throw posixError(EIO);
        data += written;
        left -= written;
    }
}

void FileTranscriptOutput::synchronize()
{
    const int fd = descriptor();
    while (::fsync(fd) != 0) {
        if (errno != EINTR) throw posixError(errno);
    }
}

} // namespace orvane
