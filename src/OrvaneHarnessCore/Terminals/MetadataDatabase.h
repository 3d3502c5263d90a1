#pragma once
#include <QtCore/QString>

#include <memory>

struct sqlite3;

namespace orvane {

// A read-only connection to an agent's SQLite store. Releasing the object closes it.
class MetadataDatabase {
public:
    // Opens the file read-only (no create, no URI names) with a 2,000 ms busy timeout; nothing when
    // it cannot be opened.
    static std::unique_ptr<MetadataDatabase> open(const QString &path);
    ~MetadataDatabase();
    MetadataDatabase(const MetadataDatabase &) = delete;
    MetadataDatabase &operator=(const MetadataDatabase &) = delete;

    sqlite3 *handle() const { return m_handle; }

    // True when the database has a table of that name.
    bool hasTable(const QString &name) const;

private:
    explicit MetadataDatabase(sqlite3 *handle) : m_handle(handle) {}

    sqlite3 *m_handle;
};

} // namespace orvane
