#pragma once
// The host side of remote control: the server of the one controller attached to this machine, and the
// performer of its actions on the window's own models.
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvanePresentation/Remote/RemoteArtifactResult.h"
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"
#include "OrvanePresentation/Remote/RemoteGitResult.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "Platform/AsyncModel.h"
#include "Platform/TaskContext.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {
class RemoteConnection;
}

namespace orvane {

class AppGit;
class AppProjectContent;
class AppSentry;
class AppTerminals;
class AppWorkspaceSync;
class OrvaneAppModel;
class WorkspaceNavigation;

// What a performed action answers with; at most one field is set.
struct RemoteActionOutcome {
    std::optional<RemoteGitResult> git;
    std::optional<RemoteDirectoryListing> listing;
    std::optional<QUuid> tab;
    std::optional<QList<AgentInstallation>> installations;
    std::optional<RemoteArtifactResult> artifact;
};

// The window's models as the host serves them; they belong to the application.
struct RemoteHostModels {
    QPointer<OrvaneAppModel> model;
    QPointer<AppTerminals> terminals;
    QPointer<AppProjectContent> notes;
    QPointer<AppGit> git;
    QPointer<AppSentry> sentry;
    QPointer<AppWorkspaceSync> sync;
    QPointer<WorkspaceNavigation> navigation;
};

struct RemoteHostTiming {
    // How often a Git action looks whether its operation has ended, and how long it waits at most.
    std::chrono::milliseconds gitPoll{30};
    std::chrono::milliseconds gitWaitLimit{600'000};
};

// Runs a controller's actions on the host's models, with the operations the host's own controls call;
// every refusal is a RemoteActionError with its sentence. Keeps no state between calls.
class RemoteHostPerformer {
public:
    RemoteHostPerformer(const RemoteHostModels &models, RemoteHostTiming timing, std::function<void(const QString &)> log)
        : m_models(models), m_timing(timing), m_log(std::move(log))
    {
    }

    // `live` answers whether the session that asked still wants the answer.
    platform::ModelTask<RemoteActionOutcome> perform(RemoteMessage message, std::function<bool()> live, platform::Cancellation cancellation);

    // Whether the action waits for a long operation and so runs beside the others.
    static bool runsAlone(const RemoteMessage &message);

private:
    platform::ModelTask<RemoteActionOutcome> performSelection(QString name, RemoteActionBody body);
    platform::ModelTask<RemoteActionOutcome> performRunInspection(QString name, RemoteActionBody body, QMap<QString, QString> arguments);
    platform::ModelTask<RemoteActionOutcome> performTerminal(QString name, RemoteActionBody body);
    // The host's own profile a sent one names, by its id; none when the host has no such profile.
    platform::ModelTask<std::optional<TerminalProfile>> hostProfile(TerminalProfile sent);
    platform::ModelTask<RemoteActionOutcome> performGit(RemoteActionBody body, std::function<bool()> live, platform::Cancellation cancellation);
    platform::ModelTask<RemoteActionOutcome> performShared(QString name, RemoteActionBody body);

    const RemoteHostModels &m_models;
    RemoteHostTiming m_timing;
    std::function<void(const QString &)> m_log;
};

// The server of the one controller attached to this machine. It answers `attach` and `resync` with a
// full snapshot, sends a patch once per event-loop turn in which a watched model changed something the
// snapshot shows, performs actions and answers each with `result` or `error`, passes terminal input on,
// and streams the output of the terminals the controller watches. A generation names each attachment,
// so late calls of an ended session do nothing. GUI thread only.
class RemoteHostWorkspace final : public platform::AsyncModel, public RemoteHostModels {
    Q_OBJECT
public:
    using Timing = RemoteHostTiming;

    explicit RemoteHostWorkspace(std::function<void(const QString &)> log, Timing timing = {}, QObject *parent = nullptr);
    ~RemoteHostWorkspace() override;

    std::function<void(const QString &)> log;
    // A reply that an action's own task could not send: the controller object ends that session.
    std::function<void(const QUuid &generation)> onSendFailure;
    // Runs just before each action is performed, inside its failure handling: what it throws is that
    // action's failure. For tests.
    std::function<void(const RemoteMessage &)> beforeAction;

    // Detaches any earlier controller and starts serving `connection`; sends nothing. The generation
    // returned comes back with every later call.
    QUuid attach(std::shared_ptr<tavrin::RemoteConnection> connection, const QString &computerName, std::function<bool()> isCurrent);
    // One inbound message (any kind but `detach`). Snapshots are sent before this returns and a failed
    // send is thrown; actions are started and answered from their own tasks. With `actionLimit`
    // actions in flight, an action waits here for room, so a session that awaits each message before
    // it reads the next stops reading its controller meanwhile.
    platform::ModelTask<> handle(RemoteMessage message, QUuid generation);
    void terminalInput(const QByteArray &bytes, const QUuid &tab, const QUuid &generation);
    void detach(const QUuid &generation);
    // Ends the session, wakes the output pump and waits for every task of the workspace; at quit,
    // before the models it serves stop.
    platform::ModelTask<> shutdown() override;

    // For the controller object and tests.
    const QUuid &generation() const { return m_generation; }
    bool attached() const { return m_attached; }
    std::uint64_t revision() const { return m_revision; }
    qsizetype watcherCount() const { return m_watchers.size(); }
    // Actions received and not yet answered, queued ones included.
    int actionsInFlight() const { return m_actionsWaiting + int(m_queuedActions.size()); }
    // A controller that sends actions and never reads their answers holds no more of the host than these.
    static constexpr int actionLimit = 64;

private Q_SLOTS:
    void watchedModelChanged();

private:
    platform::ModelTask<> sendSnapshot(QUuid generation);
    std::optional<RemoteWorkspaceSnapshot> makeSnapshot(std::uint64_t revision) const;
    void installWatchers();
    void removeWatchers();
    void schedulePatch();
    platform::ModelTask<> queuedPatch(QUuid generation);
    platform::ModelTask<> publishPatch(QUuid generation);
    void startAction(const RemoteMessage &message);
    platform::ModelTask<> runQueuedActions(QUuid generation, platform::Cancellation cancellation);
    // Until fewer than `actionLimit` actions are in flight or `generation` has ended.
    platform::ModelTask<> roomForActions(QUuid generation);
    platform::ModelTask<> handleAction(RemoteMessage message, QUuid generation, bool alone, platform::Cancellation cancellation);
    platform::ModelTask<> send(RemoteMessage message);
    platform::ModelTask<> pumpOutput(QUuid generation, std::optional<QUuid> consumer, platform::Cancellation cancellation);
    bool current(const QUuid &generation) const;
    void writeLog(const QString &text) const;

    Timing m_timing;
    RemoteHostPerformer m_performer;
    std::shared_ptr<tavrin::RemoteConnection> m_connection;
    std::function<bool()> m_isCurrent = [] { return false; };
    QString m_computerName;
    QUuid m_generation = QUuid::createUuid();
    std::uint64_t m_revision = 0;
    std::optional<RemoteWorkspaceSnapshot> m_published;
    bool m_attached = false;
    int m_suppress = 0;
    bool m_patchQueued = false;
    std::optional<platform::AsyncModel::Handle> m_outputTask;
    QList<QMetaObject::Connection> m_watchers;
    // Actions that do not wait for long operations run one after another, in arrival order.
    std::deque<RemoteMessage> m_queuedActions;
    std::optional<QUuid> m_queueRunner; // the generation whose task runs the queue
    int m_actionsWaiting = 0;
    bool m_pauseLogged = false;
    // Sessions waiting for room among the actions in flight; resumed whenever one is answered.
    struct RoomWait {
        RemoteHostWorkspace *workspace;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { workspace->m_roomWaiters.emplace_back(handle); }
        void await_resume() const noexcept {}
    };
    std::vector<platform::Resumption> m_roomWaiters;
    void wakeRoomWaiters();
};

} // namespace orvane
