#pragma once
// The Sentry model over the real Sentry stand-in on 127.0.0.1, started and stopped by each test: the
// services are the application's own, routed to the stand-in as ORVANE_SERVICES_STANDIN routes them, with
// an in-memory credential store, a counted activation and a transport that can hold requests of one path.
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "Platform/Sleep.h"

#include "SentryStandIn.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace sentry_model {

using orvane::services::SentryStandIn;

struct Hold {
    QString path;  // requests whose path contains this wait until cancelled
    int skip = 0;  // the first `skip` such requests pass
    int seen = 0;
    int holding = 0;
    // Held requests ignore their cancellation and go on once released: a late answer.
    bool late = false;
    bool released = false;
};

inline QCoro::Task<platform::HttpResponse> heldExchange(std::shared_ptr<Hold> hold, orvane::SentryTransport routed, platform::HttpRequest request,
                                                        platform::Cancellation cancellation)
{
    if (!hold->path.isEmpty() && request.url.path().contains(hold->path) && hold->seen++ >= hold->skip) {
        ++hold->holding;
        if (hold->late) {
            while (!hold->released) co_await platform::sleepFor(std::chrono::milliseconds(2));
            --hold->holding;
            co_return co_await routed(std::move(request), platform::Cancellation());
        }
        co_await platform::sleepFor(std::chrono::hours(24), cancellation);
        --hold->holding;
        cancellation.check();
    }
    co_return co_await routed(std::move(request), std::move(cancellation));
}

struct Bench {
    SentryStandIn standIn;
    QTemporaryDir root;
    orvane::SentryCredentialStore store = orvane::SentryCredentialStore::inMemory();
    std::shared_ptr<bool> removeFails = std::make_shared<bool>(false);
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    std::shared_ptr<int> activations = std::make_shared<int>(0);
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    std::shared_ptr<bool> followPages = std::make_shared<bool>(true);
    // While set, the desktop refuses every page (no browser handler): nothing is followed.
    std::shared_ptr<bool> refusePages = std::make_shared<bool>(false);
    // While set, pages go to the application's own opener, xdg-open on the search path: nothing is followed.
    std::shared_ptr<bool> desktopPages = std::make_shared<bool>(false);
    std::function<QList<orvane::SentryDSNMatch>(QString)> scan = [](QString) { return QList<orvane::SentryDSNMatch>(); };
    // The network's deadlines.
    orvane::SentryNetwork::Timing timing = orvane::SentryNetwork::Timing::standard();
    // While set, requests whose path contains the text go to the server at the address instead.
    std::shared_ptr<std::optional<std::pair<QString, QUrl>>> divert = std::make_shared<std::optional<std::pair<QString, QUrl>>>();
    std::unique_ptr<orvane::AppSentry> model;

    orvane::SentryServices routed() const { return orvane::SentryServices::routedToStandIn(orvane::SentryServices::production(timing), standIn.url()); }

    orvane::SentryServices services() const
    {
        orvane::SentryServices services = routed();
        orvane::SentryCredentialStore credentials = store;
        credentials.remove = [inner = store.remove, fails = removeFails](const QString &id) {
            if (*fails) throw orvane::SentryError::keychain(-25300);
            inner(id);
        };
        services.credentials = credentials;
        const orvane::SentryTransport network = services.transport;
        const orvane::SentryTransport direct = orvane::SentryNetwork::transport(timing);
        services.transport = [hold = hold, network, direct, divert = divert](platform::HttpRequest request, platform::Cancellation cancellation) {
            if (*divert && request.url.path().contains((*divert)->first)) {
                QUrl routed = (*divert)->second;
                routed.setPath(request.url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
                request.url = routed;
                return direct(std::move(request), std::move(cancellation));
            }
            return heldExchange(hold, network, std::move(request), std::move(cancellation));
        };
        services.activate = [count = activations] { ++*count; };
        services.open = [follow = routed().open, desktop = orvane::SentryServices::production(timing).open, opened = opened, pages = followPages,
                         refuse = refusePages, throughDesktop = desktopPages](const QUrl &url, platform::AddressOpener::Outcome outcome) {
            opened->append(url);
            if (*throughDesktop) return desktop(url, std::move(outcome));
            if (*pages && !*refuse) follow(url);
            if (outcome) outcome(!*refuse);
        };
        services.scan = scan;
        return services;
    }

    orvane::AppSentry &make()
    {
        model = std::make_unique<orvane::AppSentry>(QUrl::fromLocalFile(root.path()), services(), false);
        return *model;
    }

    // A real sign-in at the stand-in as `user` (its tokens are the stand-in's own).
    orvane::SentryCredential signIn(nlohmann::json user)
    {
        standIn.setUser(std::move(user));
        const orvane::SentryServices services = routed();
        orvane::SentryAuthorizationFlow::Opener opener = [open = services.open](QUrl url) -> QCoro::Task<void> {
            open(url);
            co_return;
        };
        return testing_support::waitFor(orvane::SentryAuthorizationFlow::authorize(orvane::SentryOAuthConfiguration::standard(), services.transport,
                                                                                   opener, std::chrono::seconds(60), platform::Cancellation()));
    }

    void restore()
    {
        testing_support::waitFor(model->restoreConnections());
        settle();
    }
    // Until every task the model started has ended.
    void settle() { ASSERT_TRUE(testing_support::spinUntil([this] { return model->ownedTasks().count() == 0; })); }

    int requests(const QByteArray &method, const QByteArray &path) const
    {
        int count = 0;
        for (const auto &request : standIn.requests()) count += request.method == method && request.path() == path ? 1 : 0;
        return count;
    }

    ~Bench()
    {
        if (model && !model->quitting()) testing_support::waitFor(model->shutdown());
    }
};

inline nlohmann::json user(const char *id, std::optional<const char *> email = std::nullopt, std::optional<const char *> name = std::nullopt)
{
    nlohmann::json json{{"id", id}};
    if (email) json["email"] = *email;
    if (name) json["name"] = *name;
    return json;
}

inline nlohmann::json organizationJson(const char *id, const char *slug, const char *name)
{
    const std::string region = "https://us." + orvane::SentryOAuthConfiguration::serviceDomain().toStdString();
    return {{"id", id}, {"slug", slug}, {"name", name}, {"links", {{"regionUrl", region}}}};
}

inline orvane::SentryOrganization acme()
{
    return orvane::SentryOrganization{QStringLiteral("1"), QStringLiteral("acme"), QStringLiteral("Acme"),
                                      QUrl(QStringLiteral("https://us.") + orvane::SentryOAuthConfiguration::serviceDomain()),
                                      QUrl(QStringLiteral("https://acme.") + orvane::SentryOAuthConfiguration::serviceDomain())};
}

inline orvane::SentryProjectLink acmeLink(const char *projectID, const char *slug, QString connection = QStringLiteral("42"))
{
    return orvane::SentryProjectLink{std::move(connection), acme(), orvane::SentryProject{QString::fromLatin1(projectID), QString::fromLatin1(slug),
                                                                                        QString::fromLatin1(slug), std::nullopt}};
}

} // namespace sentry_model
