/*
 * Turns typed calls into HTTP requests to the Sentry web API and decodes the replies. Each public
 * method hands a copy of the client to a free coroutine, which builds an address with `endpoint`
 * and goes through `send`. `sendThrough` is where host check, token, retry and status errors meet,
 * so the readers above it see successful replies only. The copies share one
 * `SentryConnectionSession`, so a token renewed for one request serves the others too. Listings
 * follow the cursor taken from the reply's `link` header.
 */
#include "OrvaneHarnessCore/Sentry/SentryClient.h"

#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>

#include <algorithm>

namespace orvane {

namespace {

platform::HttpRequest apiRequest(const QByteArray &method, const QUrl &url, const std::optional<QByteArray> &body, const QString &token)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
    // The content type goes out only with a body; a GET here carries neither.
    if (body) {
        request.body = *body;
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    }
    return request;
}

// Has no trailing slash, so callers append a part that starts with one. The slug is escaped, so a
// slash inside it cannot add a path level.
QString organizationPath(const SentryOrganization &organization)
{
    return QStringLiteral("/api/0/organizations/") + SentryClient::pathSegment(organization.slug);
}

// A file browser's order: case ignored, runs of digits by value. The C locale has no numeric order.
void sortByName(QList<SentryProject> &projects)
{
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With these settings "app2" comes before "App10". Names that compare equal keep the order in
    // which the pages delivered them.
    std::stable_sort(projects.begin(), projects.end(),
                     [&](const SentryProject &a, const SentryProject &b) { return collator.compare(a.name, b.name) < 0; });
}

// Keeps a missing header (nullopt) apart from one that is present but empty.
std::optional<QString> linkHeader(const platform::HttpResponse &response)
{
    if (!response.hasHeader("link")) return std::nullopt;
    return QString::fromUtf8(response.header("link"));
}

// The client travels by value: a coroutine never reads through a `this` its caller may have dropped.
QCoro::Task<platform::HttpResponse> sendThrough(SentryClient client, QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                platform::Cancellation cancellation)
{
    // Comes before the token is asked for, so a refused address causes no renewal and never
    // receives the bearer token. The error names the whole address when there is no host to name.
    if (!SentryNetwork::isTrusted(url)) throw SentryError::untrustedHost(url.host().isEmpty() ? url.toString() : url.host());
    const std::shared_ptr<SentryConnectionSession> session = client.session();
    // May already renew the token, when it is close to its expiry; the loop below handles a token
    // that Sentry refuses all the same.
    QString token = co_await session->accessToken(QDateTime::currentDateTimeUtc(), cancellation);
    // One renewal and one retry at most. Each step between two awaits is whole on the session's
    // thread, so a request sees the renewal another request finished.
    for (bool retry = false;; retry = true) {
        platform::HttpResponse response = co_await client.transport()(apiRequest(method, url, body, token), cancellation);
        // Only a 401 leads to a renewal. Any other status outside 200 to 299, a redirect's 302
        // included, is thrown at once without a retry.
        if (response.status != 401) {
            if (response.status < 200 || response.status > 299) throw SentryNetwork::error(response);
            co_return response;
        }
        // Reads the session afresh, as it may have changed during the request. Say two requests
        // sent token A and both got a 401: the first renews to B, and the second finds B in the
        // session, differing from its A, and retries with B without a second renewal.
        const SentryCredential &current = session->currentCredential();
        if (!retry && current.accessToken != token) {
            token = current.accessToken;
            continue;
        }
        // Joins a renewal already in flight or starts one. If it fails, its exception leaves this
        // function and the request is not retried.
        if (!retry && current.refreshToken) {
            token = (co_await session->refresh(cancellation)).accessToken;
            continue;
        }
        // Reached when the retry was refused as well, or when the first 401 found neither a newer
        // token nor a refresh token. The stored credential is removed before the caller learns
        // that it is signed out.
        co_await session->removeStored();
        throw SentryError::signedOut();
    }
}

QCoro::Task<QList<SentryOrganization>> listOrganizations(SentryClient client, platform::Cancellation cancellation)
{
    // Asked at the service address because no organization, and so no region address, is known
    // yet.
    const platform::HttpResponse response =
        co_await client.send("GET", SentryClient::endpoint(SentryClient::serviceURL(), QStringLiteral("/api/0/organizations/")), std::nullopt,
                             cancellation);
    co_return SentryDecoding::organizations(response.body);
}

QCoro::Task<QList<SentryProject>> listProjects(SentryClient client, SentryOrganization organization, platform::Cancellation cancellation)
{
    const QString path = organizationPath(organization) + QStringLiteral("/projects/");
    const QString pageSize = QString::number(SentryClient::projectPageSize);
    QList<SentryProject> projects;
    std::optional<QString> cursor;
    // The first round sends no cursor, and later rounds send the one from the reply before. The
    // loop ends at the first reply without a next cursor, or after 10 pages, which at 100 projects
    // a page makes 1000.
    for (int page = 0; page < SentryClient::projectPageLimit; ++page) {
        SentryFormPairs query{{QStringLiteral("per_page"), pageSize}};
        if (cursor) query.append({QStringLiteral("cursor"), *cursor});
        const platform::HttpResponse response =
            co_await client.send("GET", SentryClient::endpoint(organization.regionURL, path, query), std::nullopt, cancellation);
        projects.append(SentryDecoding::projects(response.body));
        cursor = SentryPagination::nextCursor(linkHeader(response));
        if (!cursor) break;
    }
    // Sorted once all pages are in, since the order has to hold across page borders.
    sortByName(projects);
    co_return projects;
}

// Asks for one page and leaves paging to the caller, who passes the returned cursor back in. The
// links choose both the address and the `project` parameters.
QCoro::Task<SentryIssuePage> listIssues(SentryClient client, QList<SentryProjectLink> links, SentryIssueFilter filter,
                                        std::optional<QString> cursor, int limit, platform::Cancellation cancellation)
{
    // Host and path are taken from the first link alone, so a link from another organization or
    // region would be asked for in the wrong place. The connection is compared too, because the
    // request carries a single account's token.
    const auto apart = [&](const SentryProjectLink &link) {
        const SentryProjectLink &first = links.first();
        return link.connectionID != first.connectionID || link.organization.id != first.organization.id ||
               link.organization.regionURL != first.organization.regionURL;
    };
    // The empty test must stay first: it keeps `apart` from calling `first()` on an empty list.
    if (links.isEmpty() || std::any_of(links.begin(), links.end(), apart))
        throw platform::HarnessError(QStringLiteral("Select Sentry projects from one account and organization for each request."));
    links = SentryProjectLink::uniqued(links);

    SentryFormPairs query;
    // The key is repeated for each project: links to projects 7 and 9 add two `project` pairs, 7
    // and 9.
    for (const SentryProjectLink &link : links) query.append({QStringLiteral("project"), link.project.id});
    query.append({QStringLiteral("statsPeriod"), SentryVocabulary::rawValue(filter.period)});
    query.append({QStringLiteral("sort"), SentryVocabulary::rawValue(filter.sort)});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    // Sent even when the status has no query text, then with an empty value.
    query.append({QStringLiteral("query"), SentryVocabulary::query(filter.status).value_or(QString())});
    if (cursor) query.append({QStringLiteral("cursor"), *cursor});
    const SentryOrganization &organization = links.first().organization;
    const platform::HttpResponse response = co_await client.send(
        "GET", SentryClient::endpoint(organization.regionURL, organizationPath(organization) + QStringLiteral("/issues/"), query), std::nullopt,
        cancellation);
    co_return SentryIssuePage{SentryDecoding::issues(response.body), SentryPagination::nextCursor(linkHeader(response))};
}

QCoro::Task<SentryIssue> readIssue(SentryClient client, QString issueID, SentryProjectLink link, platform::Cancellation cancellation)
{
    const platform::HttpResponse response = co_await client.send("GET", SentryClient::issueURL(issueID, link), std::nullopt, cancellation);
    co_return SentryDecoding::singleIssue(response.body);
}

QCoro::Task<SentryEventDetail> readRecommendedEvent(SentryClient client, QString issueID, SentryProjectLink link,
                                                    platform::Cancellation cancellation)
{
    const QString path = organizationPath(link.organization) + QStringLiteral("/issues/") + SentryClient::pathSegment(issueID) +
                         QStringLiteral("/events/recommended/");
    const platform::HttpResponse response =
        co_await client.send("GET", SentryClient::endpoint(link.organization.regionURL, path), std::nullopt, cancellation);
    co_return SentryDecoding::eventDetail(response.body, issueID);
}

// The reply to the PUT is not decoded; the issue returned comes from a second request. If that
// read fails, the call throws although the change has already been accepted.
QCoro::Task<SentryIssue> changeStatus(SentryClient client, SentryStatusChange change, QString issueID, SentryProjectLink link,
                                      platform::Cancellation cancellation)
{
    const QByteArray body = QByteArray::fromStdString(SentryVocabulary::requestBody(change).dump());
    co_await client.send("PUT", SentryClient::issueURL(issueID, link), body, cancellation);
    co_return co_await readIssue(client, issueID, link, cancellation);
}

} // namespace

SentryClient::SentryClient(std::shared_ptr<SentryConnectionSession> session, SentryTransport transport)
    : m_session(std::move(session)), m_transport(std::move(transport))
{
}

QUrl SentryClient::serviceURL()
{
    return SentryOAuthConfiguration::standard().authority;
}

// A plain function, not a coroutine: `*this` is copied while the call is made, so the caller may
// drop the client before the task ends. The same holds for the forwarding methods below, and
// making one of them a coroutine would lose this.
QCoro::Task<QList<SentryOrganization>> SentryClient::organizations(platform::Cancellation cancellation) const
{
    return listOrganizations(*this, std::move(cancellation));
}

QCoro::Task<QList<SentryProject>> SentryClient::projects(SentryOrganization organization, platform::Cancellation cancellation) const
{
    return listProjects(*this, std::move(organization), std::move(cancellation));
}

QCoro::Task<SentryIssuePage> SentryClient::issues(QList<SentryProjectLink> links, SentryIssueFilter filter, std::optional<QString> cursor,
                                                  int limit, platform::Cancellation cancellation) const
{
    return listIssues(*this, std::move(links), filter, std::move(cursor), limit, std::move(cancellation));
}

QCoro::Task<SentryIssue> SentryClient::issue(QString issueID, SentryProjectLink link, platform::Cancellation cancellation) const
{
    return readIssue(*this, std::move(issueID), std::move(link), std::move(cancellation));
}

QCoro::Task<SentryEventDetail> SentryClient::recommendedEvent(QString issueID, SentryProjectLink link, platform::Cancellation cancellation) const
{
    return readRecommendedEvent(*this, std::move(issueID), std::move(link), std::move(cancellation));
}

QCoro::Task<SentryIssue> SentryClient::updateStatus(SentryStatusChange change, QString issueID, SentryProjectLink link,
                                                    platform::Cancellation cancellation) const
{
    return changeStatus(*this, change, std::move(issueID), std::move(link), std::move(cancellation));
}

QCoro::Task<platform::HttpResponse> SentryClient::send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                       platform::Cancellation cancellation) const
{
    return sendThrough(*this, std::move(method), std::move(url), std::move(body), std::move(cancellation));
}

// Serves both the read and the status change, so the two address the same issue. The trailing
// slash is part of the address.
QUrl SentryClient::issueURL(const QString &issueID, const SentryProjectLink &link)
{
    return endpoint(link.organization.regionURL,
                    organizationPath(link.organization) + QStringLiteral("/issues/") + pathSegment(issueID) + QLatin1Char('/'));
}

// Takes raw text. Escaping a segment twice would turn its "%2F" into "%252F".
QString SentryClient::pathSegment(const QString &text)
{
    return SentryOAuth::percentEncoded(text);
}

// Port, user info, path and query of `base` are not carried over. The path must be escaped
// already, while the query pairs are passed raw and encoded here.
QUrl SentryClient::endpoint(const QUrl &base, const QString &escapedPath, const SentryFormPairs &query)
{
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // `setPath` defaults to decoded mode, which would escape the percent signs again; tolerant
    // mode keeps "%2F" as it is.
    url.setPath(escapedPath, QUrl::TolerantMode);
    if (!query.isEmpty()) url.setQuery(SentryOAuth::formEncoded(query), QUrl::TolerantMode);
    return url;
}

} // namespace orvane
