#pragma once
#include "OrvaneHarnessCore/Build/StopClassification.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Projects/AppRunSession.h"
#include "OrvaneHarnessCore/Runs/RunSessionDependencies.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/SerialQueue.h"

#include <QFuture>
#include <QPromise>
#include <QtCore/QUuid>

#include <mutex>

namespace orvane {

class OwnedProcessLedger;
class SessionStore;

// One Build and Run from request to verified clean-up. Everything after construction happens in order on
// the session's own queue: build, lease (device runs), launch, the wait loop with its stop records and
// debugger operations, clean-up and the finish record. Every public operation may be called from any thread.
class RunSession final : public AppRunSession {
public:
    // Validates the request and creates the evidence folder; nothing is started.
    RunSession(AppRunRequest request, RunSessionDependencies dependencies);
    explicit RunSession(AppRunRequest request);
    // A session shared by its callers. Dropping the last reference to a running one never waits: the run
    // is asked to stop and the session lives on until its clean-up and finish record are done.
    static std::shared_ptr<RunSession> make(AppRunRequest request, RunSessionDependencies dependencies);
    static std::shared_ptr<RunSession> make(AppRunRequest request);
    // Stops the run and waits for its queue to finish.
    ~RunSession() override;
    RunSession(const RunSession &) = delete;
    RunSession &operator=(const RunSession &) = delete;

    const AppRunRequest &request() const override { return m_request; }
    QString id() const override { return m_id; }
    QUrl directory() const override { return m_directory; }
    RunSessionUpdateStream updates() const override { return m_updates.subscribe(); }
    AppRunState state() const override;
    std::optional<std::int32_t> macProcessID() const override;
    SessionArtifacts artifacts() const override;
    ConsoleTranscriptStatus transcriptStatus() const override;

    void start() override;
    void stop() override;
    QCoro::Task<> stopAndWait() override;
    QCoro::Task<> waitUntilFinished() override;

    QCoro::Task<> pause() override;
    QCoro::Task<> continueExecution() override;
    QCoro::Task<QList<DebugThread>> threads() override;
    QCoro::Task<QList<DebugFrame>> stackTrace(std::int64_t threadID, std::int64_t startFrame, std::int64_t levels) override;
    QCoro::Task<QList<DebugScope>> scopes(std::int64_t frameID) override;
    QCoro::Task<QList<DebugVariable>> variables(std::int64_t reference, std::int64_t start, std::int64_t count) override;
    QCoro::Task<QString> evaluate(QString expression, std::optional<std::int64_t> frameID) override;

    // The state, stop and message published last, read together.
    RunSessionUpdate currentUpdate() const;

    static constexpr double requestTimeout = 15;
    static constexpr auto waitPass = std::chrono::milliseconds(30);
    static constexpr double flushInterval = 0.25;
    static constexpr auto discoveryPass = std::chrono::milliseconds(150);

private:
    struct Operation {
        std::function<void()> execute;
        std::function<void(std::exception_ptr)> fail;
    };

    // Lifecycle (run sequence, wait loop, finish, lease).
    static void release(RunSession *session);
    void run();
    // `exitSignal`: the signal that ended the application, when the adapter says one did.
    void waitForExit(std::optional<std::int64_t> &exitCode, std::optional<std::int64_t> &exitSignal);
    void publish(AppRunState state, std::optional<DebugStop> stop = std::nullopt, std::optional<QString> message = std::nullopt);
    void acquireLease(const QString &bundleIdentifier);
    void drainOperations();
    void schedule();

    // Launch on this machine.
    void launchOnMac(const AppBuildProduct &product);
    void launchOnDevice(const AppBuildProduct &product);
    void initializeAdapter();
    void resumeFromEntry();
    nlohmann::json adapterRequest(const QString &command, const nlohmann::json &arguments, double timeout);

    // Stops and clean-up.
    void recordStop(const nlohmann::json &event);
    QStringList cleanUp();
    void cleanUpDevice(QStringList &problems);

    // Device tools.
    nlohmann::json runDevicectl(const QStringList &arguments, const QString &label, bool detached, double timeout);
    nlohmann::json deviceProcesses(bool detached);
    static std::optional<QUrl> installedApplicationURL(const nlohmann::json &inventory, const QString &bundleIdentifier);
    std::optional<QString> launcherFailureMessage() const;
    void recordLaunchedProcess(pid_t pid);
    // The launched application on this machine as identified at launch, while it still runs the
    // launched executable; never a process looked up again by its number.
    std::optional<orvane_process_identity> verifiedLocalProcessID() const;
    bool waitForLocalExit(const orvane_process_identity &application) const;

    template <typename T>
    QCoro::Task<T> enqueue(std::function<T()> body);
    void requireState(AppRunState required, const char *message) const;
    // Asks the adapter again for a pause it accepted whose stop has not come within its wait.
    void repeatUnansweredPause();

    const AppRunRequest m_request;
    const RunSessionDependencies m_dependencies;
    platform::Cancellation m_cancellation;
    std::shared_ptr<SessionStore> m_session;
    QString m_id;
    QUrl m_directory;
    RunSessionUpdates m_updates;
    std::shared_ptr<OwnedProcessLedger> m_ledger;

    mutable std::mutex m_lock;
    AppRunState m_currentState = AppRunState::idle;
    std::optional<DebugStop> m_currentStop;
    std::optional<QString> m_currentMessage;
    bool m_started = false;
    bool m_finished = false;
    bool m_stopRequested = false;
    bool m_deleteWhenFinished = false; // released by its last owner while running
    std::optional<std::int32_t> m_macProcessID;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiters;
    std::vector<Operation> m_operations;

    // Worker-only state.
    std::shared_ptr<AppDebugTransport> m_adapter;
    std::shared_ptr<AppConsoleProcess> m_console;
    std::vector<std::shared_ptr<AppOutputTerminal>> m_terminals;
    std::optional<QUrl> m_remoteExecutable;
    std::optional<std::int64_t> m_remotePID;
    bool m_launchStarted = false;
    nlohmann::json m_capabilities = nlohmann::json::object();
    std::optional<std::int64_t> m_initialThreadID;
    std::optional<std::int64_t> m_stoppedThreadID;
    bool m_pauseRequested = false;
    std::optional<double> m_pauseAcceptedAt; // system uptime at which the adapter accepted the outstanding pause
    int m_toolSequence = 0;
    int m_snapshotSequence = 0;
    std::optional<platform::FileLock> m_lease;
    std::optional<QUuid> m_applicationRecord;
    std::optional<orvane_process_identity> m_applicationIdentity;

    // Last, so it is destroyed first: its thread may still be running the sequence over the members above.
    std::unique_ptr<platform::SerialQueue> m_worker;
};

} // namespace orvane
