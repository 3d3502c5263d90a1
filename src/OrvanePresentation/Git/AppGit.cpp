/*
 * Keeps one Git state per project and fills it from asynchronous status reads and diff loads, or
 * from rows picked in the change lists. refresh and select each cancel the running task of their
 * kind, store a fresh token, mark the state as loading and launch a body that awaits the Git
 * service. The body applies its result, and clears the loading mark, only while its token is still
 * the stored one. A status read that lands calls select again, so the open diff follows the new
 * snapshot. Both entry points give way to a running operation.
 */
#include "OrvanePresentation/Git/AppGit.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/UserError.h"
#include "Platform/Yield.h"

#include <QtCore/QFileInfo>

namespace orvane {

AppGit::AppGit(QObject *parent) : AppGit(GitServices::production(), Timing(), parent) {}

AppGit::AppGit(GitServices services, Timing timing, QObject *parent)
    : platform::AsyncModel(parent), m_services(std::move(services)), m_timing(timing), m_log(QStringLiteral("git"))
{
}

AppGit::~AppGit() = default;

std::unique_ptr<AppGit> AppGit::remoteWindowModel()
{
    return std::make_unique<AppGit>(GitServices::refusing());
}

QUrl AppGit::folder(const CatalogEntry &project)
{
    // path() drops the last segment, so a container at /work/App.proj gives /work, which refresh
    // and select use as the directory of their requests.
    return QUrl::fromLocalFile(QFileInfo(project.container.url.toLocalFile()).path());
}

QString AppGit::displayName(const CatalogEntry &project)
{
    // completeBaseName cuts at the last dot only: App.v2.proj gives App.v2.
    return QFileInfo(project.container.url.toLocalFile()).completeBaseName();
}

GitProjectState AppGit::state(const QUuid &project) const
{
    return m_states.value(project, GitProjectState());
}

void AppGit::updateState(const QUuid &project, const Edit &edit)
{
    // The edit works on a copy, and the whole copy is stored afterwards. An edit that itself
    // called updateState for the same project would have that inner change overwritten.
    GitProjectState edited = state(project);
    edit(edited);
    const auto stored = m_states.constFind(project);
    if (stored != m_states.constEnd() && *stored == edited) return;
    m_states.insert(project, std::move(edited));
    Q_EMIT statesChanged();
}

bool AppGit::isBusy(const QUuid &project) const
{
    const GitProjectState own = state(project);
    if (own.operation) return true;
    // Until a snapshot with a root is known, only the project's own operation counts. With
    // projects A and B in one repository, a commit running in A then makes B busy too, which holds
    // back refresh and select for B until it ends.
    if (!own.snapshot || !own.snapshot->root) return false;
    const QString &root = *own.snapshot->root;
    for (const GitProjectState &other : m_states)
        if (other.operation && other.snapshot && other.snapshot->root == root) return true;
    return false;
}

bool AppGit::mirrors() const
{
    return remoteLink && remoteLink->divertsActions();
}

bool AppGit::handOver(const QUuid &project, const GitRequest &request)
{
    if (!mirrors()) return false;
    // The action below carries only the project and the operation, so the full arguments must be
    // staged on the link before intercept is asked. A false return leaves the caller to run the
    // request itself.
    remoteLink->stageGit(RemoteGitArguments(project, request));
    return remoteLink->intercept(RemoteWorkspaceAction::git(project, request.operation));
}

// Reading.

void AppGit::refresh(const CatalogEntry &project, bool force)
{
    // Even a forced refresh gives way to an operation. Without force, a read already under way is
    // left to finish; with force, it is cancelled and replaced below.
    if (quitting() || isBusy(project.id)) return;
    if (!force && state(project.id).refreshing) return;
    GitRequest request(folder(project), GitOperation::status);
    request.historyQuery = state(project.id).historyQuery;
    if (handOver(project.id, request)) return;

    if (const auto running = m_reads.constFind(project.id); running != m_reads.constEnd()) running->cancellation.cancel();
    // Stored before the launch, so the body finds its own token at its first check and the read
    // cancelled above no longer matches.
    const QUuid token = QUuid::createUuid();
    m_readTokens.insert(project.id, token);
    updateState(project.id, [](GitProjectState &s) { s.refreshing = true; });
    const auto handle = launchOwnedTask([this, token, project, request, force](platform::Cancellation cancellation) {
        return readBody(token, project, request, force, cancellation);
    });
    if (!handle) return;
    m_reads.insert(project.id, *handle);
}

platform::ModelTask<> AppGit::readBody(QUuid token, CatalogEntry project, GitRequest request, bool force, platform::Cancellation cancellation)
{
    const double started = systemUptime();
    // Asked again after the await, since a newer refresh, an operation or shutdown may have come
    // in between. The captured references stay valid because the parameters live in the
    // coroutine's frame.
    const auto current = [this, &token, &project, &cancellation] {
        return !cancellation.isCancelled() && m_readTokens.value(project.id) == token && !quitting();
    };
    if (!cancellation.isCancelled()) {
        try {
            const GitResponse response = co_await m_services.execute(request, cancellation);
            if (current()) {
                const double applyStarted = systemUptime();
                updateState(project.id, [&response, force](GitProjectState &s) { s.apply(response, force); });
                // apply has already dropped a file selection whose change is gone, so whatever is
                // left is loaded again against the new snapshot.
                if (const std::optional<GitSelection> selection = state(project.id).selection) select(*selection, project);
                const qsizetype changes = response.snapshot ? response.snapshot->changes.size() : 0;
                const double now = systemUptime();
                // The first time counts from the request, waiting included; the second covers only
                // updating the state and starting the diff load.
                m_log.debug(QStringLiteral("Git refresh for ") + displayName(project) + QStringLiteral(" finished in ")
                            + DiagnosticLogDetails::seconds(now - started) + QStringLiteral("; applied in ")
                            + DiagnosticLogDetails::seconds(now - applyStarted) + QStringLiteral(" on the main thread; ")
                            + QString::number(changes) + QStringLiteral(" changes."));
            }
        } catch (...) {
            if (current()) {
                const QString description = platform::errorDescription(std::current_exception());
                updateState(project.id, [&description](GitProjectState &s) { s.issue = description; });
            }
        }
    }
    // Cancellation is deliberately not part of this test: a cancelled read that is still the
    // newest has to clear its mark. A superseded one must not, because the handle and the mark are
    // then the business of whoever replaced the token.
    if (m_readTokens.value(project.id) == token) {
        m_reads.remove(project.id);
        updateState(project.id, [](GitProjectState &s) { s.refreshing = false; });
    }
}

void AppGit::select(const GitSelection &selection, const CatalogEntry &project)
{
    if (quitting() || isBusy(project.id)) return;
    const GitProjectState current = state(project.id);
    if (!current.snapshot) return;
    GitRequest request(folder(project), selection.isCommit() ? GitOperation::showCommit : GitOperation::diff, current.snapshot);
    if (selection.isCommit()) {
        request.reference = selection.commit;
    } else {
        const auto change = std::find_if(current.snapshot->changes.cbegin(), current.snapshot->changes.cend(),
                                         [&selection](const GitChange &c) { return c.path == selection.path; });
        // A file with no change left in the snapshot starts no load, and the previous selection
        // and diff stay as they are.
        if (change == current.snapshot->changes.cend()) return;
        request.paths = change->paths();
        request.staged = selection.staged;
    }

    if (mirrors()) {
        // The host answers with the diff only; the selection is recorded here so the answer can show.
        updateState(project.id, [&selection](GitProjectState &s) {
            if (s.selection != selection) s.diff.clear();
            s.selection = selection;
            s.diffIdentity.reset();
            s.diffLoading = true;
        });
        // When the link does not take the request, the local load below sets the same fields to
        // the same values, so no second notification goes out before it starts.
        if (handOver(project.id, request)) return;
    }

    if (const auto running = m_diffs.constFind(project.id); running != m_diffs.constEnd()) running->cancellation.cancel();
    const QUuid token = QUuid::createUuid();
    m_diffTokens.insert(project.id, token);
    updateState(project.id, [&selection](GitProjectState &s) {
        // Reloading the same selection keeps the old text until the answer comes, while a
        // different one starts empty. The identity is dropped in both cases, so it is absent while
        // a load runs.
        if (s.selection != selection) s.diff.clear();
        s.selection = selection;
        s.diffIdentity.reset();
        s.diffLoading = true;
    });
    const auto handle = launchOwnedTask([this, token, project, request](platform::Cancellation cancellation) { return diffBody(token, project, request, cancellation); });
    if (!handle) return;
    m_diffs.insert(project.id, *handle);
}

platform::ModelTask<> AppGit::diffBody(QUuid token, CatalogEntry project, GitRequest request, platform::Cancellation cancellation)
{
    const auto current = [this, &token, &project, &cancellation] {
        return !cancellation.isCancelled() && m_diffTokens.value(project.id) == token && !quitting();
    };
    if (!cancellation.isCancelled()) {
        try {
            const GitResponse response = co_await m_services.execute(request, cancellation);
            if (current()) {
                updateState(project.id, [&response](GitProjectState &s) {
                    s.diff = response.text;
                    s.diffIdentity = response.diffIdentity;
                    s.diffTruncated = response.truncated;
                });
            }
        } catch (...) {
            if (current()) {
                const QString description = platform::errorDescription(std::current_exception());
                // A failed load shows its message in place of the diff and leaves the project's
                // issue alone, unlike a failed status read.
                updateState(project.id, [&description](GitProjectState &s) {
                    s.diff = description;
                    s.diffIdentity.reset();
                });
            }
        }
    }
    if (m_diffTokens.value(project.id) == token) {
        m_diffs.remove(project.id);
        updateState(project.id, [](GitProjectState &s) { s.diffLoading = false; });
    }
}

// Picking rows.

void AppGit::applyPickClick(const QString &path, bool staged, const QList<GitFilePick> &order, const QUuid &project, bool extend,
                            bool toggle)
{
    const GitFilePick pick{path, staged};
    updateState(project, [&](GitProjectState &s) {
        if (extend && s.pickAnchor) {
            // indexOf gives -1 for a row no longer listed, and the click then counts as one
            // without extend. With the anchor at 3 and a click at 1, rows 1 to 3 are picked and
            // the anchor stays at 3, so extending to 4 next gives rows 3 and 4. With toggle, the
            // range is added to the earlier picks.
            const qsizetype anchorAt = order.indexOf(*s.pickAnchor);
            const qsizetype pickAt = order.indexOf(pick);
            if (anchorAt >= 0 && pickAt >= 0) {
                const qsizetype lo = std::min(anchorAt, pickAt);
                const qsizetype hi = std::max(anchorAt, pickAt);
                if (!toggle) s.picks.clear();
                for (qsizetype i = lo; i <= hi; ++i) s.picks.insert(order.at(i));
                return;
            }
        }
        if (toggle) {
            if (s.picks.contains(pick))
                s.picks.remove(pick);
            else
                s.picks.insert(pick);
        } else {
            s.picks = {pick};
        }
        // The anchor moves here even when the toggle has just removed the row.
        s.pickAnchor = pick;
    });
}

void AppGit::togglePick(const QString &path, bool staged, const QUuid &project)
{
    const GitFilePick pick{path, staged};
    updateState(project, [&pick](GitProjectState &s) {
        // Removing a pick leaves the anchor where it was; only adding one moves it, unlike a
        // toggling click in applyPickClick.
        if (s.picks.contains(pick)) {
            s.picks.remove(pick);
        } else {
            s.picks.insert(pick);
            s.pickAnchor = pick;
        }
    });
}

void AppGit::setPicks(const QList<GitFilePick> &rows, bool picked, const QUuid &project)
{
    // last() below needs at least one row.
    if (rows.isEmpty()) return;
    updateState(project, [&rows, picked](GitProjectState &s) {
        for (const GitFilePick &row : rows) {
            if (picked)
                s.picks.insert(row);
            else
                s.picks.remove(row);
        }
        if (picked) s.pickAnchor = rows.last();
    });
}

void AppGit::clearPicks(const QUuid &project)
{
    updateState(project, [](GitProjectState &s) {
        s.picks.clear();
        // With no anchor, the next extending click falls back to picking or toggling its single
        // row.
        s.pickAnchor.reset();
    });
}

} // namespace orvane
