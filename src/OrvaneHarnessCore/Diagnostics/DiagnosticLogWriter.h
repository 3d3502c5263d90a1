#pragma once
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWindow.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane {

// The writer's own failures; seen as a platform error, their code is 1.
class DiagnosticLogError : public platform::UserError {
public:
    using platform::UserError::UserError;
};

// The opt-in diagnostic log: one file per UTC day in a folder of its own, written only while logging is
// switched on, switched off again by itself once its interval has run out. Messages are redacted, each
// day's file is capped, files older than a week are removed, and recent lines are exported for support
// reports. All state lives on one serial queue; `record` only appends to a bounded buffer that the queue
// writes out in batches (the day's file stays open between them), every other operation first writes
// what was recorded before it, waits for the queue and so must not be called from it.
class DiagnosticLogWriter {
public:
    struct Status {
        std::optional<QDateTime> enabledUntil;
        std::optional<QString> issue;

        bool isEnabled() const { return enabledUntil.has_value(); }
        bool operator==(const Status &) const = default;
    };
    using Clock = std::function<QDateTime()>;

    static constexpr auto untilKey = "Orvane.diagnosticLoggingUntil";
    static constexpr auto queueLabel = "com.zembra.Orvane.diagnostic-logging";
    static constexpr qint64 minimumFileBytes = 1'024;
    static constexpr int messageCharacterLimit = 8'192;
    static constexpr auto truncationMarker = "[Earlier diagnostics omitted]\n";
    // What entries recorded but not yet written may hold; a caller's entry beyond it is dropped, and
    // the next batch ends with one line saying how many were.
    static constexpr qint64 queueLimitBytes = 8 * 1024 * 1024;
    // The line's message for `count` dropped entries.
    static QString droppedMessage(quint64 count);

    // Restores a stored expiry that lies ahead by at most one interval (else removes it), runs the
    // retention pass and schedules the expiry. Writes nothing to the log.
    DiagnosticLogWriter(QString directory, platform::UserDefaults defaults, Clock clock, qint64 maximumFileBytes,
                        double interval);
    ~DiagnosticLogWriter();
    DiagnosticLogWriter(const DiagnosticLogWriter &) = delete;
    DiagnosticLogWriter &operator=(const DiagnosticLogWriter &) = delete;

    const QString &directory() const { return m_directory; }
    qint64 maximumFileBytes() const { return m_maximumFileBytes; }

    // The handler runs on the core pool, never on the writer's queue, whenever the status changes.
    void onChange(std::function<void()> handler);
    Status status();
    void setEnabled(bool enabled);
    // From any thread; never waits for the file and never reports a failure.
    void record(QString level, QString category, QString message);
    // What the buffer holds of an entry, for its bound.
    static qint64 entryBytes(const QString &level, const QString &category, const QString &message);
    // The bytes the entry's line takes in the day's file, its time and tags included (at most: a line
    // longer than half the file's cap is cut). For callers that bound their share of the log.
    static qint64 lineBytes(const QString &level, const QString &category, const QString &message);
    // Waits until everything recorded before it has been handled.
    void flush();
    // The saved lines stamped within the window, as UTF-8.
    QByteArray exportLog(DiagnosticLogWindow window);
    // The last bytes of all daily files laid end to end, at most `maximumBytes`.
    QByteArray exportLog(qint64 maximumBytes);
    void deleteLogs();
    // Nothing is written or switched from now on; the expiry stays stored for the next launch.
    void stop();

    // The message with credentials replaced by "[redacted]".
    static QString redacted(const QString &message);
    // "orvane-2025-03-04.log" for a moment of that UTC day.
    static QString fileName(const QDateTime &moment);

private:
    // The current time, after the expiry check and the retention pass.
    QDateTime checkedNow();
    void expiryCheck(const QDateTime &now);
    void expire();
    void scheduleExpiry();
    void notify();
    void setIssue(const QString &issue);
    void switchOn(const QDateTime &now);
    struct Entry {
        QString level, category, message;
        qint64 bytes = 0;
    };
    // Writes out what callers recorded so far (on the queue).
    void drain();
    void write(const QString &level, const QString &category, const QString &message);
    QByteArray line(const QDateTime &now, const QString &level, const QString &category, const QString &message) const;
    // The line before the cap's cut.
    static QByteArray wholeLine(const QDateTime &now, const QString &level, const QString &category, const QString &message);
    // Appends whole lines to the day's file, keeping it open, and applies the cap before any line that
    // would pass it. Throws; the file is closed on a failure and opened again by the next write.
    void appendLines(const QDateTime &now, const QList<QByteArray> &lines);
    void openDayFile(const QString &path);
    void closeFile();
    void setAccepting();
    void retentionPass(const QDateTime &now);
    QStringList listLogFiles() const;
    QString pathOf(const QString &name) const;

    const QString m_directory;
    const platform::UserDefaults m_defaults;
    const Clock m_clock;
    const double m_interval;
    const qint64 m_maximumFileBytes;
    // Touched on the queue only.
    std::optional<QDateTime> m_enabledUntil;
    std::optional<QString> m_issue;
    quint64 m_timerGeneration = 0;
    std::shared_ptr<const std::function<void()>> m_changed;
    bool m_stopped = false;
    std::optional<QString> m_maintenanceDay;
    int m_file = -1; // the open day's file, on the queue only
    QString m_filePath;
    qint64 m_fileSize = 0;
    // Entries recorded and not yet written, guarded by m_pendingLock; their bytes stay counted until written.
    std::mutex m_pendingLock;
    std::vector<Entry> m_pending;
    qint64 m_pendingBytes = 0;
    quint64 m_dropped = 0;
    bool m_drainScheduled = false;
    std::vector<Entry> m_writing; // the batch being written (queue only)
    // Logging on and not stopped, read by callers without the queue.
    std::atomic<bool> m_accepting{false};
    // Last: destroyed first, while the state its remaining items read still exists.
    platform::SerialQueue m_queue;
};

} // namespace orvane
