#pragma once
// The host road under test: a live OrvaneRemote over the remote-access stand-in and the stand-in tailnet
// engine on loopback, with a signed-in account model, and scripted controllers, each a remote service
// and node of its own that dials the host's control port, proves its identity and speaks the protocol.
#include "TavrinTransport/URLSessionTransport.h"

namespace testing_support {
using tavrin::URLSessionTransport;
} // namespace testing_support

#include "RemoteConnectionSupport.h"
#include "RemoteServiceSupport.h"

#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Remote/RemoteControlChannel.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/UserDefaults.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinAccount/AccountStore.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TailnetStandIn.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <atomic>
#include <unistd.h>

namespace host_rig {

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::spinUntil;
using Json = nlohmann::json;

inline const QString hostDevice = QStringLiteral("host-device-0001");

inline Json tailnetAddresses()
{
    Json addresses = Json::array();
    for (int n = 1; n <= 40; ++n) addresses.push_back(("127.77.0." + std::to_string(n)));
    return addresses;
}

// What a controller's identity token claims.
struct Identity {
    QString device;
    QString app = QStringLiteral("orvane-mac");
    QString role = QStringLiteral("owner");
    std::optional<QString> account = QStringLiteral("acct-1");
};

// A blocking client of address:port on the loopback tailnet of the control plane `control` that is no node
// of it (its socket has no name), or -1 when refused.
inline int dialPlain(const QUrl &control, const QString &address, quint16 port)
{
    const QByteArray path = QFile::encodeName(orvane::tailnet::listenerPath(control.toString(), address, port));
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof to.sun_path) return -1;
    std::memcpy(to.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client of address:port that the host sees coming from `from` (a dialler's socket file named after
// that address in the network's folder), or -1.
inline int dialPlainFrom(const QUrl &control, const QString &from, const QString &address, quint16 port)
{
    static std::atomic<int> serial{0};
    const QByteArray own = QFile::encodeName(orvane::tailnet::networkFolder(control.toString()) + QLatin1Char('/') + from +
                                             QStringLiteral("~t%1-%2").arg(::getpid()).arg(++serial));
    const QByteArray path = QFile::encodeName(orvane::tailnet::listenerPath(control.toString(), address, port));
    sockaddr_un source{};
    sockaddr_un to{};
    source.sun_family = AF_UNIX;
    to.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof to.sun_path || size_t(own.size()) >= sizeof source.sun_path) return -1;
    std::memcpy(source.sun_path, own.constData(), size_t(own.size()));
    std::memcpy(to.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    // The name has served: the host already read it.
    ::unlink(own.constData());
    return fd;
}

// Whether the far end has closed `fd`: whatever it sent before is read and dropped.
inline bool endedByFarSide(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0) return true;
        if (count < 0) return false;
    }
}

// Whether the far end closed `fd` (a read gives the end of the stream).
inline bool closedByPeer(int fd)
{
    return spinUntil([fd] {
        const std::optional<QByteArray> seen = testing_support::peekClient(fd);
        return seen && seen->isEmpty();
    });
}

// One controlling device: its own service and node on the stand-in, one connection to the host at a time.
class Controller {
public:
    struct Reading {
        std::vector<RemoteInbound> items;
        bool ended = false;
    };

    std::shared_ptr<tavrin::RemoteService> service;
    std::shared_ptr<tavrin::RemoteNode> node;
    std::shared_ptr<tavrin::RemoteConnection> connection;
    std::shared_ptr<Reading> reading = std::make_shared<Reading>();
    std::vector<QCoro::Task<>> readers;
    // The device of the machine it dials.
    QString dialledDevice = QStringLiteral("device");

    ~Controller()
    {
        close();
        spinUntil([&] { return reading->ended || readers.empty(); });
    }

    // Dials the host; no identity is exchanged yet.
    void dial(const QString &hostAddress)
    {
        tavrin::RemotePeer peer;
        peer.ipv4 = hostAddress;
        connection = testing_support::waitFor(node->connect(peer, RemoteControl::port, false, 15s));
        reading = std::make_shared<Reading>();
    }
    // Proves its identity to the host and checks the host's, then reads everything the host sends. A
    // host that refuses it ends the reading at once.
    void prove()
    {
        try {
            testing_support::waitFor(service->authenticate(connection, node, 10s, tavrin::RemoteHandshake::Side::dialer, dialledDevice));
        } catch (...) {
            connection->close();
            reading->ended = true;
            return;
        }
        readers.push_back(read(connection, reading));
    }
    void connect(const QString &hostAddress)
    {
        dial(hostAddress);
        prove();
    }
    void send(const RemoteMessage &message) { testing_support::waitFor(connection->send(RemoteFrame::message(message).encoded())); }
    void sendRaw(const QByteArray &bytes) { testing_support::waitFor(connection->send(bytes)); }
    void hello(const QString &name = QStringLiteral("Studio"))
    {
        RemoteMessage message(RemoteMessage::Kind::hello);
        message.computerName = name;
        send(message);
    }
    std::vector<RemoteMessage> messages() const
    {
        std::vector<RemoteMessage> found;
        for (const RemoteInbound &item : reading->items)
            if (const auto *message = std::get_if<RemoteMessage>(&item.item)) found.push_back(*message);
        return found;
    }
    QStringList kinds() const
    {
        QStringList found;
        for (const RemoteMessage &message : messages()) found << RemoteMessage::kindName(message.kind) + (message.reason ? ":" + *message.reason : QString());
        return found;
    }
    bool received(RemoteMessage::Kind kind) const
    {
        return spinUntil([&] {
            for (const RemoteMessage &message : messages())
                if (message.kind == kind) return true;
            return false;
        });
    }
    bool ended() const
    {
        return spinUntil([&] { return reading->ended; });
    }
    void close()
    {
        if (listener) listener->close();
        if (connection) connection->close();
    }

    // Plays a host instead: listens on the control port and, once a machine dials it and the two
    // exchanged identities, reads everything it sends. The address it listens on.
    QString host()
    {
        listener = testing_support::waitFor(node->listen(RemoteControl::port));
        hosted = std::make_shared<Hosted>();
        reading = hosted->reading;
        readers.push_back(serve(listener, service, node, hosted));
        return testing_support::waitFor(node->state()).ipv4().value_or(QString());
    }
    // True once a machine dialled and proved itself; its connection is the one sent on from then on.
    bool accepted()
    {
        if (!spinUntil([&] { return hosted && hosted->proven; })) return false;
        connection = hosted->connection;
        return true;
    }
    // The host's end of the connection as the dialling machine closed it.
    bool dialled() const
    {
        return spinUntil([&] { return hosted && hosted->connection; });
    }

    struct Hosted {
        std::shared_ptr<tavrin::RemoteConnection> connection;
        bool proven = false;
        std::shared_ptr<Reading> reading = std::make_shared<Reading>();
    };
    std::shared_ptr<tavrin::RemoteListener> listener;
    std::shared_ptr<Hosted> hosted;

private:

    static QCoro::Task<> serve(std::shared_ptr<tavrin::RemoteListener> listener, std::shared_ptr<tavrin::RemoteService> service,
                               std::shared_ptr<tavrin::RemoteNode> node, std::shared_ptr<Hosted> hosted)
    {
        try {
            auto accepting = listener->accept();
            hosted->connection = co_await accepting;
            auto proving = service->authenticate(hosted->connection, node, 10s, tavrin::RemoteHandshake::Side::acceptor);
            co_await proving;
            hosted->proven = true;
        } catch (...) {
            hosted->reading->ended = true;
            co_return;
        }
        auto reading = read(hosted->connection, hosted->reading);
        co_await reading;
    }

    static QCoro::Task<> read(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<Reading> reading)
    {
        RemoteConnectionSource source(connection);
        RemoteMessageReader reader;
        try {
            for (;;) reading->items.push_back(co_await reader.next(source));
        } catch (...) {
        }
        reading->ended = true;
    }
};

// A host's welcome: its name and the facts every welcome carries.
inline RemoteMessage welcomeMessage(const QString &name)
{
    RemoteMessage message(RemoteMessage::Kind::welcome);
    message.computerName = name;
    message.model = QStringLiteral("Mac14,2");
    message.osVersion = QStringLiteral("15.4");
    return message;
}

// Ends the controller session `session` runs, and waits until the call has returned.
inline void endSession(OrvaneRemote &remote, platform::ModelTask<> &&session)
{
    remote.disconnect();
    testing_support::waitFor(std::move(session));
}

struct Setup {
    OrvaneRemote::Timing timing;
    RemoteApprovalTiming approval;
    std::optional<QString> computerName = QStringLiteral("Host");
    tavrin::DeviceDescription device{hostDevice, QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("en_US")};
    // Saved before the controller reads it.
    std::optional<RemoteAccessRecord> record;
    decltype(OrvaneRemoteEnvironment::nodeStates) nodeStates;
};

struct HostRig {
    QTemporaryDir dataRoot;
    orvane::services::RemoteStandIn standIn;
    testing_support::FakeTiming clock;
    testing_support::RecordingSleep waits;
    std::unique_ptr<tavrin::AccountModel> account;
    std::unique_ptr<OrvaneRemote> remote;
    std::shared_ptr<QStringList> logged = std::make_shared<QStringList>();
    std::vector<std::unique_ptr<Controller>> controllers;
    int projects = 0;
    // The device the host's own token names, which each controller means to reach.
    QString ownTokenDevice = QStringLiteral("device");

    explicit HostRig(Setup setup = {})
    {
        const tavrin::DeviceDescription device = setup.device;
        if (setup.record) setup.record->save(recordPath());
        testing_support::nodenet::reset();
        standIn.addAccount(testing_support::sessionToken, QStringLiteral("acct-1"));
        standIn.setJoinControlURL(standIn.controlURL().toString());
        QStringList addresses;
        for (const Json &address : tailnetAddresses()) addresses << QString::fromStdString(address.get<std::string>());
        standIn.setIdentityAddresses(addresses);
        {
            // The stand-in signs tokens with the wall clock's times.
            std::lock_guard guard(clock.state->lock);
            clock.state->now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        }
        account = signedIn(device);
        remote = makeRemote(setup, account.get(), dataRoot.path(), QStringLiteral("host-node"), logged);
    }

    // A signed-in account model of the one stand-in account, on `device`.
    std::unique_ptr<tavrin::AccountModel> signedIn(const tavrin::DeviceDescription &device) const
    {
        tavrin::AccountModel::Options options;
        options.device = device;
        options.appName = QStringLiteral("Orvane");
        options.openBrowser = [](QUrl, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        auto made = std::make_unique<tavrin::AccountModel>(client(), std::make_shared<const tavrin::InMemoryAccountStore>(), platform::UserDefaults::inMemory(),
                                                           tavrin::AccountModel::Storage(QStringLiteral("Tavrin")), options);
        made->persist(tavrin::StoredAccount{QStringLiteral("acct-1"), testing_support::sessionToken, {}, {}, {}});
        return made;
    }
    // A live controller on the stand-in: its data in `root`, its node's records in `nodeFolder` there.
    std::unique_ptr<OrvaneRemote> makeRemote(const Setup &setup, tavrin::AccountModel *owner, const QString &root, const QString &nodeFolder,
                                             std::shared_ptr<QStringList> lines)
    {
        OrvaneRemote::Environment environment;
        environment.engine = std::make_shared<tavrin::EmbeddedTailnetEngine>(testing_support::nodenet::standInCalls(), 10ms);
        environment.storage = tavrin::RemoteStorage::forProject(QDir(root).filePath(nodeFolder), QStringLiteral("p0"));
        environment.policy = testing_support::NodeRig::shortPolicy();
        environment.clock = clock.timing();
        environment.systemEvents = false;
        environment.nodeSleep = waits.sleep();
        environment.computerName = setup.computerName;
        environment.timing = setup.timing;
        environment.approval = setup.approval;
        environment.nodeStates = setup.nodeStates;
        environment.approvalWindow = [] { return nullptr; };
        return std::make_unique<OrvaneRemote>(QUrl::fromLocalFile(root), OrvaneRemote::Mode::live, client(), setup.device.id, owner,
                                              [lines](const QString &line) { lines->append(line); }, environment);
    }

    // A second machine of the account with an OrvaneRemote of its own, in its own folder; started, and
    // true once its node is up.
    struct Other {
        std::unique_ptr<tavrin::AccountModel> account;
        std::unique_ptr<OrvaneRemote> remote;
        std::shared_ptr<QStringList> logged = std::make_shared<QStringList>();
    };
    std::vector<std::unique_ptr<Other>> others;
    Other &other(const Setup &setup, const QString &folder)
    {
        auto made = std::make_unique<Other>();
        const QString root = dataRoot.filePath(folder);
        QDir().mkpath(root);
        made->account = signedIn(setup.device);
        made->remote = makeRemote(setup, made->account.get(), root, QStringLiteral("node"), made->logged);
        made->remote->start(made->account->account());
        EXPECT_TRUE(spinUntil([&] { return made->remote->nodeState() && made->remote->nodeState()->isUp(); }));
        // Its token names its own device, as the service's would.
        standIn.scriptIdentity(claims({setup.device.id}));
        auto node = testing_support::waitFor(made->remote->service()->existingNode(std::nullopt));
        testing_support::waitFor(node->identityToken(clock.timing().now()));
        others.push_back(std::move(made));
        return *others.back();
    }

    ~HostRig()
    {
        for (const auto &controller : controllers) controller->close();
        for (const auto &made : others)
            if (!made->remote->stopped()) testing_support::waitFor(made->remote->stop());
        if (remote && !remote->stopped()) testing_support::waitFor(remote->stop());
        for (const auto &controller : controllers) testing_support::waitFor(controller->service->shutDown());
        testing_support::nodenet::releaseHangs();
        waits.release();
        testing_support::nodenet::reset();
    }

    tavrin::TavrinClient client() const { return testing_support::remoteClient(standIn.baseURL(), std::make_shared<tavrin::URLSessionTransport>()); }
    QString recordPath() const { return dataRoot.filePath(QStringLiteral("remote-access.json")); }
    int logCount(const QString &line) const { return int(logged->count(line)); }
    bool logs(const QString &line) const
    {
        return spinUntil([&] { return logged->contains(line); });
    }

    // Started with the signed-in account; true once the account realm's node is up.
    bool startUp()
    {
        remote->start(account->account());
        return spinUntil([&] { return remote->nodeState() && remote->nodeState()->isUp(); });
    }
    QString hostAddress() const { return remote->nodeState() && remote->nodeState()->ipv4() ? *remote->nodeState()->ipv4() : QString(); }
    // A plain client of address:port on the rig's loopback tailnet, or -1 when refused.
    int dialPlain(const QString &address, quint16 port) const { return host_rig::dialPlain(standIn.controlURL(), address, port); }
    int dialPlainFrom(const QString &from, const QString &address, quint16 port) const
    {
        return host_rig::dialPlainFrom(standIn.controlURL(), from, address, port);
    }
    bool hosting()
    {
        remote->setHostingEnabled(true);
        return spinUntil([&] { return remote->listening(); });
    }
    // Up and listening; the host's own identity token is fetched now, so that a controller's scripted one
    // is the next the stand-in hands out.
    bool hostUp(const std::optional<Identity> &own = std::nullopt)
    {
        if (!startUp() || !hosting()) return false;
        if (own) standIn.scriptIdentity(claims(*own));
        ownTokenDevice = own ? own->device : QStringLiteral("device");
        auto node = testing_support::waitFor(remote->service()->existingNode(std::nullopt));
        testing_support::waitFor(node->identityToken(clock.timing().now()));
        return true;
    }

    Controller &controller(const Identity &identity)
    {
        auto made = std::make_unique<Controller>();
        const QString project = QStringLiteral("c%1").arg(++projects);
        tavrin::RemoteService::Configuration configuration{client(),
                                                           testing_support::tokenProvider(testing_support::sessionToken),
                                                           identity.device,
                                                           QStringLiteral("orvane-mac"),
                                                           std::nullopt,
                                                           std::make_shared<tavrin::URLSessionTransport>(),
                                                           tavrin::RemoteStorage::forProject(dataRoot.filePath(project), project),
                                                           std::make_shared<tavrin::EmbeddedTailnetEngine>(testing_support::nodenet::standInCalls(), 10ms),
                                                           testing_support::NodeRig::shortPolicy(),
                                                           clock.timing(),
                                                           false,
                                                           nullptr,
                                                           waits.sleep()};
        made->service = tavrin::RemoteService::make(std::move(configuration));
        {
            testing_support::ServiceStateLog states(made->service);
            made->service->update(tavrin::RemoteAccount::signedIn(QStringLiteral("acct-1")));
            EXPECT_TRUE(states.reached(testing_support::activeIn({testing_support::ownRealm})));
        }
        made->node = testing_support::waitFor(made->service->existingNode(std::nullopt));
        {
            testing_support::StateLog states(made->node);
            EXPECT_TRUE(states.reachedUp());
        }
        standIn.scriptIdentity(claims(identity));
        made->dialledDevice = ownTokenDevice;
        testing_support::waitFor(made->node->identityToken(clock.timing().now()));
        controllers.push_back(std::move(made));
        return *controllers.back();
    }

    QByteArray claims(const Identity &identity) const
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json claims = {{"v", 1},
                       {"instance", "standin"},
                       {"project", "orvane"},
                       {"realm", testing_support::ownRealm.toStdString()},
                       {"role", identity.role.toStdString()},
                       {"sponsor", ""},
                       {"device", identity.device.toStdString()},
                       {"app", identity.app.toStdString()},
                       {"nodeID", "node-9"},
                       {"addresses", tailnetAddresses()},
                       {"iat", now},
                       {"exp", now + 3'600'000}};
        if (identity.account) claims["account"] = identity.account->toStdString();
        return QByteArray::fromStdString(claims.dump());
    }

    // A machine of the account as the peer list names it.
    struct Listed {
        QString device;
        QString address;
        QString app = QStringLiteral("orvane-mac");
        bool online = true;
        bool isSelf = false;
        std::optional<QString> appRef;
        QString model = QStringLiteral("Mac14,2");
    };
    // The next `times` peer lists the stand-in gives, each `delay` after it was asked for.
    void listPeers(const QList<Listed> &listed, int times = 1, std::chrono::milliseconds delay = {})
    {
        Json peers = Json::array();
        for (const Listed &peer : listed) {
            Json entry = {{"nodeID", ("node-" + peer.device).toStdString()}, {"deviceID", peer.device.toStdString()}, {"appID", peer.app.toStdString()},
                          {"name", "listed"}, {"model", peer.model.toStdString()}, {"platform", "macOS"}, {"osVersion", "15.4"},
                          {"appVersion", "2.0"}, {"ipv4", peer.address.toStdString()}, {"online", peer.online},
                          {"observedAt", QDateTime::currentMSecsSinceEpoch()}, {"isSelf", peer.isSelf}};
            if (peer.appRef) entry["appRef"] = peer.appRef->toStdString();
            peers.push_back(entry);
        }
        const QByteArray body = QByteArray::fromStdString(Json{{"realmID", testing_support::ownRealm.toStdString()}, {"peers", peers}}.dump());
        orvane::services::RemoteStandIn::Answer answer = orvane::services::RemoteStandIn::status(200, body);
        answer.delay = delay;
        standIn.script("GET", QStringLiteral("remote/peers"), QList<orvane::services::RemoteStandIn::Answer>(times, answer));
    }

    // The approval alert once it is on screen.
    QMessageBox *alert() const
    {
        spinUntil([&] { return remote->approvalPrompt().alert() && remote->approvalPrompt().alert()->isVisible(); });
        return remote->approvalPrompt().alert();
    }
};

} // namespace host_rig
