/*
 * Builds account rows, finds the selected issue and merges the paged issue lists of several
 * request groups into one sorted list. The feed's constructor sorts links into groups, and `next`
 * alternates two steps: `fill` requests pages for groups with an empty buffer, then the best
 * buffered head is moved to the result. `emitted` holds the ids already returned; `next` writes it
 * and `fill` reads it to skip repeats. A request failure is stored in its group, which then asks
 * for no more pages while the others continue.
 */
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/SideBySide.h"
#include "Platform/UserError.h"

namespace orvane {

QString SentryConnectionInfo::label() const
{
    if (email) return *email;
    if (name) return *name;
    return QStringLiteral("Sentry user ") + userID;
}

// The initialiser is positional, so it must follow the order in which the struct declares its
// fields.
SentryConnectionInfo SentryConnectionInfo::from(const SentryCredential &credential)
{
    return {credential.connectionID(), credential.userID, credential.name, credential.email, credential.scopes, credential.organizationID};
}

// A selection can outlive its row: when the list no longer contains the id, the result is empty
// although `selection` is set.
std::optional<SentryIssueEntry> SentryProjectState::selectedEntry() const
{
    if (!selection) return std::nullopt;
    for (const SentryIssueEntry &entry : issues)
        if (entry.id() == *selection) return entry;
    return std::nullopt;
}

// Groups keep the order in which their first link appears. Comparing with that first link is
// enough, because a link joins a group only when their keys are equal.
SentryIssueFeed::SentryIssueFeed(const QList<SentryProjectLink> &links)
{
    for (const SentryProjectLink &link : links) {
        auto group = std::find_if(sources.begin(), sources.end(), [&](const Source &s) { return s.links.first().sourceKey() == link.sourceKey(); });
        if (group != sources.end()) group->links.append(link);
        else sources.append(Source{{link}, {}, std::nullopt, false, std::nullopt, false});
    }
}

// Larger counts and later dates come first. Ties fall back to the id in ascending order, so the
// merge does not depend on the order of the groups.
bool SentryIssueFeed::sortsBefore(const SentryIssueEntry &a, const SentryIssueEntry &b, SentrySort sort)
{
    const auto byDate = [](const std::optional<QDateTime> &x, const std::optional<QDateTime> &y) -> int {
        // An absent date is the distant past.
        if (x && y) return *x == *y ? 0 : (*x > *y ? 1 : -1);
        if (x) return 1;
        if (y) return -1;
        return 0;
    };
    int order = 0; // > 0: a first
    switch (sort) {
    case SentrySort::lastSeen: order = byDate(a.issue.lastSeen, b.issue.lastSeen); break;
    case SentrySort::firstSeen: order = byDate(a.issue.firstSeen, b.issue.firstSeen); break;
    case SentrySort::events: order = a.issue.events == b.issue.events ? 0 : (a.issue.events > b.issue.events ? 1 : -1); break;
    case SentrySort::users: order = a.issue.users == b.issue.users ? 0 : (a.issue.users > b.issue.users ? 1 : -1); break;
    }
    if (order != 0) return order > 0;
    return a.id() < b.id();
}

// Differs from `wantsPage` in that buffered rows count too, even in a failed group: they were
// received and can still be returned.
bool SentryIssueFeed::hasMore() const
{
    return std::any_of(sources.begin(), sources.end(), [](const Source &s) {
        return !s.buffer.isEmpty() || (!s.failure && (!s.started || s.cursor.has_value()));
    });
}

QSet<QString> SentryIssueFeed::signedOutConnections() const
{
    QSet<QString> ids;
    for (const Source &source : sources)
        if (source.signedOut) ids.insert(source.links.first().connectionID);
    return ids;
}

bool SentryIssueFeed::nothingChecked() const
{
    // The emptiness test is needed because `all_of` is true for an empty list, and a feed without
    // groups has not failed.
    return !sources.isEmpty() && std::all_of(sources.begin(), sources.end(), [](const Source &s) { return s.failure.has_value(); });
}

QStringList SentryIssueFeed::failures() const
{
    QStringList lines;
    for (const Source &source : sources) {
        if (!source.failure) continue;
        QStringList titles;
        for (const SentryProjectLink &link : source.links) titles.append(link.title());
        lines.append(titles.join(QStringLiteral(", ")) + QStringLiteral(": ") + *source.failure);
    }
    return lines;
}

// True only when a request is both needed and possible: nothing buffered, no failure, and either
// the first page is outstanding or a cursor leads to another.
bool SentryIssueFeed::wantsPage(qsizetype index) const
{
    const Source &s = sources[index];
    return s.buffer.isEmpty() && !s.failure && (!s.started || s.cursor.has_value());
}

QCoro::Task<void> SentryIssueFeed::fill(qsizetype index, SentryIssueFilter filter, QMap<QString, SentryClient> clients,
                                        platform::Cancellation cancellation)
{
    static const QString notConnected = QStringLiteral("Connect this Sentry account to load issues.");
    static const QString outside = QStringLiteral("Sentry returned an issue outside the selected projects. Refresh to retry.");
    static const QString stalled = QStringLiteral("Sentry pagination did not advance. Refresh to retry.");
    int attempts = 0;
    while (wantsPage(index)) {
        const auto client = clients.constFind(sources[index].links.first().connectionID);
        if (client == clients.constEnd()) {
            sources[index].failure = notConnected;
            co_return;
        }
        // Kept to notice a server that answers with the same cursor again. The links are copied
        // too, since `sources` may grow and move its elements during the await.
        const std::optional<QString> sent = sources[index].cursor;
        const QList<SentryProjectLink> links = sources[index].links;
        std::optional<SentryIssuePage> page;
        std::exception_ptr failure;
        try {
            page = co_await client->issues(links, filter, sent, pageSize, cancellation);
        } catch (...) {
            // Stored and handled after the block, because C++ does not allow `co_await` inside a
            // catch handler and the checks below apply to both outcomes.
            failure = std::current_exception();
        }
        // Comes before the failure is looked at, so a cancelled request is not recorded as a
        // failure of the group.
        cancellation.check();
        // Other groups may have been appended meanwhile: look the group up again.
        Source &source = sources[index];
        if (failure) {
            std::optional<SentryError> error;
            try {
                std::rethrow_exception(failure);
            } catch (const SentryError &e) {
                error = e;
            } catch (...) {
            }
            const bool splits = error && ((error->kind() == SentryError::Kind::server && error->number() == 404) ||
                                          error->kind() == SentryError::Kind::accessDenied);
            // One unreachable project can make the request for the whole group fail, so the group
            // is split to isolate it. Links A, B and C become A in the old place and B and C as
            // new groups at the end. The cursor starts over, and rows returned earlier are
            // filtered out by `emitted`.
            if (splits && source.links.size() > 1) {
                const QList<SentryProjectLink> rest = source.links.mid(1);
                source = Source{{source.links.first()}, {}, std::nullopt, false, std::nullopt, false};
                // Appending may move the elements, so `source` must not be used after this loop;
                // `continue` looks the group up by index again.
                for (const SentryProjectLink &link : rest) sources.append(Source{{link}, {}, std::nullopt, false, std::nullopt, false});
                attempts = 0;
                continue;
            }
            source.failure = platform::errorDescription(failure);
            source.signedOut = error && *error == SentryError::signedOut();
            co_return;
        }
        source.started = true;
        source.cursor = page->nextCursor;
        QSet<QString> seen;
        for (const SentryIssue &issue : page->issues) {
            const auto link = std::find_if(source.links.begin(), source.links.end(),
                                           [&](const SentryProjectLink &l) { return l.project.id == issue.projectID; });
            if (link == source.links.end()) {
                // The failure stops further paging, but the page's other rows are still buffered.
                source.failure = outside;
                continue;
            }
            SentryIssueEntry entry{issue, *link};
            const QString id = entry.id();
            // Catches repeats within this group only. The same issue may sit in another group's
            // buffer, which `next` resolves.
            if (emitted.contains(id) || seen.contains(id)) continue;
            seen.insert(id);
            source.buffer.append(std::move(entry));
        }
        ++attempts;
        if (sent && page->nextCursor && *sent == *page->nextCursor) source.failure = stalled;
        else if (attempts >= fruitlessPageLimit && source.buffer.isEmpty() && page->nextCursor) source.failure = stalled;
    }
}

// A merge needs the head of each group that can still deliver, so buffers are refilled before a
// row is chosen. The result is shorter than `limit` when the groups run out or fail.
QCoro::Task<QList<SentryIssueEntry>> SentryIssueFeed::next(SentryIssueFilter filter, QMap<QString, SentryClient> clients, int limit,
                                                           platform::Cancellation cancellation)
{
    QList<SentryIssueEntry> result;
    while (result.size() < limit) {
        cancellation.check();
        // Until no group wants a page; a split's groups are filled in the same pass.
        for (;;) {
            QList<qsizetype> wanting;
            for (qsizetype index = 0; index < sources.size(); ++index)
                if (wantsPage(index)) wanting.append(index);
            if (wanting.isEmpty()) break;
            // `at` is a position in `wanting`, not a group index. The collected indexes stay valid
            // during the run, because a split only appends groups.
            const auto job = [this, wanting, filter, clients, cancellation](int at) { return fill(wanting[at], filter, clients, cancellation); };
            co_await platform::sideBySide(int(wanting.size()), groupsAtOnce, job);
            cancellation.check();
        }
        // Comparing heads is enough as long as each group delivers its rows in the filter's order.
        // With last-seen heads at 10:00, 12:00 and 11:00, the second group's row is taken.
        qsizetype best = -1;
        for (qsizetype index = 0; index < sources.size(); ++index) {
            if (sources[index].buffer.isEmpty()) continue;
            if (best < 0 || sortsBefore(sources[index].buffer.first(), sources[best].buffer.first(), filter.sort)) best = index;
        }
        if (best < 0) break;
        SentryIssueEntry entry = sources[best].buffer.takeFirst();
        const QString id = entry.id();
        // The same issue through a second account has the same id. Its row has already left the
        // buffer, so skipping it still makes progress.
        if (emitted.contains(id)) continue;
        emitted.insert(id);
        result.append(std::move(entry));
    }
    co_return result;
}

} // namespace orvane
