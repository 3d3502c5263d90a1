/*
 * Signs each request that has an address and no upload file, then passes it to the inner transport
 * with the public key and the signature as two headers. The signature covers the text built by
 * `statement`, so the receiver has to rebuild the same bytes from what arrives.
 */
#include "TavrinAccount/DeviceProofTransport.h"

#include "TavrinCore/Base64URL.h"

#include <QtCore/QCryptographicHash>

namespace tavrin {

DeviceProofTransport::DeviceProofTransport(std::shared_ptr<const TavrinTransport> inner, std::shared_ptr<const SigningKey> key)
    : m_inner(std::move(inner)), m_key(std::move(key))
{
}

QByteArray DeviceProofTransport::statement(const QByteArray &method, const QByteArray &target, const QByteArray &body)
{
    // Joined by newlines with none after the last; a request without a body still contributes the
    // digest of zero bytes.
    return QByteArrayList{label, method, target, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()}.join('\n');
}

QCoro::Task<TransportResponse> DeviceProofTransport::send(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const
{
    // The coroutine keeps its own share, so the inner transport outlives the wait below even if
    // this object is destroyed meanwhile.
    const std::shared_ptr<const TavrinTransport> inner = m_inner;
    // An upload's body is a file read on the way out: such a request names no device and goes unproven.
    if (!request.url.isEmpty() && !uploading) {
        // An empty method is signed as GET, while the request itself keeps its empty method.
        const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method;
        QByteArray target = request.url.path(QUrl::FullyEncoded).toUtf8();
        if (request.url.hasQuery()) target += '?' + request.url.query(QUrl::FullyEncoded).toUtf8();
        request.setHeader(keyHeader, m_key->publicKey().toLatin1());
        request.setHeader(proofHeader, base64URLEncoded(m_key->sign(statement(method, target, request.body))).toLatin1());
    }
    co_return co_await inner->send(std::move(request), std::move(uploading), cancellation);
}

} // namespace tavrin
