#pragma once
#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"

#include <QtCore/QString>

#include <chrono>
#include <string>

struct sqlite3;

namespace orvane {

// A failure SQLite reported, with its result code, so that a file that is no database at all can be
// told from a lock or a full disk.
class ConsoleSQLiteError : public platform::HarnessError {
public:
    ConsoleSQLiteError(QString sentence, int code) : HarnessError(std::move(sentence)), m_code(code) {}
    int code() const noexcept { return m_code; }
    // The file is damaged or is not an SQLite database (SQLITE_CORRUPT, SQLITE_NOTADB).
    bool isDamage() const noexcept;

private:
    int m_code;
};

// The console index's one connection. Releasing the object closes it.
class ConsoleSQLite {
public:
    // Opens (creating when missing) the database at `path`, read-write and full-mutex, with the
    // busy timeout; throws HarnessError "Cannot open console index: <message>". Registers the SQL
    // functions of the index ("console_fold", "console_search_text").
    ConsoleSQLite(const QString &path, std::chrono::milliseconds busyTimeout);
    ~ConsoleSQLite();
    ConsoleSQLite(const ConsoleSQLite &) = delete;
    ConsoleSQLite &operator=(const ConsoleSQLite &) = delete;

    sqlite3 *handle() const { return m_handle; }

    // Runs SQL text that may hold several statements, without parameters or rows; throws
    // ConsoleSQLiteError "Console index: <message>".
    void execute(const std::string &sql);

    // Makes SQLite interrupt a running statement, every `instructions` virtual-machine steps, once
    // the cancellation of the current operation is set.
    void interruptWhenCancelled(int instructions);

    // Marks the cancellation of the operation that runs on this connection while the scope lives;
    // statements and the progress handler look at it. Operations never overlap on one connection.
    class Operation {
    public:
        Operation(ConsoleSQLite &database, const platform::Cancellation &cancellation);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        ConsoleSQLite &m_database;
        const platform::Cancellation *m_previous;
    };

    bool isCancelled() const { return m_cancellation && m_cancellation->isCancelled(); }
    // Throws the operation's cancellation error once it is cancelled.
    void checkCancellation() const;

private:
    sqlite3 *m_handle = nullptr;
    const platform::Cancellation *m_cancellation = nullptr;
};

} // namespace orvane
