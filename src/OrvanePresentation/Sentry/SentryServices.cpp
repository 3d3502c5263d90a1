#include "OrvanePresentation/Sentry/AppSentry.h"

#include "OrvaneHarnessCore/Sentry/SentryDSN.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvanePresentation/Remote/RemoteCommandRouting.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtNetwork/QHostAddress>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

namespace orvane {

SentryServices SentryServices::production(SentryNetwork::Timing timing)
{
    SentryServices services;
    services.credentials = SentryCredentialStore::keychain();
    services.transport = SentryNetwork::transport(timing);
    // Transport and opener come in as arguments instead of being captured, so this function needs
    // no change when routedToStandIn replaces those two members.
    services.authorize = [](SentryTransport transport, SentryAuthorizationFlow::Opener open, platform::Cancellation cancellation) {
        return SentryAuthorizationFlow::authorize(SentryOAuthConfiguration::standard(), std::move(transport), std::move(open), signInTimeout,
                                                  std::move(cancellation));
    };
    services.open = platform::desktopOpener();
    services.activate = [] {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->isVisible()) window->requestActivate();
    };
    services.scan = [](QString folder) { return SentryDSNScanner::scan(folder); };
    return services;
}

SentryServices SentryServices::remoteMirror()
{
    const auto refusal = [] { return SentryError::authorization(RemoteSettingsNotice::sentry); };
    SentryServices services;
    services.credentials = SentryCredentialStore::inMemory();
    // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
    // refusal then arrives where the task is awaited, not at the call.
    services.transport = [refusal](platform::HttpRequest, platform::Cancellation) -> QCoro::Task<platform::HttpResponse> {
        throw refusal();
        co_return platform::HttpResponse();
    };
    services.authorize = [refusal](SentryTransport, SentryAuthorizationFlow::Opener, platform::Cancellation) -> QCoro::Task<SentryCredential> {
        throw refusal();
        co_return SentryCredential();
    };
    services.open = [](const QUrl &) { return false; };
    services.activate = [] {};
    services.scan = [](QString) { return QList<SentryDSNMatch>(); };
    return services;
}

namespace {

// The same path and query at the stand-in.
QUrl sentryStandInRoute(const QUrl &standIn, const QUrl &meant)
{
    QUrl routed = standIn;
    routed.setPath(meant.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    routed.setQuery(meant.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return routed;
}

} // namespace

SentryServices SentryServices::routedToStandIn(SentryServices services, QUrl standIn)
{
    const SentryTransport network = services.transport;
    // The client's trust check has seen the service's own address before the transport is called.
    services.transport = [network, standIn](platform::HttpRequest request, platform::Cancellation cancellation) {
        request.url = sentryStandInRoute(standIn, request.url);
        return network(std::move(request), std::move(cancellation));
    };
    const SentryTransport routed = services.transport;
    // The stand-in approves at once: its page redirects to the loopback receiver, which this follows.
    services.open = [routed, network, standIn](const QUrl &page) {
        // Captures nothing and takes parameters instead: they are copied into the coroutine's
        // frame, while captures would die with the lambda object at the end of this statement,
        // with the requests still running.
        [](SentryTransport routed, SentryTransport network, QUrl page) -> QCoro::Task<void> {
            try {
                platform::HttpRequest authorization;
                authorization.url = page;
                const platform::HttpResponse answer = co_await routed(authorization, platform::Cancellation());
                const QByteArray location = answer.header("location");
                if (location.isEmpty()) co_return;
                platform::HttpRequest redirect;
                redirect.url = QUrl::fromEncoded(location);
                co_await network(redirect, platform::Cancellation());
            } catch (...) {
            }
        }(routed, network, page);
        return true;
    };
    services.activate = [] {};
    tavrin::TavrinLogger(QStringLiteral("sentry")).info(QStringLiteral("Sentry service: the stand-in at ") + standIn.toString());
    return services;
}

std::optional<QUrl> SentryServices::standInFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("ORVANE_SERVICES_STANDIN")) return std::nullopt;
    const QUrl services(qEnvironmentVariable("ORVANE_SERVICES_STANDIN").trimmed());
    if (!QHostAddress(services.host()).isLoopback()) return std::nullopt;
    const QUrl sentry(qEnvironmentVariable("ORVANE_SENTRY_STANDIN").trimmed());
    const bool usable = sentry.isValid() && sentry.scheme() == QLatin1String("http") && QHostAddress(sentry.host()).isLoopback();
    // Never the real service once a stand-in was asked for.
    return usable ? sentry : QUrl(QStringLiteral("http://127.0.0.1:9"));
}

} // namespace orvane
