#pragma once
// What the web API's listings are read into: organisations, projects, issue rows and pages, and the
// link of a catalog project to one Sentry project.
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

struct SentryOrganization {
    QString id;
    QString slug;
    QString name;
    QUrl regionURL;
    std::optional<QUrl> webURL;

    bool operator==(const SentryOrganization &) const = default;
};

struct SentryProject {
    QString id;
    QString slug;
    QString name;
    std::optional<QString> platform;

    bool operator==(const SentryProject &) const = default;
};

struct SentryIssue {
    QString id;
    QString shortID;
    QString title;
    QString culprit;
    std::optional<QUrl> permalink;
    QString level;
    QString status;
    std::optional<QString> substatus;
    qint64 events = 0;
    qint64 users = 0;
    std::optional<QDateTime> firstSeen;
    std::optional<QDateTime> lastSeen;
    QString projectID;
    QString projectSlug;
    bool unhandled = false;
    std::optional<QString> errorType;
    std::optional<QString> errorValue;

    // The status shown to people ("Archived until escalating", "Regressed", ...).
    QString statusText() const;
    bool isResolved() const { return status == QLatin1String("resolved"); }
    bool isArchived() const { return status == QLatin1String("ignored"); }

    bool operator==(const SentryIssue &) const = default;
};

struct SentryIssuePage {
    QList<SentryIssue> issues;
    std::optional<QString> nextCursor;

    bool operator==(const SentryIssuePage &) const = default;
};

// A catalog project's link to one Sentry project, reached through one connected account.
struct SentryProjectLink {
    QString connectionID;
    SentryOrganization organization;
    SentryProject project;

    // "<organisation id>/<project id>": one project reached through two accounts is one link.
    QString id() const { return organization.id + QLatin1Char('/') + project.id; }
    QString title() const { return organization.slug + QStringLiteral(" / ") + project.slug; }
    // Links of one key are listed by one request.
    QString sourceKey() const { return connectionID + QLatin1Char('/') + organization.id; }
    // The project's issue list on the web site: the organisation's own address, or its subdomain of the
    // service, then "issues/?project=<id>". Nothing when no valid address can be formed.
    std::optional<QUrl> issuesURL() const;

    // The first link of each id, in order.
    static QList<SentryProjectLink> uniqued(const QList<SentryProjectLink> &links);

    bool operator==(const SentryProjectLink &) const = default;
};

} // namespace orvane
