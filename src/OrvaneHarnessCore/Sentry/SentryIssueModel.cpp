/*
 * Derives what the user sees of issues and linked projects: a label for an issue's status, the web
 * address of a project's issue list, and a list of links without repeats.
 */
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"

#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace orvane {

QString SentryIssue::statusText() const
{
    // An absent substatus matches nothing, so the general label of the status applies.
    const auto is = [](const std::optional<QString> &value, const char *text) { return value && *value == QLatin1String(text); };
    if (status == QLatin1String("resolved")) return QStringLiteral("Resolved");
    if (status == QLatin1String("ignored")) {
        if (is(substatus, "archived_until_escalating")) return QStringLiteral("Archived until escalating");
        if (is(substatus, "archived_forever")) return QStringLiteral("Archived forever");
        if (is(substatus, "archived_until_condition_met")) return QStringLiteral("Archived until condition met");
        return QStringLiteral("Archived");
    }
    if (status == QLatin1String("unresolved")) {
        if (is(substatus, "new")) return QStringLiteral("New");
        if (is(substatus, "escalating")) return QStringLiteral("Escalating");
        if (is(substatus, "regressed")) return QStringLiteral("Regressed");
        if (is(substatus, "ongoing")) return QStringLiteral("Ongoing");
        return QStringLiteral("Unresolved");
    }
    // A status not known above is shown with each word capitalised: "PENDING review" becomes
    // "Pending Review". Splitting keeps empty parts, so repeated spaces survive and the emptiness
    // check below is needed.
    QStringList words = status.split(QLatin1Char(' '));
    for (QString &word : words) {
        word = word.toLower();
        if (!word.isEmpty()) word[0] = word.at(0).toUpper();
    }
    return words.join(QLatin1Char(' '));
}

std::optional<QUrl> SentryProjectLink::issuesURL() const
{
    // The organization's own address wins; otherwise one is built from the slug as a subdomain,
    // and strict parsing makes a malformed result invalid rather than repaired.
    QUrl url = organization.webURL ? *organization.webURL
                                   : QUrl(QStringLiteral("https://") + organization.slug + QLatin1Char('.') + SentryOAuthConfiguration::serviceDomain(),
                                          QUrl::StrictMode);
    // A relative address or one without a host cannot be opened in a browser, so it yields
    // nothing.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    QString path = url.path();
    // The slash keeps the last path part separate: "/organizations/acme" becomes
    // "/organizations/acme/issues/".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("issues/"));
    // Replaces any query the address had. Encoding the id keeps characters such as "&" from
    // starting another parameter.
    url.setQuery(QStringLiteral("project=") + QString::fromLatin1(QUrl::toPercentEncoding(project.id)));
    if (!url.isValid()) return std::nullopt;
    return url;
}

QList<SentryProjectLink> SentryProjectLink::uniqued(const QList<SentryProjectLink> &links)
{
    QList<SentryProjectLink> kept;
    QSet<QString> seen;
    for (const SentryProjectLink &link : links) {
        // The first link with a given id stays and later ones are dropped, so the input order is
        // kept.
        if (seen.contains(link.id())) continue;
        seen.insert(link.id());
        kept.append(link);
    }
    return kept;
}

} // namespace orvane
