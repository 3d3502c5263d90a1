// Remote-control framing throughput: 256 MiB of terminal output as full output frames, written by one
// thread as the host's output pump writes them and read by RemoteMessageReader over a RemoteConnection
// on this thread's event loop, against the same bytes copied raw in 65,536-byte chunks between two
// threads; both over an AF_UNIX socket pair.
// Five alternating rounds, MiB/s of terminal output and the median ratio (goal >= 0.8). Then a snapshot
// message of about 4 MiB: encode + decode against nlohmann's dump + parse of the same JSON (goal <= 2x).
#include "BenchSupport.h"
#include "Orvane/Remote/RemoteControlChannel.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

using namespace orvane;

namespace {

// Has to be a whole multiple of chunkSize: the writers send whole chunks, and framedRound aborts
// when the bytes received differ from total. With 65,536-byte chunks this is 4,096 frames.
constexpr qint64 total = 256LL * 1024 * 1024;
constexpr qint64 chunkSize = RemoteControl::maximumTerminalOutputChunk;
const QUuid benchTab = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));

// Both ends belong to the caller. A failure aborts, since no round can be measured without the
// pair.
std::pair<int, int> socketPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    return {fds[0], fds[1]};
}

// Every byte of `head` and then `body`, gathered from where they lie.
void sendAll(int fd, QByteArrayView head, QByteArrayView body = {})
{
    // The size of this one message; it hides the bench-wide total inside this function.
    const qsizetype total = head.size() + body.size();
    // sendmsg may accept only part of the data, so both pieces are worked out again from at. With
    // a head of 10 bytes and a body of 100, at = 4 sends the last 6 of the head and the whole
    // body, while at = 30 leaves the head out and starts the body at 20.
    for (qsizetype at = 0; at < total;) {
        iovec parts[2];
        int count = 0;
        // iovec has no const pointer, hence the cast; sendmsg only reads from it.
        if (at < head.size()) parts[count++] = iovec{const_cast<char *>(head.data()) + at, size_t(head.size() - at)};
        const qsizetype bodyAt = std::max<qsizetype>(at - head.size(), 0);
        if (bodyAt < body.size()) parts[count++] = iovec{const_cast<char *>(body.data()) + bodyAt, size_t(body.size() - bodyAt)};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += n;
    }
}

// Data flows one way, from the writer thread to this one, so the rate counts total once. The
// buffer is reused and its contents are not looked at, which leaves the cost of the copies through
// the socket as the baseline.
double rawRound()
{
    const auto [reading, writing] = socketPair();
    const auto started = bench::Clock::now();
    std::thread writer([fd = writing] {
        const QByteArray chunk(chunkSize, 'b');
        for (qint64 sent = 0; sent < total; sent += chunkSize) sendAll(fd, chunk);
    });
    QByteArray buffer(chunkSize, '\0');
    for (qint64 got = 0; got < total;) {
        const ssize_t count = ::read(reading, buffer.data(), size_t(chunkSize));
        if (count <= 0) break;
        got += count;
    }
    // The writer must be done before its descriptor is closed below.
    writer.join();
    const double elapsed = bench::seconds(bench::Clock::now() - started);
    ::close(reading);
    ::close(writing);
    return double(total) / (1024 * 1024) / elapsed;
}

// Counts only the output inside the frames, not their headers, so the rate compares directly with
// rawRound. An item of any other kind makes std::get throw. The source is held by reference and
// must outlive the task; framedRound keeps it on its stack until run returns.
QCoro::Task<qint64> readFrames(RemoteConnectionSource &source)
{
    RemoteMessageReader reader;
    qint64 got = 0;
    while (got < total) {
        const RemoteInbound inbound = co_await reader.next(source);
        got += std::get<RemoteInbound::TerminalOutput>(inbound.item).data.size();
    }
    co_return got;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto running = body();
    // A task that completed inside body() has already called quit(), which does nothing to a loop
    // that is not running; entering exec() then would never return.
    if (!result) loop.exec();
    return *result;
}

// The reading descriptor is handed to the RemoteConnection and closed through it, so only the
// writing end is closed directly. Writing needs its own thread because this one is busy running
// the event loop that drives the reader.
double framedRound()
{
    const auto [reading, writing] = socketPair();
    RemoteConnectionSource source(tavrin::RemoteConnection::make(reading, QStringLiteral("local")));
    const auto started = bench::Clock::now();
    std::thread writer([fd = writing] {
        // As the host's output pump writes them: each frame's header, then its output where it lies.
        const QByteArray output(chunkSize, 'f');
        for (qint64 sent = 0; sent < total; sent += chunkSize) {
            // Built anew for each frame so that the cost of making headers is in the measured
            // time. The array must stay alive until sendAll returns, because only a view of it is
            // passed.
            const std::array<char, RemoteFrame::terminalOutputHeaderBytes> header = RemoteFrame::terminalOutputHeader(benchTab, output.size());
            sendAll(fd, QByteArrayView(header.data(), header.size()), output);
        }
    });
    const qint64 got = run(readFrames(source));
    writer.join();
    const double elapsed = bench::seconds(bench::Clock::now() - started);
    source.connection()->close();
    ::close(writing);
    // A rate for the wrong number of bytes would mean nothing, so the bench stops instead.
    if (got != total) std::abort();
    return double(total) / (1024 * 1024) / elapsed;
}

// About 4 MiB of JSON: many projects and recent runs, with slashes to escape and non-ASCII names.
RemoteWorkspaceSnapshot largeSnapshot()
{
    RemoteWorkspaceSnapshot s;
    s.revision = 123456789;
    s.computerName = QStringLiteral("Studio");
    s.configuration = QStringLiteral("Debug");
    s.activeState = QStringLiteral("idle");
    // One project and one run per turn; 4 MiB over 11,000 turns is roughly 380 bytes of JSON for
    // each pair.
    for (int i = 0; i < 11'000; ++i) {
        const QString name = QStringLiteral("Project-%1-Ünïcode").arg(i);
        // A single arg call replaces both %1 marks, so i = 7 gives a path ending in
        // Project-7-Ünïcode/Project-7-Ünïcode.xcodeproj.
        s.projects.append(RemoteProjectRow{QUuid::createUuid(), name, QStringLiteral("/home/dev/work/%1/%1.xcodeproj").arg(name),
                                           CatalogSelection{QStringLiteral("target-%1").arg(i), QStringLiteral("scheme"),
                                                            QStringLiteral("Debug"), std::nullopt}});
        s.recentRuns.append(RemoteRunSummary{QStringLiteral("20261216-100000-%1").arg(i), name, QStringLiteral("iPhone 16 Pro"),
                                             QStringLiteral("exited"), QStringLiteral("2026-12-16T10:00:00Z")});
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    bench::Table table;

    std::vector<double> raw, framed, ratios;
    for (int round = 0; round < 5; ++round) {
        raw.push_back(rawRound());
        framed.push_back(framedRound());
        // The raw and framed rates of the same round are divided, and the median is taken over
        // those five ratios.
        ratios.push_back(framed.back() / raw.back());
        table.add(QStringLiteral("round %1: raw / frames (MiB/s)").arg(round + 1),
                  bench::decimal(raw.back()) + QStringLiteral(" / ") + bench::decimal(framed.back()));
    }
    const double median = bench::percentile(ratios, 0.5);
    table.add(QStringLiteral("median ratio frames / raw (goal >= 0.8)"), bench::decimal(median, 2));

    RemoteMessage message(RemoteMessage::Kind::snapshot);
    message.snapshot = largeSnapshot();
    // Encoded once outside the timing, as the reference for the equality check, the source of
    // nlohmann's tree and the size shown in the table.
    const QByteArray wire = message.encoded();
    const nlohmann::json tree = nlohmann::json::parse(wire.constData(), wire.constData() + wire.size());
    std::vector<double> ours, theirs;
    for (int round = 0; round < 5; ++round) {
        auto started = bench::Clock::now();
        const QByteArray encoded = message.encoded();
        const RemoteMessage decoded = RemoteMessage::decode(encoded);
        ours.push_back(bench::milliseconds(bench::Clock::now() - started));
        // Checked after the clock has been read, so it costs nothing in the figures. Each encoding
        // must match the first byte for byte, and decoding must give back an equal snapshot; a
        // fast but wrong codec cannot pass.
        if (encoded != wire || !decoded.snapshot || !(*decoded.snapshot == *message.snapshot)) std::abort();
        started = bench::Clock::now();
        const std::string dumped = tree.dump();
        const nlohmann::json parsed = nlohmann::json::parse(dumped);
        theirs.push_back(bench::milliseconds(bench::Clock::now() - started));
        // Compares only the number of top-level members, which also puts the parsed result to use.
        if (parsed.size() != tree.size()) std::abort();
    }
    // Here the two medians are divided, unlike the framing figure, which is a median of ratios. 30
    // ms against 20 ms gives 1.5, within the goal; lower is better.
    const double snapshotRatio = bench::percentile(ours, 0.5) / bench::percentile(theirs, 0.5);
    table.add(QStringLiteral("snapshot message (MiB)"), bench::decimal(double(wire.size()) / (1024 * 1024), 2));
    table.add(QStringLiteral("median encode + decode / nlohmann dump + parse (ms)"),
              bench::decimal(bench::percentile(ours, 0.5)) + QStringLiteral(" / ") + bench::decimal(bench::percentile(theirs, 0.5)));
    table.add(QStringLiteral("snapshot ratio (goal <= 2)"), bench::decimal(snapshotRatio, 2));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    // Both goals must hold, and they point in opposite directions: throughput has a floor, the
    // snapshot ratio a ceiling.
    const bool pass = median >= 0.8 && snapshotRatio <= 2.0;
    std::cout << (pass ? "PASS" : "MISS") << '\n';
    return pass ? 0 : 1;
}
