/*
 * Turns a ServiceRequest into one HTTP exchange and its reply into a TransportResponse. send
 * checks cancellation and the address before anything else, then takes fresh options and overlays
 * this request's limits. The session configuration is the only state kept between calls.
 */
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QFileInfo>
#include <QtNetwork/QHostAddress>

#include <algorithm>

namespace tavrin {

URLSessionTransport::URLSessionTransport(SessionConfiguration sessionConfiguration) : m_sessionConfiguration(std::move(sessionConfiguration)) {}

std::chrono::seconds URLSessionTransport::uploadResourceTimeout(const QString &file)
{
    const QFileInfo info(file);
    const qint64 size = info.exists() && info.isFile() ? info.size() : 0;
    // Whole seconds, rounded down: 4 MiB gives 128 s, while 1 MiB gives 32 s and is raised to 60.
    return std::max(std::chrono::seconds(60), std::chrono::seconds(size / 32'768));
}

URLSessionTransport::Limits URLSessionTransport::limits(const ServiceRequest &request, const std::optional<QString> &uploading)
{
    if (!uploading) return {request.timeout, request.timeout};
    // Only the whole limit grows with the file. The idle limit stays the request's own, so a
    // stalled upload still ends early.
    return {request.timeout, std::chrono::duration_cast<std::chrono::milliseconds>(uploadResourceTimeout(*uploading))};
}

bool URLSessionTransport::permits(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<TransportResponse> URLSessionTransport::send(ServiceRequest request, std::optional<QString> uploading,
                                                         platform::Cancellation cancellation) const
{
    cancellation.check();
    if (!permits(request.url))
        throw platform::HttpError(platform::HttpError::Kind::failed, QStringLiteral("Requests go over https, or plain http to this machine alone."));

    platform::HttpOptions options = m_sessionConfiguration();
    const Limits limit = limits(request, uploading);
    // Set after the configuration has run, so these three limits replace any it chose.
    options.idleLimit = limit.idle;
    options.wholeLimit = limit.whole;
    options.bodyLimit = answerLimit;

    platform::HttpRequest outgoing;
    outgoing.method = request.method.isEmpty() ? QByteArray("GET") : request.method;
    outgoing.url = request.url;
    outgoing.headers = request.headers;
    outgoing.body = request.body;
    if (uploading) outgoing.uploadFile = *uploading;

    const platform::HttpResponse answered = co_await platform::HttpExchange(options).send(std::move(outgoing), cancellation);
    QList<std::pair<QString, QString>> headers;
    for (auto it = answered.headers.cbegin(); it != answered.headers.cend(); ++it)
        headers.append({QString::fromLatin1(it.key()), QString::fromUtf8(it.value())});
    co_return TransportResponse(answered.status, headers, answered.body);
}

} // namespace tavrin
