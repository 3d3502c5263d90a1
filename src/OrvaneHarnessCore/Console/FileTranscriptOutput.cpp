#include "OrvaneHarnessCore/Console/FileTranscriptOutput.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

std::unique_ptr<TranscriptOutput> fileTranscriptOutput(const QUrl &file)
{
    return std::make_unique<FileTranscriptOutput>(file);
}

FileTranscriptOutput::FileTranscriptOutput(const QUrl &file)
{
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    do {
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) throw posixError(errno);
}

FileTranscriptOutput::~FileTranscriptOutput()
{
    if (m_fd >= 0) ::close(m_fd);
}

void FileTranscriptOutput::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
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
    while (::fsync(m_fd) != 0) {
        if (errno != EINTR) throw posixError(errno);
    }
}

} // namespace orvane
