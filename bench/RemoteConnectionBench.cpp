// Remote connection throughput: 256 MiB each way in 65,536-byte chunks, (a) over a bare loopback TCP
// pair with blocking reads and writes on their own threads, (b) over a stand-in engine's dial/accept
// pair through RemoteConnection on one event loop; five alternating rounds, MiB/s and the median ratio.
#include "BenchSupport.h"
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tavrin;

namespace {

// A whole multiple of chunkSize (4,096 chunks), so loops that count in whole chunks end exactly on
// total and the reading side expects the same number of bytes.
constexpr qint64 total = 256LL * 1024 * 1024;
constexpr qint64 chunkSize = 65536;

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back for the
// connect. The connect completes against the listen backlog, so one thread can connect first and
// accept afterwards. The caller owns both returned descriptors and closes them.
std::pair<int, int> barePair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const int a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(a, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int b = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {a, b};
}

// A send may take only part of a chunk; the inner loop goes on from offset. If 20,000 of 65,536
// bytes were taken, the next call offers the remaining 45,536. MSG_NOSIGNAL turns a write to a
// closed peer into an error return instead of SIGPIPE.
void writeAll(int fd)
{
    const QByteArray chunk(chunkSize, 'b');
    for (qint64 sent = 0; sent < total; sent += chunkSize) {
        qint64 offset = 0;
        while (offset < chunkSize) offset += ::send(fd, chunk.constData() + offset, size_t(chunkSize - offset), MSG_NOSIGNAL);
    }
}

// Counts bytes rather than reads, since a read returns whatever has arrived, up to one chunk. End
// of stream or an error ends the loop early.
void readAll(int fd)
{
    QByteArray buffer(chunkSize, '\0');
    for (qint64 got = 0; got < total;) {
        const ssize_t count = ::read(fd, buffer.data(), size_t(chunkSize));
        if (count <= 0) return;
        got += count;
    }
}

// Both directions run at once, as in remoteRound, so each socket has a writer and a reader. The
// readers must run alongside the writers: the socket buffers hold far less than 256 MiB, and a
// blocking send would otherwise never finish. The descriptors are closed only after all four
// threads are joined.
double bareRound()
{
    const auto [a, b] = barePair();
    const auto started = bench::Clock::now();
    std::thread writers[] = {std::thread(writeAll, a), std::thread(writeAll, b)};
    std::thread readers[] = {std::thread(readAll, a), std::thread(readAll, b)};
    for (auto &thread : writers) thread.join();
    for (auto &thread : readers) thread.join();
    const double elapsed = bench::seconds(bench::Clock::now() - started);
    ::close(a);
    ::close(b);
    // Two directions of 256 MiB are 512 MiB, so a round of 0.5 s gives 1,024 MiB/s.
    return 2.0 * double(total) / (1024 * 1024) / elapsed;
}

// The connection is taken by value so that the coroutine's own frame keeps it alive while
// suspended. Each send is awaited before the next one begins.
QCoro::Task<> sendAll(std::shared_ptr<RemoteConnection> connection)
{
    const QByteArray chunk(chunkSize, 'r');
    for (qint64 sent = 0; sent < total; sent += chunkSize) co_await connection->send(chunk);
}

QCoro::Task<> receiveAll(std::shared_ptr<RemoteConnection> connection)
{
    for (qint64 got = 0; got < total;) {
        const QByteArray bytes = co_await connection->receive(chunkSize);
        // An empty result is taken as the end of the stream; without this return the loop would
        // never reach total.
        if (bytes.isEmpty()) co_return;
        got += bytes.size();
    }
}

QCoro::Task<double> remoteRound(std::shared_ptr<TailnetNodeHandle> a, std::shared_ptr<TailnetListenerHandle> listener)
{
    // The port has to match the one main listens on.
    auto dialled = co_await a->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.2:47221"), QStringLiteral("127.77.0.2"));
    auto accepted = co_await listener->accept();
    // The clock starts after dial and accept, so connection setup is not part of the rate.
    const auto started = bench::Clock::now();
    // A QCoro task starts running when it is called, not when it is awaited. All four transfers
    // are therefore under way together on this one thread, and the order of the awaits below only
    // decides when each is collected.
    auto sendA = sendAll(dialled);
    auto sendB = sendAll(accepted);
    auto receiveB = receiveAll(accepted);
    co_await receiveAll(dialled);
    co_await std::move(receiveB);
    co_await std::move(sendA);
    co_await std::move(sendB);
    const double elapsed = bench::seconds(bench::Clock::now() - started);
    dialled->close();
    accepted->close();
    co_return 2.0 * double(total) / (1024 * 1024) / elapsed;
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
    // The task may finish inside body() without ever suspending. Its quit() would then have come
    // before exec() and be lost, and the loop would wait forever, so the loop is entered only
    // while there is no result.
    if (!result) loop.exec();
    return *result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    EmbeddedTailnetEngine engine(orvane::tailnet::standInCalls());
    const auto start = [&](const QString &name) {
        // Named before the co_await: g++ 12 destroys a braced temporary inside one twice.
        TailnetNodeConfiguration configuration{name, folder.filePath(name), QStringLiteral("lakey-bench"), QStringLiteral("http://127.0.0.1:9/api"),
                                               false};
        // The closure is a temporary that lives until run returns, so the references it captured
        // stay valid each time the coroutine resumes.
        return run([&]() -> QCoro::Task<std::shared_ptr<TailnetNodeHandle>> {
            auto node = co_await engine.start(std::move(configuration));
            co_await node->up();
            co_return node;
        }());
    };
    auto a = start(QStringLiteral("a"));
    auto b = start(QStringLiteral("b"));
    auto listener = run(b->listen(QStringLiteral("tcp"), 47221));

    std::vector<double> bare;
    std::vector<double> remote;
    std::vector<double> ratios;
    // Each ratio compares two measurements taken back to back, so a change in machine load between
    // rounds distorts it less. 1,000 bare and 850 remote give 0.85.
    for (int round = 0; round < 5; ++round) {
        bare.push_back(bareRound());
        remote.push_back(run(remoteRound(a, listener)));
        ratios.push_back(remote.back() / bare.back());
    }
    bench::Table table;
    for (int round = 0; round < 5; ++round)
        table.add(QStringLiteral("round %1: bare / RemoteConnection (MiB/s)").arg(round + 1),
                  bench::decimal(bare[size_t(round)]) + QStringLiteral(" / ") + bench::decimal(remote[size_t(round)]));
    const double median = bench::percentile(ratios, 0.5);
    table.add(QStringLiteral("median ratio (goal >= 0.8)"), bench::decimal(median, 2));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    std::cout << (median >= 0.8 ? "PASS" : "MISS") << '\n';
    // The exit status repeats the printed verdict, so a script can use it; exactly 0.8 passes.
    return median >= 0.8 ? 0 : 1;
}
