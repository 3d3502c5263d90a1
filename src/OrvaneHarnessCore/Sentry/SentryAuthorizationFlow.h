#pragma once
// The interactive sign-in: the loopback receiver, the browser on the authorization address, the check of
// the redirect and the exchange of its code for a credential.
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "OrvaneHarnessCore/Sentry/SentryLoopbackReceiver.h"
#include "OrvaneHarnessCore/Sentry/SentryNetwork.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>

namespace orvane::SentryAuthorizationFlow {

// Shows the address to the user (the caller says whether a browser took it).
using Opener = std::function<QCoro::Task<void>(QUrl)>;

// Runs on the calling thread's event loop. The time-out counts from after `open` returned. Cancelling ends
// the wait for the redirect at once and closes the listener. Throws SentryError, a cancellation, or the
// transport's error unchanged.
QCoro::Task<SentryCredential> authorize(SentryOAuthConfiguration configuration, SentryTransport transport, Opener open,
                                        std::chrono::milliseconds timeout, platform::Cancellation cancellation);

// The code of a redirect whose state matches the request; otherwise throws SentryError::authorization.
QString authorizationCode(const SentryRedirectQuery &query, const SentryAuthorizationRequest &request);

} // namespace orvane::SentryAuthorizationFlow
