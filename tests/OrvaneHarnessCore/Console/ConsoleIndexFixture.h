/*
 * Builds a throwaway data root on disk and reads back the SQLite file in it, so a test can compare
 * what went into a run folder with what ended up in the tables. DataRoot derives each path from
 * one temporary folder, and its writers go through writeFile. RawDatabase opens its own connection
 * to the path that database() gives. The DataRoot must outlive whatever has files open in it,
 * because its destructor removes the folder. errorOf turns a thrown user error into text that can
 * be compared.
 */
#pragma once
// Shared helpers of the console index tests: a temporary data root with run folders, hand-written
// event journals and metadata, and direct SQLite access for fixtures and checks.
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace console_test {

// One journal line with its line feed, keys sorted as the session store writes them.
inline QByteArray eventLine(std::int64_t sequence, const std::string &stream, const std::string &text, bool continued = false)
{
    // nlohmann::json keeps object members in a sorted map, so the key order holds whatever order
    // they are listed in here. A line feed inside `text` is written as an escape, which leaves the
    // one appended below as the line's only raw line feed.
    nlohmann::json record{{"continued", continued},
                          {"receivedAt", "2024-05-01T10:00:00Z"},
                          {"sequence", sequence},
                          {"stream", stream},
                          {"text", text}};
    return platform::writeJson(record) + '\n';
}

// Metadata as the session store writes it for run `id`; `finished` adds "finishedAt".
inline nlohmann::json runMetadata(const QString &id, bool finished = false)
{
    nlohmann::json metadata{{"schemaVersion", 1}, {"launchID", id.toStdString()}, {"createdAt", "2024-05-01T10:00:00Z"},
                            {"status", finished ? "exited" : "preparing"}};
    if (finished) metadata["finishedAt"] = "2024-05-01T10:05:00Z";
    return metadata;
}

class DataRoot {
public:
    // Creates the sessions folder at once; a test that needs it absent has to remove it again.
    DataRoot() { QDir().mkpath(sessions()); }

    QString path() const { return m_root.path(); }
    QUrl url() const { return QUrl::fromLocalFile(m_root.path()); }
    QString sessions() const { return m_root.path() + QStringLiteral("/sessions"); }
    QString run(const QString &id) const { return sessions() + QLatin1Char('/') + id; }
    QString journal(const QString &id) const { return run(id) + QStringLiteral("/events.jsonl"); }
    QString database() const { return m_root.path() + QStringLiteral("/console-index.sqlite"); }

    // The parent folders are created first, so a journal can be written for a run that has no
    // folder yet. The default mode replaces existing content, while Append keeps it. A failed
    // ASSERT returns from this helper alone: the calling test goes on, already marked as failed.
    void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(mode)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void writeJournal(const QString &id, const QByteArray &bytes) const { writeFile(journal(id), bytes); }
    void appendJournal(const QString &id, const QByteArray &bytes) const { writeFile(journal(id), bytes, QIODevice::Append); }
    void writeMetadata(const QString &id, const nlohmann::json &metadata) const
    {
        writeFile(run(id) + QStringLiteral("/session.json"), platform::writeJson(metadata, platform::JsonLayout::pretty));
    }
    // A run folder with metadata and a journal of `lines`.
    void makeRun(const QString &id, const QByteArray &lines, bool finished = false) const
    {
        writeMetadata(id, runMetadata(id, finished));
        writeJournal(id, lines);
    }

private:
    QTemporaryDir m_root;
};

// A second connection for fixtures and checks, outside the index.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path)
    {
        // SQLITE_OPEN_CREATE means that a wrong path gives an empty database rather than an open
        // error; the mistake then shows up as a missing table in the first query.
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        // Waits up to five seconds for a lock, since the index may still have the same file open.
        sqlite3_busy_timeout(m_handle, 5000);
    }
    ~RawDatabase() { sqlite3_close_v2(m_handle); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    sqlite3 *handle() const { return m_handle; }

    void execute(const std::string &sql) const
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << " in " << sql;
        sqlite3_free(error);
    }
    // The first column of the first row as text ("" for none or NULL).
    std::string text(const std::string &sql) const
    {
        sqlite3_stmt *statement = nullptr;
        // When preparing fails, `statement` stays null. The test is marked as failed, the step
        // below is skipped, and finalizing a null statement does nothing.
        EXPECT_EQ(sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_handle);
        std::string value;
        if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
            value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }
    std::int64_t integer(const std::string &sql) const
    {
        // No row, NULL and empty text all give 0, so a check that expects 0 can't tell them apart;
        // isNull can confirm a NULL. Text that doesn't start with a number makes stoll throw.
        const std::string value = text(sql);
        return value.empty() ? 0 : std::stoll(value);
    }
    bool isNull(const std::string &sql) const
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        // True needs a row whose first column is NULL. A query without rows gives false, although
        // text() returns "" for both.
        const bool null = statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_NULL;
        sqlite3_finalize(statement);
        return null;
    }

private:
    sqlite3 *m_handle = nullptr;
};

} // namespace console_test

namespace testing_support {

inline QString errorOf(const std::function<void()> &body)
{
    // Only UserError is caught. Another exception type passes through to the caller instead of
    // being mistaken for "(no error)".
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("(no error)");
}

} // namespace testing_support
