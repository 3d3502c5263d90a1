/*
 * Checks a blocking download against a small HTTP server on the loopback interface: what it sends,
 * which answers it accepts, and how it ends on a time limit, a cancellation or an oversized body.
 * Simple cases call it directly and compare the body or the error text. Cases about cancelling or
 * waiting run it as background work, so the test can act once the server has seen the request. The
 * server's view, its requests and closed connections, is checked as well, because the error alone
 * would not show that the transfer really stopped.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/CoreWork.h"
#include "TestSupport.h"
#include "helpers/LoopbackHttpServer.h"

#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::harnessErrorText;
using testing_support::LoopbackHttpServer;

namespace {

// Shortens the idle limit to 300 ms and leaves the other timings at their defaults, for tests that
// have to sit the limit out.
ProjectDetailsService::Timing quick()
{
    ProjectDetailsService::Timing timing;
    timing.fetchLimit = 300ms;
    return timing;
}

// By default the download gets a fresh cancellation that nobody triggers and the service's own
// timings.
std::optional<QByteArray> fetch(const QUrl &address, const platform::Cancellation &cancellation = platform::Cancellation(),
                                const ProjectDetailsService::Timing &timing = ProjectDetailsService::Timing())
{
    return ProjectDetailsService::fetchData(address, cancellation, timing);
}

TEST(FetchData, ReturnsTheBodyAndSendsTheAgent)
{
    LoopbackHttpServer server;
    // The answer has to be registered before the fetch, since the request arrives while the fetch
    // call is still blocking.
    server.answer("/api/v1/pods/Kit", {200, R"({"versions":[{"name":"1.0.0"}]})", {}, false});
    EXPECT_EQ(fetch(server.url(QStringLiteral("/api/v1/pods/Kit"))), QByteArray(R"({"versions":[{"name":"1.0.0"}]})"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("GET"));
    EXPECT_EQ(requests[0].headers.value("user-agent"), QByteArray("Orvane"));
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
}

TEST(FetchData, AnHttpErrorIsAnAnswerAndARedirectIsNotFollowed)
{
    LoopbackHttpServer server;
    server.answer("/missing", {404, "<html>Not Found</html>", {}, false});
    // The redirect leads to "/missing", so a client that followed it would return the "Not Found"
    // page instead of the body "moved".
    server.answer("/moved", {301, "moved", {{"Location", "/missing"}, {"Set-Cookie", "a=b"}}, false});
    EXPECT_EQ(fetch(server.url(QStringLiteral("/missing"))), QByteArray("<html>Not Found</html>"));
    EXPECT_EQ(fetch(server.url(QStringLiteral("/moved"))), QByteArray("moved"));
    EXPECT_EQ(fetch(server.url(QStringLiteral("/missing"))), QByteArray("<html>Not Found</html>"));
    const auto requests = server.requests();
    // A followed redirect would have made this four requests.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[2].headers.contains("cookie")); // the cookie offered before is never sent back
}

TEST(FetchData, AClosedPortFails)
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the socket then leaves a port number on
    // which nothing listens, so connecting is refused at once.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    EXPECT_EQ(harnessErrorText([&] { fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))); }), QStringLiteral("Connection refused"));
}

TEST(FetchData, ASilentServerMeetsTheIdleLimit)
{
    LoopbackHttpServer server;
    // The last flag makes the server take the request and never answer, so the fetch can end just
    // by its own limit.
    server.answer("/silent", {200, {}, {}, true});
    EXPECT_EQ(harnessErrorText([&] { fetch(server.url(QStringLiteral("/silent")), platform::Cancellation(), quick()); }),
              QStringLiteral("The request timed out."));
    // Timing out has to close the connection too; otherwise the transfer would live on after its
    // caller has its error.
    EXPECT_TRUE(server.waitForClosedConnections(1, 10s));
}

TEST(FetchData, CancellingAbortsTheTransfer)
{
    LoopbackHttpServer server;
    server.answer("/silent", {200, {}, {}, true});
    platform::Cancellation cancellation;
    ProjectDetailsService::Timing timing;
    timing.fetchLimit = 600'000ms; // only the cancellation can end this wait
    const QUrl address = server.url(QStringLiteral("/silent"));
    // The background work gets a cancellation of its own, so the one under test acts through
    // fetchData alone. It is captured by value, and cancelling the outer object still reaches the
    // copy because copies share their state.
    auto work = platform::coreWork(platform::Cancellation(), [address, cancellation, timing] {
        return ProjectDetailsService::fetchData(address, cancellation, timing);
    });
    // Cancelling before the request has arrived would test the case further down, where nothing is
    // sent at all.
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    cancellation.cancel();
    QFuture<std::optional<QByteArray>> future = work.future();
    // waitForFinished rethrows the exception that ended the work, which is how its text gets here.
    EXPECT_EQ(harnessErrorText([&] { future.waitForFinished(); }), QStringLiteral("Operation cancelled"));
    EXPECT_TRUE(server.waitForClosedConnections(1, 10s)); // the connection was dropped, not left open

    platform::Cancellation already;
    already.cancel();
    EXPECT_EQ(harnessErrorText([&] { fetch(address, already); }), QStringLiteral("Operation cancelled"));
    EXPECT_EQ(server.requests().size(), 1); // nothing was sent
}

// The outcome of a download whose answer the server holds back: the test releases it once the client has
// closed its connection, or after `patience` at the latest, so a client that does not give up in time
// gets the body.
struct HeldDownload {
    QString outcome;
    // How many waiting requests the release could still answer: 0 when the client had already
    // closed its connection, 1 when it was still waiting.
    int answeredOnRelease = 0;
};

// Runs a download in the background, waits until the server holds its request, and only then calls
// `meanwhile`, so whatever that does falls into the waiting phase.
HeldDownload heldDownload(const ProjectDetailsService::Timing &timing, const std::function<void(const platform::Cancellation &)> &meanwhile,
                          std::chrono::milliseconds patience)
{
    LoopbackHttpServer server;
    server.answer("/held", {200, "held body", {}, false, false, true});
    const QUrl address = server.url(QStringLiteral("/held"));
    platform::Cancellation cancellation;
    auto work = platform::coreWork(platform::Cancellation(), [address, cancellation, timing] {
        return ProjectDetailsService::fetchData(address, cancellation, timing);
    });
    if (!server.waitForRequests(1, 10s)) return {QStringLiteral("<no request>"), 0};
    meanwhile(cancellation);
    // The return value is not needed: whether the client left or patience ran out, the release
    // below tells the two apart.
    server.waitForClosedConnections(1, patience);
    HeldDownload result;
    result.answeredOnRelease = server.release("/held");
    QFuture<std::optional<QByteArray>> future = work.future();
    result.outcome = harnessErrorText([&] { future.waitForFinished(); });
    // The result is read after the error check, because result() would throw for a failed
    // download.
    if (result.outcome == QStringLiteral("<no error>")) result.outcome = QString::fromUtf8(future.result().value_or(QByteArray("<none>")));
    return result;
}

// Patience is 20 * 300 ms = 6 s. A fetch that ignored the given limit and used 20 s would still be
// waiting then and would return "held body", with one request answered.
TEST(FetchData, TheIdleLimitIsTheOneGiven)
{
    // Far below the 20 s the service uses unless told otherwise.
    const HeldDownload download = heldDownload(quick(), [](const platform::Cancellation &) {}, 20 * quick().fetchLimit);
    EXPECT_EQ(download.outcome, QStringLiteral("The request timed out."));
    EXPECT_EQ(download.answeredOnRelease, 0);
}

TEST(FetchData, ACancellationIsSeenWhileWaitingWithinItsPolls)
{
    ProjectDetailsService::Timing timing;
    timing.fetchLimit = 600'000ms;
    timing.poll = 20ms;
    // Patience is 100 * 20 ms = 2 s, far more than a few polls need and far less than the limit of
    // 600 s, so just a wait that polls the cancellation can end in time.
    const HeldDownload download = heldDownload(timing, [](const platform::Cancellation &cancellation) { cancellation.cancel(); },
                                               100 * timing.poll);
    EXPECT_EQ(download.outcome, QStringLiteral("Operation cancelled"));
    EXPECT_EQ(download.answeredOnRelease, 0) << "the transfer was still waiting long after the cancellation";
}

TEST(FetchData, AnAnswerThatArrivesWithTheCancellationIsDiscarded)
{
    ProjectDetailsService::Timing timing;
    timing.fetchLimit = 600'000ms;
    timing.poll = 600'000ms; // the wait never looks: only the check after the answer can see the cancellation
    // With no patience the answer is released right after the cancellation, while the client still
    // waits.
    const HeldDownload download = heldDownload(timing, [](const platform::Cancellation &cancellation) { cancellation.cancel(); }, 0ms);
    // One answered request proves that the body went out, so the error below comes from discarding
    // an answer and not from lacking one.
    EXPECT_EQ(download.answeredOnRelease, 1);
    EXPECT_EQ(download.outcome, QStringLiteral("Operation cancelled"));
}

TEST(FetchData, RefusesAnswersOverFourMebibytes)
{
    LoopbackHttpServer server;
    // The two sizes stand on either side of the limit: 5 MiB is refused, and exactly 4 MiB, or
    // 4,194,304 bytes, is still accepted.
    server.answer("/large", {200, QByteArray(5 * 1024 * 1024, 'x'), {}, false});
    server.answer("/limit", {200, QByteArray(4 * 1024 * 1024, 'y'), {}, false});
    EXPECT_EQ(harnessErrorText([&] { fetch(server.url(QStringLiteral("/large"))); }), QStringLiteral("The answer is larger than 4 MiB."));
    // Without a declared length the body is counted as it arrives.
    server.answer("/stream", {200, QByteArray(5 * 1024 * 1024, 'z'), {}, false, true});
    EXPECT_EQ(harnessErrorText([&] { fetch(server.url(QStringLiteral("/stream"))); }), QStringLiteral("The answer is larger than 4 MiB."));
    EXPECT_EQ(fetch(server.url(QStringLiteral("/limit")))->size(), 4 * 1024 * 1024);
}

} // namespace
