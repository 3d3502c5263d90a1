#pragma once
// The application's one remote-control controller: the hosting settings in "remote-access.json", the
// remote-access service and the states of its node, the control listener on port 47221, the admission
// of controllers (with the host user's approval) and the host session that serves the admitted one.
// GUI thread only; its long work runs in tasks it owns.
#include "Orvane/Remote/RemoteApprovalPrompt.h"
#include "OrvanePresentation/Remote/RemoteAdmission.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteDetachReason.h"
#include "OrvanePresentation/Remote/RemoteMacList.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "Platform/AsyncModel.h"
#include "TavrinCore/Models.h"
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/Node/RemoteNode.h"
#include "TavrinRemote/Node/RemoteNodeState.h"
#include "TavrinRemote/Service/RemoteServiceState.h"
#include "TavrinTransport/TavrinClient.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QWidget;

namespace tavrin {
class AccountModel;
class EmbeddedTailnetEngine;
class RemoteConnection;
class RemoteListener;
class RemoteService;
class RemoteSystemEventSource;
} // namespace tavrin

namespace orvane {

using tavrin::AccountModel;
using tavrin::TavrinClient;

class RemoteHostWorkspace;
class RemoteMessageReader;
class RemoteConnectionSource;

// The host side's waits and limits; tests shorten them.
struct OrvaneRemoteTiming {
    // The identity exchange with a connecting device.
    std::chrono::milliseconds handshake{10'000};
    // A device that proved who it is and then says nothing is let go after this.
    std::chrono::milliseconds helloLimit{15'000};
    // A last detach message that has not gone out by then is given up and its connection closed.
    std::chrono::milliseconds lastMessageLimit{2'000};
    // A connection that has not proven who it is by then is closed.
    std::chrono::milliseconds admissionDeadline{5'000};
    // Connections from one address that have not proven who they are; past it the oldest from that
    // address is closed to make room.
    int admissionLimit = 4;
    // Such connections from all addresses; past it the oldest is closed to make room, so strangers
    // never keep out a device that can prove itself.
    int unprovenLimit = 64;
    // Identity exchanges under way, those of connections closed to make room included until their work
    // has wound down; past it no connection is accepted until one ends, so reconnecting strangers never
    // queue more work than this.
    int exchangeLimit = 128;
    // A connection greeted this recently has had no fair time to answer: strangers of its address make
    // room among themselves before they push it out (a device on a busy host answers late).
    std::chrono::milliseconds answerGrace{2'000};
    // Reaching another machine's control port.
    std::chrono::milliseconds dial{RemoteControl::connectTimeout};
};

// What the live controller builds its service from. The application gives nothing: the embedded engine
// adapter without an engine (so no service), the default storage, policy and clock, system events on.
struct OrvaneRemoteEnvironment {
    std::shared_ptr<tavrin::EmbeddedTailnetEngine> engine;
    std::optional<tavrin::RemoteStorage> storage;
    std::optional<tavrin::RemoteSupervisorPolicy> policy;
    std::optional<tavrin::RemoteTiming> clock;
    bool systemEvents = true;
    // The engine links nodes over this computer's loopback only, for testing (the stand-in engine).
    bool localTestNetwork = false;
    std::shared_ptr<tavrin::RemoteSystemEventSource> eventSource;
    tavrin::RemoteNode::Sleep nodeSleep;
    // How the node's states are subscribed to; none: the node's own stream. Tests end streams early.
    std::function<QCoro::Task<tavrin::StateBroadcaster<tavrin::RemoteNodeState>::Subscription>(std::shared_ptr<tavrin::RemoteNode>)> nodeStates;
    // None: RemoteComputerName::current().
    std::optional<QString> computerName;
    OrvaneRemoteTiming timing;
    RemoteApprovalTiming approval;
    // The window the approval alert asks over; none: the prompt's own choice.
    std::function<QWidget *()> approvalWindow;
};

class OrvaneRemote final : public platform::AsyncModel {
    Q_OBJECT
    Q_PROPERTY(orvane::RemoteMacListState listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(QList<orvane::RemoteMacRow> rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool hostingEnabled READ hostingEnabled NOTIFY hostingEnabledChanged)
    Q_PROPERTY(std::optional<QString> controlledDeviceID READ controlledDeviceID NOTIFY controlledDeviceIDChanged)
    Q_PROPERTY(std::optional<QString> connectingDeviceID READ connectingDeviceID NOTIFY connectingDeviceIDChanged)
    Q_PROPERTY(std::optional<QString> hostControllerName READ hostControllerName NOTIFY hostControllerNameChanged)
    Q_PROPERTY(orvane::RemoteAccessRecord record READ record NOTIFY recordChanged)
    Q_PROPERTY(tavrin::RemoteServiceState serviceState READ serviceState NOTIFY serviceStateChanged)
    Q_PROPERTY(std::optional<tavrin::RemoteNodeState> nodeState READ nodeState NOTIFY nodeStateChanged)
    Q_PROPERTY(std::optional<QString> signedInAccountID READ signedInAccountID NOTIFY signedInAccountIDChanged)
    Q_PROPERTY(std::optional<QString> pendingDeviceID READ pendingDeviceID NOTIFY pendingDeviceIDChanged)
    Q_PROPERTY(std::optional<QString> openDeviceID READ openDeviceID NOTIFY openDeviceIDChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)

public:
    enum class Mode { live, off, sample };
    using Timing = OrvaneRemoteTiming;
    using Environment = OrvaneRemoteEnvironment;

    static constexpr const char *recordFileName = "remote-access.json";

    OrvaneRemote(QUrl storageRoot, Mode mode, std::optional<TavrinClient> client, std::optional<QString> deviceID, AccountModel *account,
                 std::function<void(const QString &)> log, Environment environment = {}, QObject *parent = nullptr);
    ~OrvaneRemote() override;

    Mode mode() const { return m_mode; }
    // Whether remote control is off only because this build has no tailnet engine, and whether the engine
    // in use is the loopback network for testing.
    bool engineMissing() const { return m_engineMissing; }
    bool localTestNetwork() const { return m_service && m_localTestNetwork; }
    const QUrl &storageRoot() const { return m_storageRoot; }
    const QString &recordPath() const { return m_recordPath; }
    const std::shared_ptr<tavrin::RemoteService> &service() const { return m_service; }
    const QString &deviceID() const { return m_deviceID; }
    const QString &computerName() const { return m_computerName; }
    const QString &hostModel() const { return m_hostModel; }
    const QString &hostOSVersion() const { return m_hostOSVersion; }
    // The session token the service is given: the account model's, none once signed out or gone.
    const tavrin::RemoteSessionProvider &sessionTokenProvider() const { return m_tokenProvider; }

    std::function<void(const QString &)> log;
    std::function<void(const QString &)> onControllerWelcome;
    std::function<void(const QUuid &, const QByteArray &)> onTerminalOutput;
    std::function<void(const RemoteMessage &)> onControllerMessage;
    // Told the ending's reason as the host sent it ("dropped" for a failed session), none when it gave none.
    std::function<void(const std::optional<QString> &)> onControllerEnded;
    // Told, after onControllerEnded, what to show in the window when the host ended or dropped a session
    // this computer had open (not when this computer ended it).
    std::function<void(const QString &)> onControllerLost;

    // Published state; each signal fires only on a change.
    const RemoteMacListState &listState() const { return m_listState; }
    const QList<RemoteMacRow> &rows() const { return m_rows; }
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    bool hostingEnabled() const { return m_hostingEnabled; }
    const std::optional<QString> &controlledDeviceID() const { return m_controlledDeviceID; }
    const std::optional<QString> &connectingDeviceID() const { return m_connectingDeviceID; }
    const std::optional<QString> &hostControllerName() const { return m_hostControllerName; }
    const RemoteAccessRecord &record() const { return m_record; }
    const tavrin::RemoteServiceState &serviceState() const { return m_serviceState; }
    const std::optional<tavrin::RemoteNodeState> &nodeState() const { return m_nodeState; }
    const std::optional<QString> &signedInAccountID() const { return m_signedInAccountID; }
    const std::optional<QString> &pendingDeviceID() const { return m_pendingDeviceID; }
    const std::optional<QString> &openDeviceID() const { return m_openDeviceID; }
    bool listening() const { return bool(m_listener); }
    const std::shared_ptr<RemoteHostWorkspace> &hostWorkspace() const { return m_hostWorkspace; }
    void setHostWorkspace(std::shared_ptr<RemoteHostWorkspace> workspace);

    // What the tests look at.
    bool stopped() const { return m_stopped; }
    bool hasServiceTask() const { return m_serviceTask.has_value(); }
    bool hasNodeTask() const { return m_nodeTask.has_value(); }
    bool hasListenTask() const { return m_listenTask.has_value(); }
    std::size_t acceptTaskCount() const { return m_acceptTasks.size(); }
    // Connections accepted and not yet proven; identity exchanges under way, closed ones included.
    int admittingCount() const { return int(m_unproven->entries.size()); }
    int exchangeCount() const { return m_unproven->exchanges; }
    int nodeRestarts() const { return m_nodeRestarts; }
    const QUuid &nodeGeneration() const { return m_nodeGeneration; }
    std::optional<QString> hostLinkDeviceID() const;
    // Advanced each time a controller session ends or is cleared.
    qint64 controllerGeneration() const { return m_controllerGeneration; }
    RemoteApprovalPrompt &approvalPrompt() { return m_approvalPrompt; }

    void start(const std::optional<tavrin::StoredAccount> &account);
    platform::ModelTask<> stop();

    void accountChanged(const std::optional<tavrin::StoredAccount> &account);
    void setHostingEnabled(bool on);
    void approve(const RemoteMacRow &row);
    void disconnect();
    void endHostControl();
    // Ends the session in which this machine controls another, telling the controller-ended callback why
    // ("dropped" without a reason).
    platform::ModelTask<> endControl(std::optional<RemoteDetachReason> reason);
    void endControllerSession();
    void listenIfReady();
    void stopHosting();
    void stopListening();
    void dropHostSession();
    // One state of the service, as its stream delivers it.
    void applyServiceState(const tavrin::RemoteServiceState &state);

    platform::ModelTask<> refreshMacs();
    // The rows of the peers that run remote control, in the service's order.
    void applyPeers(const QList<tavrin::RemotePeer> &peers);
    const std::optional<RemoteMacListState> &loggedPeerSkip() const { return m_loggedPeerSkip; }
    // How many loads of the Mac list were started in this process.
    int macListLoads() const { return m_macListLoads; }
    // Starts controlling the Mac of this row; the row's own checks decide whether anything happens.
    // Returns once the attempt failed or the session ended.
    platform::ModelTask<> connect(RemoteMacRow row);
    // Both send only while a session has introduced itself; a failure is logged, the session goes on.
    void sendToHost(const RemoteMessage &message);
    void sendTerminalInput(const QByteArray &bytes, const QUuid &tabID);
    bool controllerReady() const { return m_controllerReady; }

    static RemoteMacListState listState(const tavrin::RemoteServiceState &service, const std::optional<tavrin::RemoteNodeState> &node);
    static QString serviceLogText(const tavrin::RemoteServiceState &state);
    static QString nodeLogText(const std::optional<tavrin::RemoteNodeState> &state);
    static QString hostEndedText(const std::optional<QString> &reason, const QString &hostName);
    static QString rejectedText(const QString &deviceID, const std::optional<QString> &model, const std::optional<QString> &name);

    static inline const QString noEngineText = QStringLiteral("This build has no tailnet engine, so remote control is off.");
    static inline const QString unreadableText = QStringLiteral("Remote access settings could not be read.");
    static inline const QString unsavedText = QStringLiteral("Remote access settings could not be saved.");
    static inline const QString closedText = QStringLiteral("The connection closed.");
    static inline const QString sessionClosedText = QStringLiteral("The remote session closed.");
    static inline const QString notListedText = QStringLiteral("That Mac is not in the list.");
    static inline const QString unverifiedText = QStringLiteral("That Mac could not be verified.");
    static inline const QString unansweredText = QStringLiteral("Approval was not answered.");
    // Sent to the peer in a `denied` message; the peer shows its own text.
    static inline const QString updateSentText = QStringLiteral("Update Orvane on both Macs to continue this session.");
    static inline const QString updateShownText = QStringLiteral("Update Orvane on both computers to continue this session.");

Q_SIGNALS:
    void listStateChanged();
    void rowsChanged();
    void noticeChanged();
    void hostingEnabledChanged();
    void controlledDeviceIDChanged();
    void connectingDeviceIDChanged();
    void hostControllerNameChanged();
    void recordChanged();
    void serviceStateChanged();
    void nodeStateChanged();
    void signedInAccountIDChanged();
    void pendingDeviceIDChanged();
    void openDeviceIDChanged();
    void listeningChanged();
    void hostWorkspaceChanged();

private:
    friend struct OrvaneRemoteProbe; // the settings tests publish rows, node states and attempts through it

    struct HostLink {
        std::shared_ptr<tavrin::RemoteConnection> connection;
        QString deviceID;
        bool ready = false;
    };
    struct Admission {
        RemoteAdmission outcome;
        QUuid token;
    };
    struct PeerFacts {
        std::optional<QString> model;
        std::optional<QString> osVersion;
    };
    // The connections accepted and not yet through their identity exchange, in the order they came. One
    // whose peer proved its token is a device's, no longer counted among its address's strangers.
    struct UnprovenConnections {
        struct Entry {
            QString source;
            std::weak_ptr<tavrin::RemoteConnection> connection;
            std::shared_ptr<std::atomic<bool>> proven;
        };
        std::map<quint64, Entry> entries;
        quint64 next = 0;
        // How long a greeted connection is given to answer before it goes first.
        std::chrono::milliseconds answerGrace{0};
        // The exchanges under way, closed ones included, and the accept loop's wait for room among them.
        int exchanges = 0;
        std::shared_ptr<QPromise<void>> room;
        // Strangers from `source`, and from anywhere.
        int from(const QString &source) const;
        int strangers() const;
        // Closes and forgets the stranger to go first among those `matches` takes: one greeted longer than
        // `answerGrace` ago that has sent nothing, then one not greeted yet, the oldest first; then one
        // greeted within its grace, the last greeted first; then one that has spoken, the oldest first.
        void evict(const std::function<bool(const Entry &)> &matches);
        void exchangeEnded();
    };
    // One connection's place among the unproven ones, given back once, and its exchange, counted until it
    // ended.
    class AdmissionSlot {
    public:
        AdmissionSlot(std::shared_ptr<UnprovenConnections> book, QString source, std::weak_ptr<tavrin::RemoteConnection> connection)
            : m_book(std::move(book)), m_key(m_book->next++)
        {
            m_book->entries.emplace(m_key, UnprovenConnections::Entry{std::move(source), std::move(connection), m_proven});
            ++m_book->exchanges;
        }
        AdmissionSlot(const AdmissionSlot &) = delete;
        AdmissionSlot &operator=(const AdmissionSlot &) = delete;
        ~AdmissionSlot()
        {
            release();
            endExchange();
        }
        void release()
        {
            if (m_book) std::exchange(m_book, nullptr)->entries.erase(m_key);
        }
        void endExchange()
        {
            if (m_exchange) std::exchange(m_exchange, nullptr)->exchangeEnded();
        }
        // Set from the remote thread once the peer proved its token.
        const std::shared_ptr<std::atomic<bool>> &proven() const { return m_proven; }

    private:
        std::shared_ptr<std::atomic<bool>> m_proven = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<UnprovenConnections> m_book;
        std::shared_ptr<UnprovenConnections> m_exchange = m_book;
        quint64 m_key;
    };

    void buildService(const std::optional<TavrinClient> &client, AccountModel *account, const Environment &environment);
    void setListState(const RemoteMacListState &state);
    void setHostingFlag(bool on);
    void setRecord(const RemoteAccessRecord &record);
    void saveRecord();
    void setControlledDeviceID(const std::optional<QString> &id);
    void setConnectingDeviceID(const std::optional<QString> &id);
    void setHostControllerName(const std::optional<QString> &name);
    void setSignedInAccountID(const std::optional<QString> &id);
    void setPendingDeviceID(const std::optional<QString> &id);
    void setOpenDeviceID(const std::optional<QString> &id);
    void setNodeState(const std::optional<tavrin::RemoteNodeState> &state);
    void setListener(std::shared_ptr<tavrin::RemoteListener> listener);
    void logError(const std::exception_ptr &error);
    void logRejected(const QString &deviceID, const std::optional<QString> &model, const std::optional<QString> &name);
    const RemoteMacRow *row(const QString &deviceID) const;
    bool isCurrentHostLink(const QUuid &token, const std::shared_ptr<tavrin::RemoteConnection> &connection, const QUuid &generation) const;
    void endHostLink(const QUuid &token, const std::shared_ptr<tavrin::RemoteConnection> &connection);
    void clearLinkOf(const std::shared_ptr<tavrin::RemoteConnection> &connection);
    void refuseDevice(const std::shared_ptr<tavrin::RemoteConnection> &connection, const QString &deviceID);
    void restartNodeTask();
    void finishListening(const QUuid &generation, const QUuid &listenToken);
    // Starts an unowned-by-anyone ending: a last detach (when `reason`), the close, then the alert dismissed.
    void endLinkLater(std::shared_ptr<HostLink> link, std::optional<RemoteDetachReason> reason, bool dismissAlert);

    platform::ModelTask<> followServiceStates(std::shared_ptr<tavrin::RemoteService> service, platform::Cancellation cancellation);
    platform::ModelTask<> followNodeStates(std::shared_ptr<tavrin::RemoteService> service, QUuid generation, platform::Cancellation cancellation);
    platform::ModelTask<> listen(std::shared_ptr<tavrin::RemoteService> service, QUuid generation, QUuid listenToken,
                                 platform::Cancellation cancellation);
    platform::ModelTask<> acceptLoop(std::shared_ptr<tavrin::RemoteNode> node, std::shared_ptr<tavrin::RemoteListener> listener, QUuid generation,
                                     platform::Cancellation cancellation);
    platform::ModelTask<> serveConnection(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<tavrin::RemoteNode> node,
                                          QUuid generation, QUuid key, std::shared_ptr<AdmissionSlot> slot, platform::Cancellation cancellation);
    platform::ModelTask<> handleIncoming(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<tavrin::RemoteNode> node,
                                         QUuid generation, std::shared_ptr<AdmissionSlot> slot);
    platform::ModelTask<> admitController(std::shared_ptr<tavrin::RemoteConnection> connection, QString deviceID, QString controllerName,
                                          std::shared_ptr<tavrin::RemoteNode> node, std::shared_ptr<RemoteMessageReader> reader,
                                          std::shared_ptr<RemoteConnectionSource> source, QUuid generation, std::shared_ptr<AdmissionSlot> slot);
    platform::ModelTask<Admission> decideAdmission(QString deviceID, std::shared_ptr<tavrin::RemoteConnection> connection);
    platform::ModelTask<PeerFacts> peerDetails(std::shared_ptr<tavrin::RemoteNode> node, QString deviceID);
    platform::ModelTask<> refuseUnsupportedVersion(std::shared_ptr<tavrin::RemoteConnection> connection);
    platform::ModelTask<> sendWelcome(std::shared_ptr<tavrin::RemoteConnection> connection);
    platform::ModelTask<> runHostSession(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<RemoteMessageReader> reader,
                                         std::shared_ptr<RemoteConnectionSource> source, QUuid token, QString deviceID, QUuid generation,
                                         QString controllerName);
    platform::ModelTask<> failIncoming(std::shared_ptr<tavrin::RemoteConnection> connection, std::exception_ptr error);
    platform::ModelTask<> endLink(std::shared_ptr<HostLink> link, std::optional<RemoteDetachReason> reason, bool dismissAlert,
                                  platform::Cancellation cancellation);
    platform::ModelTask<> dismissAlert(platform::Cancellation cancellation);
    platform::ModelTask<> sendLast(std::shared_ptr<tavrin::RemoteConnection> connection, RemoteMessage message);

    // The controller road: one session, G being the controller generation it started under.
    RemoteMacRow rowFor(const tavrin::RemotePeer &peer) const;
    bool isCurrentController(qint64 generation) const { return m_controllerGeneration == generation; }
    platform::ModelTask<> dialFailed(std::shared_ptr<tavrin::RemoteNode> node, tavrin::RemotePeer host, qint64 generation, std::exception_ptr error);
    platform::ModelTask<> runControllerLoop(std::shared_ptr<tavrin::RemoteConnection> connection, QString hostDevice, QString hostTitle,
                                            qint64 generation);
    // After a step on the connection before the hello: a failure ends the session, a stale attempt closes
    // the connection. True when the call ends.
    bool endsAfterStep(const std::shared_ptr<tavrin::RemoteConnection> &connection, qint64 generation, const QString &hostDevice,
                       const QString &hostTitle, const std::exception_ptr &failure);
    void failControllerSession(const std::shared_ptr<tavrin::RemoteConnection> &connection, qint64 generation, const QString &hostDevice,
                               const QString &hostTitle, bool approvalPending, const std::exception_ptr &error);
    void welcomed(const RemoteMessage &welcome, const QString &hostDevice, const QString &hostTitle);
    void sendToController(std::shared_ptr<tavrin::RemoteConnection> connection, QByteArray bytes);
    platform::ModelTask<> sendQuietly(std::shared_ptr<tavrin::RemoteConnection> connection, QByteArray bytes, platform::Cancellation cancellation);

    const QUrl m_storageRoot;
    const Mode m_mode;
    const QString m_recordPath;
    const QString m_deviceID;
    const Timing m_timing;
    const bool m_localTestNetwork = false;
    bool m_engineMissing = false;
    QString m_computerName;
    QString m_hostModel;
    QString m_hostOSVersion;
    tavrin::RemoteSessionProvider m_tokenProvider;
    const decltype(OrvaneRemoteEnvironment::nodeStates) m_nodeStates;
    std::shared_ptr<tavrin::RemoteService> m_service;

    RemoteMacListState m_listState;
    QList<RemoteMacRow> m_rows;
    int m_macListLoads = 0;
    std::optional<QString> m_notice;
    bool m_hostingEnabled = false;
    std::optional<QString> m_controlledDeviceID;
    std::optional<QString> m_connectingDeviceID;
    std::optional<QString> m_hostControllerName;
    RemoteAccessRecord m_record;
    tavrin::RemoteServiceState m_serviceState;
    std::optional<tavrin::RemoteServiceState> m_loggedService;
    std::optional<tavrin::RemoteNodeState> m_loggedNode;
    std::optional<RemoteMacListState> m_loggedPeerSkip;
    std::optional<tavrin::RemoteNodeState> m_nodeState;
    std::optional<Handle> m_serviceTask;
    std::optional<Handle> m_nodeTask;
    QUuid m_nodeGeneration = QUuid::createUuid();
    int m_nodeRestarts = 0;
    std::optional<QString> m_signedInAccountID;
    std::optional<Handle> m_listenTask;
    std::optional<QUuid> m_listenGeneration;
    // Tells one listen task from another started for the same node generation.
    std::optional<QUuid> m_listenToken;
    std::shared_ptr<tavrin::RemoteListener> m_listener;
    std::map<QUuid, Handle> m_acceptTasks;
    const std::shared_ptr<UnprovenConnections> m_unproven = std::make_shared<UnprovenConnections>();
    bool m_admissionsFullLogged = false;
    QUuid m_admissionToken = QUuid::createUuid();
    std::optional<QString> m_pendingDeviceID;
    std::optional<QString> m_openDeviceID;
    std::shared_ptr<HostLink> m_hostLink;
    // Connections ending with a last message: cancelling their task leaves the close to that message.
    const std::shared_ptr<std::set<const tavrin::RemoteConnection *>> m_lastMessages = std::make_shared<std::set<const tavrin::RemoteConnection *>>();
    RemoteApprovalPrompt m_approvalPrompt;
    qint64 m_controllerGeneration = 0;
    QUuid m_hostControlToken = QUuid::createUuid();
    std::shared_ptr<tavrin::RemoteConnection> m_controllerConnection;
    bool m_controllerReady = false;
    std::shared_ptr<RemoteHostWorkspace> m_hostWorkspace;
    bool m_stopped = false;
};

QString toString(OrvaneRemote::Mode mode);

} // namespace orvane
