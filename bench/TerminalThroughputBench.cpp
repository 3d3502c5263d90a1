// Throughput of a project terminal. Five alternating rounds of `cat` of a 200 MiB text file (a) read in
// 64 KiB reads until EIO straight from orvane_spawn_pty, (b) in a TerminalHost terminal whose observer
// hands every chunk to a consumer thread that counts and acknowledges it, and (c) in a tab of the
// terminals model over that host, its sink handing every chunk to such a thread, the model's relay
// recording it on the way. All start `cat` through the same "terminal-bootstrap" mode and are timed from
// the spawn to the end of the output. Then five alternating rounds of 16 MiB of text typed into
// `cat >/dev/null`, followed by an end of file, (d) through the model's `input` against TerminalHost::sendWhenRoom
// in 64 KiB chunks, timed from the running terminal to its exit. Prints MiB/s per round, the chunks and
// their mean size, the load average, then the verdict as the last line: exit status 1 when a median
// ratio misses its goal: (b)/(a) 0.8, (c)/(b) 0.9, (d) model/host 0.8.
//   bench-terminal-throughput [FOLDER]     (FOLDER holds the scratch file; default the temporary folder)
#include "TerminalBenchSupport.h"

#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/FutureAwait.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace terminal_bench;

namespace {

constexpr int rounds = 5;
constexpr double ratioGoal = 0.8;
constexpr double modelGoal = 0.9;
constexpr double inputGoal = 0.8;
constexpr qsizetype inputBytes = 16LL * 1024 * 1024;
constexpr qsizetype sendChunk = 65536;

Result bare(const QString &bootstrap, const QString &file, const QString &folder)
{
    QByteArray program = QFile::encodeName(bootstrap), mode("terminal-bootstrap"), cat("/bin/cat"),
               path = QFile::encodeName(file), variable("PATH=/usr/bin:/bin");
    char *argv[] = {program.data(), mode.data(), cat.data(), path.data(), nullptr};
    char *envp[] = {variable.data(), nullptr};
    pid_t pid = 0;
    int primary = -1;
    const bench::Clock::time_point start = bench::Clock::now();
    if (const int error = orvane_spawn_pty(program.constData(), argv, envp, QFile::encodeName(folder).constData(), 80, 24, &pid, &primary))
        fail(QStringLiteral("Cannot start cat on a pseudo-terminal through ") + bootstrap + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    std::vector<char> buffer(65536);
    Result result;
    for (;;) {
        const ssize_t n = ::read(primary, buffer.data(), buffer.size());
        if (n > 0) {
            result.bytes += n;
            ++result.chunks;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd readable{primary, POLLIN, 0};
            ::poll(&readable, 1, -1);
            continue;
        }
        break; // EIO: the terminal's last holder has gone
    }
    result.seconds = bench::seconds(bench::Clock::now() - start);
    ::close(primary);
    orvane_wait_exit(pid);
    return result;
}

// (c): the model starts the tab, its sink hands every chunk to a consumer thread.
Result modelled(AppTerminals &model, const CatalogEntry &project, const QString &file, const QString &folder)
{
    const auto consumer = std::make_shared<Consumer>();
    model.prepareOutput = [consumer](const QUuid &) -> AppTerminals::OutputSink {
        return [consumer](const QByteArray &chunk, std::function<void()> completion) { consumer->hand(chunk, std::move(completion)); };
    };
    const TerminalProfile cat{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {file}};
    const bench::Clock::time_point start = bench::Clock::now();
    const std::optional<QUuid> tab = model.openTab(cat, project, QUrl::fromLocalFile(folder), std::nullopt);
    if (!tab) fail(QStringLiteral("The terminals model opened no tab."));
    bench::waitUntil([&] { return !model.state(*tab).isLive(); });
    Result result;
    result.seconds = bench::seconds(bench::Clock::now() - start);
    if (model.state(*tab).kind() == TerminalTabState::Kind::failed) fail(QStringLiteral("The model's cat tab failed."));
    model.prepareOutput = nullptr;
    result.bytes = consumer->bytes();
    result.chunks = consumer->chunks();
    return result;
}

// The typed text: short lines, as the terminal's line discipline takes them, ending in a newline.
QByteArray typedText()
{
    QByteArray text;
    for (int line = 0; text.size() < inputBytes; ++line)
        text += "typed line " + QByteArray::number(line) + " into the terminal, plain ASCII words\n";
    text.truncate(inputBytes);
    text.back() = '\n';
    return text;
}

const TerminalProfile discarding{QStringLiteral("custom-discard"), QStringLiteral("Discard"), QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("cat >/dev/null")}};

// Sends the text in 64 KiB chunks, then an end of file, each chunk waiting for room in the session's
// queue; a failure leaves its sentence in `failure`.
QCoro::Task<> sendAll(TerminalHost *host, QUuid id, QByteArray text, QString *failure)
{
    text += "\x04";
    for (qsizetype at = 0; at < text.size(); at += sendChunk) {
        try {
            co_await host->sendWhenRoom(id, text.mid(at, sendChunk));
        } catch (...) {
            *failure = platform::errorDescription(std::current_exception());
            co_return;
        }
    }
}

// (d), the host: the text through TerminalHost::sendWhenRoom, the echo counted on a consumer thread.
double sentThroughHost(TerminalHost &host, const QByteArray &text, const QString &folder)
{
    Consumer consumer;
    std::atomic<bool> finished{false};
    const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(), discarding, fileLocation(folder, true), 80, 24, std::nullopt, std::nullopt};
    host.observe(launch.id, [&](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) {
        consumer.hand(chunk, acknowledge);
    }, [&](const TerminalState &state) {
        if (state.phase != TerminalState::Phase::running) finished = true;
    });
    QString failure;
    QCoro::Task<> started = startTerminal(&host, launch, &failure);
    bench::waitUntil([&] { return started.isReady(); });
    if (!failure.isEmpty()) fail(QStringLiteral("Cannot start the terminal: ") + failure);
    const bench::Clock::time_point start = bench::Clock::now();
    QCoro::Task<> sent = sendAll(&host, launch.id, text, &failure);
    bench::waitUntil([&] { return sent.isReady() && finished.load(); });
    const double seconds = bench::seconds(bench::Clock::now() - start);
    if (!failure.isEmpty()) fail(QStringLiteral("Cannot type into the terminal: ") + failure);
    host.forget(launch.id);
    return seconds;
}

// (d), the model: the text through `input` in 64 KiB pieces, never past what the model queues. None
// when the model refused the input, its sentence in `refusal`.
std::optional<double> typedThroughModel(QString *refusal, AppTerminals &model, const CatalogEntry &project, const QByteArray &text, const QString &folder)
{
    const auto consumer = std::make_shared<Consumer>();
    model.prepareOutput = [consumer](const QUuid &) -> AppTerminals::OutputSink {
        return [consumer](const QByteArray &chunk, std::function<void()> completion) { consumer->hand(chunk, std::move(completion)); };
    };
    const std::optional<QUuid> tab = model.openTab(discarding, project, QUrl::fromLocalFile(folder), std::nullopt);
    if (!tab) fail(QStringLiteral("The terminals model opened no tab."));
    bench::waitUntil([&] { return model.state(*tab).kind() != TerminalTabState::Kind::starting; });
    if (model.state(*tab).kind() != TerminalTabState::Kind::running) fail(QStringLiteral("The model's discarding tab did not run."));
    const bench::Clock::time_point start = bench::Clock::now();
    for (qsizetype at = 0; at < text.size(); at += sendChunk) {
        bench::waitUntil([&] { return model.issue() || model.pendingInput(*tab) + sendChunk <= AppTerminals::inputLimit; });
        if (model.issue()) break;
        model.input(text.mid(at, sendChunk), *tab);
    }
    // The end of file waits for room too: with the queue full it would be refused.
    bench::waitUntil([&] { return model.issue() || model.pendingInput(*tab) < AppTerminals::inputLimit; });
    if (!model.issue()) model.input(QByteArray("\x04"), *tab);
    bench::waitUntil([&] { return model.issue() || !model.state(*tab).isLive(); });
    const double seconds = bench::seconds(bench::Clock::now() - start);
    model.prepareOutput = nullptr;
    if (model.issue()) {
        *refusal = *model.issue();
        model.setIssue(std::nullopt);
        const platform::ModelTask<> closed = model.close(*tab);
        bench::waitUntil([&] { return closed.isReady(); });
        return std::nullopt;
    }
    if (model.state(*tab).kind() == TerminalTabState::Kind::failed) fail(QStringLiteral("The model's discarding tab failed."));
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString bootstrap = bootstrapBesideBench("bench-terminal-throughput");
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/terminal-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/terminal-bench-XXXXXX"));
    const QString folder = scratch.path();
    const QString file = QDir(folder).filePath(QStringLiteral("text.txt"));
    writeTextFile(file);

    // The login shell is not needed here: its fallback environment, at once.
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.shell = QStringLiteral("/bin/false");
    TerminalHost host(bootstrap, TerminalHost::liveSessions(), std::make_shared<TerminalDiscovery>(system));

    AppTerminals model(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("data"))), false, TerminalServices::host(host));
    model.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Bench.xcodeproj")))),
                               CatalogSelection{});

    const QString loadBefore = bench::loadAverage();
    bool countsDiffer = false;
    std::vector<double> ratios, modelRatios, inputRatios;
    for (int round = 1; round <= rounds; ++round) {
        const Result a = bare(bootstrap, file, folder);
        const Result b = hosted(host, file, folder);
        const Result c = modelled(model, project, file, folder);
        const double mibA = double(a.bytes) / 1048576.0 / a.seconds;
        const double mibB = double(b.bytes) / 1048576.0 / b.seconds;
        const double mibC = double(c.bytes) / 1048576.0 / c.seconds;
        ratios.push_back(mibB / mibA);
        modelRatios.push_back(mibC / mibB);
        const QString line = QStringLiteral("round ") + QString::number(round) + QStringLiteral(": bare ") + bench::decimal(mibA)
            + QStringLiteral(" MiB/s (") + QString::number(a.bytes) + QStringLiteral(" bytes), terminal ") + bench::decimal(mibB)
            + QStringLiteral(" MiB/s (") + QString::number(b.bytes) + QStringLiteral(" bytes, ") + QString::number(b.chunks)
            + QStringLiteral(" chunks, mean ") + bench::decimal(b.chunks ? double(b.bytes) / double(b.chunks) : 0, 0)
            + QStringLiteral(" bytes), model ") + bench::decimal(mibC) + QStringLiteral(" MiB/s (") + QString::number(c.chunks)
            + QStringLiteral(" chunks), ratios terminal/bare ") + bench::decimal(mibB / mibA, 2) + QStringLiteral(", model/terminal ")
            + bench::decimal(mibC / mibB, 2) + (a.bytes == b.bytes && a.bytes == c.bytes ? QString() : QStringLiteral(" BYTE COUNTS DIFFER"));
        std::puts(qPrintable(line));
        std::fflush(stdout);
        if (a.bytes != b.bytes || a.bytes != c.bytes) countsDiffer = true;
    }
    const QByteArray text = typedText();
    QString inputRefusal;
    for (int round = 1; round <= rounds; ++round) {
        const double hostSeconds = sentThroughHost(host, text, folder);
        QString refusal;
        const std::optional<double> modelSeconds = typedThroughModel(&refusal, model, project, text, folder);
        const double mibHost = double(text.size()) / 1048576.0 / hostSeconds;
        const double mibModel = modelSeconds ? double(text.size()) / 1048576.0 / *modelSeconds : 0;
        inputRatios.push_back(mibModel / mibHost);
        if (!refusal.isEmpty()) inputRefusal = refusal;
        std::puts(qPrintable(QStringLiteral("input round ") + QString::number(round) + QStringLiteral(": host send ") + bench::decimal(mibHost)
                             + QStringLiteral(" MiB/s, model input ")
                             + (modelSeconds ? bench::decimal(mibModel) + QStringLiteral(" MiB/s, ratio ") + bench::decimal(mibModel / mibHost, 2)
                                             : QStringLiteral("REFUSED: ") + refusal)));
        std::fflush(stdout);
    }
    const platform::ModelTask<> ended = model.shutdown();
    bench::waitUntil([&] { return ended.isReady(); });

    const double median = bench::percentile(ratios, 0.5);
    const double modelMedian = bench::percentile(modelRatios, 0.5);
    const double inputMedian = bench::percentile(inputRatios, 0.5);
    std::puts(qPrintable(QStringLiteral("load average before / after: ") + loadBefore + QStringLiteral(" / ") + bench::loadAverage()));
    const auto report = [](const QString &name, double value, double goal) {
        std::puts(qPrintable(QStringLiteral("median ratio ") + name + QStringLiteral(": ") + bench::decimal(value, 2) + QStringLiteral(" (goal ")
                             + bench::decimal(goal, 1) + QStringLiteral(" or more)")));
    };
    report(QStringLiteral("terminal/bare"), median, ratioGoal);
    report(QStringLiteral("model/terminal"), modelMedian, modelGoal);
    report(QStringLiteral("model input/host send"), inputMedian, inputGoal);
    QStringList missed;
    if (median < ratioGoal) missed.push_back(QStringLiteral("median ratio terminal/bare ") + bench::decimal(median, 2));
    if (modelMedian < modelGoal) missed.push_back(QStringLiteral("median ratio model/terminal ") + bench::decimal(modelMedian, 2));
    if (inputMedian < inputGoal) missed.push_back(QStringLiteral("median ratio model input/host send ") + bench::decimal(inputMedian, 2));
    if (!inputRefusal.isEmpty()) missed.push_back(QStringLiteral("model input refused (") + inputRefusal + QStringLiteral(")"));
    if (countsDiffer) missed.push_back(QStringLiteral("byte counts"));
    std::puts(qPrintable(QStringLiteral("\nverdict: ")
                         + (missed.isEmpty() ? QStringLiteral("PASS, every goal met")
                                             : QStringLiteral("FAIL, missed: ") + missed.join(QStringLiteral(", ")))));
    return missed.isEmpty() ? 0 : 1;
}
