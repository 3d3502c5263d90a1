#pragma once
#include "OrvaneHarnessCore/Console/ConsoleCoverage.h"
#include "OrvaneHarnessCore/Console/ConsoleHistoryQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleIndexCapabilities.h"
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleRecord.h"
#include "OrvaneHarnessCore/Console/ConsoleRefresh.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "Platform/Cancellation.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {

class ConsoleSQLite;

// The searchable SQLite copy of every run's event journal, "console-index.sqlite" in the data root.
// It is derived data: refreshes fill it from the journals, resets empty it. Two connections: writes
// (refreshes, resets) run one at a time on one, queries one at a time on the other, each query in one
// read transaction, so a query never waits for a refresh and never sees half of one. Everything runs
// synchronously; callers reach it through coreWork and pass their cancellation, which ends a long
// statement through SQLite's progress handler.
class ConsoleIndex {
public:
    static constexpr std::chrono::milliseconds defaultBusyTimeout{2000};
    // The schema this build writes; files of versions 1 and 2 are brought to it by reading every run's
    // journal again, files of later versions are refused.
    static constexpr std::int64_t schemaVersion = 3;

    // An index opened for the application: a file that SQLite cannot read as a database is moved aside
    // (kept, with its write-ahead log) and a new one created, to be filled again from the journals.
    struct Opening {
        std::shared_ptr<ConsoleIndex> index;
        // Where the damaged file now is, and why it could not be opened.
        std::optional<QString> movedAside;
        QString damage;
    };
    static Opening openReplacingDamaged(const QUrl &storageRoot);

    // Opens or creates the database (none: "console-index.sqlite" in the data root) and brings its
    // schema to the current version. `literalScanOnly` makes a database without a recorded search
    // mode scan instead of creating the trigram table. Throws HarnessError or the file system's error.
    ConsoleIndex(const QUrl &storageRoot, const std::optional<QUrl> &indexURL = std::nullopt, bool literalScanOnly = false,
                 std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~ConsoleIndex();
    ConsoleIndex(const ConsoleIndex &) = delete;
    ConsoleIndex &operator=(const ConsoleIndex &) = delete;

    const QUrl &storageRoot() const { return m_storageRoot; }
    const QUrl &indexURL() const { return m_indexURL; }
    const ConsoleIndexCapabilities &capabilities() const { return m_capabilities; }
    // The largest journal line (with its line feed) that ingest accepts.
    static std::int64_t maximumRecordBytes();

    // Ingest
    // Brings one run up to date within the budgets (records clamped to 1…10,000, bytes to
    // 65,536…33,554,432); call again while `moreAvailable`.
    ConsoleRefresh refresh(const QString &sessionID, std::int64_t recordBudget, std::int64_t byteBudget,
                           const platform::Cancellation &cancellation = platform::Cancellation());
    // The same, for a caller that must not wait long: gives up waiting for another write at `deadline`
    // (no result) and stops reading the journal there, as at a budget (`moreAvailable`); what it read
    // is then committed.
    std::optional<ConsoleRefresh> refreshUntil(const QString &sessionID, std::int64_t recordBudget, std::int64_t byteBudget,
                                               std::chrono::steady_clock::time_point deadline,
                                               const platform::Cancellation &cancellation = platform::Cancellation());
    // Refreshes up to `limit` (1…100) run folders after `after`, in ascending name order.
    ConsoleRefreshBatch refreshHistory(const std::optional<QString> &after, std::int64_t limit, std::int64_t recordBudget,
                                       const platform::Cancellation &cancellation = platform::Cancellation());
    // The evidence folder of a run; throws for identifiers that cannot name a folder of their own.
    QUrl sessionDirectory(const QString &id) const;
    // Throws "Session has not been indexed" for a run without a row.
    ConsoleCoverage coverage(const QString &sessionID, const platform::Cancellation &cancellation = platform::Cancellation());

    // Queries
    ConsolePage search(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction,
                       std::int64_t limit, std::int64_t textByteLimit,
                       const platform::Cancellation &cancellation = platform::Cancellation());
    // SQLite's plan ("EXPLAIN QUERY PLAN", one detail per step) of the statement `search` runs for a page.
    QStringList searchPlan(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction);
    ConsoleStreamList streams(const QString &sessionID, std::int64_t limit,
                              const platform::Cancellation &cancellation = platform::Cancellation());
    // The record and up to `context` records of its run on each side, in ascending order.
    QList<ConsoleRecord> records(std::int64_t around, std::int64_t context,
                                 const platform::Cancellation &cancellation = platform::Cancellation());
    ConsoleHistoryPage history(const ConsoleHistoryQuery &query, const std::optional<ConsoleHistoryCursor> &cursor,
                               std::int64_t limit, const platform::Cancellation &cancellation = platform::Cancellation());
    std::optional<ConsoleSessionSummary> summary(const QString &id,
                                                 const platform::Cancellation &cancellation = platform::Cancellation());
    // Empties one run (or, without an identifier, the whole index) and makes every cursor stale.
    void reset(const std::optional<QString> &sessionID, const platform::Cancellation &cancellation = platform::Cancellation());

    // SHA-256 (lower-case hex) of the query as JSON with sorted keys.
    static QString querySignature(const ConsoleQuery &query);
    static QString querySignature(const ConsoleHistoryQuery &query);

private:
    // One decoded journal record; invalid records raise EventDecodeError.
    struct Event {
        std::int64_t sequence = 0;
        std::string receivedAt;
        std::string stream;
        std::string text;
        bool continued = false;
    };
    struct EventDecodeError {
        QString message;
    };
    struct Metadata {
        nlohmann::json object = nlohmann::json::object();
        std::optional<QString> issue;
    };
    struct Budgets {
        std::int64_t records = 0;
        std::int64_t bytes = 0;
        std::optional<std::chrono::steady_clock::time_point> deadline;
    };
    class EventInserter;
    struct PageStatement;

    // The schema version the file records ("PRAGMA user_version"), read without writing.
    std::int64_t storedVersion();
    ConsoleSearchMode migrate(std::int64_t version, bool literalScanOnly);
    // BEGIN IMMEDIATE, the body, COMMIT; on any failure ROLLBACK (its own error dropped) and rethrow.
    void inTransaction(const std::function<void()> &body);

    ConsoleRefresh refreshLocked(const QString &sessionID, Budgets budgets, const platform::Cancellation &cancellation);
    ConsoleRefresh ingest(const QString &sessionID, const QUrl &directory, const Metadata &metadata, Budgets budgets);
    static Metadata loadMetadata(const QUrl &directory, const QString &sessionID);
    void updateMetadata(const QString &sessionID, const Metadata &metadata);
    static Event decodeEvent(const char *bytes, size_t length, std::int64_t previousSequence);
    static Event decodeEventObject(const char *bytes, size_t length);
    void observe(const QString &sessionID, std::int64_t size, const std::optional<QString> &issue, bool missing,
                 bool awaitingNewline);
    ConsoleCoverage readCoverage(const QString &sessionID, ConsoleSQLite &database);

    // Runs `body` on the query connection, inside one read transaction, as the only query.
    void reading(const platform::Cancellation &cancellation, const std::function<void()> &body);
    void openReader(const QString &path, std::chrono::milliseconds busyTimeout);
    QString generation();
    PageStatement pageStatement(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction,
                                std::int64_t rowLimit);
    QList<ConsoleRecord> recordsAround(std::int64_t around, std::int64_t context);
    ConsoleHistoryPage historyPage(const ConsoleHistoryQuery &query, const std::optional<ConsoleHistoryCursor> &cursor,
                                   std::int64_t limit);
    ConsoleSessionSummary makeSummary(const QString &id);
    QUrl buildAttemptLocation(const QString &recorded) const;

    QUrl m_storageRoot;
    QUrl m_indexURL;
    ConsoleIndexCapabilities m_capabilities;
    std::unique_ptr<ConsoleSQLite> m_database; // writes
    std::unique_ptr<ConsoleSQLite> m_reader;   // queries
    std::timed_mutex m_writeLock;              // one write at a time
    std::mutex m_readLock;                     // one query at a time
};

} // namespace orvane
