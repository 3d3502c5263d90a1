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
// It is derived data: refreshes fill it from the journals, resets empty it. Operations run one at a
// time (one lock) and synchronously; callers reach it through coreWork and pass their cancellation,
// which ends a long statement through SQLite's progress handler.
class ConsoleIndex {
public:
    static constexpr std::chrono::milliseconds defaultBusyTimeout{2000};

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
    };
    class EventInserter;

    // The schema version the file records ("PRAGMA user_version"), read without writing.
    std::int64_t storedVersion();
    ConsoleSearchMode migrate(std::int64_t version, bool literalScanOnly);
    // BEGIN IMMEDIATE, the body, COMMIT; on any failure ROLLBACK (its own error dropped) and rethrow.
    void inTransaction(const std::function<void()> &body);

    ConsoleRefresh ingest(const QString &sessionID, const QUrl &directory, const Metadata &metadata, Budgets budgets);
    static Metadata loadMetadata(const QUrl &directory, const QString &sessionID);
    void updateMetadata(const QString &sessionID, const Metadata &metadata);
    static Event decodeEvent(const char *bytes, size_t length, std::int64_t previousSequence);
    void observe(const QString &sessionID, std::int64_t size, const std::optional<QString> &issue, bool missing,
                 bool awaitingNewline);
    ConsoleCoverage readCoverage(const QString &sessionID);

    QString generation();
    ConsoleSessionSummary makeSummary(const QString &id);
    QUrl buildAttemptLocation(const QString &recorded) const;

    QUrl m_storageRoot;
    QUrl m_indexURL;
    ConsoleIndexCapabilities m_capabilities;
    std::unique_ptr<ConsoleSQLite> m_database;
    std::mutex m_lock; // one operation at a time
};

} // namespace orvane
