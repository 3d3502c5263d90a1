#include "TavrinAccount/BrowserSession.h"

#include "TavrinAccount/AccountModel.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>

#include <memory>
#include <mutex>

namespace tavrin {

namespace {

// The one waiting sign-in; whoever finishes it first wins, later attempts do nothing.
struct Waiter {
    QString scheme;
    QPromise<std::optional<QString>> promise;
    // Read and set under waiterLock, so a late deliver() or cancellation never adds a second
    // result to the promise.
    bool finished = false;
};

std::mutex waiterLock;
std::shared_ptr<Waiter> currentWaiter;
std::optional<QString> unreachableBecause; // under waiterLock

void finishWaiter(const std::shared_ptr<Waiter> &waiter, std::optional<QString> result)
{
    std::lock_guard guard(waiterLock);
    if (waiter->finished) return;
    waiter->finished = true;
    waiter->promise.addResult(std::move(result));
    waiter->promise.finish();
    // Until the slot is cleared the next open() is refused, so a wait has to end through here.
    if (currentWaiter == waiter) currentWaiter.reset();
}

QCoro::Task<std::optional<QString>> askStandIn(QUrl approval, BrowserSession::HandOver handOver, QUrl address, QString scheme,
                                               platform::Cancellation cancellation)
{
    // Its own wait, so a failed approval can end it like a closed page.
    const platform::Cancellation wait;
    const platform::Cancellation::HandlerId forwarded = cancellation.onCancel([wait] { wait.cancel(); });
    const auto manager = std::make_shared<QNetworkAccessManager>();
    manager->setProxy(QNetworkProxy::NoProxy);
    QPointer<QNetworkReply> reply;
    // Capturing by reference works because open() calls the presenter before it suspends, while
    // this coroutine's frame is still alive.
    const BrowserSession::Presenter ask = [&](const QUrl &page) {
        const QHostAddress host(approval.host());
        if (approval.scheme() != QLatin1String("http") || host.isNull() || !host.isLoopback() || !URLSessionTransport::permits(approval)) return false;
        QUrl request = approval;
        QUrlQuery query;
        // Decoded first, then encoded again, because addQueryItem would leave a bare + or & as it
        // is. A state of a+b goes out as a%2Bb.
        query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded))));
        query.addQueryItem(QStringLiteral("scheme"), scheme);
        request.setQuery(query);
        QNetworkRequest outgoing(request);
        // A redirect is not followed, since it could lead away from the loopback address just
        // checked.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        reply = manager->get(outgoing);
        QObject::connect(reply, &QNetworkReply::finished, reply, [answered = reply.data(), handOver, wait] {
            answered->deleteLater();
            const QJsonObject body = QJsonDocument::fromJson(answered->readAll()).object();
            const QString callback = body.value(QStringLiteral("callback")).toString();
            if (answered->error() != QNetworkReply::NoError || callback.isEmpty()) {
                // An aborted reply also ends up here, and is not worth a warning.
                if (answered->error() != QNetworkReply::OperationCanceledError)
                    AccountModel::log().warning(QStringLiteral("The services stand-in gave no approval: ") + answered->errorString());
                wait.cancel();
                return;
            }
            // The callback does not complete the wait directly; that takes a deliver() with a
            // fitting address, or a cancellation.
            handOver(callback);
        });
        return true;
    };
    std::optional<QString> result;
    try {
        result = co_await BrowserSession::open(address, scheme, wait, ask); // the presenter reads both
    } catch (...) {
        cancellation.removeHandler(forwarded);
        throw;
    }
    cancellation.removeHandler(forwarded);
    // A wait ended another way leaves no approval asked for.
    if (reply) reply->abort();
    co_return result;
}

QCoro::Task<std::optional<QString>> openInDesktop(QUrl address, QString scheme, platform::Cancellation cancellation, BrowserSession::Presenter present)
{
    // No page is shown for a callback that could never come back.
    if (const std::optional<QString> problem = BrowserSession::callbackProblem()) throw CallbackUnreachable(*problem);
    co_return co_await BrowserSession::open(std::move(address), std::move(scheme), std::move(cancellation), std::move(present));
}

} // namespace

QCoro::Task<std::optional<QString>> BrowserSession::open(QUrl address, QString scheme, platform::Cancellation cancellation, Presenter present)
{
    const auto waiter = std::make_shared<Waiter>();
    waiter->scheme = scheme;
    waiter->promise.start();
    {
        std::lock_guard guard(waiterLock);
        // Test and claim share one lock, so two callers cannot both take the slot. The refused one
        // has registered nothing yet, and the first wait goes on undisturbed.
        if (currentWaiter) throw TavrinError::invalidResponse();
        currentWaiter = waiter;
    }
    QFuture<std::optional<QString>> future = waiter->promise.future();
    const platform::Cancellation::HandlerId handler = cancellation.onCancel([waiter] { finishWaiter(waiter, std::nullopt); });
    // Slot and cancel handler are in place before the page is shown, so an answer arriving during
    // this call is already kept in the future.
    if (!present(address)) {
        cancellation.removeHandler(handler);
        // Frees the slot; without this, later sign-ins would be refused.
        finishWaiter(waiter, std::nullopt);
        throw TavrinError::invalidResponse();
    }
    const std::optional<QString> result = co_await future;
    cancellation.removeHandler(handler);
    co_return result;
}

BrowserSession::Opener BrowserSession::opener()
{
    return opener([](const QUrl &address) { return QDesktopServices::openUrl(address); });
}

BrowserSession::Opener BrowserSession::opener(Presenter present)
{
    // A plain lambda that calls a coroutine, not one itself: captures live in the lambda object,
    // which may be gone on resumption, whereas the coroutine's by-value parameters live in its own
    // frame.
    return [present](QUrl address, QString scheme, platform::Cancellation cancellation) {
        return openInDesktop(std::move(address), std::move(scheme), std::move(cancellation), present);
    };
}

void BrowserSession::setCallbackProblem(std::optional<QString> problem)
{
    std::lock_guard guard(waiterLock);
    unreachableBecause = std::move(problem);
}

std::optional<QString> BrowserSession::callbackProblem()
{
    std::lock_guard guard(waiterLock);
    return unreachableBecause;
}

BrowserSession::Opener BrowserSession::standInOpener(QUrl approval, HandOver handOver)
{
    return [approval, handOver](QUrl address, QString scheme, platform::Cancellation cancellation) {
        return askStandIn(approval, handOver, std::move(address), std::move(scheme), std::move(cancellation));
    };
}

bool BrowserSession::deliver(const QString &argument)
{
    std::shared_ptr<Waiter> waiter;
    {
        // Only the pointer is copied under the lock. finishWaiter() takes the same non-recursive
        // mutex, so holding it until then would deadlock.
        std::lock_guard guard(waiterLock);
        waiter = currentWaiter;
    }
    const QUrl url(argument);
    const bool fits = argument.toUtf8().size() <= maximumCallbackBytes;
    // The waiter is tested first because the scheme comparison dereferences it. QUrl lowercases
    // the scheme it parses, so ignoring case lets a waiter's MyApp match myapp.
    if (!waiter || !fits || url.scheme().compare(waiter->scheme, Qt::CaseInsensitive) != 0) {
        // Logs scheme and size but not the address itself, which can carry the sign-in's answer.
        AccountModel::log().info(QStringLiteral("A forwarded address was ignored: scheme %1, %2 bytes, sign-in waiting = %3")
                                     .arg(url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme())
                                     .arg(argument.toUtf8().size())
                                     .arg(waiter ? QStringLiteral("true") : QStringLiteral("false")));
        return false;
    }
    finishWaiter(waiter, argument);
    // True means the address fitted; if a cancellation finished the waiter just before, that
    // result stands and the address is dropped.
    return true;
}

bool BrowserSession::waiting()
{
    std::lock_guard guard(waiterLock);
    return currentWaiter != nullptr;
}

} // namespace tavrin
