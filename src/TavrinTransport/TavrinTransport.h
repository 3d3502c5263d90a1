#pragma once
#include "Platform/Cancellation.h"
#include "TavrinTransport/TransportResponse.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace tavrin {

// A prepared request of the account service: what a transport sends as it is.
struct ServiceRequest {
    QByteArray method;                                // empty: none given
    QUrl url;                                         // empty: none given
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order set
    QByteArray body;
    std::chrono::milliseconds timeout{60'000};

    // Names compare without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return header(name).has_value(); }
    // Replaces a header of the same name, else appends.
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// Moves one prepared request and answers every status; only an exchange without an answer fails.
class TavrinTransport {
public:
    virtual ~TavrinTransport() = default;
    // With `uploading`, that file's content is the body. Fails with the transport's own error, or with
    // "Operation cancelled" once `cancellation` is set.
    virtual QCoro::Task<TransportResponse> send(ServiceRequest request, std::optional<QString> uploading,
                                                platform::Cancellation cancellation) const = 0;
};

} // namespace tavrin
