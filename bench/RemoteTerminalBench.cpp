// Terminal output to a controlling device. Five alternating rounds of `cat` of a 200 MiB text file (b) in
// a TerminalHost terminal whose observer hands every chunk to a consumer thread (the terminal throughput
// bench's local delivery), and (r) in a tab of the host's terminals model that a controller subscribed to
// over a stand-in engine's dial: the host workspace pumps the relay's batches as terminal output frames
// and the controller's read loop counts them as they arrive. Both are timed from the start of `cat` to
// the last byte counted. Prints MiB/s per round and the load average; the last line is the verdict,
// exit status 1 when the median ratio (r)/(b) misses 0.7 or the controller did not get every byte.
//   bench-remote-terminal [FOLDER]     (FOLDER holds the scratch file; default the temporary folder)
#include "TerminalBenchSupport.h"

#include "Orvane/Remote/RemoteControlChannel.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "RemoteBenchSupport.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

using namespace orvane;
using namespace terminal_bench;

namespace {

constexpr int rounds = 5;
constexpr double ratioGoal = 0.7;
// Once the tab has ended, how long the controller may go without a new byte before the round counts as
// short of bytes.
constexpr auto stallLimit = std::chrono::seconds(30);

// What the controller has counted at its output callback.
struct Counted {
    qint64 bytes = 0;
    bool ended = false;
};

QCoro::Task<> readAsController(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<Counted> counted)
{
    RemoteConnectionSource source(connection);
    RemoteMessageReader reader;
    try {
        for (;;) {
            const RemoteInbound inbound = co_await reader.next(source);
            if (const auto *output = std::get_if<RemoteInbound::TerminalOutput>(&inbound.item)) counted->bytes += output->data.size();
        }
    } catch (...) {
    }
    counted->ended = true;
}

// (r): the model opens the cat tab, the controller subscribes before its first output.
Result remote(AppTerminals &terminals, RemoteHostWorkspace &workspace, const QUuid &generation, const std::shared_ptr<Counted> &counted,
              const CatalogEntry &project, const QString &file, const QString &folder, qint64 *hostBytes)
{
    const auto delivered = std::make_shared<std::atomic<qint64>>(0);
    terminals.prepareOutput = [delivered](const QUuid &) -> AppTerminals::OutputSink {
        return [delivered](const QByteArray &chunk, std::function<void()> completion) {
            *delivered += chunk.size();
            completion();
        };
    };
    const qint64 before = counted->bytes;
    const TerminalProfile cat{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {file}};
    const bench::Clock::time_point start = bench::Clock::now();
    const std::optional<QUuid> tab = terminals.openTab(cat, project, QUrl::fromLocalFile(folder), std::nullopt);
    if (!tab) fail(QStringLiteral("The terminals model opened no tab."));
    RemoteMessage subscribe(RemoteMessage::Kind::subscribeTerminal);
    subscribe.tab = tab;
    const platform::ModelTask<> subscribed = workspace.handle(subscribe, generation);
    bench::waitUntil([&] { return !terminals.state(*tab).isLive(); });
    if (terminals.state(*tab).kind() == TerminalTabState::Kind::failed) fail(QStringLiteral("The model's cat tab failed."));
    // Every byte the model delivered on the host, counted at the controller; a stall ends the wait.
    qint64 seen = -1;
    bench::Clock::time_point progress = bench::Clock::now();
    bench::Clock::time_point last = progress;
    bench::waitUntil([&] {
        const qint64 got = counted->bytes - before;
        if (got != seen) {
            seen = got;
            progress = bench::Clock::now();
            last = progress;
        }
        return got >= delivered->load() || counted->ended || bench::Clock::now() - progress > stallLimit;
    });
    Result result;
    result.seconds = bench::seconds(last - start);
    result.bytes = counted->bytes - before;
    *hostBytes = delivered->load();
    RemoteMessage unsubscribe(RemoteMessage::Kind::unsubscribeTerminal);
    unsubscribe.tab = tab;
    const platform::ModelTask<> unsubscribed = workspace.handle(unsubscribe, generation);
    const platform::ModelTask<> closed = terminals.close(*tab);
    bench::waitUntil([&] { return closed.isReady() && subscribed.isReady() && unsubscribed.isReady(); });
    terminals.prepareOutput = nullptr;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString bootstrap = bootstrapBesideBench("bench-remote-terminal");
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/remote-terminal-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/remote-terminal-bench-XXXXXX"));
    const QString folder = scratch.path();
    const QString file = QDir(folder).filePath(QStringLiteral("text.txt"));
    writeTextFile(file);
    const QUrl data = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("data")));
    QDir().mkpath(data.toLocalFile());

    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.shell = QStringLiteral("/bin/false"); // no login shell to ask
    TerminalHost host(bootstrap, TerminalHost::liveSessions(), std::make_shared<TerminalDiscovery>(system));
    AppTerminals terminals(data, false, TerminalServices::host(host));
    terminals.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Bench.xcodeproj")))),
                               CatalogSelection{});

    // The host's window models as the workspace serves them.
    OrvaneAppModel model(data, {});
    AppProjectContent content(data, ContentKeyStore::inMemory());
    WorkspaceNavigation navigation;
    RemoteHostWorkspace workspace([](const QString &line) { std::fprintf(stderr, "host: %s\n", qPrintable(line)); });
    workspace.model = &model;
    workspace.terminals = &terminals;
    workspace.notes = &content;
    workspace.navigation = &navigation;

    // The controller dials the host over the stand-in engine.
    bench::StandInLink link(folder, 47231);
    const std::shared_ptr<tavrin::RemoteConnection> dialled = link.dialled;
    const std::shared_ptr<tavrin::RemoteConnection> accepted = link.accepted;
    const auto counted = std::make_shared<Counted>();
    QCoro::Task<> reading = readAsController(dialled, counted);
    const QUuid generation = workspace.attach(accepted, QStringLiteral("Bench"), [] { return true; });
    const platform::ModelTask<> attached = workspace.handle(RemoteMessage(RemoteMessage::Kind::attach), generation);
    bench::waitUntil([&] { return attached.isReady(); });
    if (!workspace.attached()) fail(QStringLiteral("The host workspace sent no snapshot."));

    const QString loadBefore = bench::loadAverage();
    std::vector<double> ratios;
    QStringList shortRounds;
    for (int round = 1; round <= rounds; ++round) {
        const Result b = hosted(host, file, folder);
        qint64 hostBytes = 0;
        const Result r = remote(terminals, workspace, generation, counted, project, file, folder, &hostBytes);
        const double mibB = double(b.bytes) / 1048576.0 / b.seconds;
        const double mibR = double(r.bytes) / 1048576.0 / r.seconds;
        ratios.push_back(mibR / mibB);
        const bool whole = r.bytes == hostBytes && r.bytes == b.bytes;
        if (!whole) shortRounds.push_back(QStringLiteral("round %1: %2 of %3 bytes").arg(round).arg(r.bytes).arg(b.bytes));
        std::puts(qPrintable(QStringLiteral("round ") + QString::number(round) + QStringLiteral(": local ") + bench::decimal(mibB)
                             + QStringLiteral(" MiB/s (") + QString::number(b.bytes) + QStringLiteral(" bytes), controller ") + bench::decimal(mibR)
                             + QStringLiteral(" MiB/s (") + QString::number(r.bytes) + QStringLiteral(" bytes), ratio ")
                             + bench::decimal(mibR / mibB, 2) + (whole ? QString() : QStringLiteral(" BYTES MISSING"))));
        std::fflush(stdout);
    }
    workspace.detach(generation);
    dialled->close();
    accepted->close();
    bench::waitUntil([&] { return counted->ended; });
    const platform::ModelTask<> workspaceEnded = workspace.shutdown();
    bench::waitUntil([&] { return workspaceEnded.isReady(); });
    const platform::ModelTask<> ended = terminals.shutdown();
    bench::waitUntil([&] { return ended.isReady(); });
    const platform::ModelTask<> contentEnded = content.shutdown();
    bench::waitUntil([&] { return contentEnded.isReady(); });

    const double median = bench::percentile(ratios, 0.5);
    std::puts(qPrintable(QStringLiteral("load average before / after: ") + loadBefore + QStringLiteral(" / ") + bench::loadAverage()));
    std::puts(qPrintable(QStringLiteral("median ratio controller/local: ") + bench::decimal(median, 2) + QStringLiteral(" (goal ")
                         + bench::decimal(ratioGoal, 1) + QStringLiteral(" or more)")));
    QStringList missed;
    if (median < ratioGoal) missed.push_back(QStringLiteral("median ratio ") + bench::decimal(median, 2));
    if (!shortRounds.isEmpty()) missed.push_back(QStringLiteral("bytes missing (") + shortRounds.join(QStringLiteral("; ")) + QStringLiteral(")"));
    std::puts(qPrintable(QStringLiteral("\nverdict: ") + (missed.isEmpty() ? QStringLiteral("PASS, goal met")
                                                                          : QStringLiteral("FAIL, missed: ") + missed.join(QStringLiteral(", ")))));
    return missed.isEmpty() ? 0 : 1;
}
