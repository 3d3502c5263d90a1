#include "OrvaneHarnessCore/Sentry/SentryNetwork.h"

#include "OrvaneHarnessCore/Sentry/SentryJson.h"

#include <QtCore/QRegularExpression>

namespace orvane {

namespace SentryNetwork {

namespace {

QCoro::Task<platform::HttpResponse> exchangeForSentry(platform::HttpOptions options, platform::HttpRequest request,
                                                     platform::Cancellation cancellation)
{
    try {
        co_return co_await platform::HttpExchange(options).send(std::move(request), cancellation);
    } catch (const platform::HttpError &e) {
        if (e.kind() == platform::HttpError::Kind::tooLarge) throw SentryError::invalidResponse();
        if (e.kind() == platform::HttpError::Kind::timedOut) throw platform::HttpError(platform::HttpError::Kind::timedOut, timedOutText());
        throw;
    }
}

} // namespace

QString timedOutText() { return QStringLiteral("Sentry did not answer in time."); }

SentryTransport transport(Timing timing, platform::HttpOptions options)
{
    options.idleLimit = timing.idle;
    options.wholeLimit = timing.whole;
    options.bodyLimit = answerLimit;
    return [options](platform::HttpRequest request, platform::Cancellation cancellation) {
        return exchangeForSentry(options, std::move(request), std::move(cancellation));
    };
}

bool isTrusted(const QUrl &url, const QString &domain)
{
    if (url.scheme() != QLatin1String("https")) return false;
    if (url.port() != -1) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || domain.isEmpty()) return false;
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

std::optional<QString> message(const QByteArray &body)
{
    const std::optional<nlohmann::json> parsed = SentryJson::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto detail = parsed->find("detail");
    if (detail == parsed->end()) return std::nullopt;
    if (detail->is_string()) return QString::fromStdString(detail->get<std::string>());
    if (detail->is_object()) {
        const auto inner = detail->find("message");
        if (inner != detail->end() && inner->is_string()) return QString::fromStdString(inner->get<std::string>());
    }
    return std::nullopt;
}

std::optional<qint64> retryAfterSeconds(const QByteArray &value)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromLatin1(value);
    if (text.isEmpty() || !integer.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return seconds;
}

SentryError error(const platform::HttpResponse &response)
{
    const std::optional<QString> said = message(response.body);
    switch (response.status) {
    case 401:
        return SentryError::signedOut();
    case 403:
        return SentryError::accessDenied(said);
    case 429:
        return SentryError::rateLimited(response.hasHeader("retry-after") ? retryAfterSeconds(response.header("retry-after")) : std::nullopt);
    default:
        return SentryError::server(response.status, said);
    }
}

} // namespace SentryNetwork

namespace SentryPagination {

std::optional<QString> nextCursor(const std::optional<QString> &header)
{
    if (!header) return std::nullopt;
    static const QRegularExpression link(QStringLiteral(R"re(<[^>]*>((?:\s*;\s*[A-Za-z]+="[^"]*")+))re"));
    static const QRegularExpression parameter(QStringLiteral(R"re(([A-Za-z]+)="([^"]*)")re"));
    for (auto links = link.globalMatch(*header); links.hasNext();) {
        const QString parameters = links.next().captured(1);
        QHash<QString, QString> values;
        for (auto found = parameter.globalMatch(parameters); found.hasNext();) {
            const QRegularExpressionMatch match = found.next();
            values.insert(match.captured(1), match.captured(2));
        }
        if (values.value(QStringLiteral("rel")) != QLatin1String("next") || !values.contains(QStringLiteral("rel"))) continue;
        if (values.value(QStringLiteral("results")) == QLatin1String("true") && values.contains(QStringLiteral("cursor")))
            return values.value(QStringLiteral("cursor"));
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace SentryPagination

} // namespace orvane
