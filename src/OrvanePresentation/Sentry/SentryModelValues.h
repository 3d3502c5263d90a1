#pragma once
// The small values the Sentry model publishes: account rows, directory organisations, link
// suggestions, the sign-in progress, one issue-list row, the merged feed behind a list and the whole
// issue-list state of one catalog project.
#include "OrvaneHarnessCore/Sentry/SentryClient.h"
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "OrvaneHarnessCore/Sentry/SentryDSN.h"
#include "OrvaneHarnessCore/Sentry/SentryEventDetail.h"
#include "OrvaneHarnessCore/Sentry/SentryFilters.h"
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

struct SentryConnectionInfo {
    QString id;
    QString userID;
    std::optional<QString> name;
    std::optional<QString> email;
    QStringList scopes;
    std::optional<QString> organizationID;

    // The e-mail, else the name, else "Sentry user <id>".
    QString label() const;
    static SentryConnectionInfo from(const SentryCredential &credential);

    bool operator==(const SentryConnectionInfo &) const = default;
};

struct SentryOrganizationEntry {
    QString connectionID;
    SentryOrganization organization;

    // The directory key: "<connection>/<organisation id>".
    QString id() const { return connectionID + QLatin1Char('/') + organization.id; }
    bool operator==(const SentryOrganizationEntry &) const = default;
};

struct SentryLinkSuggestion {
    SentryProjectLink link;
    QString file;

    // Unlike the link's own id, the connection is part of it.
    QString id() const { return link.connectionID + QLatin1Char('/') + link.organization.id + QLatin1Char('/') + link.project.id; }
    bool operator==(const SentryLinkSuggestion &) const = default;
};

struct SentrySignIn {
    enum class Phase { waiting, idle, finishing };
    Phase phase = Phase::idle;
    std::optional<QUrl> address; // waiting only: the authorization page once known
    // Waiting only: the desktop did not open the page in a browser (the user can copy it instead).
    bool refused = false;
    // Waiting only: the page was handed to the desktop, which has not said yet whether a browser took it.
    bool opening = false;

    static SentrySignIn waiting(std::optional<QUrl> address = std::nullopt, bool refused = false, bool opening = false)
    {
        return {Phase::waiting, std::move(address), refused, opening};
    }
    static SentrySignIn idle() { return {}; }
    static SentrySignIn finishing() { return {Phase::finishing, std::nullopt, false, false}; }
    // Waiting, and no browser is known to show the page yet: its address is still being made, or the
    // desktop has not answered.
    bool pageOpening() const { return phase == Phase::waiting && !refused && (opening || !address); }
    bool operator==(const SentrySignIn &) const = default;
};

struct SentryIssueEntry {
    SentryIssue issue;
    SentryProjectLink link;

    // "<organisation id>/<project id>/<issue id>": no connection, so one issue through two accounts is one row.
    QString id() const { return link.id() + QLatin1Char('/') + issue.id; }
    bool operator==(const SentryIssueEntry &) const = default;
};

// The merged, paged issue list of one catalog project over its request groups (one per account and
// organisation). A plain value: the model runs `next` on a working copy and keeps it only on success.
struct SentryIssueFeed {
    static constexpr int pageSize = 25;
    // Requests in a row that bring no new row before a group with more pages is given up.
    static constexpr int fruitlessPageLimit = 10;
    // Groups asked side by side, so a slow organisation does not hold the others up.
    static constexpr int groupsAtOnce = 4;

    struct Source {
        QList<SentryProjectLink> links; // never empty; one account and organisation
        QList<SentryIssueEntry> buffer;
        std::optional<QString> cursor;
        bool started = false;
        std::optional<QString> failure;
        bool signedOut = false;

        bool operator==(const Source &) const = default;
    };

    QList<Source> sources;
    QSet<QString> emitted;

    SentryIssueFeed() = default;
    explicit SentryIssueFeed(const QList<SentryProjectLink> &links);

    // At most `limit` rows not returned before, merged by the filter's sort. Throws only a cancellation;
    // every other failure stays with its group. Runs on the calling thread, up to groupsAtOnce groups'
    // requests side by side.
    QCoro::Task<QList<SentryIssueEntry>> next(SentryIssueFilter filter, QMap<QString, SentryClient> clients, int limit,
                                              platform::Cancellation cancellation);

    bool hasMore() const;
    QSet<QString> signedOutConnections() const;
    // "<titles of the group's links>: <failure>" per failed group, in group order.
    QStringList failures() const;
    // Every group failed: nothing was checked.
    bool nothingChecked() const;
    static bool sortsBefore(const SentryIssueEntry &a, const SentryIssueEntry &b, SentrySort sort);

    bool operator==(const SentryIssueFeed &) const = default;

private:
    bool wantsPage(qsizetype index) const;
    // Requests pages of one group until it has rows, fails or has no more (a split appends groups).
    QCoro::Task<void> fill(qsizetype index, SentryIssueFilter filter, QMap<QString, SentryClient> clients, platform::Cancellation cancellation);
};

struct SentryProjectState {
    SentryIssueFilter filter;
    QList<SentryIssueEntry> issues;
    std::optional<QSet<QString>> selectedLinks; // none: every link of the project
    SentryIssueFeed feed;
    bool loading = false;
    bool loadingMore = false;
    std::optional<QDateTime> checked;
    std::optional<QString> issue;
    std::optional<QString> selection;
    std::optional<SentryEventDetail> detail;
    bool detailLoading = false;
    std::optional<QString> detailIssue;
    QMap<QString, SentryStatusChange> changing;
    QList<SentryDSNMatch> matches;
    bool scanning = false;
    bool scanned = false;

    std::optional<SentryIssueEntry> selectedEntry() const;
    bool hasMore() const { return feed.hasMore(); }
    QStringList failures() const { return feed.failures(); }

    bool operator==(const SentryProjectState &) const = default;
};

} // namespace orvane
