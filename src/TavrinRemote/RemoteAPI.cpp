/*
 * Turns each remote-access operation into one HTTP exchange. A public task fills a Call,
 * credentials() decides how it is authenticated, exchange() builds and sends the request, and
 * send() turns a non-2xx answer into an exception before the task decodes the body. The join calls
 * exchange() directly and repeats polls until joinAnswer() yields a ready key or the patience runs
 * out. No state is changed between calls: every method is const, and each network task works on
 * its own copy of the RemoteAPI, so it does not depend on the object it was called on staying
 * alive.
 */
#include "TavrinRemote/RemoteAPI.h"

#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"

#include <cmath>

namespace tavrin {

namespace {

// Log lines carry only the first ten characters of a join id; a shorter id is shown whole.
QString shortID(const QString &id) { return id.left(10); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Percent-encoding leaves dots as they are, and URL resolution reads "." and ".." as the current
// and parent level, so "remote/invites/.." would mean "remote". An empty identifier would address
// the collection instead of one entry. Each task that puts an identifier in Call::segment checks
// it here before it sends.
bool isUnusablePathSegment(const QString &identifier)
{
    return identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String("..");
}

// The join reads the time and waits only through this pair, so a replacement has to move both
// together: a sleep that does not advance now() would never use up the join's patience.
RemoteTiming RemoteTiming::system()
{
    return {[] { return std::chrono::system_clock::now(); },
            [](std::chrono::milliseconds duration, platform::Cancellation cancellation) -> QCoro::Task<> {
                co_await platform::sleepFor(duration, cancellation);
            }};
}

// The user sees only the sign-in text. The digest lets a handler tell which token was refused
// without holding the token itself.
RemoteAPI::SessionRefused::SessionRefused(QString digest) : platform::UserError(QStringLiteral("Sign in to use remote access.")), m_digest(std::move(digest)) {}

// When the authentication is a device credential its pointer must not be null, because
// credentials() dereferences it without a check.
RemoteAPI::RemoteAPI(TavrinClient client, RemoteAuthentication authentication, RemoteTiming timing, bool trackSessionRefusals)
    : m_client(std::move(client)), m_authentication(std::move(authentication)), m_timing(std::move(timing)), m_trackSessionRefusals(trackSessionRefusals)
{
}

// Returns a changed copy and leaves this object as it was. The copy shares the same device
// credential through its shared pointer.
RemoteAPI RemoteAPI::trackingSessionRefusals(bool on) const
{
    RemoteAPI copy = *this;
    copy.m_trackSessionRefusals = on;
    return copy;
}

// Null means that requests are authenticated by a session provider; redeem() relies on this to
// tell the two modes apart.
std::shared_ptr<RemoteCredential> RemoteAPI::credential() const
{
    if (const auto *credential = std::get_if<std::shared_ptr<RemoteCredential>>(&m_authentication)) return *credential;
    return nullptr;
}

// The path as it appears in logs and errors: the segment is encoded as in the real URL, and the
// query is left out.
QString RemoteAPI::displayPath(const Call &call) const
{
    return call.segment ? call.path + QLatin1Char('/') + TavrinClient::pathSegment(*call.segment) : call.path;
}

// Picks the credentials for one request, or throws before anything is sent. Auth::none gives
// neither token nor header. With a session provider, automatic and session both ask it for a
// token, and an empty token counts as none. With a device credential, automatic adds the signing
// marker and session is refused, since a device key cannot stand in for a signed-in user.
QCoro::Task<RemoteAPI::Credentials> RemoteAPI::credentials(QString path, QByteArray method, Auth auth) const
{
    const RemoteAPI self = *this;
    if (auth == Auth::none) co_return Credentials{};
    if (const auto *provider = std::get_if<RemoteSessionProvider>(&self.m_authentication)) {
        const std::optional<QString> token = co_await (*provider)();
        if (token && !token->isEmpty()) co_return Credentials{token, {}};
        remoteLog().notice(QString::fromUtf8(method) + QLatin1Char(' ') + path + QStringLiteral(" not sent: no session token"));
        throw RemoteError(RemoteError::Case::notSignedIn);
    }
    // From here on the authentication is a device credential, as the provider branch above has
    // either returned or thrown.
    if (auth == Auth::session) throw RemoteError(RemoteError::Case::sessionRequired);
    // A signed request needs the credential's id, so nothing goes out until the credential has
    // one.
    if (!self.credential()->credentialID()) {
        remoteLog().notice(QString::fromUtf8(method) + QLatin1Char(' ') + path + QStringLiteral(" not sent: the device credential has no id yet"));
        throw RemoteError(RemoteError::Case::credentialNotAdopted);
    }
    co_return Credentials{std::nullopt, {{RemoteProtocol::signMarker, "1"}}};
}

// Sends the call and returns the answer whatever its HTTP status; judging the status is left to
// send() or joinAnswer(). tokenSent may be null; otherwise it must stay valid until this task has
// read the credentials, which holds for callers that await it with a local variable.
QCoro::Task<TransportResponse> RemoteAPI::exchange(Call call, std::optional<QString> *tokenSent, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    const QString path = self.displayPath(call);
    const Credentials credentials = co_await self.credentials(path, call.method, call.auth);
    // Stored before the request goes out, so that a refusal is tied to the very token that was
    // sent. The provider is asked anew for each request and could give a different one later.
    if (tokenSent) *tokenSent = credentials.token;
    ServiceRequest request = self.m_client.makeRequest(call.path, call.query, call.method, credentials.token, credentials.headers);
    if (call.segment) {
        // The identifier is one encoded segment: "/" inside it cannot reach another endpoint.
        QUrl url = self.m_client.url(call.path);
        // Both parts are already percent-encoded, and TolerantMode keeps valid escapes: "a%2Fb"
        // stays one segment. DecodedMode would escape the percent sign again and send "a%252Fb".
        url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/') + TavrinClient::pathSegment(*call.segment), QUrl::TolerantMode);
        // This URL is built afresh from the path alone, so the query is carried over from the one
        // makeRequest() produced, in its encoded form.
        if (!call.query.isEmpty()) url.setQuery(request.url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
        request.url = url;
    }
    if (call.body) {
        request.body = *call.body;
        request.setHeader("Content-Type", "application/json");
    }
    co_return co_await self.m_client.answer(std::move(request), std::nullopt, cancellation);
}

// The common route for every endpoint but the join. The session check comes before the general
// status check because a refused session would otherwise surface as a plain HTTP 401 error.
QCoro::Task<TransportResponse> RemoteAPI::send(Call call, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    std::optional<QString> token;
    // The path and the checkSession flag are taken out first, because the call is moved into
    // exchange() below.
    const QString path = self.displayPath(call);
    const bool checkSession = call.checkSession;
    const TransportResponse response = co_await self.exchange(std::move(call), &token, cancellation);
    if (checkSession) self.checkSessionRefusal(path, response, token);
    if (response.status < 200 || response.status > 299) std::rethrow_exception(refusal(path, response));
    co_return response;
}

// Throws only when all four hold: the status is 401, a bearer token was sent, tracking is on, and
// the body names no refusal code. A 401 with a code is a decision about the request, not about the
// session, so it is left to refusal(). Signed and unauthenticated requests carry no token and so
// never end here.
void RemoteAPI::checkSessionRefusal(const QString &path, const TransportResponse &response, const std::optional<QString> &token) const
{
    if (response.status != 401 || !token || !m_trackSessionRefusals || refusalCode(response.body)) return;
    remoteLog().notice(path + QStringLiteral(" refused the session"));
    throw SessionRefused(TavrinToken::sha256Hex(*token));
}

// A body that does not decode, or has no reason field, gives no code rather than an error, so this
// can be called on any answer.
std::optional<RemoteRefusal> RemoteAPI::refusalCode(const QByteArray &body)
{
    try {
        const RefusalBody refusal = decodeBody<RefusalBody>(body);
        if (refusal.reason) return RemoteVocabulary::refusal(*refusal.reason);
    } catch (const std::exception &) {
        // Not a refusal body: no code.
    }
    return std::nullopt;
}

// Logs the refusal and returns the exception instead of throwing it; the callers rethrow. A body
// with a known code becomes a RemoteError that keeps both code and status. Without one, an HTTP
// 503 for instance is logged with "no reason" and becomes TavrinError::status(503).
std::exception_ptr RemoteAPI::refusal(const QString &path, const TransportResponse &response)
{
    const std::optional<RemoteRefusal> code = refusalCode(response.body);
    remoteLog().warning(path + QStringLiteral(" refused: HTTP ") + QString::number(response.status) + QLatin1Char(' ') +
                        (code ? RemoteVocabulary::rawValue(*code) : QStringLiteral("no reason")));
    if (code) return std::make_exception_ptr(RemoteError::refused(*code, response.status));
    return std::make_exception_ptr(TavrinError::status(response.status));
}

// Replaces whatever the decoder threw with one invalidResponse error. The log gets the status and
// the size of the body but not its content, which may hold a registration key.
template <typename T>
T RemoteAPI::decode(const TransportResponse &response)
{
    try {
        return decodeBody<T>(response.body);
    } catch (const std::exception &) {
        remoteLog().error(QStringLiteral("A remote answer (HTTP ") + QString::number(response.status) + QStringLiteral(", ") +
                          QString::number(response.body.size()) + QStringLiteral(" bytes) is not one this version can read"));
        throw TavrinError::invalidResponse();
    }
}

QCoro::Task<RemoteStatus> RemoteAPI::status(platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    // Each call is named before its co_await here: g++ 12 destroys a braced temporary inside one twice.
    Call call{QStringLiteral("remote/status"), std::nullopt, {}, "GET", std::nullopt};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    const RemoteStatus status = decode<RemoteStatus>(response);
    const QString line = QStringLiteral("Remote status: enabled=") + flag(status.enabled) + QStringLiteral(", available=") + flag(status.available) +
                         QStringLiteral(", sponsoredDevices=") + flag(status.sponsoredDevices) + QStringLiteral(", guests=") + flag(status.guests) +
                         QStringLiteral(", memberships=") + QString::number(status.memberships.size()) + QStringLiteral(", control=") +
                         controlHost(status.controlURL);
    // An answer that arrives but reports remote access as disabled or unavailable is still
    // returned normally; only the log level rises to a warning.
    if (status.enabled && status.available) remoteLog().notice(line);
    else remoteLog().warning(line);
    if (!status.memberships.isEmpty()) {
        QStringList entries;
        for (const RemoteMembership &membership : status.memberships)
            entries.append(membership.realmID.rawValue + QLatin1Char(' ') + RemoteVocabulary::rawValue(membership.kind) + QLatin1Char('/') +
                           RemoteVocabulary::rawValue(membership.role));
        remoteLog().notice(QStringLiteral("Remote memberships: ") + entries.join(QStringLiteral("; ")));
    }
    co_return status;
}

// Sorts a join answer: 202 must be a pending join, a status outside 2xx throws, and any other 2xx
// is read as ready first and as pending second. A 200 with a pending body therefore keeps the join
// polling, and a 200 that fits neither throws invalidResponse.
JoinAnswer RemoteAPI::joinAnswer(const TransportResponse &response)
{
    if (response.status == 202) return decode<JoinPending>(response);
    if (response.status < 200 || response.status > 299) std::rethrow_exception(refusal(QStringLiteral("remote/join"), response));
    try {
        // Uses decodeBody() rather than decode(), since a failure here is expected for a pending
        // body and should not be logged as an error.
        return decodeBody<JoinReady>(response.body);
    } catch (const std::exception &) {
        return decode<JoinPending>(response);
    }
}

QCoro::Task<JoinAnswer> RemoteAPI::submitJoin(QString deviceID, std::optional<RemoteRealmID> realm, std::optional<QString> appRef,
                                              platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    std::optional<QString> token;
    const QByteArray body = encodeBody(JoinRequest{deviceID, realm, appRef});
    Call call{QStringLiteral("remote/join"), std::nullopt, {}, "POST", body};
    const TransportResponse response = co_await self.exchange(std::move(call), &token, cancellation);
    self.checkSessionRefusal(QStringLiteral("remote/join"), response, token);
    co_return joinAnswer(response);
}

// The join id comes from the service's own answer, so an unusable one is reported as an invalid
// response and not as a mistake of the caller.
QCoro::Task<JoinAnswer> RemoteAPI::pollJoin(QString joinID, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    if (isUnusablePathSegment(joinID)) {
        remoteLog().error(QStringLiteral("A remote answer named a join that cannot be polled"));
        throw TavrinError::invalidResponse();
    }
    std::optional<QString> token;
    Call call{QStringLiteral("remote/join"), joinID, {}, "GET", std::nullopt};
    const TransportResponse response = co_await self.exchange(std::move(call), &token, cancellation);
    self.checkSessionRefusal(QStringLiteral("remote/join/") + TavrinClient::pathSegment(joinID), response, token);
    co_return joinAnswer(response);
}

// Submits the join once, then polls until it is ready. A failure of the submission itself ends the
// join at once; only polls are retried.
QCoro::Task<JoinReady> RemoteAPI::join(QString deviceID, std::optional<RemoteRealmID> realm, std::optional<QString> appRef,
                                       platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    remoteLog().notice(QStringLiteral("Joining ") + (realm ? realm->rawValue : QStringLiteral("the account realm")) +
                       QStringLiteral(": asking Tavrin for a registration key"));
    const RemoteInstant start = self.m_timing.now();
    JoinAnswer answer = co_await self.submitJoin(deviceID, realm, appRef, cancellation);
    int failures = 0;
    bool first = true;
    JoinPending pending;
    for (;;) {
        if (const JoinReady *ready = std::get_if<JoinReady>(&answer)) {
            remoteLog().notice(QStringLiteral("Join ") + shortID(ready->joinID) + QStringLiteral(" is ready: realm ") + ready->realmID.rawValue +
                               QStringLiteral(", node ") + ready->nodeName + QStringLiteral(", control ") + controlHost(ready->controlURL) +
                               QStringLiteral(", ephemeral=") + flag(ready->ephemeral));
            // ready points into the local answer, so the caller gets a copy.
            co_return JoinReady(*ready);
        }
        // Each pending answer replaces the last, so the next poll uses its join id and its retry
        // delay.
        if (const JoinPending *next = std::get_if<JoinPending>(&answer)) pending = *next;
        const std::chrono::nanoseconds elapsed = self.m_timing.now() - start;
        // Bounds the service's hint to 250 to 5000 ms: a hint of 0 waits 250 ms, which prevents a
        // busy loop, and a hint of 60000 waits 5000 ms.
        const std::chrono::milliseconds delay =
            std::clamp(std::chrono::milliseconds(pending.retryAfterMs), shortestJoinWait, longestJoinWait);
        if (first) {
            remoteLog().notice(QStringLiteral("Join ") + shortID(pending.joinID) + QStringLiteral(" is queued (") + pending.status +
                               QStringLiteral("); waiting for the agent to mint a key"));
            first = false;
        }
        // Gives up before a sleep that would pass the 30 s limit, not after it. With a 5 s delay,
        // 25 s elapsed still allows one more poll, while 26 s ends the join at once. Time spent in
        // a slow poll counts too, but a poll already under way is not cut short by this check.
        if (elapsed + delay > joinPatience) {
            remoteLog().warning(QStringLiteral("Join ") + shortID(pending.joinID) + QStringLiteral(" still queued after ") +
                                QString::number(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + QStringLiteral("s; giving up"));
            throw RemoteError(RemoteError::Case::joinTimedOut);
        }
        co_await self.m_timing.sleep(delay, cancellation);
        std::exception_ptr failure;
        try {
            answer = co_await self.pollJoin(pending.joinID, cancellation);
            // Any answer clears the count, so only consecutive transport failures add up.
            failures = 0;
            continue;
        } catch (const TavrinError &error) {
            // Three failures in a row are forgiven and the fourth is rethrown. Other kinds of
            // TavrinError, and exceptions of other types such as a refusal or SessionRefused,
            // leave the join immediately.
            if (error.kind() != TavrinError::Kind::transport || failures >= forgivenPollFailures) throw;
            failure = std::current_exception();
        }
        ++failures;
        remoteLog().warning(QStringLiteral("Join ") + shortID(pending.joinID) + QStringLiteral(" got no answer collecting its key (") +
                            QString::number(failures) + QStringLiteral(" of 3); trying again"));
        // The loop goes on from the last pending answer, so a lost poll is repeated with the same
        // id and delay and still counts against the patience.
        answer = pending;
    }
}

QCoro::Task<QList<RemoteRealm>> RemoteAPI::realms(platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    Call call{QStringLiteral("remote/realms"), std::nullopt, {}, "GET", std::nullopt};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<RealmsResponse>(response).realms;
}

QCoro::Task<QList<RemotePeer>> RemoteAPI::peers(RemoteRealmID realm, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    // Named before the co_await: GCC 12 cannot compile a nested braced query inside one when optimising.
    Call call{QStringLiteral("remote/peers"), std::nullopt, {{QStringLiteral("realm"), realm.rawValue}}, "GET", std::nullopt};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<PeersResponse>(response).peers;
}

// Returns normally on any 2xx; the body is not read. A refusal is thrown by send().
QCoro::Task<> RemoteAPI::leave(QString deviceID, RemoteRealmID realm, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    Call call{QStringLiteral("remote/leave"), std::nullopt, {}, "POST", encodeBody(LeaveRequest{deviceID, realm})};
    co_await self.send(std::move(call), cancellation);
}

// Auth::session makes credentials() throw sessionRequired when this object signs with a device
// key, before any request is made.
QCoro::Task<RemoteSponsorship> RemoteAPI::sponsor(RemoteSponsorshipRequest request, std::optional<RemoteRealmID> realm, std::optional<QStringList> hosts,
                                                  platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    const QByteArray body = encodeBody(SponsorRequest{request, realm, hosts});
    Call call{QStringLiteral("remote/sponsorships"), std::nullopt, {}, "POST", body, Auth::session};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<RemoteSponsorship>(response);
}

QCoro::Task<RemoteInvite> RemoteAPI::createInvite(InviteCreateRequest request, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    Call call{QStringLiteral("remote/invites"), std::nullopt, {}, "POST", encodeBody(request), Auth::session};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<RemoteInvite>(response);
}

// The id is checked first, so an unusable one never turns into a DELETE on another path.
QCoro::Task<InviteRevoked> RemoteAPI::revokeInvite(QString inviteID, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    if (isUnusablePathSegment(inviteID)) throw RemoteError(RemoteError::Case::invalidInvite);
    Call call{QStringLiteral("remote/invites"), inviteID, {}, "DELETE", std::nullopt, Auth::session};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<InviteRevoked>(response);
}

// The two modes send different requests. With a device credential the call goes out with neither
// token nor signing marker, so it also works while the credential has no id yet, and the body
// carries the sponsorship request. With a session the token is sent and the sponsorship request is
// dropped, even if the caller passed one.
QCoro::Task<RemoteRedemption> RemoteAPI::redeem(QString code, QString deviceID, std::optional<RemoteSponsorshipRequest> request,
                                                platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    const bool device = self.credential() != nullptr;
    const QByteArray body = encodeBody(RedeemRequest{code, deviceID, device ? request : std::nullopt});
    Call call{QStringLiteral("remote/invites/redeem"), std::nullopt, {}, "POST", body, device ? Auth::none : Auth::automatic};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<RemoteRedemption>(response);
}

QCoro::Task<QList<RemoteMember>> RemoteAPI::members(RemoteRealmID realm, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    Call call{QStringLiteral("remote/members"), std::nullopt, {{QStringLiteral("realm"), realm.rawValue}}, "GET", std::nullopt, Auth::session};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<MembersResponse>(response).members;
}

// Sends both a segment and a query, so the realm reaches the service only because exchange()
// copies the query onto the URL it rebuilds.
QCoro::Task<> RemoteAPI::removeMember(QString deviceID, RemoteRealmID realm, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    if (isUnusablePathSegment(deviceID)) throw RemoteError(RemoteError::Case::invalidInvite);
    Call call{QStringLiteral("remote/members"), deviceID, {{QStringLiteral("realm"), realm.rawValue}}, "DELETE", std::nullopt, Auth::session};
    co_await self.send(std::move(call), cancellation);
}

// The body is returned undecoded, so a malformed token is not noticed here but by whoever reads
// the bytes. Without a realm the parameter is left out altogether instead of being sent empty.
QCoro::Task<QByteArray> RemoteAPI::identity(std::optional<RemoteRealmID> realm, QString key, platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    TavrinClient::Query query;
    if (realm) query.append({QStringLiteral("realm"), realm->rawValue});
    query.append({QStringLiteral("key"), key});
    Call call{QStringLiteral("remote/identity"), std::nullopt, query, "GET", std::nullopt};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return response.body;
}

// Needs no sign-in: no credentials are sent, and the session check is switched off, so a 401 here
// is reported as an ordinary refusal.
QCoro::Task<QList<RemoteWorkerKey>> RemoteAPI::keys(platform::Cancellation cancellation) const
{
    const RemoteAPI self = *this;
    Call call{QStringLiteral("remote/keys"), std::nullopt, {}, "GET", std::nullopt, Auth::none, false};
    const TransportResponse response = co_await self.send(std::move(call), cancellation);
    co_return decode<KeysResponse>(response).keys;
}

} // namespace tavrin
