/*
 * Holds the two fixed service addresses and derives a project's API root from whichever base URL
 * the configuration carries.
 */
#include "TavrinCore/TavrinConfiguration.h"

namespace tavrin {

const QUrl &TavrinConfiguration::productionBaseURL()
{
    static const QUrl url(QStringLiteral("https://api.zembra.com"));
    return url;
}

const QUrl &TavrinConfiguration::stagingBaseURL()
{
    static const QUrl url(QStringLiteral("https://staging-api.zembra.com"));
    return url;
}

QUrl TavrinConfiguration::apiBaseURL() const
{
    QString path = baseURL.path(QUrl::FullyEncoded);
    const auto append = [&path](const QString &component) {
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        // Encoding turns a "/" inside the component into %2F, so a project ID stays a single path
        // segment.
        path += QString::fromLatin1(QUrl::toPercentEncoding(component));
    };
    append(projectID);
    append(QStringLiteral("v1"));
    QUrl url = baseURL;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace tavrin
