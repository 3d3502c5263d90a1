#pragma once
// A stand-in for the Sentry service on 127.0.0.1 for tests and local runs: the authorization page
// (it approves at once and redirects to the given loopback address), the token endpoint (it checks the
// form's order and the verifier against the challenge, and renews refresh tokens), and the web API
// endpoints the client uses, answered from a scenario. Answers can be scripted to fail. It runs on a
// thread of its own, so a caller may block its own thread meanwhile.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include "StandInHttp.h"

#include <memory>
#include <optional>

namespace orvane::services {

class SentryStandIn {
public:
    using Answer = standin::HttpAnswer;
    using Request = standin::HttpRequest;

    // What the token endpoint saw of one code exchange.
    struct Exchange {
        QStringList formNames; // in the order sent
        bool verifierMatched = false;
    };

    // How the authorization page answers.
    enum class Authorization { approve, deny, wrongState };

    // `serviceDomain` names the region addresses it hands out ("https://us." + domain).
    explicit SentryStandIn(QString serviceDomain = QStringLiteral(ORVANE_STANDIN_SENTRY_DOMAIN));
    ~SentryStandIn();

    SentryStandIn(const SentryStandIn &) = delete;
    SentryStandIn &operator=(const SentryStandIn &) = delete;

    // "http://127.0.0.1:<port>", the OAuth authority of a configuration aimed at it.
    QUrl url() const;
    // The same path and query on this server: how a request meant for the service reaches it.
    QUrl route(const QUrl &meant) const;

    // The scenario: the user the tokens name, the organisations, each organisation's projects (by slug),
    // the issues (each with its "project" object) and the event every issue recommends.
    void setUser(nlohmann::json user);
    void setOrganizations(nlohmann::json organizations);
    void setProjects(const QString &organizationSlug, nlohmann::json projects);
    void setIssues(nlohmann::json issues);
    void setEvent(nlohmann::json event);
    // Projects per page (the API's own page is 100).
    void setProjectPageSize(int size);
    // Access tokens live this long.
    void setTokenLifetime(qint64 seconds);

    void setAuthorization(Authorization outcome);
    // The next answers of requests of `method` for `path` (without query), used once each before the
    // scenario answers again.
    void script(const QByteArray &method, const QByteArray &path, QList<Answer> answers);
    // As script, for requests whose bearer is `accessToken` only (they come first): what one account is
    // told whatever order requests of several accounts arrive in.
    void scriptFor(const QString &accessToken, const QByteArray &method, const QByteArray &path, QList<Answer> answers);
    // Every access token issued so far is refused with 401 from now on.
    void revokeAccessTokens();

    QList<Request> requests() const;
    QList<Exchange> exchanges() const;

    // The default scenario: user 42, the organisation "acme" with three projects, two issues and an event.
    static nlohmann::json defaultUser();

private:
    struct State;
    std::shared_ptr<State> d;
    std::unique_ptr<standin::HttpServer> m_server;
};

} // namespace orvane::services
