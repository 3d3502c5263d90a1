// A controlled machine's selection reaching the controller's mirror. The host serves the window's own
// models (200 projects in its catalog, 64 terminal tabs on stand-in sessions that run nothing) through
// RemoteHostWorkspace to a controller dialled over the stand-in engine. The controller reads as the
// controller loop does and hands each snapshot and patch to a RemoteWindowSession opened by the window
// holder, as the application does. 500 selection changes on the host, each timed from the host's call to
// the end of the mirror's apply of the patch that carries it. The bare cost of each is the same message as
// nlohmann JSON: dump, send and receive over a bare loopback TCP pair, parse. Prints p50 and p95 of both
// and the ratio of the p95s; the last line is the verdict, exit status 1 when it misses 2.
//   bench-remote-snapshot [CHANGES]
#include "BenchSupport.h"

#include "Orvane/Remote/RemoteControlChannel.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "RemoteBenchSupport.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace orvane;

namespace {

constexpr int projectCount = 200;
constexpr int terminalCount = 64;
constexpr int defaultChanges = 500;
constexpr double ratioGoal = 2.0;
constexpr auto quietPeriod = std::chrono::milliseconds(20);

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench-remote-snapshot: %s\n", qPrintable(text));
    std::exit(2);
}

void await(const platform::ModelTask<> &task)
{
    bench::waitUntil([&] { return task.isReady(); });
}

// The host's catalog: 200 project folders, written before its model opens.
void writeCatalog(const QString &folder, const QString &data)
{
    QList<CatalogEntry> entries;
    for (int i = 0; i < projectCount; ++i) {
        const QString name = QStringLiteral("Project%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString container = QStringLiteral("%1/projects/%2/%2.xcodeproj").arg(folder, name);
        if (!QDir().mkpath(container)) fail(QStringLiteral("Could not make ") + container);
        entries.append(CatalogEntry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(container)), CatalogSelection{}));
    }
    ProjectCatalog(QUrl::fromLocalFile(data + QStringLiteral("/catalog.json"))).save(entries);
}

// 64 tabs over the projects, each seen as running; the first tab of a project is its selected one.
AppTerminalsState terminalState(const QList<CatalogEntry> &projects)
{
    AppTerminalsState state;
    for (int i = 0; i < terminalCount; ++i) {
        const CatalogEntry &project = projects.at((i * 3) % projects.size());
        ProjectTerminal tab;
        tab.id = QUuid::createUuid();
        tab.projectID = project.id;
        tab.title = QStringLiteral("Shell %1").arg(i + 1);
        tab.profile = TerminalProfile::shell();
        tab.directory = QUrl::fromLocalFile(QFileInfo(project.container.url.toLocalFile()).path());
        state.tabs.append(tab);
        state.states.insert(tab.id, TerminalTabState::running());
        if (!state.selected.contains(project.id)) state.selected.insert(project.id, tab.id);
    }
    return state;
}

// What the controller has applied.
struct Mirror {
    std::shared_ptr<RemoteWindowSession> session;
    WorkspaceNavigation *navigation = nullptr;
    std::optional<QUuid> awaited; // the selection a round waits for
    std::optional<bench::Clock::time_point> appliedAt;
    std::optional<RemoteMessage> carrier; // the message whose apply showed the awaited selection
    int resyncs = 0;
    bool ended = false;
};

// Reads as the controller loop does and applies as the application does.
QCoro::Task<> readAsController(std::shared_ptr<tavrin::RemoteConnection> connection, Mirror *mirror)
{
    RemoteConnectionSource source(connection);
    RemoteMessageReader reader;
    try {
        for (;;) {
            const RemoteInbound inbound = co_await reader.next(source);
            const auto *message = std::get_if<RemoteMessage>(&inbound.item);
            if (!message || !message->snapshot) continue;
            RemoteWindowSession &session = *mirror->session;
            if (message->kind == RemoteMessage::Kind::snapshot) {
                session.tracker.step(message->kind, message->snapshot->revision);
                session.apply(*message->snapshot, std::nullopt, *mirror->navigation);
            } else if (message->kind == RemoteMessage::Kind::patch) {
                if (session.tracker.step(message->kind, message->revision) != RemoteRevisionStep::apply) {
                    ++mirror->resyncs;
                    continue;
                }
                std::optional<QSet<QString>> domains;
                if (message->domains) domains = QSet<QString>(message->domains->cbegin(), message->domains->cend());
                session.apply(*message->snapshot, domains, *mirror->navigation);
            } else {
                continue;
            }
            if (mirror->awaited && !mirror->appliedAt && session.model->selectedProjectID() == mirror->awaited) {
                mirror->appliedAt = bench::Clock::now();
                mirror->carrier = *message;
            }
        }
    } catch (...) {
    }
    mirror->ended = true;
}

// A connected loopback TCP pair of plain sockets, both non-blocking.
std::pair<int, int> loopbackPair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fail(QStringLiteral("No loopback listener."));
    const int sending = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sending < 0 || ::connect(sending, reinterpret_cast<sockaddr *>(&address), length) != 0) fail(QStringLiteral("No loopback connection."));
    const int receiving = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (receiving < 0) fail(QStringLiteral("No accepted loopback connection."));
    ::close(listener);
    for (const int fd : {sending, receiving}) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return {sending, receiving};
}

// The bare cost of one message: dump, a length and the text sent and received whole, parse.
double bareRound(const nlohmann::json &tree, int sending, int receiving)
{
    const auto started = bench::Clock::now();
    const std::string text = tree.dump();
    std::string wire(4, '\0');
    const std::uint32_t size = htonl(std::uint32_t(text.size()));
    std::memcpy(wire.data(), &size, 4);
    wire += text;
    std::string received;
    received.resize(wire.size());
    size_t sent = 0, got = 0;
    while (got < wire.size()) {
        if (sent < wire.size()) {
            const ssize_t n = ::send(sending, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
            else if (n < 0 && errno != EAGAIN) fail(QStringLiteral("Loopback send failed."));
        }
        const ssize_t n = ::recv(receiving, received.data() + got, received.size() - got, 0);
        if (n > 0) got += size_t(n);
        else if (n == 0 || errno != EAGAIN) fail(QStringLiteral("Loopback receive failed."));
        else if (sent == wire.size()) {
            pollfd wait{receiving, POLLIN, 0};
            ::poll(&wait, 1, -1);
        }
    }
    std::uint32_t announced = 0;
    std::memcpy(&announced, received.data(), 4);
    const nlohmann::json parsed = nlohmann::json::parse(received.begin() + 4, received.begin() + 4 + ntohl(announced));
    const double elapsed = bench::milliseconds(bench::Clock::now() - started);
    if (parsed.size() != tree.size()) fail(QStringLiteral("The bare copy differs."));
    return elapsed;
}

QString times(const std::vector<double> &values)
{
    return bench::decimal(bench::percentile(values, 0.5), 3) + QStringLiteral(" / ") + bench::decimal(bench::percentile(values, 0.95), 3);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int changes = argc > 1 ? std::atoi(argv[1]) : defaultChanges;
    if (changes < 1) fail(QStringLiteral("usage: bench-remote-snapshot [CHANGES]"));
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/remote-snapshot-bench-XXXXXX"));
    const QString folder = scratch.path();
    const QString hostData = folder + QStringLiteral("/host");
    const QString controllerData = folder + QStringLiteral("/controller");
    QDir().mkpath(hostData);
    QDir().mkpath(controllerData);
    writeCatalog(folder, hostData);

    // The host's window models.
    OrvaneAppModel model(fileLocation(hostData, true), {}, AppServices::live(), OrvaneAppModel::Timing());
    await(model.open({QStringLiteral("orvane")}));
    if (model.projects().size() != projectCount) fail(QStringLiteral("The host's model has %1 projects.").arg(model.projects().size()));
    const QList<CatalogEntry> projects = model.projects();
    AppTerminals terminals(fileLocation(hostData, true), false, TerminalServices::refusing(), {}, terminalState(projects));
    AppProjectContent content(fileLocation(hostData, true), ContentKeyStore::inMemory());
    await(content.load());
    WorkspaceNavigation navigation;
    RemoteHostWorkspace workspace([](const QString &line) { std::fprintf(stderr, "host: %s\n", qPrintable(line)); });
    workspace.model = &model;
    workspace.terminals = &terminals;
    workspace.notes = &content;
    workspace.navigation = &navigation;

    // The controller's window: its own model and the mirror the holder opens for the host.
    OrvaneAppModel local(fileLocation(controllerData, true), {}, AppServices::live(), OrvaneAppModel::Timing());
    await(local.open({QStringLiteral("orvane")}));
    local.setRemoteLink(std::make_shared<RemoteWorkspaceLink>());
    WorkspaceNavigation localNavigation;
    RemoteWindowHolder holder;
    if (!holder.open(QStringLiteral("Studio"), local.remoteLink(), local, localNavigation)) fail(QStringLiteral("No mirror."));
    Mirror mirror;
    mirror.session = holder.session();
    mirror.navigation = &localNavigation;

    // The controller dials the host over the stand-in engine.
    bench::StandInLink link(folder, 47232);
    const std::shared_ptr<tavrin::RemoteConnection> dialled = link.dialled;
    const std::shared_ptr<tavrin::RemoteConnection> accepted = link.accepted;
    QCoro::Task<> reading = readAsController(dialled, &mirror);
    const QUuid generation = workspace.attach(accepted, QStringLiteral("Studio"), [] { return true; });
    await(workspace.handle(RemoteMessage(RemoteMessage::Kind::attach), generation));
    bench::waitUntil([&] { return mirror.session->model->projects().size() == projectCount || mirror.ended; });
    if (mirror.ended) fail(QStringLiteral("The controller's connection ended."));

    const auto [sending, receiving] = loopbackPair();
    // Quiet: the host has nothing loading, the mirror holds its newest revision and the host has published
    // nothing for a while, so the late results of one change (its history page, the saved preferences)
    // do not land in the next change's time.
    const auto settle = [&] {
        std::uint64_t seen = workspace.revision();
        bench::Clock::time_point since = bench::Clock::now();
        bench::waitUntil([&] {
            if (workspace.revision() != seen) {
                seen = workspace.revision();
                since = bench::Clock::now();
            }
            const bool caughtUp = !model.loadingProject() && !model.loadingDevices() && !model.refreshingDevices()
                               && mirror.session->tracker.revision == workspace.revision();
            return mirror.ended || (caughtUp && bench::Clock::now() - since >= quietPeriod);
        });
    };
    settle();

    const QString loadBefore = bench::loadAverage();
    std::vector<double> remote, bare;
    qsizetype largest = 0;
    QStringList carried;
    for (int change = 0; change < changes && !mirror.ended; ++change) {
        const QUuid next = projects.at((change * 7 + 1) % projectCount).id == model.selectedProjectID()
                               ? projects.at((change * 7 + 2) % projectCount).id
                               : projects.at((change * 7 + 1) % projectCount).id;
        mirror.awaited = next;
        mirror.appliedAt.reset();
        mirror.carrier.reset();
        const auto started = bench::Clock::now();
        model.selectProject(next);
        bench::waitUntil([&] { return mirror.appliedAt.has_value() || mirror.ended; });
        if (!mirror.appliedAt) break;
        remote.push_back(bench::milliseconds(*mirror.appliedAt - started));
        const nlohmann::json tree = remotewire::messageJson(*mirror.carrier);
        largest = std::max<qsizetype>(largest, qsizetype(tree.dump().size()));
        if (mirror.carrier->domains)
            for (const QString &domain : *mirror.carrier->domains)
                if (!carried.contains(domain)) carried.append(domain);
        mirror.awaited.reset();
        settle();
        bare.push_back(bareRound(tree, sending, receiving));
    }
    ::close(sending);
    ::close(receiving);
    const bool whole = int(remote.size()) == changes;

    workspace.detach(generation);
    dialled->close();
    accepted->close();
    bench::waitUntil([&] { return mirror.ended; });
    await(workspace.shutdown());
    holder.close(local, local.remoteLink(), localNavigation);
    mirror.session.reset();
    await(terminals.shutdown());
    await(content.shutdown());
    await(model.finishOwnedTasks());
    await(local.finishOwnedTasks());

    const double remote95 = bench::percentile(remote, 0.95);
    const double bare95 = bench::percentile(bare, 0.95);
    const double ratio = bare95 > 0 ? remote95 / bare95 : 0;
    bench::Table table;
    table.add(QStringLiteral("host"), QStringLiteral("%1 projects, %2 terminal tabs").arg(projectCount).arg(terminalCount));
    table.add(QStringLiteral("selection changes applied"), QStringLiteral("%1 of %2").arg(remote.size()).arg(changes));
    table.add(QStringLiteral("largest carrying message (KiB)"), bench::decimal(double(largest) / 1024));
    table.add(QStringLiteral("domains of the carrying patches"), carried.join(QStringLiteral(", ")));
    table.add(QStringLiteral("patches answered with resync"), QString::number(mirror.resyncs));
    table.add(QStringLiteral("host change to mirror applied, p50 / p95 (ms)"), times(remote));
    table.add(QStringLiteral("bare dump, loopback, parse, p50 / p95 (ms)"), times(bare));
    table.add(QStringLiteral("p95 ratio (goal <= 2)"), bench::decimal(ratio, 2));
    table.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + bench::loadAverage());
    table.print();
    const bool pass = whole && ratio <= ratioGoal;
    std::cout << (pass ? "PASS" : "FAIL") << std::endl;
    return pass ? 0 : 1;
}
