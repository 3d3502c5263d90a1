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

// A request sets no limit of its own: one idle limit for every Sentry request.
inline constexpr std::chrono::seconds idleLimit{60};

// Over platform::HttpExchange. An answer over the answer limit reads as invalidResponse; other failures
// of the exchange pass through.
SentryTransport transport(platform::HttpOptions options = {});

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
