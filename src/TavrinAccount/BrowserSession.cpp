#include "TavrinAccount/BrowserSession.h"

#include "TavrinAccount/AccountModel.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtGui/QDesktopServices>

#include <memory>
#include <mutex>

namespace tavrin {

namespace {

// The one waiting sign-in; whoever finishes it first wins, later attempts do nothing.
struct Waiter {
    QString scheme;
    QPromise<std::optional<QString>> promise;
    bool finished = false;
};

std::mutex waiterLock;
std::shared_ptr<Waiter> currentWaiter;

void finishWaiter(const std::shared_ptr<Waiter> &waiter, std::optional<QString> result)
{
    std::lock_guard guard(waiterLock);
    if (waiter->finished) return;
    waiter->finished = true;
    waiter->promise.addResult(std::move(result));
    waiter->promise.finish();
    if (currentWaiter == waiter) currentWaiter.reset();
}

} // namespace

QCoro::Task<std::optional<QString>> BrowserSession::open(QUrl address, QString scheme, platform::Cancellation cancellation, Presenter present)
{
    const auto waiter = std::make_shared<Waiter>();
    waiter->scheme = scheme;
    waiter->promise.start();
    {
        std::lock_guard guard(waiterLock);
        if (currentWaiter) throw TavrinError::invalidResponse();
        currentWaiter = waiter;
    }
    QFuture<std::optional<QString>> future = waiter->promise.future();
    const platform::Cancellation::HandlerId handler = cancellation.onCancel([waiter] { finishWaiter(waiter, std::nullopt); });
    if (!present(address)) {
        cancellation.removeHandler(handler);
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
    return [present](QUrl address, QString scheme, platform::Cancellation cancellation) {
        return open(std::move(address), std::move(scheme), std::move(cancellation), present);
    };
}

bool BrowserSession::deliver(const QString &argument)
{
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard guard(waiterLock);
        waiter = currentWaiter;
    }
    const QUrl url(argument);
    const bool fits = argument.toUtf8().size() <= maximumCallbackBytes;
    if (!waiter || !fits || url.scheme().compare(waiter->scheme, Qt::CaseInsensitive) != 0) {
        AccountModel::log().info(QStringLiteral("A forwarded address was ignored: scheme %1, %2 bytes, sign-in waiting = %3")
                                     .arg(url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme())
                                     .arg(argument.toUtf8().size())
                                     .arg(waiter ? QStringLiteral("true") : QStringLiteral("false")));
        return false;
    }
    finishWaiter(waiter, argument);
    return true;
}

bool BrowserSession::waiting()
{
    std::lock_guard guard(waiterLock);
    return currentWaiter != nullptr;
}

} // namespace tavrin
