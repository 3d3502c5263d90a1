#pragma once
// What every exchange with Sentry passes through: the transport, the rule for which addresses may
// receive a token, the mapping of unsuccessful answers and the paging header.
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/Cancellation.h"
#include "Platform/HttpExchange.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace orvane {

// Carries one exchange and never looks at the status.
using SentryTransport = std::function<QCoro::Task<platform::HttpResponse>(platform::HttpRequest, platform::Cancellation)>;

namespace SentryNetwork {

// The longest answer read: the network side stops a little past it.
inline constexpr qint64 answerLimit = 16 * 1024 * 1024;

// How long a request may go without a byte, and how long it may take in all (the same for every
// Sentry request, also a server that sends a byte now and then).
struct Timing {
    std::chrono::milliseconds idle{30'000};
    std::chrono::milliseconds whole{60'000};

    static Timing standard() { return {}; }
};

// What a request that ran out of time says.
QString timedOutText();

// Over platform::HttpExchange. An answer over the answer limit reads as invalidResponse and one out of
// time as an HttpError of kind timedOut with timedOutText(); other failures of the exchange pass through.
SentryTransport transport(Timing timing = Timing::standard(), platform::HttpOptions options = {});

// https, no port, no user, and a host that is the domain or one of its subdomains.
bool isTrusted(const QUrl &url, const QString &domain = SentryOAuthConfiguration::serviceDomain());

// The error of an answer whose status is outside 200 to 299.
SentryError error(const platform::HttpResponse &response);
// "detail" as a string, or "detail"'s "message".
std::optional<QString> message(const QByteArray &body);
// "Retry-After" as a signed 64-bit decimal integer.
std::optional<qint64> retryAfterSeconds(const QByteArray &value);

} // namespace SentryNetwork

namespace SentryPagination {
// The cursor of the first "next" link of a "Link" header, when it says there are results.
std::optional<QString> nextCursor(const std::optional<QString> &header);
} // namespace SentryPagination

} // namespace orvane
