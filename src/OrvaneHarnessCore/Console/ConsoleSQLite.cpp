/*
 * Opens the SQLite connection behind the console index, adds the text functions its SQL calls, and
 * turns SQLite failures into ConsoleSQLiteError. Cancellation reaches a running statement through
 * a pointer that an Operation sets for its lifetime and a progress handler reads.
 */
#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"

#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace orvane {

namespace {

std::string_view argumentText(sqlite3_value *value)
{
    // The text must be fetched before its length, since the conversion to UTF-8 can change the
    // byte count. The view points into SQLite's memory and is valid only during the function call;
    // NULL gives an empty view.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

void returnText(sqlite3_context *context, std::string text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` is destroyed on
    // return.
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// console_fold(text): the text case-folded as the index folds it.
void foldFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    returnText(context, consoleCaseFold(argumentText(arguments[0])));
}

// console_search_text(prefix, text): what the full-text table holds for a record.
void searchTextFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    returnText(context, consoleSearchText(argumentText(arguments[0]), argumentText(arguments[1])));
}

void registerFunctions(sqlite3 *handle)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(handle, "console_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "console_search_text", 2, flags, nullptr, searchTextFunction, nullptr, nullptr, nullptr);
}

} // namespace

bool ConsoleSQLiteError::isDamage() const noexcept
{
    // Extended codes keep the primary code in their low byte: 267 is 11 + 256, so the mask gives
    // 11, SQLITE_CORRUPT.
    const int primary = m_code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

namespace {

// The index holds every run's console text. A new file is made the owner's alone before SQLite writes
// anything to it, whatever the umask; SQLite gives its "-wal" and "-shm" files the mode of the database.
void createPrivately(const QByteArray &path)
{
    int fd;
    do {
        // O_EXCL limits this to a file that doesn't exist yet, so an existing index keeps its
        // mode.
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
        int code = result;
        // SQLite can return a handle even when opening fails. It holds the error text, which must
        // be read before the handle is closed.
        if (handle) {
            message = QString::fromUtf8(sqlite3_errmsg(handle));
            code = sqlite3_extended_errcode(handle);
            sqlite3_close_v2(handle);
        }
        throw ConsoleSQLiteError(QStringLiteral("Cannot open console index: ") + message, code);
    }
    m_handle = handle;
    sqlite3_extended_result_codes(m_handle, 1);
    sqlite3_busy_timeout(m_handle, int(busyTimeout.count()));
    registerFunctions(m_handle);
}

ConsoleSQLite::~ConsoleSQLite()
{
    sqlite3_close_v2(m_handle);
}

void ConsoleSQLite::execute(const std::string &sql)
{
    // SQLite allocates this message, so it is copied into a QString and then freed before the
    // throw.
    char *error = nullptr;
    const int result = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK) return;
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_handle));
    sqlite3_free(error);
    throw ConsoleSQLiteError(QStringLiteral("Console index: ") + message, result);
}

void ConsoleSQLite::interruptWhenCancelled(int instructions)
{
    // SQLite calls this about every `instructions` steps of its virtual machine, and a result of 1
    // interrupts the statement. It keeps `this`, so the object must stay at its address.
    sqlite3_progress_handler(
        m_handle, instructions,
        [](void *database) -> int { return static_cast<const ConsoleSQLite *>(database)->isCancelled() ? 1 : 0; }, this);
}

// Keeps only the address of `cancellation`, which has to outlive the operation. The previous
// pointer is restored at the end, so operations can be nested.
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
