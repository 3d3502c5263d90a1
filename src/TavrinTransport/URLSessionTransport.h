#pragma once
#include "Platform/HttpExchange.h"
#include "TavrinTransport/TavrinTransport.h"

#include <chrono>
#include <functional>

namespace tavrin {

// The application's transport: one exchange per call over the platform's HTTP client, each with a
// network manager of its own, so no connection, cookie or cached answer survives from one call to the
// next. Redirects come back as answers. Only https leaves the machine; plain http goes to a loopback
// address alone, and any other address fails before anything is sent.
class URLSessionTransport : public TavrinTransport {
public:
    using SessionConfiguration = std::function<platform::HttpOptions()>;

    // The longest answer read; a longer one is aborted (nothing the service sends comes near it).
    static constexpr qint64 answerLimit = 4 * 1024 * 1024;

    // How long an exchange may go without a byte, and how long it may take in all.
    struct Limits {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds whole;
        bool operator==(const Limits &) const = default;
    };

    // Called once per exchange; the options it answers are then given this exchange's limits.
    explicit URLSessionTransport(SessionConfiguration sessionConfiguration = ephemeral);

    static platform::HttpOptions ephemeral() { return {}; }

    // The request's own timeout, except that an upload may take uploadResourceTimeout in all.
    static Limits limits(const ServiceRequest &request, const std::optional<QString> &uploading);
    // One second per 32 KiB of the file, never less than 60 s; a file whose size cannot be read counts as empty.
    static std::chrono::seconds uploadResourceTimeout(const QString &file);
    // https anywhere; http only to a loopback address.
    static bool permits(const QUrl &url);

    QCoro::Task<TransportResponse> send(ServiceRequest request, std::optional<QString> uploading,
                                        platform::Cancellation cancellation) const override;

private:
    SessionConfiguration m_sessionConfiguration;
};

} // namespace tavrin
