/*
 * Sends a request without the marker on unchanged; for a marked one it signs a copy and passes
 * that to the inner transport.
 */
#include "TavrinRemote/SigningTransport.h"

namespace tavrin {

SigningTransport::SigningTransport(std::shared_ptr<const TavrinTransport> inner, std::shared_ptr<RemoteCredential> credential, RemoteTiming timing)
    : m_inner(std::move(inner)), m_credential(std::move(credential)), m_timing(std::move(timing))
{
}

QCoro::Task<TransportResponse> SigningTransport::send(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const
{
    const std::shared_ptr<const TavrinTransport> inner = m_inner;
    if (!request.hasHeader(RemoteProtocol::signMarker) || request.url.isEmpty())
        co_return co_await inner->send(std::move(request), std::move(uploading), cancellation);
    ServiceRequest signedRequest = request;
    // The marker is only a sign to this class, so it is removed in whatever letter case it was
    // written.
    signedRequest.headers.removeIf([](const auto &header) { return header.first.compare(RemoteProtocol::signMarker, Qt::CaseInsensitive) == 0; });
    const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method;
    // The signature covers the encoded form, query included: "/a b" with x=1 is signed as
    // "/a%20b?x=1".
    QByteArray path = request.url.path(QUrl::FullyEncoded).toUtf8();
    if (request.url.hasQuery()) path += '?' + request.url.query(QUrl::FullyEncoded).toUtf8();
    // Signed at sending time, so each send gets the current time from m_timing.
    const QMap<QByteArray, QByteArray> headers = m_credential->sign(method, path, request.body, m_timing.now());
    for (auto it = headers.begin(); it != headers.end(); ++it) signedRequest.setHeader(it.key(), it.value());
    co_return co_await inner->send(std::move(signedRequest), std::move(uploading), cancellation);
}

} // namespace tavrin
