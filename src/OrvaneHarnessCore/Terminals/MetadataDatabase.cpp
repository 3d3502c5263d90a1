/*
 * Opens an agent's SQLite store for reading and answers whether a table exists in it. The
 * connection belongs to the object from a successful open until destruction, and each lookup
 * prepares and finalizes its own statement, so none outlives the call.
 */
#include "OrvaneHarnessCore/Terminals/MetadataDatabase.h"

#include <QtCore/QFile>

#include <sqlite3.h>

namespace orvane {

namespace {
constexpr int busyTimeoutMilliseconds = 2000;
}

std::unique_ptr<MetadataDatabase> MetadataDatabase::open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sqlite3 *handle = nullptr;
    // SQLite usually allocates a handle even when opening fails, so it is closed here too; closing
    // null does nothing.
    if (sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    return std::unique_ptr<MetadataDatabase>(new MetadataDatabase(handle));
}

MetadataDatabase::~MetadataDatabase()
{
    // Statements prepared through handle() must be finalized before this point, since
    // sqlite3_close refuses to close while any remain.
    sqlite3_close(m_handle);
}

bool MetadataDatabase::hasTable(const QString &name) const
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1", -1,
                           &statement, nullptr)
            != SQLITE_OK
        || !statement) {
        sqlite3_finalize(statement);
        return false;
    }
    const QByteArray utf8 = name.toUtf8();
    bool found = false;
    // Only a returned row counts: a busy timeout or a read error also gives false.
    if (sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK)
        found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

} // namespace orvane
