/*
 * Exports matching console records to a text file by way of a temporary one. The blocking body
 * fixes an upper record id, pages forward through the index up to it, flushes the staged file to
 * disk and renames it over the destination. Scope objects close the file and remove the staging
 * folder on every exit, and a coroutine wrapper runs the whole on the core pool.
 */
#include "OrvanePresentation/AppModel/ConsoleExporter.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"
#include "OrvanePresentation/AppModel/PresentationError.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::ConsoleExporter {

namespace {

platform::FileError fileError(const QString &action, const QString &path, int error)
{
    return platform::FileError(QStringLiteral("Could not %1 “%2”: %3.").arg(action, path, platform::systemErrorText(error)), error);
}

// A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at the
// fifth with 6 left. Interrupted calls are repeated, and empty input writes nothing.
void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fileError(QStringLiteral("write"), path, errno);
        }
        data += written;
        left -= written;
    }
}

// The private folder the export is staged in, beside the destination so the final rename stays on
// one file system; removed with whatever it holds however the export ends.
class StagingFolder {
public:
    explicit StagingFolder(const QString &destination)
    {
        const QString folder = QFileInfo(destination).absolutePath();
        QByteArray name = QFile::encodeName(folder + QStringLiteral("/.orvane-export-XXXXXX"));
        // mkdtemp replaces the X's in the buffer itself and makes a folder open only to this user.
        // A throw here means the destructor never runs, which matters because QDir takes an empty
        // path as the current folder.
        if (!::mkdtemp(name.data())) throw fileError(QStringLiteral("create a staging folder in"), folder, errno);
        m_path = QFile::decodeName(name);
    }
    ~StagingFolder() { QDir(m_path).removeRecursively(); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Owns a descriptor. Closing explicitly returns the error number, which the destructor has no way
// to report.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return m_fd; }
    int close()
    {
        if (m_fd < 0) return 0;
        // The member is cleared before the result is known, so a failed close is not repeated.
        // Linux releases the descriptor even then, and a second close could hit one that another
        // thread has just opened.
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

void exportBlocking(ConsoleIndex &index, const ConsoleQuery &query, const QUrl &destination, std::optional<std::int64_t> through,
                    const std::function<void(const QUrl &)> &staged, const platform::Cancellation &cancellation)
{
    const QString target = filePath(destination);
    const StagingFolder folder(target);
    const QString stagedPath = folder.path() + QLatin1Char('/') + QLatin1String(stagedFileName);
    const QByteArray native = QFile::encodeName(stagedPath);
    {
        int created;
        do {
            // O_EXCL fails if the name already exists. The mode, less the process's umask, is the
            // one the exported file keeps after the rename.
            created = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (created < 0 && errno == EINTR);
        if (created < 0) throw PresentationError(QStringLiteral("Cannot create export file."));
        ::close(created);
    }
    // Called while the file is still empty and closed. If the callback throws, the export ends and
    // the folder is removed.
    if (staged) staged(fileLocation(stagedPath));

    int fd;
    do {
        // Opened without O_CREAT, so a staged file that has vanished since is an error and is not
        // made anew.
        fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw fileError(QStringLiteral("open"), stagedPath, errno);
    // Declared after the folder and so destroyed before it: the file is closed by the time the
    // folder is deleted.
    OpenFile file(fd);

    // Records indexed after this point get higher ids and stay out of the file.
    std::int64_t bound = 0;
    if (through) {
        bound = *through;
    } else {
        // One step backward from the end gives the newest match. Without a match the bound stays
        // 0, so a record with a positive id that arrives later is not written.
        const ConsolePage newest = index.search(query, std::nullopt, ConsoleDirection::backward, 1, consolemodel::pageTextBytes, cancellation);
        if (!newest.records.isEmpty()) bound = newest.records.last().id;
    }

    std::optional<ConsoleCursor> cursor;
    for (bool paging = true; paging;) {
        cancellation.check();
        const ConsolePage page =
            index.search(query, cursor, ConsoleDirection::forward, consolemodel::pageRecords, consolemodel::pageTextBytes, cancellation);
        for (const ConsoleRecord &record : page.records) {
            // Ids ascend, so the first one beyond the bound ends the export. With matches 3, 7 and
            // 9 and a bound of 7, records 3 and 7 are written and 9 stops the paging.
            if (record.id > bound) {
                paging = false;
                break;
            }
            writeAll(file.fd(), record.text.toUtf8(), stagedPath);
        }
        if (paging && page.nextCursor) {
            cursor = page.nextCursor;
        } else {
            paging = false;
        }
    }

    // Flushed before the rename, so that the destination's name does not come to stand for data
    // that never reached the disk.
    while (::fsync(file.fd()) != 0) {
        if (errno != EINTR) throw fileError(QStringLiteral("write"), stagedPath, errno);
    }
    // Closed by hand because some write errors surface only here, and they must stop the rename.
    if (const int error = file.close()) throw fileError(QStringLiteral("write"), stagedPath, error);
    // One rename places the file, replacing whatever was there.
    if (::rename(native.constData(), QFile::encodeName(target).constData()) != 0)
        throw fileError(QStringLiteral("replace"), target, errno);
}

QCoro::Task<> exportRecords(std::shared_ptr<ConsoleIndex> index, ConsoleQuery query, QUrl destination, std::optional<std::int64_t> through,
                            std::function<void(const QUrl &)> staged, platform::Cancellation cancellation)
{
    // The copied shared pointer keeps the index alive while the pool works on it.
    auto body = [index, query, destination, through, staged, cancellation] {
        exportBlocking(*index, query, destination, through, staged, cancellation);
    };
    co_await platform::coreWork(cancellation, std::move(body));
}

} // namespace orvane::ConsoleExporter
