/*
 * Signs a user in by listening on a loopback port, opening an authorization address and trading
 * the redirect's code for a credential. The steps depend on each other: the port goes into the
 * request, and the request's state must reach the receiver before the address is opened.
 * `authorizationCode` then decides whether the redirect may be used at all, and an exception at
 * any step ends the flow.
 */
#include "OrvaneHarnessCore/Sentry/SentryAuthorizationFlow.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include <QtCore/QScopeGuard>

namespace orvane::SentryAuthorizationFlow {

QCoro::Task<SentryCredential> authorize(SentryOAuthConfiguration configuration, SentryTransport transport, Opener open,
                                        std::chrono::milliseconds timeout, platform::Cancellation cancellation)
{
    SentryLoopbackReceiver receiver(configuration.callbackPath);
    // Removed (and waited for, when it runs on another thread) before the receiver goes.
    const platform::Cancellation::HandlerId handler = cancellation.onCancel([&receiver] { receiver.cancel(); });
    const auto withdraw = qScopeGuard([&] { cancellation.removeHandler(handler); });

    const quint16 port = co_await receiver.start();
    QString state = SentryOAuth::randomToken();
    const SentryAuthorizationRequest request(configuration, port, std::move(state), SentryPKCE());
    // Set before the address is opened, so a fast redirect cannot arrive while the receiver has no
    // state to compare.
    receiver.expectState(request.state);
    co_await open(request.url);
    const SentryRedirectQuery query = co_await receiver.callback(timeout);
    const QString code = authorizationCode(query, request);
    // A cancellation that came after the redirect stops here, before the code is sent.
    cancellation.check();

    const platform::HttpResponse response = co_await transport(SentryOAuth::exchangeRequest(configuration, code, request), cancellation);
    co_return SentryOAuth::credential(response.body, response.status, QDateTime::currentDateTimeUtc());
}

QString authorizationCode(const SentryRedirectQuery &query, const SentryAuthorizationRequest &request)
{
    // Checked before anything else is read, so even an `error` is reported only from a redirect
    // that carries this request's state.
    const auto state = query.constFind(QStringLiteral("state"));
    if (state == query.constEnd() || *state != request.state)
        throw SentryError::authorization(QStringLiteral("Sentry's response did not match this sign-in. Connect again."));
    if (const auto error = query.constFind(QStringLiteral("error")); error != query.constEnd()) {
        if (*error == QLatin1String("access_denied")) throw SentryError::authorization(QStringLiteral("Sentry access was not approved."));
        const auto description = query.constFind(QStringLiteral("error_description"));
        // With `error=server_error` and no description, the message ends in "declined the sign-in:
        // server_error."
        throw SentryError::authorization(QStringLiteral("Sentry declined the sign-in: ") +
                                         (description != query.constEnd() ? *description : *error) + QLatin1Char('.'));
    }
    // `value` gives an empty string for a missing key, so one test covers an absent and an empty
    // code.
    const QString code = query.value(QStringLiteral("code"));
    if (code.isEmpty()) throw SentryError::authorization(QStringLiteral("Sentry's response contained no authorization code. Connect again."));
    return code;
}

} // namespace orvane::SentryAuthorizationFlow
