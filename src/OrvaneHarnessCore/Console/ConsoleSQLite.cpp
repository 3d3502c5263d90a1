#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"

#include "Platform/HarnessError.h"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// The index holds every run's console text. A new file is made the owner's alone before SQLite writes
// anything to it, whatever the umask; SQLite gives its "-wal" and "-shm" files the mode of the database.
void createPrivately(const QByteArray &path)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return; // already there, or SQLite's own open reports why not
    ::fchmod(fd, 0600);
    ::close(fd);
}

} // namespace

ConsoleSQLite::ConsoleSQLite(const QString &path, std::chrono::milliseconds busyTimeout)
{
    createPrivately(path.toUtf8());
    sqlite3 *handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (result != SQLITE_OK || !handle) {
        QString message = QStringLiteral("No database handle");
        if (handle) {
            message = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_close_v2(handle);
        }
        throw HarnessError(QStringLiteral("Cannot open console index: ") + message);
    }
    m_handle = handle;
    sqlite3_busy_timeout(m_handle, int(busyTimeout.count()));
}

ConsoleSQLite::~ConsoleSQLite()
{
    sqlite3_close_v2(m_handle);
}

void ConsoleSQLite::execute(const std::string &sql)
{
    char *error = nullptr;
    const int result = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK) return;
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_handle));
    sqlite3_free(error);
    throw HarnessError(QStringLiteral("Console index: ") + message);
}

void ConsoleSQLite::interruptWhenCancelled(int instructions)
{
    sqlite3_progress_handler(
        m_handle, instructions,
        [](void *database) -> int { return static_cast<const ConsoleSQLite *>(database)->isCancelled() ? 1 : 0; }, this);
}

ConsoleSQLite::Operation::Operation(ConsoleSQLite &database, const platform::Cancellation &cancellation)
    : m_database(database), m_previous(database.m_cancellation)
{
    m_database.m_cancellation = &cancellation;
}

ConsoleSQLite::Operation::~Operation()
{
    m_database.m_cancellation = m_previous;
}

void ConsoleSQLite::checkCancellation() const
{
    if (m_cancellation) m_cancellation->check();
}

} // namespace orvane
