/*
 * Keeps one account's credential usable by sharing a single renewal among all callers that need
 * it. `refresh` publishes a future in `m_refreshing` and starts `renew`, which runs detached and
 * settles that future; each caller waits through `joinRenewal` and can give up alone. The new
 * credential is saved to the store first, then placed in the session, then handed to the waiters.
 * `m_closing` ties it together: once cancelled, it stops new renewals and keeps a late one from
 * being saved.
 */
#include "OrvaneHarnessCore/Sentry/SentryConnectionSession.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/CoreWork.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFutureWatcher>

#include <atomic>

namespace orvane {

namespace {

// Waits for the shared renewal, or for the caller's own cancellation, whichever comes first: one caller
// giving up must not end the renewal the others wait for.
QCoro::Task<SentryCredential> joinRenewal(QFuture<SentryCredential> renewal, platform::Cancellation cancellation)
{
    // Cancellation and renewal may both try to end the promise, perhaps from different threads.
    // Whoever first turns `settled` to true does so, and the other returns without touching it.
    struct Relay {
        QPromise<SentryCredential> promise;
        std::atomic<bool> settled{false};
    };
    auto relay = std::make_shared<Relay>();
    relay->promise.start();
    const platform::Cancellation::HandlerId handler = cancellation.onCancel([relay] {
        if (relay->settled.exchange(true)) return;
        relay->promise.setException(std::make_exception_ptr(platform::HarnessError(QStringLiteral("Operation cancelled"))));
        relay->promise.finish();
    });
    // Has no parent and deletes itself when the renewal finishes, so it outlives a caller who gave
    // up early. The signal is connected before `setFuture`, so that an early finish is not missed.
    auto *watcher = new QFutureWatcher<SentryCredential>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, relay, renewal] {
        watcher->deleteLater();
        if (relay->settled.exchange(true)) return;
        try {
            // `result()` rethrows a failed renewal's exception, which the catch passes on to this
            // caller.
            relay->promise.addResult(renewal.result());
        } catch (...) {
            relay->promise.setException(std::current_exception());
        }
        relay->promise.finish();
    });
    watcher->setFuture(renewal);

    // The outcome is kept aside so that the handler is removed on success and failure alike before
    // either is passed on.
    std::exception_ptr failure;
    std::optional<SentryCredential> renewed;
    try {
        renewed = co_await platform::awaitFuture(relay->promise.future());
    } catch (...) {
        failure = std::current_exception();
    }
    cancellation.removeHandler(handler);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*renewed);
}

QCoro::Task<void> removeIgnoringFailure(SentryCredentialStore store, QString connectionID)
{
    // Works on copies and with a fresh cancellation, so a caller's cancelled request does not
    // prevent the removal.
    const auto removal = [store, connectionID] { store.remove(connectionID); };
    try {
        co_await platform::coreWork(platform::Cancellation(), removal);
    } catch (const std::exception &) {
        // The connection ends either way; a credential left behind is refused again on its next use.
    }
}

QCoro::Task<SentryCredential> renewal(SentryCredential old, SentryCredentialStore store, SentryOAuthConfiguration configuration,
                                      SentryTransport transport, platform::Cancellation closing)
{
    if (!old.refreshToken) throw SentryError::signedOut();
    const platform::HttpResponse response = co_await transport(SentryOAuth::refreshRequest(configuration, *old.refreshToken), closing);
    // Stays empty only when Sentry answers with an invalid grant; other errors leave at once and
    // keep the stored credential. The removal waits until after the catch block because `co_await`
    // is not allowed inside a handler.
    std::optional<SentryCredential> renewed;
    try {
        renewed = SentryOAuth::credential(response.body, response.status, QDateTime::currentDateTimeUtc());
    } catch (const SentryError &error) {
        if (error.kind() != SentryError::Kind::invalidGrant) throw;
    }
    if (!renewed) {
        co_await removeIgnoringFailure(store, old.connectionID());
        throw SentryError::signedOut();
    }
    // Tested before the save, so a credential for another account is neither stored nor handed
    // out.
    if (renewed->connectionID() != old.connectionID())
        throw SentryError::authorization(QStringLiteral("Sentry refreshed the token for a different account. Connect again."));
    // Checked again on the pool: a connection closed meanwhile gets nothing written back.
    const auto save = [store, credential = *renewed, closing] {
        closing.check();
        store.save(credential);
    };
    // Awaited before returning, so a failed save fails the whole renewal and the session keeps its
    // old credential.
    co_await platform::coreWork(closing, save);
    co_return std::move(*renewed);
}

} // namespace

std::shared_ptr<SentryConnectionSession> SentryConnectionSession::open(SentryCredential credential, SentryCredentialStore store,
                                                                       SentryOAuthConfiguration configuration, SentryTransport transport)
{
    return std::make_shared<SentryConnectionSession>(Opening{}, std::move(credential), std::move(store), std::move(configuration),
                                                     std::move(transport));
}

// `m_id` is declared before `m_credential` and so is initialized first, while `credential` still
// holds its values. Swapping the two members would read the id from a moved-from object.
SentryConnectionSession::SentryConnectionSession(Opening, SentryCredential credential, SentryCredentialStore store,
                                                 SentryOAuthConfiguration configuration, SentryTransport transport)
    : m_id(credential.connectionID()), m_credential(std::move(credential)), m_store(std::move(store)),
      m_configuration(std::move(configuration)), m_transport(std::move(transport))
{
}

SentryConnectionSession::~SentryConnectionSession()
{
    // `renew` holds the session only weakly, so the session can go while a renewal runs; this
    // cancels that renewal.
    close();
}

QCoro::Task<QString> SentryConnectionSession::accessToken(QDateTime now, platform::Cancellation cancellation)
{
    const auto self = shared_from_this();
    // With 23 hours left (82,800 s, under 86,400) the token is renewed first; with exactly 24
    // hours it is handed out. An expired one gives a negative value and is renewed too. Without an
    // expiry or a refresh token it goes out unchanged.
    if (m_credential.expiresAt && m_credential.refreshToken &&
        now.msecsTo(*m_credential.expiresAt) < std::chrono::milliseconds(renewalMargin).count())
        co_return (co_await refresh(cancellation)).accessToken;
    // A copy: QCoro moves from an lvalue that is co_returned.
    co_return QString(m_credential.accessToken);
}

QCoro::Task<QString> SentryConnectionSession::accessTokenReplacing(QString rejected, platform::Cancellation cancellation)
{
    const auto self = shared_from_this();
    if (m_credential.accessToken != rejected) co_return QString(m_credential.accessToken);
    if (m_credential.refreshToken) co_return (co_await refresh(cancellation)).accessToken;
    co_await removeStored();
    throw SentryError::signedOut();
}

QCoro::Task<SentryCredential> SentryConnectionSession::refresh(platform::Cancellation cancellation)
{
    const auto self = shared_from_this();
    m_closing.check();
    if (!m_refreshing) {
        auto promise = std::make_shared<QPromise<SentryCredential>>();
        promise->start();
        // Set before `renew` is called, which runs at once up to its first suspension and may
        // already reset this. Set afterwards, a finished renewal would stay here and later callers
        // would join it. For the same reason the wait below uses the local promise, not
        // `m_refreshing`.
        m_refreshing = promise->future();
        // Runs on by itself: it ends the shared renewal whoever still waits for it (and may have ended it
        // already when it failed before sending anything).
        renew(weak_from_this(), m_credential, m_store, m_configuration, m_transport, m_closing, promise);
        co_return co_await joinRenewal(promise->future(), std::move(cancellation));
    }
    co_return co_await joinRenewal(*m_refreshing, std::move(cancellation));
}

QCoro::Task<void> SentryConnectionSession::renew(std::weak_ptr<SentryConnectionSession> session, SentryCredential old,
                                                 SentryCredentialStore store, SentryOAuthConfiguration configuration,
                                                 SentryTransport transport, platform::Cancellation closing,
                                                 std::shared_ptr<QPromise<SentryCredential>> promise)
{
    try {
        const SentryCredential renewed = co_await renewal(std::move(old), std::move(store), std::move(configuration), std::move(transport), closing);
        if (const auto alive = session.lock()) {
            // The session is updated before the promise finishes, so a waiter that wakes up finds
            // the new token and no renewal in flight. A closed session keeps its old credential.
            if (!closing.isCancelled()) alive->m_credential = renewed;
            alive->m_refreshing.reset();
        }
        promise->addResult(renewed);
    } catch (...) {
        // Cleared on failure as well, so the next `refresh` starts a new attempt.
        if (const auto alive = session.lock()) alive->m_refreshing.reset();
        promise->setException(std::current_exception());
    }
    promise->finish();
}

QCoro::Task<void> SentryConnectionSession::removeStored()
{
    co_await removeIgnoringFailure(m_store, m_id);
}

void SentryConnectionSession::close()
{
    m_closing.cancel();
}

// The order matters: a save that passed its check just before the close may still be writing, and
// removing the credential first would let that save bring it back.
QCoro::Task<void> SentryConnectionSession::forget()
{
    const auto self = shared_from_this();
    close();
    // Copies the future, because `renew` resets `m_refreshing` during the wait.
    if (const std::optional<QFuture<SentryCredential>> inFlight = m_refreshing) {
        try {
            co_await platform::awaitFuture(*inFlight);
        } catch (const std::exception &) {
            // Cancelled or failed: either way it wrote nothing after the close.
        }
    }
    co_await removeStored();
}

} // namespace orvane
