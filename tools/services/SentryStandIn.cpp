/*
 * Answers a client's sign-in and API calls from a scenario held in memory. HttpServer passes each
 * request to State::respond on its own thread, under the mutex that the setters and getters take
 * on the caller's thread. respond logs the request, then prefers a queued scripted answer, and
 * only without one goes on to authorize, token or api. A sign-in leaves its trail in the state:
 * authorize stores a challenge and redirect under a new code, token trades that code for tokens,
 * and api accepts an access token until it expires or is revoked. A PUT edits the stored issue, so
 * later reads show the change.
 */
#include "SentryStandIn.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace orvane::services {

namespace {

QByteArray randomHex()
{
    QByteArray bytes(24, Qt::Uninitialized);
    // fillRange counts in 32-bit words, so the array's length must stay a multiple of four or its
    // tail would remain uninitialised. Here 24 bytes are six words and give 48 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

SentryStandIn::Answer jsonAnswer(int status, const nlohmann::json &body, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    // With the type set here, answerBytes adds no default of its own. It goes after the caller's
    // headers, such as Link.
    headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return {status, QByteArray::fromStdString(body.dump()), std::move(headers)};
}

SentryStandIn::Answer invalidGrant()
{
    return jsonAnswer(400, {{"error", "invalid_grant"}});
}

// The pairs of a form or query in the order sent, decoded.
QList<std::pair<QString, QString>> formPairs(const QByteArray &encoded)
{
    QList<std::pair<QString, QString>> pairs;
    // Splitting an empty array still gives one empty piece, which would become a pair with no
    // name.
    if (encoded.isEmpty()) return pairs;
    for (const QByteArray &piece : encoded.split('&')) {
        // Only the first '=' divides, so "a=b=c" gives "a" and "b=c", and a piece without one gets
        // an empty value. A '+' stays a plus sign, since percent-decoding leaves it alone.
        const qsizetype equals = piece.indexOf('=');
        const QByteArray name = equals < 0 ? piece : piece.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : piece.mid(equals + 1);
        pairs.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return pairs;
}

// The first of several equal names wins. A missing name gives an empty string, which callers
// cannot tell from an empty value.
QString formValue(const QList<std::pair<QString, QString>> &pairs, const char *name)
{
    for (const auto &[key, value] : pairs)
        if (key == QLatin1String(name)) return value;
    return {};
}

// Repeated names are kept, so a form that sends a field twice differs from the list token expects.
QStringList formNames(const QList<std::pair<QString, QString>> &pairs)
{
    QStringList names;
    for (const auto &pair : pairs) names.append(pair.first);
    return names;
}

// Lets a scenario write an id as a string or a number: "11" and 11 both come out as 11, because
// only strings are taken without their JSON quotes and other values are dumped.
QString text(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

} // namespace

struct SentryStandIn::State {
    struct Code {
        QString challenge;
        QString redirectURI;
    };

    // Guards the fields below once the server runs. The member functions expect it to be held
    // already and must not lock it themselves, as std::mutex is not recursive.
    std::mutex lock;
    QString domain;
    quint16 port = 0;
    nlohmann::json user;
    nlohmann::json organizations;
    QHash<QString, nlohmann::json> projects; // by organisation slug
    nlohmann::json issues = nlohmann::json::array();
    nlohmann::json event = nlohmann::json::object();
    int projectPageSize = 100;
    // In seconds: 30 * 86,400 is 2,592,000, sent as expires_in too.
    qint64 tokenLifetime = 30 * 86'400;
    Authorization authorization = Authorization::approve;
    // Keyed by "GET /path", or by "GET /path Bearer token" for one account. A used-up list stays
    // in the map empty, so look at isEmpty before taking from it.
    QHash<QByteArray, QList<Answer>> scripts;
    QHash<QString, QString> codes; // code to challenge
    // Filled and emptied together with codes, under the same key.
    QHash<QString, QString> codeRedirects;
    // Each token with the moment it expires. Expired ones stay here and are refused when used.
    QHash<QString, std::chrono::system_clock::time_point> accessTokens;
    // Without an expiry: a refresh token is good until it is used once.
    QSet<QString> refreshTokens;
    QList<Request> requests;
    QList<Exchange> exchanges;

    Answer respond(const Request &request);
    Answer authorize(const QUrlQuery &query);
    Answer token(const QByteArray &form);
    Answer issueTokens();
    Answer api(const Request &request);
    QByteArray link(const QByteArray &path, qsizetype next, bool more) const;
};

SentryStandIn::Answer SentryStandIn::State::respond(const Request &request)
{
    // Logged before anything is decided, so requests() also shows those that are scripted, refused
    // or unknown.
    requests.append(request);
    const QByteArray key = request.method + ' ' + request.path();
    // The whole header value is part of the key, so it must read exactly as scriptFor built it,
    // "Bearer " included. The account's own answers are used up before the shared ones.
    if (const QByteArray bearer = request.headers.value("authorization"); !bearer.isEmpty())
        if (auto found = scripts.find(key + ' ' + bearer); found != scripts.end() && !found->isEmpty()) return found->takeFirst();
    // A scripted answer replaces the handler and its effects: a scripted 500 for POST
    // /oauth/token/ leaves the code unspent and records no exchange, so a retry with the same code
    // can still succeed.
    if (auto found = scripts.find(key); found != scripts.end() && !found->isEmpty()) return found->takeFirst();

    const QByteArray query = request.target.indexOf('?') < 0 ? QByteArray() : request.target.mid(request.target.indexOf('?') + 1);
    if (request.method == "GET" && request.path() == "/oauth/authorize/") return authorize(QUrlQuery(QString::fromUtf8(query)));
    if (request.method == "POST" && request.path() == "/oauth/token/") return token(request.body);
    if (request.path().startsWith("/api/0/")) return api(request);
    return jsonAnswer(404, {{"detail", "The requested resource does not exist"}});
}

SentryStandIn::Answer SentryStandIn::State::authorize(const QUrlQuery &query)
{
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A bad request is answered with a page and no redirect, because its redirect address has not
    // been accepted. Only a loopback address with a port passes, along with the code flow and an
    // S256 challenge.
    if (!redirect.startsWith(QLatin1String("http://127.0.0.1:")) || query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") ||
        query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
        query.queryItemValue(QStringLiteral("code_challenge")).isEmpty())
        return {400, "<html><body>Invalid authorization request.</body></html>", {{"Content-Type", "text/html"}}};

    QUrlQuery back;
    switch (authorization) {
    case Authorization::approve: {
        const QString code = QString::fromLatin1(randomHex());
        // Kept until the exchange, where token compares both with what the client sends.
        codes.insert(code, query.queryItemValue(QStringLiteral("code_challenge")));
        codeRedirects.insert(code, redirect);
        back.addQueryItem(QStringLiteral("code"), code);
        // QUrlQuery expects values already encoded. State was decoded above, so a state of "a&b"
        // must go in as "a%26b" or it would split the query in two.
        back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        break;
    }
    case Authorization::deny:
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        break;
    case Authorization::wrongState:
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        // The prefix guarantees a mismatch: "xyz" comes back as "not-xyz", whatever the client
        // sent.
        back.addQueryItem(QStringLiteral("state"), QStringLiteral("not-") + QString::fromLatin1(QUrl::toPercentEncoding(state)));
        break;
    }
    const QByteArray location = redirect.toUtf8() + '?' + back.query(QUrl::FullyEncoded).toUtf8();
    return {302, "<html><body>Redirecting.</body></html>", {{"Location", location}, {"Content-Type", "text/html"}}};
}

SentryStandIn::Answer SentryStandIn::State::token(const QByteArray &form)
{
    const QList<std::pair<QString, QString>> pairs = formPairs(form);
    const QString grant = formValue(pairs, "grant_type");
    if (grant == QLatin1String("authorization_code")) {
        Exchange exchange;
        exchange.formNames = formNames(pairs);
        const QString code = formValue(pairs, "code");
        const QString verifier = formValue(pairs, "code_verifier");
        // take removes the code before any check, so it works once even if the exchange fails. An
        // unknown or spent code gives an empty challenge, which cannot match.
        const QString challenge = codes.take(code);
        const QString redirect = codeRedirects.take(code);
        // S256 as PKCE defines it: the SHA-256 of the verifier in base64url without padding. The
        // 32 hash bytes make 43 characters, and a trailing '=' would break the comparison.
        exchange.verifierMatched =
            !challenge.isEmpty() &&
            QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) == challenge;
        // Recorded before the verdict, so exchanges() shows the failed attempts as well.
        exchanges.append(exchange);
        const QStringList expected = {QStringLiteral("grant_type"), QStringLiteral("client_id"), QStringLiteral("code"), QStringLiteral("redirect_uri"),
                                      QStringLiteral("code_verifier")};
        // The names must be these five in this order: a missing, extra, repeated or moved field is
        // refused. The redirect must equal the one given to authorize, but the value of client_id
        // is not compared.
        if (exchange.formNames != expected || !exchange.verifierMatched || redirect != formValue(pairs, "redirect_uri")) return invalidGrant();
        return issueTokens();
    }
    if (grant == QLatin1String("refresh_token")) {
        const QStringList expected = {QStringLiteral("grant_type"), QStringLiteral("client_id"), QStringLiteral("refresh_token")};
        // The form is checked first, so a malformed one does not use up the refresh token. A good
        // one removes it, and the client must go on with the new one from issueTokens. Access
        // tokens issued earlier stay valid until their own expiry.
        if (formNames(pairs) != expected || !refreshTokens.remove(formValue(pairs, "refresh_token"))) return invalidGrant();
        return issueTokens();
    }
    return jsonAnswer(400, {{"error", "unsupported_grant_type"}});
}

SentryStandIn::Answer SentryStandIn::State::issueTokens()
{
    const QString access = QStringLiteral("access-") + QString::fromLatin1(randomHex());
    const QString refresh = QStringLiteral("refresh-") + QString::fromLatin1(randomHex());
    // The expiry is fixed here, so a later setTokenLifetime leaves this token alone. A negative
    // lifetime yields a token that is already expired, which exercises the client's renewal.
    accessTokens.insert(access, std::chrono::system_clock::now() + std::chrono::seconds(tokenLifetime));
    refreshTokens.insert(refresh);
    return jsonAnswer(200, {{"access_token", access.toStdString()},
                            {"refresh_token", refresh.toStdString()},
                            {"expires_in", tokenLifetime},
                            {"token_type", "bearer"},
                            {"scope", "org:read project:read event:read event:write"},
                            {"user", user}});
}

// Builds the paging header from two links that differ in their cursors. The next link is present
// even on the last page, and its results value tells the client whether to follow it. The address
// carries the configured domain rather than the local port, and leaves out the request's query.
QByteArray SentryStandIn::State::link(const QByteArray &path, qsizetype next, bool more) const
{
    const QByteArray base = "<https://" + domain.toUtf8() + path + ">";
    return base + "; rel=\"previous\"; results=\"false\"; cursor=\"0:0:1\", " + base + "; rel=\"next\"; results=\"" +
           (more ? "true" : "false") + "\"; cursor=\"" + QByteArray::number(next) + ":0:0\"";
}

SentryStandIn::Answer SentryStandIn::State::api(const Request &request)
{
    const QByteArray authorizationHeader = request.headers.value("authorization");
    const QString bearer = authorizationHeader.startsWith("Bearer ") ? QString::fromUtf8(authorizationHeader.mid(7)) : QString();
    const auto live = accessTokens.constFind(bearer);
    // An unknown, revoked or expired token gets the same 401. This comes before any path is looked
    // at, so even an unknown API path needs a live token.
    if (bearer.isEmpty() || live == accessTokens.constEnd() || *live < std::chrono::system_clock::now())
        return jsonAnswer(401, {{"detail", "Invalid token"}});

    const QByteArray target = request.target;
    const QList<std::pair<QString, QString>> query = formPairs(target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1));
    const QString path = QString::fromUtf8(request.path());
    // Only the part before the first colon counts: "2:0:0" starts at item 2. Without a cursor the
    // conversion gives 0, the first page.
    const qsizetype offset = formValue(query, "cursor").section(QLatin1Char(':'), 0, 0).toLongLong();

    if (request.method == "GET" && path == QLatin1String("/api/0/organizations/")) return jsonAnswer(200, organizations);

    // Matched against the path while it is still encoded, and the captures are decoded afterwards.
    // A slug sent as "a%2Fb" therefore stays one segment and becomes "a/b" for the lookup.
    static const QRegularExpression projectsPath(QStringLiteral("^/api/0/organizations/([^/]+)/projects/$"));
    static const QRegularExpression issuesPath(QStringLiteral("^/api/0/organizations/([^/]+)/issues/$"));
    // The optional third group separates an issue from its recommended event.
    static const QRegularExpression issuePath(QStringLiteral("^/api/0/organizations/([^/]+)/issues/([^/]+)/(events/recommended/)?$"));
    if (const auto match = projectsPath.match(path); match.hasMatch() && request.method == "GET") {
        // An unknown organisation gives an empty list with status 200, not a 404.
        const nlohmann::json all = projects.value(QUrl::fromPercentEncoding(match.captured(1).toUtf8()), nlohmann::json::array());
        const qsizetype size = qsizetype(all.size());
        nlohmann::json page = nlohmann::json::array();
        for (qsizetype i = offset; i < size && i < offset + projectPageSize; ++i) page.push_back(all[std::size_t(i)]);
        // With three projects and a page size of 2, the first page links to "2:0:0" with results
        // true. The second starts at 2, holds one project, and its next of 4 is past the end, so
        // results is false.
        const qsizetype next = offset + projectPageSize;
        return jsonAnswer(200, page, {{"Link", link(request.path(), next, next < size)}});
    }
    if (const auto match = issuesPath.match(path); match.hasMatch() && request.method == "GET") {
        // The project parameter may be repeated to ask for several projects. With none given the
        // set stays empty and no issue is chosen.
        QSet<QString> wanted;
        for (const auto &[name, value] : query)
            if (name == QLatin1String("project")) wanted.insert(value);
        // A missing, zero or negative limit becomes 1. At 0 the next cursor would equal the
        // current one and a client following it would never finish.
        const qsizetype limit = std::max<qsizetype>(1, formValue(query, "limit").toLongLong());
        // Filtering comes before paging, so the cursor counts chosen issues only. With the default
        // issues, project=13 and limit=1 choose just issue 102; next is 1, which is not below the
        // size of 1, so paging ends.
        nlohmann::json chosen = nlohmann::json::array();
        for (const nlohmann::json &issue : issues)
            if (issue.contains("project") && wanted.contains(text(issue["project"], "id"))) chosen.push_back(issue);
        nlohmann::json page = nlohmann::json::array();
        for (qsizetype i = offset; i < qsizetype(chosen.size()) && i < offset + limit; ++i) page.push_back(chosen[std::size_t(i)]);
        return jsonAnswer(200, page, {{"Link", link(request.path(), offset + limit, offset + limit < qsizetype(chosen.size()))}});
    }
    if (const auto match = issuePath.match(path); match.hasMatch()) {
        const QString id = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
        // By reference, because a PUT changes the stored issue itself.
        for (nlohmann::json &issue : issues) {
            if (text(issue, "id") != id) continue;
            if (!match.captured(3).isEmpty()) {
                if (request.method != "GET") break;
                // A copy, since all issues share one event and only groupID differs between them.
                nlohmann::json recommended = event;
                recommended["groupID"] = id.toStdString();
                return jsonAnswer(200, recommended);
            }
            if (request.method == "GET") return jsonAnswer(200, issue);
            if (request.method == "PUT") {
                // The last argument turns exceptions off: a broken body gives a discarded value,
                // which is not an object and so ends in the 400 below.
                const nlohmann::json change = nlohmann::json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
                if (!change.is_object()) return jsonAnswer(400, {{"detail", "Invalid body"}});
                // Other fields of the body are ignored, so a client cannot change a title or an id
                // this way.
                for (const char *field : {"status", "substatus"})
                    if (change.contains(field)) issue[field] = change[field];
                // A substatus belongs to the status it came with. Sending only {"status":
                // "resolved"} to issue 101 drops its old "new".
                if (!change.contains("substatus")) issue.erase("substatus");
                return jsonAnswer(200, issue);
            }
        }
    }
    return jsonAnswer(404, {{"detail", "The requested resource does not exist"}});
}

SentryStandIn::SentryStandIn(QString serviceDomain) : d(std::make_shared<State>())
{
    d->domain = std::move(serviceDomain);
    d->user = defaultUser();
    const std::string region = "https://us." + d->domain.toStdString();
    d->organizations = nlohmann::json::array(
        {{{"id", "1"}, {"slug", "acme"}, {"name", "Acme"}, {"links", {{"regionUrl", region}, {"organizationUrl", "https://acme." + d->domain.toStdString()}}}}});
    d->projects.insert(QStringLiteral("acme"), nlohmann::json::array({{{"id", "11"}, {"slug", "gamma-10"}, {"name", "Gamma 10"}, {"platform", "apple-ios"}},
                                                                      {{"id", "12"}, {"slug", "gamma-9"}, {"name", "Gamma 9"}},
                                                                      {{"id", "13"}, {"slug", "alpha"}, {"name", "Alpha"}}}));
    // Issue 102 leaves out substatus, counts and lastSeen, so a client meets absent fields too.
    // Project 12 has no issue, which gives an empty page.
    d->issues = nlohmann::json::array({{{"id", "101"}, {"shortId", "GAMMA-1"}, {"title", "EXC_BAD_ACCESS"}, {"status", "unresolved"},
                                        {"substatus", "new"}, {"count", "12"}, {"userCount", 3}, {"lastSeen", "2026-12-01T10:00:00.123456Z"},
                                        {"project", {{"id", "11"}, {"slug", "gamma-10"}}}},
                                       {{"id", "102"}, {"shortId", "ALPHA-1"}, {"title", "Fatal error"}, {"status", "unresolved"},
                                        {"project", {{"id", "13"}, {"slug", "alpha"}}}}});
    d->event = {{"eventID", "e0f1"},
                {"dateCreated", "2026-12-01T10:00:00Z"},
                {"tags", {{{"key", "environment"}, {"value", "production"}}}},
                {"entries", {{{"type", "exception"}, {"data", {{"values", {{{"type", "EXC_BAD_ACCESS"}, {"value", "KERN_INVALID_ADDRESS"}}}}}}}}}};

    // Started last, because a request may arrive as soon as it listens and needs the scenario in
    // place. The lambda holds its own share of the state. If listening fails, the exception from
    // HttpServer leaves this constructor.
    m_server = std::make_unique<standin::HttpServer>("Sentry", [state = d](const Request &request) {
        std::lock_guard guard(state->lock);
        return state->respond(request);
    });
    d->port = m_server->port();
}

// Members are destroyed in reverse order, so m_server joins its thread before d is released.
SentryStandIn::~SentryStandIn() = default;

nlohmann::json SentryStandIn::defaultUser()
{
    return {{"id", "42"}, {"name", "Ada Lovelace"}, {"email", "ada@example.test"}};
}

// Reads the port without the lock, as it does not change after construction.
QUrl SentryStandIn::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

// Scheme, host and fragment are dropped. Path and query are carried over in encoded form, so a
// "%2F" in a slug does not turn into a separator on the way.
QUrl SentryStandIn::route(const QUrl &meant) const
{
    QUrl routed = url();
    routed.setPath(meant.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (meant.hasQuery()) routed.setQuery(meant.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return routed;
}

// Seen in token answers from now on; those already sent keep the old user.
void SentryStandIn::setUser(nlohmann::json user)
{
    std::lock_guard guard(d->lock);
    d->user = std::move(user);
}

void SentryStandIn::setOrganizations(nlohmann::json organizations)
{
    std::lock_guard guard(d->lock);
    d->organizations = std::move(organizations);
}

void SentryStandIn::setProjects(const QString &organizationSlug, nlohmann::json projects)
{
    std::lock_guard guard(d->lock);
    d->projects.insert(organizationSlug, std::move(projects));
}

// Replaces the whole list, including changes made by earlier PUT requests.
void SentryStandIn::setIssues(nlohmann::json issues)
{
    std::lock_guard guard(d->lock);
    d->issues = std::move(issues);
}

void SentryStandIn::setEvent(nlohmann::json event)
{
    std::lock_guard guard(d->lock);
    d->event = std::move(event);
}

// At least 1, since a page of 0 would send the client back to the same cursor without end.
void SentryStandIn::setProjectPageSize(int size)
{
    std::lock_guard guard(d->lock);
    d->projectPageSize = std::max(1, size);
}

void SentryStandIn::setTokenLifetime(qint64 seconds)
{
    std::lock_guard guard(d->lock);
    d->tokenLifetime = seconds;
}

void SentryStandIn::setAuthorization(Authorization outcome)
{
    std::lock_guard guard(d->lock);
    d->authorization = outcome;
}

// Adds to answers still waiting for the same key. The path must be written as the client sends it,
// percent-encoding and trailing slash included.
void SentryStandIn::script(const QByteArray &method, const QByteArray &path, QList<Answer> answers)
{
    std::lock_guard guard(d->lock);
    d->scripts[method + ' ' + path].append(std::move(answers));
}

// Scripts come before the token check in api, so these answers also reach a token that is expired
// or revoked.
void SentryStandIn::scriptFor(const QString &accessToken, const QByteArray &method, const QByteArray &path, QList<Answer> answers)
{
    std::lock_guard guard(d->lock);
    d->scripts[method + ' ' + path + " Bearer " + accessToken.toUtf8()].append(std::move(answers));
}

// Refresh tokens are left alone, so a client can recover from the 401 by renewing.
void SentryStandIn::revokeAccessTokens()
{
    std::lock_guard guard(d->lock);
    d->accessTokens.clear();
}

// Returns a copy taken under the lock, which later requests do not change.
QList<SentryStandIn::Request> SentryStandIn::requests() const
{
    std::lock_guard guard(d->lock);
    return d->requests;
}

QList<SentryStandIn::Exchange> SentryStandIn::exchanges() const
{
    std::lock_guard guard(d->lock);
    return d->exchanges;
}

} // namespace orvane::services
