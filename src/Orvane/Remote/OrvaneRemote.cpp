/*
 * Builds the remote service and turns its states, and those of its node, into published state, log
 * lines and the start and end of listening. start() launches the service follower; each service
 * state it reads goes to applyServiceState(), which starts or cancels the node follower. Both
 * followers call listenIfReady(), which launches the listen task once hosting is on and the
 * service is active. Work that suspends can outlive the state it began with, so generations and
 * tokens are replaced at each ending, and the node follower compares its generation after each
 * wait. Endings take the link or connection out of its member first and only then send a last
 * message and close. stop() is final: after it start() does nothing.
 */
#include "Orvane/Remote/OrvaneRemote.h"

#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/Service/RemoteService.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

namespace orvane {

using tavrin::RemoteNodeState;
using tavrin::RemoteServiceState;

// Has no default case, so a compiler can warn when a mode is added; a value outside the enum gives
// a null string.
QString toString(OrvaneRemote::Mode mode)
{
    switch (mode) {
    case OrvaneRemote::Mode::live: return QStringLiteral("live");
    case OrvaneRemote::Mode::off: return QStringLiteral("off");
    case OrvaneRemote::Mode::sample: return QStringLiteral("sample");
    }
    return QString();
}

namespace {

// Lets the service ask for the current session token without keeping the account model alive.
struct SessionToken {
    // Turns null when the model is destroyed. That check holds only on the model's own thread,
    // hence the hop before it is read.
    QPointer<AccountModel> account;
    platform::ThreadContext gui;
};

// Hops to the GUI thread, copies the token and hops back, so the caller resumes where it asked.
// The session is taken by value: the coroutine's frame then keeps it alive across both hops.
QCoro::Task<std::optional<QString>> readSessionToken(std::shared_ptr<SessionToken> session)
{
    // The account model lives on the GUI thread; the service asks from its own.
    const platform::ThreadContext caller = platform::ThreadContext::current();
    // Caller and task are captured before the first hop; asked for afterwards, they would describe
    // the GUI side and the way back would be lost.
    const platform::TaskContext task = platform::TaskContext::current();
    tavrin::ThreadHop there{session->gui};
    co_await there;
    std::optional<QString> token;
    // Both the model and its account are checked: a destroyed model or a signed-out one gives no
    // token instead of a failure.
    if (session->account && session->account->account()) token = session->account->account()->token;
    tavrin::ThreadHop back{caller, task};
    co_await back;
    co_return token;
}

// The id "preview-macbook" of the second row is the one the constructor approves, names and marks
// as controlled, so the two places must change together.
const QList<RemoteMacRow> &sampleRows()
{
    // Built on the first call and kept for the life of the process, so the computer name in the
    // first row is the one read at that moment.
    static const QList<RemoteMacRow> rows{
        {QStringLiteral("preview-device"), QStringLiteral("preview-self"), RemoteComputerName::current(), QStringLiteral("Preview Mac"),
         QStringLiteral("macOS"), QStringLiteral("1.0"), true, true, QStringLiteral("orvane-mac")},
        {QStringLiteral("preview-macbook"), QStringLiteral("preview-macbook-node"), QStringLiteral("Travel MacBook"), QStringLiteral("MacBook Pro"),
         QStringLiteral("macOS"), QStringLiteral("1.0"), true, false, QStringLiteral("orvane-mac")},
        {QStringLiteral("preview-studio"), QStringLiteral("preview-studio-node"), QStringLiteral("Studio"), QStringLiteral("Mac Studio"),
         QStringLiteral("macOS"), QStringLiteral("1.0"), false, false, QStringLiteral("orvane-mac")},
    };
    return rows;
}

QString portText() { return QString::number(RemoteControl::port); }

} // namespace

// Members are initialised in the order the header declares them. m_recordPath reads m_storageRoot,
// which is therefore declared, and filled from the moved argument, before it. The body assigns
// members directly, without the notifying setters, as nothing can be connected to the signals yet.
OrvaneRemote::OrvaneRemote(QUrl storageRoot, Mode mode, std::optional<TavrinClient> client, std::optional<QString> deviceID, AccountModel *account,
                           std::function<void(const QString &)> log, Environment environment, QObject *parent)
    : platform::AsyncModel(parent), log(std::move(log)), m_storageRoot(std::move(storageRoot)), m_mode(mode),
      m_recordPath(QDir(m_storageRoot.toLocalFile()).filePath(QLatin1String(recordFileName))), m_deviceID(deviceID.value_or(QString())),
      m_timing(environment.timing), m_localTestNetwork(environment.localTestNetwork), m_computerName(environment.computerName.value_or(RemoteComputerName::current())), m_nodeStates(environment.nodeStates),
      m_approvalPrompt(environment.approval, environment.approvalWindow)
{
    // The book of unproven connections is shared with the admission slots and has no access to
    // m_timing, so it gets its own copy of the grace.
    m_unproven->answerGrace = m_timing.answerGrace;
    // Sample mode fills the state by hand and does not read the record file.
    if (m_mode == Mode::sample) {
        m_record.hostingEnabled = true;
        m_record.approvedDeviceIDs = {QStringLiteral("preview-macbook")};
        m_record.names = {{QStringLiteral("preview-macbook"), QStringLiteral("Travel MacBook")}};
        m_rows = sampleRows();
        m_listState = RemoteMacListState(RemoteMacListState::Case::onNetwork);
        m_notice = QStringLiteral("Projects, builds, terminals, and Git are running on Travel MacBook.");
        m_controlledDeviceID = QStringLiteral("preview-macbook");
        m_hostingEnabled = true;
    } else {
        try {
            m_record = RemoteAccessRecord::load(m_recordPath);
        } catch (const std::exception &) {
            // The fallback is a default record. The notice appears only if the file exists, so a
            // first launch without one stays quiet even when loading throws.
            m_record = RemoteAccessRecord();
            if (QFileInfo::exists(m_recordPath)) m_notice = unreadableText;
        }
        m_hostingEnabled = m_record.hostingEnabled;
    }
    // Without an account the model and OS version stay empty, and buildService() below creates no
    // service.
    if (account) {
        m_hostModel = account->device().model;
        m_hostOSVersion = account->device().osVersion;
    }
    // Comes last because it reads the mode, device id, computer name and hosting flag set above.
    buildService(client, account, environment);
}

// Does no orderly ending of its own: the detach messages and the service's shutDown() belong to
// stop(), which has to be awaited while the object still lives.
OrvaneRemote::~OrvaneRemote() = default;

// Leaves m_service null unless the mode is live, client, device id and account are all there, and
// the engine is available. The methods that use m_service test it first, so a missing service
// means that remote control does nothing, not that a call fails.
void OrvaneRemote::buildService(const std::optional<TavrinClient> &client, AccountModel *account, const Environment &environment)
{
    const bool parts = m_mode == Mode::live && client && !m_deviceID.isEmpty() && account;
    const std::shared_ptr<tavrin::EmbeddedTailnetEngine> engine =
        environment.engine ? environment.engine : std::make_shared<tavrin::EmbeddedTailnetEngine>();
    // Set only when the engine is the one thing lacking; in off and sample mode it stays false
    // even without an engine.
    m_engineMissing = parts && !engine->available();
    if (!parts || !engine->available()) {
        QString line = QStringLiteral("Remote service was not created. mode=") + (m_mode == Mode::sample ? QStringLiteral("sample") : QStringLiteral("off"));
        if (parts) {
            // Everything else is there: only the engine is missing, and the list says so.
            m_listState = RemoteMacListState::failed(noEngineText);
            // The text's closing full stop is cut because the log call below goes on with its own:
            // "…remote control is off" plus ". No node joins…".
            line = QStringLiteral("Remote service was not created. mode=live. ") + noEngineText.chopped(1);
        }
        if (log) log(line + QStringLiteral(". No node joins, so Tavrin admin shows no connection from this launch."));
        return;
    }
    // Records the current thread as the one to read the account on, so this object has to be
    // constructed on the GUI thread.
    auto session = std::make_shared<SessionToken>(SessionToken{QPointer<AccountModel>(account), platform::ThreadContext::current()});
    // Captures the session and not this, so a copy of the provider held elsewhere does not depend
    // on this object's lifetime.
    m_tokenProvider = [session]() { return readSessionToken(session); };
    // The values are matched by position, so their order has to follow the order Configuration
    // expects. Dereferencing the client is sound here because the early return above has ruled out
    // an empty one.
    tavrin::RemoteService::Configuration configuration{*client,
                                                       m_tokenProvider,
                                                       m_deviceID,
                                                       QLatin1String(RemoteControl::macAppID),
                                                       m_computerName,
                                                       std::make_shared<tavrin::URLSessionTransport>(),
                                                       // The nodes' records live under the data root, beside the app's own.
                                                       environment.storage.value_or(tavrin::RemoteStorage::forProject(
                                                           m_storageRoot.toLocalFile(), client->configuration().projectID)),
                                                       engine,
                                                       environment.policy.value_or(tavrin::RemoteSupervisorPolicy::standard()),
                                                       environment.clock.value_or(tavrin::RemoteTiming::system()),
                                                       environment.systemEvents,
                                                       environment.eventSource,
                                                       environment.nodeSleep};
    m_service = tavrin::RemoteService::make(std::move(configuration));
    if (log)
        log(QStringLiteral("Remote service created. device=") + m_deviceID + QStringLiteral("; app=") + QLatin1String(RemoteControl::macAppID) +
            QStringLiteral("; hosting=") + (m_hostingEnabled ? QStringLiteral("on") : QStringLiteral("off")) +
            QStringLiteral(". The node joins only after GET /remote/status reports remote.enabled on. Addresses are not logged."));
}

// MARK: published state

void OrvaneRemote::setNotice(const std::optional<QString> &notice) { assignIfChanged(m_notice, notice, &OrvaneRemote::noticeChanged); }
void OrvaneRemote::setListState(const RemoteMacListState &state) { assignIfChanged(m_listState, state, &OrvaneRemote::listStateChanged); }
void OrvaneRemote::setHostingFlag(bool on) { assignIfChanged(m_hostingEnabled, on, &OrvaneRemote::hostingEnabledChanged); }
void OrvaneRemote::setRecord(const RemoteAccessRecord &record) { assignIfChanged(m_record, record, &OrvaneRemote::recordChanged); }
void OrvaneRemote::setControlledDeviceID(const std::optional<QString> &id)
{
    assignIfChanged(m_controlledDeviceID, id, &OrvaneRemote::controlledDeviceIDChanged);
}
void OrvaneRemote::setConnectingDeviceID(const std::optional<QString> &id)
{
    assignIfChanged(m_connectingDeviceID, id, &OrvaneRemote::connectingDeviceIDChanged);
}
void OrvaneRemote::setHostControllerName(const std::optional<QString> &name)
{
    assignIfChanged(m_hostControllerName, name, &OrvaneRemote::hostControllerNameChanged);
}
void OrvaneRemote::setSignedInAccountID(const std::optional<QString> &id)
{
    assignIfChanged(m_signedInAccountID, id, &OrvaneRemote::signedInAccountIDChanged);
}
void OrvaneRemote::setPendingDeviceID(const std::optional<QString> &id) { assignIfChanged(m_pendingDeviceID, id, &OrvaneRemote::pendingDeviceIDChanged); }
void OrvaneRemote::setOpenDeviceID(const std::optional<QString> &id) { assignIfChanged(m_openDeviceID, id, &OrvaneRemote::openDeviceIDChanged); }
void OrvaneRemote::setNodeState(const std::optional<RemoteNodeState> &state) { assignIfChanged(m_nodeState, state, &OrvaneRemote::nodeStateChanged); }

// Only whether a listener exists is published: replacing one listener by another emits nothing,
// while going from none to one, or back, emits once. The member is set before the signal, so a
// slot that reads listening() sees the new value.
void OrvaneRemote::setListener(std::shared_ptr<tavrin::RemoteListener> listener)
{
    const bool was = bool(m_listener);
    m_listener = std::move(listener);
    if (was != bool(m_listener)) Q_EMIT listeningChanged();
}

// Compares pointers, so a change inside the same workspace object emits nothing.
void OrvaneRemote::setHostWorkspace(std::shared_ptr<RemoteHostWorkspace> workspace)
{
    if (m_hostWorkspace == workspace) return;
    m_hostWorkspace = std::move(workspace);
    Q_EMIT hostWorkspaceChanged();
}

// Names the linked device even while the link is not ready yet.
std::optional<QString> OrvaneRemote::hostLinkDeviceID() const { return m_hostLink ? std::optional(m_hostLink->deviceID) : std::nullopt; }

// A failed save leaves the changed record in force in memory and only shows a notice. The whole
// record is written each time, so a later save that succeeds carries the earlier changes too.
void OrvaneRemote::saveRecord()
{
    try {
        m_record.save(m_recordPath);
    } catch (const std::exception &) {
        setNotice(unsavedText);
    }
}

// The text is redacted before it reaches the log; an error whose text comes out empty leaves no
// line.
void OrvaneRemote::logError(const std::exception_ptr &error)
{
    const QString text = tavrin::RemoteRedaction::redact(platform::errorDescription(error));
    if (!text.isEmpty() && log) log(text);
}

// MARK: start and stop

void OrvaneRemote::start(const std::optional<tavrin::StoredAccount> &account)
{
    // In off and sample mode there is nothing to follow, and once stop() has run a late start()
    // must not bring tasks back.
    if (m_mode != Mode::live || m_stopped) return;
    // A second start() ends here and ignores its account; with a service running, a new account
    // has to come through accountChanged().
    if (m_serviceTask) return;
    if (m_service) {
        // The follower is launched before the account goes to the service below, so that the
        // states the account leads to have a reader. If the launch gives no handle, m_serviceTask
        // stays empty and start() can be called again.
        if (const std::optional<Handle> task = launchOwnedTask(&OrvaneRemote::followServiceStates, m_service)) m_serviceTask = *task;
    }
    accountChanged(account);
}

// Sets the flag and cancels the followers first, so that no new state restarts the node while the
// rest is taken down. Then the sessions end, the approval alert goes, the service shuts down, and
// the base class's shutdown comes last.
platform::ModelTask<> OrvaneRemote::stop()
{
    m_stopped = true;
    if (m_serviceTask) m_serviceTask->cancellation.cancel();
    if (m_nodeTask) m_nodeTask->cancellation.cancel();
    m_serviceTask.reset();
    m_nodeTask.reset();
    endControllerSession();
    // endControllerSession() may just have set the "connection closed" notice, which has no place
    // in a deliberate stop, so this line has to follow it.
    setNotice(std::nullopt);
    if (m_approvalPrompt.pending()) {
        auto dismissing = m_approvalPrompt.dismiss();
        co_await dismissing;
    }
    if (m_service) {
        auto shuttingDown = m_service->shutDown();
        co_await shuttingDown;
    }
    co_await platform::AsyncModel::shutdown();
}

// MARK: account, hosting switch, approvals and endings

void OrvaneRemote::accountChanged(const std::optional<tavrin::StoredAccount> &account)
{
    // An account with an empty token counts as signed out, and its id is then not published.
    const bool signedIn = account && !account->token.isEmpty();
    const std::optional<QString> identifier = signedIn ? std::optional(account->accountID) : std::nullopt;
    // Read before the setter below overwrites it; the last line needs the old value to recognise a
    // sign-out.
    const bool before = m_signedInAccountID.has_value();
    setSignedInAccountID(identifier);
    if (log)
        log(QStringLiteral("Remote account update. signedIn=") + (signedIn ? QStringLiteral("true") : QStringLiteral("false")) +
            QStringLiteral("; account=") + (identifier ? tavrin::loggedAccountID(*identifier) : QStringLiteral("none")) +
            QStringLiteral("; device=") + (m_deviceID.isEmpty() ? QStringLiteral("none") : m_deviceID) + QLatin1Char('.'));
    // Runs on sign-out as well, so the service learns that the account has gone.
    if (m_service) m_service->update(tavrin::RemoteAccount::fromStored(account));
    // Only the step from signed in to signed out ends the sessions here. A switch from one account
    // to another is passed on by update() above and acts through the states the service reports.
    if (before && !identifier) endControllerSession();
}

// The three modes differ in how far they go: sample changes the flag only, off also saves the
// choice, and live then opens or closes the listener.
void OrvaneRemote::setHostingEnabled(bool on)
{
    if (m_mode == Mode::sample) {
        setHostingFlag(on);
        return;
    }
    // The record is changed as a copy so that setRecord() can compare old with new. Editing
    // m_record in place would make them equal and recordChanged would not fire. approve() and
    // endHostControl() do the same for that reason.
    RemoteAccessRecord changed = m_record;
    changed.hostingEnabled = on;
    setRecord(changed);
    setHostingFlag(on);
    saveRecord();
    if (m_mode == Mode::off) return;
    if (log)
        log(QStringLiteral("Allow remote control ") + (on ? QStringLiteral("on") : QStringLiteral("off")) +
            QStringLiteral(". This switch opens the control listener on port ") + portText() +
            QStringLiteral(". It does not start the tailnet node. The node stays down while remote.enabled is off, and Tavrin admin then shows no "
                           "connection."));
    // Switching on before the service is active opens nothing yet; applyServiceState() calls
    // listenIfReady() again when a state arrives.
    if (on) listenIfReady();
    else stopHosting();
}

// This computer's own row is ignored. Otherwise the file is written even if the approval was
// already there, while the signal fires only if the record really changed.
void OrvaneRemote::approve(const RemoteMacRow &row)
{
    if (row.isSelf) return;
    RemoteAccessRecord changed = m_record;
    changed.approve(row.deviceID, row.title);
    setRecord(changed);
    saveRecord();
}

// In live mode the ending runs as a task because endControl() may wait for a detach message to go
// out. In the other modes clearing the published state is enough.
void OrvaneRemote::disconnect()
{
    if (m_mode == Mode::live) {
        launchOwnedTask(false, [this](platform::Cancellation) { return endControl(RemoteDetachReason::disconnect); });
        setNotice(std::nullopt);
        return;
    }
    setControlledDeviceID(std::nullopt);
    setNotice(std::nullopt);
}

// Ends the session in which another device controls this one and also withdraws that device's
// approval, so it is not treated as approved next time. The revocation is saved before the link is
// taken down.
void OrvaneRemote::endHostControl()
{
    if (!m_hostLink) return;
    const std::shared_ptr<HostLink> link = m_hostLink;
    RemoteAccessRecord changed = m_record;
    changed.revoke(link->deviceID);
    setRecord(changed);
    saveRecord();
    // A fresh token sets the ending session apart from any later one; the admission token below is
    // renewed likewise, so a decision still under way belongs to the past.
    m_hostControlToken = QUuid::createUuid();
    setHostControllerName(std::nullopt);
    m_admissionToken = QUuid::createUuid();
    // The open device is cleared only if it is the one revoked. stopHosting() and
    // dropHostSession() clear it whichever device it is.
    if (m_openDeviceID == link->deviceID) setOpenDeviceID(std::nullopt);
    setPendingDeviceID(std::nullopt);
    m_hostLink.reset();
    if (m_mode == Mode::live) endLinkLater(link, RemoteDetachReason::revoke, false);
    else link->connection->close();
}

platform::ModelTask<> OrvaneRemote::endControl(std::optional<RemoteDetachReason> reason)
{
    // Connection and ready flag are taken out before any wait or callback. A second call, or one
    // made from inside onControllerEnded, then finds neither and cannot send a second detach.
    const std::shared_ptr<tavrin::RemoteConnection> connection = std::exchange(m_controllerConnection, nullptr);
    const bool ready = std::exchange(m_controllerReady, false);
    const bool existed = connection || m_controlledDeviceID;
    // Advances even when no session existed, because an attempt still being dialled has to find
    // itself out of date too.
    ++m_controllerGeneration;
    setConnectingDeviceID(std::nullopt);
    setControlledDeviceID(std::nullopt);
    // Runs after the published ids are cleared, so the callback sees a session that is already
    // over. A call without a reason reports the dropped one.
    if (existed && onControllerEnded) onControllerEnded(toString(reason.value_or(RemoteDetachReason::dropped)));
    if (!connection) co_return;
    // A detach goes out only to a host that was ready and only for a deliberate ending; with no
    // reason, or with dropped, the connection is closed without a word.
    if (ready && reason && *reason != RemoteDetachReason::dropped) {
        RemoteMessage detach(RemoteMessage::Kind::detach);
        detach.reason = toString(*reason);
        auto sending = sendLast(connection, detach);
        co_await sending;
    }
    connection->close();
}

// Ends both directions, whatever the name suggests: listening, the session in which this computer
// is controlled, and the one in which it controls another.
void OrvaneRemote::endControllerSession()
{
    // Read first, since endControl() clears both members. The notice thus appears only if this
    // computer was controlling another, not when just a host session ended.
    const bool existed = m_controllerConnection || m_controlledDeviceID;
    stopListening();
    dropHostSession();
    launchOwnedTask(false, [this](platform::Cancellation) { return endControl(std::nullopt); });
    if (existed) setNotice(closedText);
}

// May be called after any state change: it does nothing while a listen task is held or a condition
// is missing. If the launch gives no handle, m_listenTask stays empty and the next call tries
// again under a new token.
void OrvaneRemote::listenIfReady()
{
    if (m_mode != Mode::live || !m_hostingEnabled || m_serviceState.value() != RemoteServiceState::Case::active || m_listenTask || !m_service) return;
    m_listenGeneration = m_nodeGeneration;
    const QUuid token = QUuid::createUuid();
    m_listenToken = token;
    if (const std::optional<Handle> task = launchOwnedTask(&OrvaneRemote::listen, m_service, m_nodeGeneration, token)) m_listenTask = *task;
}

// The polite ending of hosting: the controller is told that hosting is off before its connection
// closes. dropHostSession() is the abrupt counterpart.
void OrvaneRemote::stopHosting()
{
    m_hostControlToken = QUuid::createUuid();
    setHostControllerName(std::nullopt);
    // Taken before the listener's tasks are cancelled: the link's connection still carries its last message.
    const std::shared_ptr<HostLink> link = std::exchange(m_hostLink, nullptr);
    // Has to precede stopListening(), which cancels the accept tasks; a cancelled task must
    // already find its connection marked, or it would close it before the message is out.
    if (link) m_lastMessages->insert(link->connection.get());
    stopListening();
    m_admissionToken = QUuid::createUuid();
    setPendingDeviceID(std::nullopt);
    setOpenDeviceID(std::nullopt);
    // Called even without a link, because an approval alert may still be open and the last
    // argument asks for it to be dismissed.
    endLinkLater(link, RemoteDetachReason::hostingOff, true);
}

void OrvaneRemote::stopListening()
{
    m_listenGeneration.reset();
    m_listenToken.reset();
    // The local pointer keeps the listener alive until it has been closed and the member emptied.
    if (const std::shared_ptr<tavrin::RemoteListener> listener = m_listener) {
        listener->close();
        setListener(nullptr);
    }
    if (m_listenTask) m_listenTask->cancellation.cancel();
    m_listenTask.reset();
    // The map is emptied before the tasks are cancelled, so a task that removes its own entry
    // while winding down cannot disturb this loop.
    const std::map<QUuid, Handle> tasks = std::exchange(m_acceptTasks, {});
    for (const auto &[key, task] : tasks) task.cancellation.cancel();
}

// Closes the host link at once, without a detach message, for cases where the service or node
// beneath it has gone. The device's approval stays in the record.
void OrvaneRemote::dropHostSession()
{
    m_hostControlToken = QUuid::createUuid();
    setHostControllerName(std::nullopt);
    m_admissionToken = QUuid::createUuid();
    setPendingDeviceID(std::nullopt);
    setOpenDeviceID(std::nullopt);
    if (const std::shared_ptr<HostLink> link = std::exchange(m_hostLink, nullptr)) link->connection->close();
    if (m_approvalPrompt.pending()) launchOwnedTask(false, [this](platform::Cancellation cancellation) { return dismissAlert(cancellation); });
}

void OrvaneRemote::endLinkLater(std::shared_ptr<HostLink> link, std::optional<RemoteDetachReason> reason, bool dismiss)
{
    // Without a link there is work only if the alert is to be dismissed and is in fact pending.
    if (!link && !(dismiss && m_approvalPrompt.pending())) return;
    // stopHosting() has already marked the connection, and inserting it again changes nothing; for
    // endHostControl() this is the first mark.
    if (link) m_lastMessages->insert(link->connection.get());
    const std::optional<Handle> task =
        launchOwnedTask(false, [this, link, reason, dismiss](platform::Cancellation cancellation) { return endLink(link, reason, dismiss, cancellation); });
    // With no task, endLink() will not run, so the mark is removed and the connection closed here;
    // otherwise it would stay open with nobody left to end it.
    if (!task && link) {
        m_lastMessages->erase(link->connection.get());
        link->connection->close();
    }
}

platform::ModelTask<> OrvaneRemote::endLink(std::shared_ptr<HostLink> link, std::optional<RemoteDetachReason> reason, bool dismiss,
                                            platform::Cancellation cancellation)
{
    if (link) {
        // A link that never became ready, or an ending without a reason, gets no message and is
        // only closed.
        if (link->ready && reason) {
            RemoteMessage detach(RemoteMessage::Kind::detach);
            detach.reason = toString(*reason);
            auto sending = sendLast(link->connection, detach);
            co_await sending;
        }
        // The set holds bare addresses. The entry goes while the link is still held, so a later
        // connection created at the same address is not taken for one that is ending.
        m_lastMessages->erase(link->connection.get());
        link->connection->close();
    }
    if (dismiss) {
        auto dismissing = dismissAlert(cancellation);
        co_await dismissing;
    }
}

platform::ModelTask<> OrvaneRemote::dismissAlert(platform::Cancellation)
{
    // Checked again because the alert may have been answered between the launch of this task and
    // its run.
    if (!m_approvalPrompt.pending()) co_return;
    auto dismissing = m_approvalPrompt.dismiss();
    co_await dismissing;
}

// Waits until the message is sent, fails or runs out of time, and throws for none of these;
// endControl() and endLink() close the connection afterwards in every case.
platform::ModelTask<> OrvaneRemote::sendLast(std::shared_ptr<tavrin::RemoteConnection> connection, RemoteMessage message)
{
    QByteArray bytes;
    try {
        bytes = RemoteFrame::message(message).encoded();
    } catch (const std::exception &) {
        co_return;
    }
    // A peer that reads nothing must not hold the ending up: the send is given up after the limit.
    QTimer limit;
    limit.setSingleShot(true);
    // Closing the connection is how a stuck send is broken off. The timer lives in the coroutine's
    // frame, so a send that ends in time destroys it and the limit no longer fires.
    QObject::connect(&limit, &QTimer::timeout, [connection] { connection->close(); });
    // With the default timing the limit is 2000 ms.
    limit.start(m_timing.lastMessageLimit);
    try {
        auto sending = connection->send(bytes);
        co_await sending;
    } catch (const std::exception &) {
    }
}

// MARK: service and node states

void OrvaneRemote::applyServiceState(const RemoteServiceState &state)
{
    // Worked out before m_serviceState is overwritten below; afterwards both sides would be the
    // same state.
    const bool becameActive = state.value() == RemoteServiceState::Case::active && m_serviceState.value() != RemoteServiceState::Case::active;
    // The last logged state is kept apart from m_serviceState, which starts with a default value:
    // a first state equal to that default is still logged once.
    if (!m_loggedService || *m_loggedService != state) {
        m_loggedService = state;
        if (log) log(serviceLogText(state));
    }
    assignIfChanged(m_serviceState, state, &OrvaneRemote::serviceStateChanged);
    if (state.value() != RemoteServiceState::Case::active) {
        // Without an active service the node's states mean nothing, so the follower ends, the node
        // state is withdrawn and the sessions go with it.
        if (m_nodeTask) m_nodeTask->cancellation.cancel();
        m_nodeTask.reset();
        setNodeState(std::nullopt);
        endControllerSession();
    } else if (becameActive || !m_nodeTask) {
        // Reached when the service turns active or no follower is held, which gives the node a
        // fresh allowance of restarts. A repeated active state with a follower in place leaves
        // node and sessions alone.
        m_nodeRestarts = 0;
        restartNodeTask();
    }
    setListState(listState(m_serviceState, m_nodeState));
    // Comes after restartNodeTask(), which stops listening and sets the new node generation;
    // called earlier, the new listen task would be cancelled right away.
    listenIfReady();
}

// Replaces the node follower and ends what rested on the old node: the listener, the host session
// and the controller session.
void OrvaneRemote::restartNodeTask()
{
    if (m_nodeTask) m_nodeTask->cancellation.cancel();
    m_nodeTask.reset();
    const QUuid generation = QUuid::createUuid();
    // Set before the teardown below, so a follower of the old node that wakes up finds another
    // generation and returns without publishing.
    m_nodeGeneration = generation;
    stopListening();
    dropHostSession();
    if (m_controllerConnection || m_controlledDeviceID) {
        launchOwnedTask(false, [this](platform::Cancellation) { return endControl(std::nullopt); });
        setNotice(closedText);
    }
    if (m_service)
        if (const std::optional<Handle> task = launchOwnedTask(&OrvaneRemote::followNodeStates, m_service, generation)) m_nodeTask = *task;
}

// Reads the service's states one by one until the stream ends or the task is cancelled. The
// subscription stays in this frame for the whole loop.
platform::ModelTask<> OrvaneRemote::followServiceStates(std::shared_ptr<tavrin::RemoteService> service, platform::Cancellation cancellation)
{
    auto subscribing = service->stateUpdates();
    auto subscription = co_await subscribing;
    for (;;) {
        std::optional<RemoteServiceState> next;
        try {
            auto reading = subscription.stream.next(cancellation);
            next = co_await reading;
        } catch (const std::exception &) {
            co_return; // cancelled
        }
        // A state can arrive together with the cancellation; applying it then could restart the
        // node during stop().
        if (cancellation.isCancelled()) co_return;
        if (!next) break;
        applyServiceState(*next);
    }
    if (!cancellation.isCancelled() && log)
        log(QStringLiteral("Remote service state stream ended. No further node changes will be observed until the next launch."));
}

// Follows one node under one generation. Cancellation and generation are compared again after each
// wait that yields a node or a state, since restartNodeTask() may have run meanwhile.
platform::ModelTask<> OrvaneRemote::followNodeStates(std::shared_ptr<tavrin::RemoteService> service, QUuid generation, platform::Cancellation cancellation)
{
    std::shared_ptr<tavrin::RemoteNode> node;
    try {
        auto finding = service->accountNode();
        node = co_await finding;
    } catch (const std::exception &) {
        co_return;
    }
    if (cancellation.isCancelled() || m_nodeGeneration != generation || !node) co_return;
    auto subscribing = m_nodeStates ? m_nodeStates(node) : node->stateStream();
    auto subscription = co_await subscribing;
    bool arrived = false;
    for (;;) {
        std::optional<RemoteNodeState> next;
        try {
            auto reading = subscription.stream.next(cancellation);
            next = co_await reading;
        } catch (const std::exception &) {
            co_return;
        }
        if (cancellation.isCancelled() || m_nodeGeneration != generation) co_return;
        if (!next) break;
        // The last logged state survives a restart, so a new node that reports the same state adds
        // no second line.
        if (!m_loggedNode || *m_loggedNode != *next) {
            m_loggedNode = *next;
            if (log) log(nodeLogText(*next));
        }
        setNodeState(*next);
        setListState(listState(m_serviceState, *next));
        // After a restart out of this method the service state has not changed, so this call is
        // the one that brings the listener back, at the new node's first state.
        listenIfReady();
        arrived = true;
    }
    if (cancellation.isCancelled() || m_nodeGeneration != generation) co_return;
    if (log) log(QStringLiteral("Remote node state stream ended. The node was dropped. Orvane asks for the node again while the service stays active."));
    // A stream that ended without a single state is not retried, which prevents a tight loop.
    // Otherwise counts 0, 1 and 2 pass, so three restarts follow one activation and the fourth
    // ending is left as it is.
    if (m_serviceState.value() == RemoteServiceState::Case::active && arrived && m_nodeRestarts <= 2) {
        ++m_nodeRestarts;
        // Dropping the handle first keeps restartNodeTask() from cancelling the very task that is
        // calling it.
        m_nodeTask.reset();
        restartNodeTask();
    }
}

// The service decides first; the node's state counts only while the service is active. The returns
// after the switches catch values outside the enums.
RemoteMacListState OrvaneRemote::listState(const RemoteServiceState &service, const std::optional<RemoteNodeState> &node)
{
    using List = RemoteMacListState::Case;
    switch (service.value()) {
    case RemoteServiceState::Case::active:
        // The service is active but the node has not reported yet, which the list shows as
        // connecting.
        if (!node) return RemoteMacListState(List::connecting);
        switch (node->kind()) {
        case RemoteNodeState::Case::up: return RemoteMacListState(List::onNetwork);
        case RemoteNodeState::Case::degraded:
            // A degraded node whose reason starts with "health:" still counts as on the network:
            // "health: slow" gives onNetwork, while "link lost" gives reconnecting.
            return RemoteMacListState(node->reason().startsWith(QLatin1String("health:")) ? List::onNetwork : List::reconnecting);
        case RemoteNodeState::Case::failed: return RemoteMacListState::failed(node->reason());
        case RemoteNodeState::Case::idle:
        case RemoteNodeState::Case::joining:
        case RemoteNodeState::Case::starting:
        case RemoteNodeState::Case::repairing: return RemoteMacListState(List::connecting);
        case RemoteNodeState::Case::poisoned:
        case RemoteNodeState::Case::leaked: return RemoteMacListState(List::quitAndReopen);
        }
        return RemoteMacListState(List::connecting);
    case RemoteServiceState::Case::unavailable:
        // Two refusals have list states of their own. Any other is shown as failed with its raw
        // value, or with an empty text if the service named none.
        if (service.refusal() == tavrin::RemoteRefusal::deviceUnknown) return RemoteMacListState(List::notCheckedIn);
        if (service.refusal() == tavrin::RemoteRefusal::deviceForbidden) return RemoteMacListState(List::deviceForbidden);
        return RemoteMacListState::failed(service.refusal() ? tavrin::RemoteVocabulary::rawValue(*service.refusal()) : QString());
    case RemoteServiceState::Case::inactive: return RemoteMacListState(List::signInToSeeMacs);
    case RemoteServiceState::Case::starting: return RemoteMacListState(List::connecting);
    case RemoteServiceState::Case::needsSignIn: return RemoteMacListState(List::signInAgain);
    case RemoteServiceState::Case::awaitingMembership: return RemoteMacListState::failed(QStringLiteral("This computer is waiting for a membership it does not use."));
    case RemoteServiceState::Case::disabled: return RemoteMacListState(List::disabled);
    case RemoteServiceState::Case::revoked: return RemoteMacListState::failed(QStringLiteral("Remote access for this computer was revoked."));
    case RemoteServiceState::Case::storageUnavailable: return RemoteMacListState(List::storageUnavailable);
    }
    return RemoteMacListState();
}

// Words for the log only; listState() chooses what the user sees for the same states.
QString OrvaneRemote::serviceLogText(const RemoteServiceState &state)
{
    switch (state.value()) {
    case RemoteServiceState::Case::active: {
        QStringList realms;
        for (const tavrin::RemoteRealmID &realm : state.realms()) realms << realm.rawValue;
        // Two realms a and b read "Realms: a, b."; an empty list gets a sentence of its own so
        // that the line does not break off.
        return QStringLiteral("Remote service active. Realms: ") +
               (realms.isEmpty() ? QStringLiteral("the account realm is not named until the first join") : realms.join(QStringLiteral(", "))) +
               QStringLiteral(". The node is supervised from here and appears in Tavrin admin once it is up.");
    }
    case RemoteServiceState::Case::unavailable:
        return QStringLiteral("Remote service unavailable (") + (state.refusal() ? tavrin::RemoteVocabulary::rawValue(*state.refusal()) : QString()) +
               QStringLiteral("). The node is not started. Tavrin admin shows no connection. The next account update asks again.");
    case RemoteServiceState::Case::inactive:
        return QStringLiteral("Remote service inactive. No node is running. Tavrin admin shows no connection from this launch.");
    case RemoteServiceState::Case::starting:
        return QStringLiteral("Remote service starting. GET /remote/status decides whether remote.enabled is on for project orvane.");
    case RemoteServiceState::Case::needsSignIn:
        return QStringLiteral("Remote service needs sign-in. Nodes are stopped and their saved identity is kept. Tavrin admin shows no live connection.");
    case RemoteServiceState::Case::awaitingMembership:
        return QStringLiteral("Remote service is waiting for a device membership. Orvane signs in with an account, so this state is unexpected. No node "
                              "is started.");
    case RemoteServiceState::Case::disabled:
        return QStringLiteral("Remote service disabled. GET /remote/status returned enabled=false, so remote.enabled is off for project orvane. The node "
                              "is not started. Tavrin admin shows no connection until that setting is turned on. The next account update asks again.");
    case RemoteServiceState::Case::revoked:
        return QStringLiteral("Remote service revoked a device credential and wiped node state. Orvane signs in with an account, so this state is "
                              "unexpected. Tavrin admin shows no connection.");
    case RemoteServiceState::Case::storageUnavailable:
        return QStringLiteral("Remote service could not use its saved node state. No node is started. The next account update tries again.");
    }
    return QString();
}

QString OrvaneRemote::nodeLogText(const std::optional<RemoteNodeState> &state)
{
    // No state is worded differently from idle, which is a state the node did report.
    if (!state) return QStringLiteral("not observed");
    switch (state->kind()) {
    case RemoteNodeState::Case::up: return QStringLiteral("up. It should appear in Tavrin admin. Addresses are not logged.");
    case RemoteNodeState::Case::degraded: return QStringLiteral("degraded (") + state->reason() + QStringLiteral(").");
    case RemoteNodeState::Case::failed: return QStringLiteral("failed (") + state->reason() + QStringLiteral("). It is not connected.");
    case RemoteNodeState::Case::idle: return QStringLiteral("idle. It is not connected, so Tavrin admin shows no live node.");
    case RemoteNodeState::Case::joining: return QStringLiteral("joining the account realm.");
    case RemoteNodeState::Case::starting: return QStringLiteral("starting the tailnet.");
    case RemoteNodeState::Case::repairing: return QStringLiteral("repairing its identity and joining again.");
    case RemoteNodeState::Case::poisoned: return QStringLiteral("poisoned. Quit Orvane and open it again.");
    case RemoteNodeState::Case::leaked: return QStringLiteral("leaked. Quit Orvane and open it again. A second process must not share this node.");
    }
    return QString();
}

// Turns the reason the host sent into text for the controller's user. An absent reason equals none
// of the three strings, so it ends in the general closed text, as does a reason not listed here.
QString OrvaneRemote::hostEndedText(const std::optional<QString> &reason, const QString &hostName)
{
    // A host replaces a session only with a newer one of the same controller.
    if (reason == QLatin1String("replaced")) return QStringLiteral("A newer connection from this computer to ") + hostName + QStringLiteral(" replaced this one.");
    if (reason == QLatin1String("hostingOff")) return hostName + QStringLiteral(" stopped allowing remote control.");
    if (reason == QLatin1String("revoke")) return hostName + QStringLiteral(" ended control and removed approval.");
    return closedText;
}

} // namespace orvane
