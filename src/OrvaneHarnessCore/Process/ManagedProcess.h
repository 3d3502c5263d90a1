#pragma once
#include "Platform/Cancellation.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

class OwnedBuildProcesses;
class OwnedProcessLedger;

// How a run session holds its console process: its exit status and running readers, and stop.
class AppConsoleProcess {
public:
    virtual ~AppConsoleProcess() = default;
    virtual std::optional<int> exitStatus() const = 0;
    virtual int runningReaders() const = 0;
    virtual void stop() = 0;
};

// How long each signal of a stop escalation is given; tests shorten them.
struct ProcessStopTimings {
    std::chrono::milliseconds interruptGrace{5000};
    std::chrono::milliseconds terminateGrace{1000};
    std::chrono::milliseconds killGrace{2000};
    std::chrono::milliseconds poll{20};
    // How long wait(), once it gives up on the child, lets the readers reach the end of its output
    // before it detaches the output handler (a descendant outside the group may keep a pipe open).
    std::chrono::milliseconds outputGrace{500};
};

// One child program in its own process group with its standard streams on pipes. Output is read on a
// background thread and handed to `output` (one call at a time); the exit is collected on a second. The
// object stays alive until those two have ended, whatever its owner does.
//
// `output` is never called after wait() has returned or thrown, so it may capture the waiting caller's
// frame: wait() lets a call in flight finish and detaches the handler before it leaves.
class ManagedProcess : public AppConsoleProcess, public std::enable_shared_from_this<ManagedProcess> {
public:
    using Output = std::function<void(const QString &stream, const QByteArray &chunk)>;

    using StopTimings = ProcessStopTimings;

    // How the owned-process ledger learns of the child: `recorded` writes it into the ledger before start()
    // returns; `marked` only puts the ledger owner's marker into its environment (no write at all), for
    // the many short children whose descendants the reaper may also have to find by it. A recorded child
    // carries the marker as well.
    enum class Ownership { recorded, marked };

    // Starts the child or throws HarnessError "Cannot start <executable>: <reason>".
    static std::shared_ptr<ManagedProcess> start(const QString &executable, const QStringList &arguments,
                                                 const QString &directory, const QMap<QString, QString> &environment,
                                                 Output output, StopTimings timings = StopTimings(),
                                                 Ownership ownership = Ownership::recorded);
    ~ManagedProcess() override;

    // Blocks until finished and returns the exit result; throws on cancellation, timeout or a failed
    // clean-up of a build's process tree. Either way no output handler runs once it has left.
    int wait(double timeout, std::optional<platform::Cancellation> cancellation = std::nullopt);
    // Writes everything, waiting while the pipe is full; closeInput() (also from stop()) ends such a
    // wait at once with "Process input is closed".
    void write(const QByteArray &bytes);
    void closeInput();
    // Interrupt (builds), terminate, kill, over the whole process group; blocks for the graces at most.
    void stop() override;

    std::optional<int> exitStatus() const override;
    int runningReaders() const override;
    bool hasFinished() const;
    pid_t pid() const { return m_pid; }
    const QString &role() const { return m_role; }

    static QString commandSummary(const QString &role, const QStringList &arguments);

private:
    ManagedProcess(QString role, Output output, StopTimings timings);
    void readStreams(int stdoutFd, int stderrFd);
    void deliver(const QString &stream, const QByteArray &chunk);
    void endOutput() noexcept;
    void waitForExit();
    void logExitIfDone(); // m_lock held
    bool finishedLocked() const { return m_status.has_value() && m_readers == 0; }
    bool pollUntilFinished(std::chrono::milliseconds limit);
    std::optional<QString> cleanupFailure();
    void signalGroup(int signal); // m_stopLock held
    void reapIfDue();
    void reapIfDueLocked(); // m_stopLock held

    const QString m_role;
    const StopTimings m_timings;
    pid_t m_pid = 0;
    bool m_quiet = false;
    bool m_interruptsBuild = false;
    double m_started = 0;

    mutable std::mutex m_lock; // guards status, readers, output bytes, exitLogged
    std::condition_variable m_changed;
    std::optional<int> m_status;
    int m_readers = 2;
    qint64 m_stdoutBytes = 0;
    qint64 m_stderrBytes = 0;
    bool m_exitLogged = false;

    // The handler and the calls of it in flight; once detached it is never called again.
    std::mutex m_outputLock;
    std::condition_variable m_outputIdle;
    Output m_output;
    int m_outputCalls = 0;
    bool m_outputDetached = false;

    std::mutex m_inputLock;
    int m_input = -1; // non-blocking
    int m_inputWake = -1; // eventfd that ends a write waiting for room
    std::atomic<bool> m_inputClosing{false};

    std::mutex m_stopLock; // serialises stop(), guards the build tree, cleanup failure and the reaping
    std::unique_ptr<OwnedBuildProcesses> m_buildProcesses;
    std::optional<QString> m_cleanupFailure;
    // The child stays an unreaped zombie after its exit until its output has ended or a stop sequence
    // has run to its end, so its pid, which is also the group id, is never another process's meanwhile.
    bool m_reaped = false;
    bool m_stopSequenceEnded = false;

    std::shared_ptr<OwnedProcessLedger> m_ledger;
    std::optional<QUuid> m_ledgerGroup;
};

// Keeps the first mebibyte of a child's output as text.
class BoundedOutput {
public:
    static constexpr qsizetype limit = 1'048'576;
    void append(const QByteArray &chunk);
    // The collected bytes as UTF-8, invalid sequences replaced by U+FFFD.
    QString text() const;
    QByteArray data() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_data;
};

} // namespace orvane
