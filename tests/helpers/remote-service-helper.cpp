// A remote service in a process of its own, for the tests that kill it: it signs in against the
// remote-access stand-in with the stand-in tailnet engine and prints "active" once the realms run.
//   remote-service-helper BASE_URL DATA_ROOT TOKEN run            then waits to be killed
//   remote-service-helper BASE_URL DATA_ROOT TOKEN leave REALM    prints "marked" once the leave marked
//                                                                 the realm pending, then waits there
//   remote-service-helper BASE_URL DATA_ROOT TOKEN control ADDRESS DEVICE  a controller: dials ADDRESS
//                                                                 (the machine DEVICE) on the control port,
//                                                                 proves its identity, says
//                                                                 hello as "Killed", prints "welcomed" once
//                                                                 the host answered, then waits
//   remote-service-helper BASE_URL DATA_ROOT TOKEN controls ADDRESS DEVICE  a controller that connects each
//                                                                 time a line comes in: dials, proves, says
//                                                                 hello as "Churned", prints "welcomed MS"
//                                                                 (from the dial to the welcome) or "failed
//                                                                 WHY", and closes the connection; first
//                                                                 "at ADDRESS", its own address
//   remote-service-helper BASE_URL DATA_ROOT TOKEN host           a host: prints "listening ADDRESS", takes
//                                                                 one controller, proves its identity,
//                                                                 welcomes its hello as "Killed Host",
//                                                                 prints "welcomed", then waits
//   remote-service-helper CONTROL_URL DATA_ROOT - listen PORT     a bare node of the stand-in engine: listens
//                                                                 on PORT, prints "listening ADDRESS", and
//                                                                 once its input ends, whether anything
//                                                                 reached the listener
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/Service/RemoteService.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<bool> helperArmed{false};

void helperSay(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// One JSON frame: the length of the kind byte and payload, the kind, the payload.
QByteArray helperFrame(const QByteArray &payload)
{
    QByteArray frame(4, '\0');
    const quint32 length = quint32(payload.size() + 1);
    for (int i = 0; i < 4; ++i) frame[i] = char((length >> (8 * (3 - i))) & 0xff);
    frame += char(1);
    frame += payload;
    return frame;
}

QCoro::Task<> helperHost(std::shared_ptr<tavrin::RemoteService> service)
{
    auto finding = service->existingNode(std::nullopt);
    const auto node = co_await finding;
    auto listening = node->listen(47221);
    const auto listener = co_await listening;
    auto reading = node->state();
    const tavrin::RemoteNodeState state = co_await reading;
    helperSay(("listening " + state.ipv4().value_or(QString())).toUtf8().constData());
    auto accepting = listener->accept();
    const auto connection = co_await accepting;
    auto proving = service->authenticate(connection, node, std::chrono::seconds(10), tavrin::RemoteHandshake::Side::acceptor);
    co_await proving;
    auto receiving = connection->receive(65536);
    const QByteArray hello = co_await receiving;
    if (!hello.contains("\"hello\"")) co_return;
    const QByteArray welcome = helperFrame(R"({"computerName":"Killed Host","kind":"welcome","model":"Mac14,2","osVersion":"15.4","v":1})");
    auto sending = connection->send(welcome);
    co_await sending;
    // Kept open for the process's life: the controller must learn of the end from the kill alone.
    static std::shared_ptr<tavrin::RemoteConnection> kept;
    static std::shared_ptr<tavrin::RemoteListener> open;
    kept = connection;
    open = listener;
    helperSay("welcomed");
}

// Dials `address` on the control port, proves itself to the machine `device`, says hello as `name` and
// gives the connection with the host's first answer (empty: the end of the stream).
QCoro::Task<std::pair<std::shared_ptr<tavrin::RemoteConnection>, QByteArray>> helperGreet(std::shared_ptr<tavrin::RemoteService> service, QString address,
                                                                                          QString device, QString name)
{
    auto finding = service->existingNode(std::nullopt);
    const auto node = co_await finding;
    tavrin::RemotePeer peer;
    peer.ipv4 = address;
    auto dialling = node->connect(peer, 47221, false, std::chrono::seconds(15));
    const auto connection = co_await dialling;
    try {
        auto proving = service->authenticate(connection, node, std::chrono::seconds(10), tavrin::RemoteHandshake::Side::dialer, device);
        co_await proving;
        const QByteArray frame = helperFrame(R"({"computerName":")" + name.toUtf8() + R"(","kind":"hello","v":1})");
        auto sending = connection->send(frame);
        co_await sending;
        auto receiving = connection->receive(65536);
        const QByteArray answer = co_await receiving;
        co_return std::pair(connection, answer);
    } catch (...) {
        connection->close();
        throw;
    }
}

// One connection of the "controls" mode, closed once the host welcomed it or failed it.
QCoro::Task<> helperConnectOnce(std::shared_ptr<tavrin::RemoteService> service, QString address, QString device)
{
    QElapsedTimer took;
    took.start();
    QByteArray outcome;
    try {
        auto greeting = helperGreet(service, address, device, QStringLiteral("Churned"));
        const auto [connection, answer] = co_await greeting;
        connection->close();
        outcome = answer.contains("\"welcome\"") ? "welcomed " + QByteArray::number(took.elapsed()) : QByteArray("failed not welcomed");
    } catch (const std::exception &error) {
        outcome = QByteArray("failed ") + error.what();
    }
    helperSay(outcome.constData());
}

QCoro::Task<> helperRun(std::shared_ptr<tavrin::RemoteService> service, QStringList arguments)
{
    auto subscription = co_await service->stateUpdates();
    service->update(tavrin::RemoteAccount::signedIn(QStringLiteral("acct-1")));
    const int realms = arguments.value(3) == QLatin1String("leave") ? 2 : 1;
    while (const auto state = co_await subscription.stream.next()) {
        if (state->value() == tavrin::RemoteServiceState::Case::active && state->realms().size() == realms) break;
    }
    helperSay("active");
    if (arguments.value(3) == QLatin1String("control")) {
        auto greeting = helperGreet(service, arguments.value(4), arguments.value(5), QStringLiteral("Killed"));
        const auto [connection, answer] = co_await greeting;
        // Kept open for the process's life: the host must learn of the end from the kill alone.
        static std::shared_ptr<tavrin::RemoteConnection> kept;
        kept = connection;
        if (!answer.isEmpty()) helperSay("welcomed");
    }
    if (arguments.value(3) == QLatin1String("controls")) {
        auto finding = service->existingNode(std::nullopt);
        const auto node = co_await finding;
        auto reading = node->state();
        const tavrin::RemoteNodeState state = co_await reading;
        helperSay(("at " + state.ipv4().value_or(QString())).toUtf8().constData());
        auto *lines = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
        QObject::connect(lines, &QSocketNotifier::activated, qApp, [service, arguments, lines] {
            char line[256];
            const ssize_t count = ::read(STDIN_FILENO, line, sizeof line);
            if (count <= 0) {
                lines->setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            helperConnectOnce(service, arguments.value(4), arguments.value(5));
        });
    }
    if (arguments.value(3) == QLatin1String("host")) {
        auto hosting = helperHost(service);
        co_await hosting;
    }
    if (arguments.value(3) == QLatin1String("leave")) {
        helperArmed = true;
        co_await service->leave(tavrin::RemoteRealmID(arguments.value(4)));
        helperSay("left"); // not reached: the test kills the process at the mark
    }
}

// A node straight on the engine's call table, without a service.
int helperListen(const QStringList &arguments)
{
    const orvane_tailnet_calls *calls = orvane::tailnet::standInCalls();
    const int node = calls->node();
    calls->set_option(node, "hostname", "helper");
    calls->set_option(node, "directory", arguments.value(1).toUtf8().constData());
    calls->set_option(node, "authkey", "lakey-standin0123");
    calls->set_option(node, "control-url", arguments.value(0).toUtf8().constData());
    int listener = -1;
    char address[64] = {};
    const QByteArray port = ":" + arguments.value(4).toLatin1();
    if (calls->start(node) != 0 || calls->up(node) != 0 || calls->addresses(node, address, sizeof address, nullptr, 0) != 0 ||
        calls->listen(node, "tcp", port.constData(), &listener) != 0) {
        char error[512] = {};
        calls->last_error(node, error, sizeof error);
        helperSay((QByteArray("failed: ") + error).constData());
        return 1;
    }
    helperSay((QByteArray("listening ") + address).constData());
    char ignored[256];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    pollfd pending{listener, POLLIN, 0};
    helperSay(::poll(&pending, 1, 0) > 0 ? "a connection reached it" : "nothing reached it");
    ::close(listener);
    calls->close(node);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(3) == QLatin1String("listen")) return helperListen(arguments);
    const QString token = arguments.value(2);
    tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("orvane"), QUrl(arguments.value(0)), QStringLiteral("orvane-auth")},
                                tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                       tavrin::DistributionChannel(QStringLiteral("direct")), tavrin::ClientPlatform::macos),
                                std::make_shared<tavrin::URLSessionTransport>(), [] { return true; });
    tavrin::RemoteStorage storage = tavrin::RemoteStorage::forProject(arguments.value(1), QStringLiteral("p1"));
    storage.setAfterWipeMark([] {
        if (!helperArmed) return;
        helperSay("marked");
        for (;;) ::pause();
    });
    tavrin::RemoteSupervisorPolicy policy = tavrin::RemoteSupervisorPolicy::standard();
    policy.pollInterval = std::chrono::hours(1);
    policy.relaxedPollInterval = std::chrono::hours(1);
    tavrin::RemoteService::Configuration configuration{client,
                                                       tavrin::RemoteSessionProvider([token]() -> QCoro::Task<std::optional<QString>> { co_return token; }),
                                                       QStringLiteral("device-1"),
                                                       QStringLiteral("orvane-mac"),
                                                       std::nullopt,
                                                       std::make_shared<tavrin::URLSessionTransport>(),
                                                       storage,
                                                       std::make_shared<tavrin::EmbeddedTailnetEngine>(orvane::tailnet::standInCalls(), std::chrono::milliseconds(10)),
                                                       policy,
                                                       tavrin::RemoteTiming::system(),
                                                       false,
                                                       nullptr,
                                                       {},
                                                       {}};
    const auto service = tavrin::RemoteService::make(std::move(configuration));
    QTimer::singleShot(0, [service, arguments] { helperRun(service, arguments); });
    return app.exec();
}
