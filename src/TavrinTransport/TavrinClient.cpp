/*
 * Turns a path, query, token and body into a request and carries it through one exchange. The
 * makeRequest functions build the address and the identity headers, setJsonBody() adds the body,
 * and answer() checks cancellation and the online state, sends through the transport and maps
 * failures. A response of any status comes back from answer(): perform() goes on to judge and
 * decode it, while exchange() hands it over as it is.
 */
#include "TavrinTransport/TavrinClient.h"

#include "Platform/HarnessError.h"
#include "Platform/HttpExchange.h"
#include "Platform/JsonWriter.h"
#include "TavrinCore/TavrinLogger.h"

namespace tavrin {

namespace {

const QString cancelledText = QStringLiteral("Operation cancelled");

using platform::isCancellationError;

// Rethrows the stored exception to learn its type; a failure other than HttpError gives nothing.
std::optional<platform::HttpError::Kind> httpErrorKind(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const platform::HttpError &error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// What a failed exchange means to the caller.
std::exception_ptr mappedTransportFailure(const std::exception_ptr &failure, const platform::Cancellation &cancellation, bool uploading)
{
    // Cancellation is looked at first, because a cancelled exchange may also surface as an
    // ordinary HTTP failure, which would then be reported as "unavailable".
    if (cancellation.isCancelled() || isCancellationError(failure)) return std::make_exception_ptr(platform::HarnessError(cancelledText));
    const std::optional<platform::HttpError::Kind> kind = httpErrorKind(failure);
    if (kind == platform::HttpError::Kind::tooLarge) return std::make_exception_ptr(TavrinError::answerTooLarge());
    // Only an upload has its timeout named; another request that times out falls through to
    // "unavailable".
    if (uploading && kind == platform::HttpError::Kind::timedOut) return std::make_exception_ptr(TavrinError::transport(QStringLiteral("upload timed out")));
    return std::make_exception_ptr(TavrinError::transport(QStringLiteral("unavailable")));
}

} // namespace

TavrinClient::TavrinClient(TavrinConfiguration configuration, ClientIdentity identity, std::shared_ptr<const TavrinTransport> transport,
                           std::function<bool()> isOnline)
    : m_configuration(std::move(configuration)), m_identity(std::move(identity)), m_transport(std::move(transport)), m_isOnline(std::move(isOnline))
{
}

const QSet<QByteArray> &TavrinClient::reservedHeaderNames()
{
    // Entries must be lower case: applyExtraHeaders() looks names up in lowered form, so one with
    // a capital would never match.
    static const QSet<QByteArray> names{"accept", "authorization", "x-tavrin-bundle-id", "x-tavrin-app-version", "x-tavrin-build", "x-tavrin-channel",
                                        "x-tavrin-platform"};
    return names;
}

const TavrinLogger &TavrinClient::log()
{
    static const TavrinLogger logger(QStringLiteral("transport"));
    return logger;
}

QString TavrinClient::pathSegment(const QString &identifier)
{
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(identifier));
    // toPercentEncoding() escapes "/" but leaves dots alone, so these two names are escaped by
    // hand: ".." gives "%2E%2E", while "a.b" stays as it is.
    if (encoded == QLatin1String(".") || encoded == QLatin1String("..")) encoded.replace(QLatin1Char('.'), QLatin1String("%2E"));
    return encoded;
}

QUrl TavrinClient::url(const QString &path, const Query &query) const
{
    // "/" is kept as a separator and "%" is escaped, so `path` must not be encoded beforehand:
    // "%2F" would become "%252F". An identifier that may hold a slash goes through pathSegment()
    // and makeRequestForEncodedPath() instead.
    return urlForEncodedPath(QString::fromLatin1(QUrl::toPercentEncoding(path, "/!$&'()*+,;=:@")), query);
}

QUrl TavrinClient::urlForEncodedPath(const QString &encodedPath, const Query &query) const
{
    QUrl address = m_configuration.baseURL;
    // Trailing slashes are cut because one is added below: base path "/api/", project "p" and
    // "apps" give "/api/p/v1/apps", and an empty base path gives "/p/v1/apps".
    QString base = address.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    address.setPath(base + QLatin1Char('/') + pathSegment(m_configuration.projectID) + QStringLiteral("/v1/") + encodedPath, QUrl::TolerantMode);
    if (query.isEmpty()) return address;
    // Every character with a meaning in a query is escaped, "+" among them, which servers read as a blank.
    QStringList items;
    // The characters listed stay readable; "&", "=" and "+" are not among them, so name "a&b" with
    // value "1+1" gives "a%26b=1%2B1".
    for (const auto &[name, value] : query)
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(name, "!$'()*,;:@/?")) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value, "!$'()*,;:@/?")));
    QUrl withQuery = address;
    withQuery.setQuery(items.join(QLatin1Char('&')), QUrl::TolerantMode);
    // Should QUrl refuse the query, the address is returned without it.
    return withQuery.isValid() ? withQuery : address;
}

ServiceRequest TavrinClient::makeRequestForEncodedPath(const QString &path, const QString &encodedPath, const Query &query, const QByteArray &method,
                                                       const std::optional<QString> &token) const
{
    ServiceRequest request;
    request.url = urlForEncodedPath(encodedPath, query);
    request.method = method;
    // A default only, chosen by the unencoded path; makeRequest() and submitDiagnostics() may
    // overwrite it afterwards.
    request.timeout = path == QLatin1String("devices/check-in") ? std::chrono::seconds(3) : std::chrono::seconds(12);
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Tavrin-Bundle-ID", m_identity.bundleID.toUtf8());
    request.setHeader("X-Tavrin-App-Version", m_identity.version.toUtf8());
    request.setHeader("X-Tavrin-Build", m_identity.build.toUtf8());
    if (!m_identity.channel.rawValue.isEmpty()) request.setHeader("X-Tavrin-Channel", m_identity.channel.rawValue.toUtf8());
    request.setHeader("X-Tavrin-Platform", toString(m_identity.platform).toUtf8());
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

ServiceRequest TavrinClient::makeRequest(const QString &path, const Query &query, const QByteArray &method, const std::optional<QString> &token,
                                         const Headers &headers, Timeout timeout) const
{
    ServiceRequest request =
        makeRequestForEncodedPath(path, QString::fromLatin1(QUrl::toPercentEncoding(path, "/!$&'()*+,;=:@")), query, method, token);
    if (timeout) request.timeout = *timeout;
    applyExtraHeaders(request, headers);
    return request;
}

void TavrinClient::applyExtraHeaders(ServiceRequest &request, const Headers &headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Runs after the standard headers are set, so an extra one cannot replace them. The
        // reserved names need their own check because the channel and authorization headers may be
        // absent, and an extra header could otherwise supply them.
        if (reservedHeaderNames().contains(it.key().toLower()) || request.hasHeader(it.key())) continue;
        request.headers.append({it.key(), it.value()});
    }
}

void TavrinClient::setJsonBody(ServiceRequest &request, const nlohmann::ordered_json &body)
{
    request.body = platform::writeJson(body, platform::JsonLayout::compact, platform::JsonKeys::encodingOrder);
    // Callers set the body after makeRequest(), so this replaces a Content-Type that came with the
    // extra headers.
    request.setHeader("Content-Type", "application/json");
}

QString TavrinClient::requestName(const ServiceRequest &request)
{
    const QString method = request.method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(request.method);
    // The query is left out, so its values do not get into the log lines built from this name.
    const QString path = request.url.isEmpty() ? QStringLiteral("?") : request.url.path(QUrl::FullyEncoded);
    return method + QLatin1Char(' ') + path;
}

QCoro::Task<TransportResponse> TavrinClient::answer(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    // Taken now, because `request` is moved into send() below and the later log lines still need
    // the name.
    const QString name = requestName(request);
    cancellation.check();
    // A callback that was not set counts as offline. This throw and the cancellation check stand
    // outside the try block, so neither passes through the failure mapping.
    if (!self.m_isOnline || !self.m_isOnline()) {
        log().notice(name + QStringLiteral(" not sent: offline"));
        throw TavrinError::transport(QStringLiteral("offline"));
    }
    const auto start = std::chrono::steady_clock::now();
    log().debug(name + QStringLiteral(" started"));
    const bool uploadingFile = uploading.has_value();
    std::exception_ptr failure;
    try {
        TransportResponse response = co_await self.m_transport->send(std::move(request), std::move(uploading), cancellation);
        log().info(name + QStringLiteral(" answered: HTTP ") + QString::number(response.status) + QStringLiteral(", ") +
                   QString::number(response.body.size()) + QStringLiteral(" bytes, ") + secondsDescription(std::chrono::steady_clock::now() - start));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    log().warning(name + QStringLiteral(" got no answer after ") + secondsDescription(std::chrono::steady_clock::now() - start) +
                  QStringLiteral("; ") + safeLogDescription(failure));
    // The log line above describes the original failure; the caller gets just the mapped one.
    std::rethrow_exception(mappedTransportFailure(failure, cancellation, uploadingFile));
}

void TavrinClient::requireSuccess(const TransportResponse &response, const ServiceRequest &request)
{
    // A 304 throws too, so a caller that expects one has to use answer() or exchange() rather than
    // perform().
    if (response.status >= 200 && response.status <= 299) return;
    log().warning(requestName(request) + QStringLiteral(" refused: HTTP ") + QString::number(response.status));
    throw TavrinError::status(response.status);
}

void TavrinClient::failUndecodable(const TransportResponse &response, const ServiceRequest &request)
{
    // Logs the status and the byte count but nothing of the body. decode() ends with this call and
    // has no value to return after it, so it must always throw.
    log().error(requestName(request) + QStringLiteral(" answered HTTP ") + QString::number(response.status) + QStringLiteral(" with ") +
                QString::number(response.body.size()) + QStringLiteral(" bytes this version cannot read"));
    throw TavrinError::invalidResponse();
}

QCoro::Task<TransportResponse> TavrinClient::exchange(QString path, Query query, QByteArray method, std::optional<QString> token, Headers headers,
                                                      Timeout timeout, platform::Cancellation cancellation) const
{
    // QCoro::Task starts running at once, so this copy exists before the first suspension, and the
    // caller's client may be gone when the coroutine resumes.
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(path, query, method, token, headers, timeout);
    co_return co_await self.answer(std::move(request), std::nullopt, cancellation);
}

QCoro::Task<TransportResponse> TavrinClient::exchange(QString path, Query query, QByteArray method, std::optional<QString> token,
                                                      nlohmann::ordered_json body, Headers headers, Timeout timeout,
                                                      platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(path, query, method, token, headers, timeout);
    setJsonBody(request, body);
    co_return co_await self.answer(std::move(request), std::nullopt, cancellation);
}

} // namespace tavrin
