/*
 * Downloads one address while blocking the calling thread, under a size limit, an idle limit and
 * cancellation. Signals of the reply run in a local event loop; the finished handler puts either
 * the body or an error sentence in the box, which is read after the loop has ended. An HTTP error
 * status still yields its body, whereas a failed transfer is thrown as a `HarnessError`.
 */
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/HarnessError.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace orvane {

namespace {

// An answer whose status line arrived: a status Qt reports as an error is still the server's answer.
bool isAnswer(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) return true;
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    // These are Qt's error numbers, not HTTP statuses: a 404 arrives as 203, a 500 as 401, and a
    // 400 as `ProtocolInvalidOperationError`. A connection that breaks after the status line has a
    // number outside these ranges and stays a failure.
    const int code = int(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

} // namespace

std::optional<QByteArray> ProjectDetailsService::fetchData(const QUrl &address, const platform::Cancellation &cancellation,
                                                           const Timing &timing)
{
    cancellation.check();

    // The calling thread runs no event loop of its own, so the download gets its own manager and loop.
    QNetworkAccessManager manager;
    // A redirect is not followed: its 3xx response is itself the answer.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvane"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // An idle limit: it starts again with every byte that arrives.
    request.setTransferTimeout(int(timing.fetchLimit.count()));

    CommandBox box;
    QEventLoop loop;
    QByteArray body;
    bool tooLarge = false;
    bool cancelled = false;
    QNetworkReply *reply = manager.get(request);

    // The flag must be set before the abort, because aborting emits `finished` at once and that
    // handler reads the flag.
    const auto refuse = [&] {
        tooLarge = true;
        reply->abort();
    };
    // Refuses by the announced length before the body is loaded. The check on arriving data is
    // still needed, as a server may announce no length.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && length.isValid() && length.toLongLong() > fetchSizeLimit) refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (tooLarge) return;
        body += reply->readAll();
        if (body.size() > fetchSizeLimit) refuse();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        // Collects bytes not yet delivered by `readyRead`. An aborted reply is already closed and
        // must not be read.
        if (!tooLarge && !cancelled && reply->isOpen()) body += reply->readAll();
        if (tooLarge || body.size() > fetchSizeLimit) {
            box.finish(std::nullopt, QStringLiteral("The answer is larger than 4 MiB."));
        } else if (isAnswer(*reply)) {
            // Qt also reports its transfer time-out as a cancelled operation, so that error means
            // a time-out unless the poll below did the aborting.
            box.finish(body, std::nullopt);
        } else if (!cancelled && (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)) {
            box.finish(std::nullopt, QStringLiteral("The request timed out."));
        } else {
            box.finish(std::nullopt, reply->errorString());
        }
        loop.quit();
    });
    // Cancellation is noticed by polling while the loop runs, so it takes effect after at most
    // about one `timing.poll`.
    QTimer poll;
    poll.setInterval(timing.poll);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!cancellation.isCancelled()) return;
        cancelled = true;
        reply->abort();
        loop.quit();
    });
    poll.start();
    // A `quit` before `exec` has no effect, so entering the loop after the box is finished could
    // wait forever.
    if (!box.finished()) loop.exec();
    poll.stop();
    delete reply;

    // Comes before the box is read, so a cancelled download ends as a cancellation and not with
    // the error text of the aborted reply.
    cancellation.check();
    if (const auto error = box.error()) throw platform::HarnessError(*error);
    return box.data();
}

} // namespace orvane
