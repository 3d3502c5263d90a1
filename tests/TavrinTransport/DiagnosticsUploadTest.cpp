/*
 * Follows the sending of a log archive: one request announces it and brings back a ticket, and a
 * second uploads the file with that ticket's token. The tests cover the input limits, the exact
 * form of both requests, which failures earn a second upload and what losing the network does to
 * it. Limits and transport failures run on RecordingTransport, the rest over HTTP against
 * AccountStandIn. Scripts therefore start with the ticket, followed by the answers to the uploads.
 */
#include "AccountStandIn.h"
#include "ClientSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
using orvane::services::AccountStandIn;
using tavrin::DiagnosticsInputError;
using tavrin::TavrinClient;
using tavrin::TavrinError;

namespace {

// The input error a submission throws, or nothing.
std::optional<DiagnosticsInputError::Case> inputErrorOf(QCoro::Task<tavrin::DiagnosticReceipt> &&task)
{
    // Errors of other types also end as nullopt, so the caller has to check the recorded requests
    // as well to know that a submission went through.
    try {
        testing_support::waitFor(std::move(task));
    } catch (const DiagnosticsInputError &error) {
        return error.value();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The reference and the token come back in later checks: R-7 in the receipt and in the retry's log
// line, upload-token in the upload's authorization header.
const QString ticketAnswer = QStringLiteral(R"({"id":"t1","reference":"R-7","uploadToken":"upload-token"})");
const QString receiptAnswer = QStringLiteral(R"({"id":"t1","reference":"R-7","receivedAt":"2026-01-01T00:00:00Z"})");

} // namespace

TEST(DiagnosticsUploadTest, InputIsCheckedAtItsBoundsBeforeAnythingIsSent)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        // Counted in UTF-16 units. For 4,000 the text is 3,998 letters plus an emoji of two units.
        // For 4,001 it has just 4,000 characters and is still refused, which shows that units are
        // what counts.
        qsizetype descriptionLength;
        // -1 means that no file is created at all; the client reports that like an empty archive.
        qint64 archiveSize;
        std::optional<DiagnosticsInputError::Case> expected;
    };
    // Rows come in pairs around a limit: 21 bytes is refused and 22 accepted, 52,428,800 (50 ×
    // 1024 × 1024) accepted and one byte more refused. The second row breaks two rules at once and
    // expects descriptionTooLong, so the description is judged before the archive.
    const QList<Case> cases{
        {"4,000 units", 4000, 1000, std::nullopt},
        {"4,001 units, also an empty archive", 4001, 3, DiagnosticsInputError::Case::descriptionTooLong},
        {"21 bytes", 10, 21, DiagnosticsInputError::Case::emptyArchive},
        {"22 bytes", 10, 22, std::nullopt},
        {"52,428,800 bytes", 10, 52'428'800, std::nullopt},
        {"52,428,801 bytes", 10, 52'428'801, DiagnosticsInputError::Case::archiveTooLarge},
        {"missing archive", 10, -1, DiagnosticsInputError::Case::emptyArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport for each row, because a refused row leaves both its answers unused and
        // they would otherwise reach the next one.
        auto transport = std::make_shared<RecordingTransport>();
        transport->push(200, ticketAnswer.toUtf8());
        transport->push(200, receiptAnswer.toUtf8());
        const TavrinClient client = makeClient(QUrl(QStringLiteral("https://service.example/api")), transport);
        // A character outside the basic plane counts as two units.
        const QString description = QString(c.descriptionLength - 2, QLatin1Char('d')) + QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString archive = c.archiveSize < 0 ? dir.filePath(QStringLiteral("missing.zip")) : archiveOfSize(dir, c.archiveSize);
        EXPECT_EQ(inputErrorOf(client.submitDiagnostics(archive, description, QString(), testDevice(), std::nullopt, std::nullopt)), c.expected);
        // A refused input must not even be announced; an accepted one makes exactly two requests.
        EXPECT_EQ(transport->sent().size(), c.expected ? 0 : 2);
        // EXPECT does not stop the test, so the size is tested again before at(1) is read.
        if (!c.expected && transport->sent().size() == 2) EXPECT_EQ(transport->sent().at(1).request.header("Content-Length"), QByteArray::number(c.archiveSize));
    }
    EXPECT_EQ(DiagnosticsInputError(DiagnosticsInputError::Case::descriptionTooLong).userText(),
              QStringLiteral("The description is too long. Shorten it and try again."));
    EXPECT_EQ(DiagnosticsInputError(DiagnosticsInputError::Case::emptyArchive).userText(),
              QStringLiteral("The log archive is empty or could not be read. Try again."));
}

TEST(DiagnosticsUploadTest, AnnouncementThenUploadWithTheTicketsTokenToTheServicesAddress)
{
    QTemporaryDir dir;
    AccountStandIn service;
    // An ID with a slash and dots shows whether the client escapes it before putting it into the
    // upload's path.
    service.setNextTicketID(QStringLiteral("../x"));
    const TavrinClient client = makeClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>());
    const QString archive = archiveOfSize(dir, 4096);
    const tavrin::DiagnosticReceipt receipt = testing_support::waitFor(
        client.submitDiagnostics(archive, QStringLiteral("It broke."), QString(), testDevice(), QStringLiteral("session-token"), std::nullopt));
    EXPECT_EQ(receipt.id, QStringLiteral("../x"));

    const QList<AccountStandIn::Request> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).headers.value("authorization"), QByteArray("Bearer session-token"));
    // Compared byte for byte, so the order of the keys matters. An empty email is sent as "",
    // while a missing category leaves its key out; the device's locale is not sent.
    EXPECT_EQ(requests.at(0).body, QByteArray(R"({"deviceID":"device-identifier-0123456789abcdefghijklmnopq","model":"Test Model",)"
                                              R"("osVersion":"Linux 6.1","description":"It broke.","email":"","bytes":4096})"));
    EXPECT_EQ(requests.at(1).method, QByteArray("PUT"));
    // The slash has to become %2F so that the ID stays one path segment. Left as it is,
    // "diagnostics/../x/archive" would resolve to "x/archive" and miss the ticket.
    EXPECT_EQ(requests.at(1).path(), QByteArray("/api/p/v1/diagnostics/..%2Fx/archive"));
    // The stand-in's upload token: it refuses the upload with any other.
    EXPECT_TRUE(requests.at(1).headers.value("authorization").startsWith("Bearer "));
    // The session token belongs to the announcement alone and must not go along with the file.
    EXPECT_NE(requests.at(1).headers.value("authorization"), QByteArray("Bearer session-token"));
    EXPECT_EQ(requests.at(1).headers.value("content-type"), QByteArray("application/zip"));
    EXPECT_EQ(requests.at(1).headers.value("content-length"), QByteArray("4096"));
    EXPECT_EQ(requests.at(1).body, readBytes(archive));
}

TEST(DiagnosticsUploadTest, OneImmediateRetryAfterAFailureThatMayPass)
{
    QTemporaryDir dir;
    const QString archive = archiveOfSize(dir, 100);
    struct Case {
        const char *name;
        QList<int> uploadStatuses;
        std::optional<TavrinError> expected;
        // How many uploads are expected, counting the first try but not the announcement.
        int uploads;
    };
    // 502, 503 and 504 earn one more try, and a second 504 is then reported as it is. The 500 and
    // 413 rows have a 200 waiting that must stay unused: a client that retried would succeed and
    // fail the row.
    const QList<Case> cases{
        {"503 then 200", {503, 200}, std::nullopt, 2},
        {"502 then 200", {502, 200}, std::nullopt, 2},
        {"504 twice", {504, 504}, TavrinError::status(504), 2},
        {"500", {500, 200}, TavrinError::status(500), 1},
        {"413", {413, 200}, TavrinError::status(413), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the count of retry lines at the end covers this submission
        // alone.
        const TransportLogCapture log;
        AccountStandIn service;
        QList<AccountStandIn::Answer> answers;
        for (const int status : c.uploadStatuses) answers.append(status == 200 ? AccountStandIn::status(200, receiptAnswer.toUtf8()) : AccountStandIn::status(status));
        service.script("POST", QStringLiteral("diagnostics"), {AccountStandIn::status(200, ticketAnswer.toUtf8())});
        service.script("PUT", QStringLiteral("diagnostics/{id}/archive"), answers);
        const TavrinClient client = makeClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>());
        // No session token is passed, which is why the announcement below must carry no
        // authorization header.
        auto submission = client.submitDiagnostics(archive, QStringLiteral("d"), QStringLiteral("a@b.example"), testDevice(), std::nullopt, QStringLiteral("log"));
        if (c.expected) {
            EXPECT_EQ(tavrinErrorOf(std::move(submission)), c.expected);
        } else {
            EXPECT_EQ(testing_support::waitFor(std::move(submission)).reference, QStringLiteral("R-7"));
        }
        const QList<AccountStandIn::Request> requests = service.requests();
        // A retry repeats the upload but not the announcement, so the same ticket serves both
        // tries: 503 then 200 makes 1 + 2 = 3 requests.
        ASSERT_EQ(requests.size(), 1 + c.uploads);
        EXPECT_FALSE(requests.at(0).headers.contains("authorization"));
        EXPECT_TRUE(requests.at(0).body.endsWith(R"("bytes":100,"category":"log"})"));
        for (int i = 1; i < requests.size(); ++i) EXPECT_EQ(requests.at(i).headers.value("authorization"), QByteArray("Bearer upload-token"));
        // One line per retry, whether or not the retry works: two uploads give one line, a single
        // upload gives none.
        EXPECT_EQ(log.containing(QStringLiteral("Diagnostic archive R-7 upload failed; trying once more")).size(), c.uploads - 1);
    }
}

TEST(DiagnosticsUploadTest, TransportFailuresRetryOnceAndGoingOfflineFailsTheRetryAtOnce)
{
    QTemporaryDir dir;
    const QString archive = archiveOfSize(dir, 100);
    auto transport = std::make_shared<RecordingTransport>();
    transport->push(200, ticketAnswer.toUtf8());
    // Two timeouts, for the first upload and its retry. A third try would find the script empty,
    // get a 200 and show up in the count below.
    transport->pushFailure(std::make_exception_ptr(platform::HttpError(platform::HttpError::Kind::timedOut, QStringLiteral("slow"))));
    transport->pushFailure(std::make_exception_ptr(platform::HttpError(platform::HttpError::Kind::timedOut, QStringLiteral("slow"))));
    const TavrinClient client = makeClient(QUrl(QStringLiteral("https://service.example/api")), transport);
    const std::optional<TavrinError> timedOut =
        tavrinErrorOf(client.submitDiagnostics(archive, QStringLiteral("d"), QString(), testDevice(), std::nullopt, std::nullopt));
    // The client puts its own wording in place of the transport's "slow", and the user's text
    // below advises on a timeout specifically.
    EXPECT_EQ(timedOut, TavrinError::transport(QStringLiteral("upload timed out")));
    EXPECT_EQ(timedOut->userText(),
              QStringLiteral("The log archive took too long to send. Try again on a faster connection, or choose a shorter timeframe."));
    EXPECT_EQ(transport->sent().size(), 3);

    // Shared, because the client keeps its own copy of the function that changes and reads it.
    auto online = std::make_shared<std::atomic<bool>>(true);
    auto flaky = std::make_shared<RecordingTransport>();
    flaky->push(200, ticketAnswer.toUtf8());
    flaky->pushFailure(std::make_exception_ptr(platform::HttpError(platform::HttpError::Kind::failed, QStringLiteral("gone"))));
    const TavrinClient offlineLater = makeClient(QUrl(QStringLiteral("https://service.example/api")), flaky, [online, flaky] {
        // The network goes away once the first upload has been tried.
        if (flaky->sent().size() >= 2) *online = false;
        return online->load();
    });
    // The error is that of the refused retry, "offline", and not the "gone" of the first upload.
    EXPECT_EQ(tavrinErrorOf(offlineLater.submitDiagnostics(archive, QStringLiteral("d"), QString(), testDevice(), std::nullopt, std::nullopt)),
              TavrinError::transport(QStringLiteral("offline")));
    // The retry stops before it reaches the transport, so the count stays at the announcement and
    // one upload.
    EXPECT_EQ(flaky->sent().size(), 2);
}
