#pragma once
// Signs, with the device credential, exactly the requests that carry the signing marker, as they will
// leave the process; all others pass through untouched.
#include "TavrinRemote/RemoteAPI.h"

namespace tavrin {

class SigningTransport : public TavrinTransport {
public:
    SigningTransport(std::shared_ptr<const TavrinTransport> inner, std::shared_ptr<RemoteCredential> credential, RemoteTiming timing);
    QCoro::Task<TransportResponse> send(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const override;

private:
    std::shared_ptr<const TavrinTransport> m_inner;
    std::shared_ptr<RemoteCredential> m_credential;
    RemoteTiming m_timing;
};

} // namespace tavrin
