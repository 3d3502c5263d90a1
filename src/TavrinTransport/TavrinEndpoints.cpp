/*
 * Sends the account service's calls as coroutines. Most calls build a request, attach a JSON body
 * from WireBodies if one is needed, and let perform turn the answer into a typed result. apps and
 * recordTap use answer instead and judge the status themselves. The two DELETE calls share
 * sendWithoutBody. Arguments are taken by value and the client is copied first, so nothing a
 * suspended call needs belongs to its caller.
 */
#include "Platform/JsonWriter.h"
#include "TavrinCore/AppleWebSignIn.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/TavrinClient.h"

namespace tavrin {

QCoro::Task<ServiceStatus> TavrinClient::health(platform::Cancellation cancellation) const
{
    // The copy lives in the coroutine frame, so the call can finish even if the client it was
    // started on is destroyed while it waits. The other calls here begin the same way.
    const TavrinClient self = *this;
    // Each request is made before its co_await here: g++ 12 destroys a braced temporary inside one twice.
    ServiceRequest request = self.makeRequest(QStringLiteral("health"), {}, "GET", std::nullopt);
    co_return co_await self.perform<ServiceStatus>(std::move(request), std::nullopt, cancellation);
}

QCoro::Task<CheckInResponse> TavrinClient::checkIn(DeviceDescription device, std::optional<QString> token, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    // Here the token goes to makeRequest as it came, so a caller without one passes nullopt.
    ServiceRequest request = self.makeRequest(QStringLiteral("devices/check-in"), {}, "POST", token);
    setJsonBody(request, CheckInBody{device.id, device.model, device.osVersion, device.locale}.toJson());
    co_return co_await self.perform<CheckInResponse>(std::move(request), std::nullopt, cancellation);
}

QCoro::Task<AccountSummary> TavrinClient::signIn(QString identityToken, QString nonce, QString sessionToken, QString deviceID, QString name,
                                                 std::optional<QString> authorizationCode, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    // No token is given to makeRequest: sessionToken travels inside the JSON body instead.
    ServiceRequest request = self.makeRequest(QStringLiteral("account/sign-in"), {}, "POST", std::nullopt);
    setJsonBody(request, SignInBody{identityToken, nonce, sessionToken, deviceID, name, authorizationCode}.toJson());
    co_return co_await self.perform<AccountSummary>(std::move(request), std::nullopt, cancellation);
}

// Sends only the hashes of the nonce and the verifier. The verifier itself goes out later, in
// completeAppleSignIn, under the same kind of state value.
QCoro::Task<QUrl> TavrinClient::startAppleSignIn(QString state, QString nonceHash, QString verifierHash, QString deviceID,
                                                 platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt);
    setJsonBody(request, AppleStartBody{state, nonceHash, verifierHash, deviceID}.toJson());
    const AppleStartResponse started = co_await self.perform<AppleStartResponse>(std::move(request), std::nullopt, cancellation);
    // The answered address is checked against the very state and nonceHash that were sent.
    // AppleStartBody took copies of them, not moves, because both are needed again here after the
    // wait.
    AppleWebSignIn::validateAuthorizationURL(started.authorizationURL, state, nonceHash);
    // StrictMode makes a malformed address an invalid QUrl, where the default mode would try to
    // repair it.
    co_return QUrl(started.authorizationURL, QUrl::StrictMode);
}

QCoro::Task<AppleWebSignInResult> TavrinClient::completeAppleSignIn(QString state, QString ticket, QString verifier, QString sessionToken,
                                                                    platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(QStringLiteral("auth/apple/complete"), {}, "POST", std::nullopt);
    setJsonBody(request, AppleCompleteBody{state, ticket, verifier, sessionToken}.toJson());
    co_return co_await self.perform<AppleWebSignInResult>(std::move(request), std::nullopt, cancellation);
}

QCoro::Task<AccountSummary> TavrinClient::account(QString token, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(QStringLiteral("account"), {}, "GET", token);
    co_return co_await self.perform<AccountSummary>(std::move(request), std::nullopt, cancellation);
}

// Despite the name, this is about the request: no JSON body is set. The answer is read as Empty,
// so none of its fields matter.
QCoro::Task<> TavrinClient::sendWithoutBody(QString path, QByteArray method, std::optional<QString> token, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(path, {}, method, token);
    co_await self.perform<Empty>(std::move(request), std::nullopt, cancellation);
}

QCoro::Task<> TavrinClient::endSession(std::optional<QString> token, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    // Differs from deleteAccount by the path alone: DELETE on account/session here, DELETE on
    // account there. Shortening this path would delete the account.
    co_await self.sendWithoutBody(QStringLiteral("account/session"), "DELETE", std::move(token), cancellation);
}

QCoro::Task<> TavrinClient::deleteAccount(std::optional<QString> token, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    co_await self.sendWithoutBody(QStringLiteral("account"), "DELETE", std::move(token), cancellation);
}

// Returns nullopt when the service answers 304, meaning the list behind the given tag is still
// current. A 200 gives a new list with its tag, and a 503 throws.
QCoro::Task<std::optional<TavrinClient::AppList>> TavrinClient::apps(std::optional<QString> etag, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(QStringLiteral("apps"), {}, "GET", std::nullopt);
    // An empty tag is still sent (a null value would drop the header).
    if (etag) request.setHeader("If-None-Match", etag->isEmpty() ? QByteArray("") : etag->toUtf8());
    // The request is copied here, not moved, because decode below still takes it.
    const TransportResponse response = co_await self.answer(request, std::nullopt, cancellation);
    // This must come before the range check, which would throw for 304 as a failed status.
    if (response.status == 304) co_return std::nullopt;
    if (response.status < 200 || response.status > 299) throw TavrinError::status(response.status);
    AppsBody body = self.decode<AppsBody>(response, request);
    // header() ignores case, so "etag" is found as well, and an answer without a tag gives
    // nullopt.
    co_return AppList{std::move(body.apps), response.header(QStringLiteral("ETag"))};
}

QCoro::Task<> TavrinClient::recordTap(QString appID, OurAppDestination destination, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    const QString path = QStringLiteral("apps/") + appID + QStringLiteral("/clicks");
    // Both forms of the path are handed over, the plain one and the one whose ID went through
    // pathSegment. They must keep the same shape when either changes.
    ServiceRequest request = self.makeRequestForEncodedPath(path, QStringLiteral("apps/") + pathSegment(appID) + QStringLiteral("/clicks"), {}, "POST",
                                                            std::nullopt);
    // Replaces the request's timeout; with no file to upload, URLSessionTransport uses these 8
    // seconds as both the idle and the whole limit.
    request.timeout = std::chrono::seconds(8);
    setJsonBody(request, TapBody{destination}.toJson());
    const TransportResponse response = co_await self.answer(std::move(request), std::nullopt, cancellation);
    // Only the status counts and the body is left unread. A 304 throws here, unlike in apps.
    if (response.status < 200 || response.status > 299) throw TavrinError::status(response.status);
}

} // namespace tavrin
