/*
 * Replaces files atomically, runs child commands, finds executables on the search path, and loads
 * a container's snapshot. A load copies the service and container into a task whose body first
 * undoes an interrupted update and then reads the project, so the snapshot shows the restored
 * files. Loads and updates meet only on disk, through a lock file under `cacheRoot` named from the
 * container's path and a record of the update in progress. Restored files go through the
 * replaceable `write`, like other writes of the service.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Callers pass `errno` as an argument, so its value is taken before building the message can
// overwrite it.
[[noreturn]] void throwWriteError(const QString &path, int error)
{
    throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(pathText::lastComponent(path), platform::systemErrorText(error)),
                              error);
}

// One call may accept fewer bytes than asked: of 10 bytes with 4 taken, `at` moves on by 4 and the
// next call offers the remaining 6. Empty data makes no call at all.
void writeAll(int fd, const QByteArray &data, const QString &path)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 sets no `errno`, so EIO is reported instead of a stale value, and the loop
        // cannot spin without progress.
        if (written <= 0) throwWriteError(path, written < 0 ? errno : EIO);
        at += written;
        left -= written;
    }
}

// Closes the descriptor when the scope ends.
struct LockDescriptor {
    // -1 stands for no descriptor, which lets a failed open be held here too. The struct owns the
    // descriptor, so a copy would close it twice.
    int fd = -1;
    ~LockDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

void writeAtomically(const QByteArray &data, const QString &target)
{
    const QString folder = pathText::deletingLastComponent(target);
    platform::createDirectories(folder, 0755); // a folder of the project, like its others
    // The temporary shares the target's folder because a rename is atomic only within one file
    // system. The UUID keeps simultaneous writers of one target apart.
    const QString temporary = pathText::appending(folder, QLatin1Char('.') + pathText::lastComponent(target) + QLatin1Char('.')
                                                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                              + QStringLiteral(".tmp"));
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const QByteArray targetName = QFile::encodeName(target);
    // The replacement keeps the permissions of the file it replaces.
    struct stat existing {};
    // The mask drops the file type bits: a mode of 0100755 gives 0755. A target that is missing or
    // not a regular file gives 0644.
    const mode_t mode = ::stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : 0644;
    {
        // O_EXCL refuses a name that already exists. The file stays private to its owner until the
        // final mode is set below.
        LockDescriptor file{::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (file.fd < 0) throwWriteError(target, errno);
        try {
            writeAll(file.fd, data, target);
            // Unlike the mode given to open, fchmod is not narrowed by the umask. The sync must
            // come before the rename, or a crash could leave the target's name on incomplete data.
            if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0) throwWriteError(target, errno);
        } catch (...) {
            ::unlink(temporaryName.constData());
            throw;
        }
    }
    if (::rename(temporaryName.constData(), targetName.constData()) != 0) throwWriteError(target, errno);
    // The rename itself survives a crash once the folder is synced; a folder that cannot be is no failure.
    LockDescriptor directory{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0) ::fsync(directory.fd);
}

const tavrin::TavrinLogger &projectLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("project"));
    return logger;
}

ProjectDetailsService::ProjectDetailsService(QMap<QString, QString> environment, Toolchain toolchain, QString cacheRoot, Runner run,
                                             Fetcher fetch, Timing timing)
    : environment(std::move(environment)), toolchain(std::move(toolchain)), cacheRoot(std::move(cacheRoot)), run(std::move(run)),
      fetch(std::move(fetch)), timing(timing), write(writeAtomically)
{
    if (!this->run) this->run = runCommand;
    if (!this->fetch) {
        // `timing` is captured by value from the parameter, so copies of the service share no
        // state through this lambda, and changing the member later does not alter the default
        // fetcher.
        this->fetch = [timing](const QUrl &address, const platform::Cancellation &cancellation) {
            return fetchData(address, cancellation, timing);
        };
    }
}

QString ProjectDetailsService::runCommand(const QString &executable, const QStringList &arguments, const QString &directory,
                                          const QMap<QString, QString> &environment, double timeout,
                                          const platform::Cancellation &cancellation)
{
    // Shared with the output handler, so the capture lives as long as either side needs it.
    auto capture = std::make_shared<CommandCapture>();
    const auto process = ManagedProcess::start(executable, arguments, directory, environment,
                                               [capture](const QString &stream, const QByteArray &chunk) { capture->append(chunk, stream); });
    // A tool that reads its input meets the end of it at once instead of waiting until the
    // timeout.
    process->closeInput();
    const int status = process->wait(timeout, cancellation);
    if (status == 0) return capture->stdoutText();
    const QString error = capture->stderrText().trimmed();
    if (!error.isEmpty()) throw platform::HarnessError(error);
    throw platform::HarnessError(pathText::lastComponent(executable) + QStringLiteral(" exited with status ") + QString::number(status));
}

std::optional<QString> ProjectDetailsService::executablePath(const QString &name) const
{
    const auto path = environment.constFind(QStringLiteral("PATH"));
    // The fallback applies only when PATH is absent; a PATH that is set but empty has no entries
    // and finds nothing.
    const QString search = path != environment.cend() ? *path : QStringLiteral("/usr/bin:/bin:/usr/local/bin:/opt/homebrew/bin");
    for (const QString &entry : search.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A relative entry names a folder of whatever the working folder is: a project's own "pod" there
        // would run in place of the user's.
        if (!entry.startsWith(QLatin1Char('/'))) continue;
        const QString candidate = pathText::appending(entry, name);
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat status {};
        // The regular file test matters because X_OK also succeeds for a folder that may be
        // entered.
        if (::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(encoded.constData(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

namespace {

// The open lock file of the container's project files (not yet locked).
int openProjectFilesLock(const QString &cacheRoot, const ProjectContainer &container)
{
    ContainerCache::preparePrivateRoot(cacheRoot);
    const QString folder = pathText::appending(cacheRoot, QStringLiteral("project-files"));
    platform::createDirectories(folder, 0700);
    const QString path = projectFilesEntry(cacheRoot, filePath(container.url)) + QStringLiteral(".lock");
    // Without O_EXCL, later callers open the same file and so compete for the same lock. O_CLOEXEC
    // keeps a child program from inheriting the descriptor, which would hold the lock after this
    // process closes it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw platform::HarnessError(QStringLiteral("Cannot create the project files lock in ") + folder + QStringLiteral(": ")
                                     + platform::systemErrorText(errno));
    }
    return fd;
}

// Parameters are taken by value so that the coroutine frame owns them; references could dangle
// once the caller returns.
QCoro::Task<ProjectDetailsSnapshot> loadTask(ProjectDetailsService service, ProjectContainer container, platform::Cancellation cancellation)
{
    auto body = [service, container] { return service.loadSync(container); };
    co_return co_await platform::coreWork(cancellation, body, platform::TaskContext::current().cancellation);
}

} // namespace

void ProjectDetailsService::withProjectFilesLock(const ProjectContainer &container, const platform::Cancellation &cancellation,
                                                 const std::function<void()> &body) const
{
    LockDescriptor lock{openProjectFilesLock(cacheRoot, container)};
    if (const int error = platform::lockWaiting(lock.fd, cancellation)) {
        throw platform::HarnessError(QStringLiteral("Cannot lock the project files of ") + filePath(container.url) + QStringLiteral(": ")
                                     + platform::systemErrorText(error));
    }
    body(); // closing the descriptor releases the lock, also when the body throws
}

// Each call opens its own descriptor, and flock treats these as separate holders even within one
// process: a nested call for the same container returns false.
bool ProjectDetailsService::withProjectFilesLockIfFree(const ProjectContainer &container, const std::function<void()> &body) const
{
    LockDescriptor lock{openProjectFilesLock(cacheRoot, container)};
    while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) {
            throw platform::HarnessError(QStringLiteral("Cannot lock the project files of ") + filePath(container.url) + QStringLiteral(": ")
                                         + platform::systemErrorText(errno));
        }
    }
    body();
    return true;
}

// False covers three cases: no record exists, an update holds the lock, or the undo reports that
// it did nothing. Checking for the record first spares the usual load from touching the lock file.
bool ProjectDetailsService::undoInterruptedUpdate(const ProjectContainer &container) const
{
    const QString folder = UpdateIntent::folder(cacheRoot, filePath(container.url));
    if (!platform::entryExists(folder)) return false;
    // A record of an update that runs now is no interrupted one: its update holds the lock.
    bool undone = false;
    withProjectFilesLockIfFree(container, [&] { undone = UpdateIntent::undo(folder, write); });
    return undone;
}

ProjectDetailsSnapshot ProjectDetailsService::loadSync(const ProjectContainer &container) const
{
    std::optional<QString> notice;
    QString failure;
    try {
        if (undoInterruptedUpdate(container)) notice = UpdateIntent::undoneNotice();
    } catch (...) {
        // Any failure of the undo ends here as text, so the project is still read and shown.
        failure = QStringLiteral("An interrupted update could not be undone: ") + platform::errorDescription(std::current_exception());
        projectLogger().error(failure);
    }
    ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(container);
    snapshot.notice = notice;
    // Put first, ahead of the reader's own issues. The notice is empty in this case, since it is
    // set only after an undo succeeds.
    if (!failure.isEmpty()) snapshot.issues.push_front(failure);
    return snapshot;
}

QCoro::Task<ProjectDetailsSnapshot> ProjectDetailsService::load(const ProjectContainer &container, platform::Cancellation cancellation) const
{
    return loadTask(*this, container, std::move(cancellation));
}

} // namespace orvane
