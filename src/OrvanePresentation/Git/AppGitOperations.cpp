/*
 * Runs the operations that act on a repository, one at a time per project and repository root.
 * perform makes pending reads and diff loads stale, marks the project busy and launches
 * operationBody, which applies the response to the project and to others sharing its root, then
 * lifts the mark. cancel only signals the running task. When a request was handed to the host
 * instead, applyRemoteResult brings the answer into the same state.
 */
#include "OrvanePresentation/Git/AppGit.h"

#include "Platform/FutureAwait.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>

namespace orvane {

namespace app_git_operations {

const QString refreshLine = QStringLiteral("Refresh Git to check the repository's current state.");

QString standardizedPath(const QUrl &url)
{
    // Makes two spellings of a folder comparable: /work/app/ and /work/lib/../app both give
    // /work/app. This works on the text alone, so symbolic links are not resolved.
    return QDir::cleanPath(url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile());
}

} // namespace app_git_operations

void AppGit::perform(const GitRequest &request, const CatalogEntry &project)
{
    if (quitting() || isBusy(project.id)) return;
    // A request built for a different folder than the project's is dropped without a message,
    // before anything is cancelled or changed.
    if (!request.directory.isLocalFile()
        || app_git_operations::standardizedPath(request.directory) != app_git_operations::standardizedPath(folder(project)))
        return;
    if (handOver(project.id, request)) return;

    if (const auto read = m_reads.constFind(project.id); read != m_reads.constEnd()) read->cancellation.cancel();
    // These tokens belong to no task. A read or diff load that finishes despite the cancellation
    // therefore matches nothing and cannot write an outdated answer over the operation's. It
    // cannot clear its loading mark either, which is why the edit below does so.
    m_readTokens.insert(project.id, QUuid::createUuid());
    if (const auto diff = m_diffs.constFind(project.id); diff != m_diffs.constEnd()) diff->cancellation.cancel();
    m_diffTokens.insert(project.id, QUuid::createUuid());

    updateState(project.id, [&request](GitProjectState &s) {
        // From here on isBusy holds for this project and for those known to share its root. The
        // commit draft is left alone until the commit succeeds.
        s.operation = request.operation;
        s.refreshing = false;
        s.diffLoading = false;
        s.issue.reset();
        s.output.clear();
    });
    QString line = QStringLiteral("Git ") + toString(request.operation) + QStringLiteral(" requested for ") + displayName(project);
    if (!request.paths.isEmpty()) line += QStringLiteral("; ") + QString::number(request.paths.size()) + QStringLiteral(" paths");
    if (!request.remote.isEmpty()) line += QStringLiteral("; remote ") + request.remote;
    m_log.info(line + QLatin1Char('.'));

    const QUuid token = QUuid::createUuid();
    const auto handle = launchOwnedTask([this, token, project, request](platform::Cancellation cancellation) {
        return operationBody(token, project, request, cancellation);
    });
    if (!handle) return;
    m_operations.insert(project.id, *handle);
}

platform::ModelTask<> AppGit::operationBody(QUuid token, CatalogEntry project, GitRequest request, platform::Cancellation cancellation)
{
    try {
        const GitResponse response = co_await m_services.execute(request, cancellation);
        // There is no test for cancellation: a response that still arrives after cancel is
        // applied, since it carries the repository's state as Git reported it.
        if (!quitting()) {
            // Applying with force also replaces the earlier issue, clearing it when the response
            // has no error.
            updateState(project.id, [&response](GitProjectState &s) { s.apply(response, true); });
            updateState(project.id, [&response, &request](GitProjectState &s) {
                // An error with empty text leaves the output empty, so a failed operation is not
                // reported as completed.
                if (!response.text.isEmpty() || response.error)
                    s.output = response.text;
                else
                    s.output = title(request.operation) + QStringLiteral(" completed.");
                // Text typed into the draft while the commit ran differs from the message sent and
                // is kept.
                if (request.operation == GitOperation::commit && !response.error && s.draft == request.message) s.draft.clear();
                s.selection.reset();
                s.diff.clear();
                s.diffIdentity.reset();
            });
            if (response.snapshot && response.snapshot->root) {
                const QString root = *response.snapshot->root;
                // keys() returns a separate list, so the inserts made by updateState cannot
                // disturb this loop.
                for (const QUuid &other : m_states.keys()) {
                    if (other == project.id) continue;
                    const GitProjectState stored = m_states.value(other);
                    if (stored.snapshot && stored.snapshot->root == root)
                        updateState(other, [&response](GitProjectState &s) { s.apply(response, true); });
                }
            }
        }
    } catch (...) {
        if (!quitting()) {
            const QString description = platform::errorDescription(std::current_exception());
            updateState(project.id, [&description](GitProjectState &s) {
                // The snapshot stays the one from before the operation, which may have done part
                // of its work; hence the added line.
                s.issue = description + QLatin1Char('\n') + app_git_operations::refreshLine;
            });
        }
    }
    // Reached after success, failure and shutdown alike. If the operation stayed set, isBusy would
    // block this project and its neighbours in the same repository for good.
    m_operations.remove(project.id);
    updateState(project.id, [](GitProjectState &s) { s.operation.reset(); });
}

void AppGit::cancel(const QUuid &project)
{
    if (const std::optional<GitOperation> running = state(project).operation)
        m_log.info(QStringLiteral("Cancel requested for Git ") + toString(*running) + QLatin1Char('.'));
    // The state keeps its operation until operationBody ends, so the project stays busy after this
    // call.
    if (const auto task = m_operations.constFind(project); task != m_operations.constEnd()) task->cancellation.cancel();
}

void AppGit::applyRemoteResult(const RemoteGitResult &result)
{
    updateState(result.projectID, [&result](GitProjectState &s) {
        // An answer without a snapshot keeps the one already shown.
        if (result.snapshot) s.snapshot = result.snapshot;
        s.checked = QDateTime::currentDateTime();
        s.issue = result.error;
        s.refreshing = false;
        s.diffLoading = false;
        s.operation.reset();
        // Diff answers fill the diff fields and return early, so the output of the last operation
        // survives them.
        if (result.operation == QLatin1String("diff") || result.operation == QLatin1String("showCommit")) {
            s.diff = result.text;
            s.diffIdentity = result.diffIdentity;
            s.diffTruncated = result.truncated;
            return;
        }
        if (result.error || !result.text.isEmpty()) s.output = result.text;
    });
}

} // namespace orvane
