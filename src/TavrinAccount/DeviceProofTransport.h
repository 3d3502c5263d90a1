#pragma once
// Proves, with this copy's device key, who sends each request: a service on this computer (the local
// services stand-in) serves the sign-ins and the remote-access registration of a device only to the
// copy that holds the device's key. The statement signed is the label, the method, the target (path and
// query as sent) and the SHA-256 of the body, one to a line.
#include "TavrinCore/SigningKey.h"
#include "TavrinTransport/TavrinTransport.h"

#include <memory>

namespace tavrin {

class DeviceProofTransport : public TavrinTransport {
public:
    static constexpr const char *label = "orvane-device-proof-v1";
    static constexpr const char *keyHeader = "X-Device-Key";
    static constexpr const char *proofHeader = "X-Device-Proof";

    DeviceProofTransport(std::shared_ptr<const TavrinTransport> inner, std::shared_ptr<const SigningKey> key);
    QCoro::Task<TransportResponse> send(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const override;

    // The statement a request's proof signs.
    static QByteArray statement(const QByteArray &method, const QByteArray &target, const QByteArray &body);

private:
    std::shared_ptr<const TavrinTransport> m_inner;
    std::shared_ptr<const SigningKey> m_key;
};

} // namespace tavrin
