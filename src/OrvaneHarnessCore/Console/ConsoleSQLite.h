#pragma once
#include "Platform/Cancellation.h"

#include <QtCore/QString>

#include <chrono>
#include <string>

struct sqlite3;

namespace orvane {

// The console index's one connection. Releasing the object closes it.
class ConsoleSQLite {
public:
    // Opens (creating when missing) the database at `path`, read-write and full-mutex, with the
    // busy timeout; throws HarnessError "Cannot open console index: <message>".
    ConsoleSQLite(const QString &path, std::chrono::milliseconds busyTimeout);
    ~ConsoleSQLite();
    ConsoleSQLite(const ConsoleSQLite &) = delete;
    ConsoleSQLite &operator=(const ConsoleSQLite &) = delete;

    sqlite3 *handle() const { return m_handle; }

    // Runs SQL text that may hold several statements, without parameters or rows; throws
    // HarnessError "Console index: <message>".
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
