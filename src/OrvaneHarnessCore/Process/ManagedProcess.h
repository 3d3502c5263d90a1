#pragma once
#include "Platform/Cancellation.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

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
};

// One child program in its own process group with its standard streams on pipes. Output is read on
// two background threads and handed to `output` (called from both at once); the exit is collected on a
// third. The object stays alive until those three have ended, whatever its owner does.
class ManagedProcess : public AppConsoleProcess, public std::enable_shared_from_this<ManagedProcess> {
public:
    using Output = std::function<void(const QString &stream, const QByteArray &chunk)>;

    using StopTimings = ProcessStopTimings;

    // Starts the child or throws HarnessError "Cannot start <executable>: <reason>".
    static std::shared_ptr<ManagedProcess> start(const QString &executable, const QStringList &arguments,
                                                 const QString &directory, const QMap<QString, QString> &environment,
                                                 Output output, StopTimings timings = StopTimings());
    ~ManagedProcess() override;

    // Blocks until finished and returns the exit result; throws on cancellation, timeout or a failed
    // clean-up of a build's process tree.
    int wait(double timeout, std::optional<platform::Cancellation> cancellation = std::nullopt);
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
    void readStream(int fd, const QString &stream);
    void waitForExit();
    void logExitIfDone(); // m_lock held
    bool finishedLocked() const { return m_status.has_value() && m_readers == 0; }
    bool pollUntilFinished(std::chrono::milliseconds limit);
    std::optional<QString> cleanupFailure();
    void scanBuild();

    const QString m_role;
    const Output m_output;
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

    std::mutex m_inputLock;
    int m_input = -1;

    std::mutex m_stopLock; // serialises stop(), guards the build tree and cleanup failure
    std::unique_ptr<OwnedBuildProcesses> m_buildProcesses;
    std::optional<QString> m_cleanupFailure;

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
