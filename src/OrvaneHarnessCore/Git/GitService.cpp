/*
 * Runs one Git request from start to finish: it finds the repository that holds the folder, takes
 * that repository's lock, and reads or changes it. execute adds timing and logging around
 * executeSync and rethrows what it catches. Discovery runs before the lock, because the lock is
 * keyed by the common Git folder that discovery yields. A change is made by mutate between two
 * snapshots, the first to check the request against and the second to answer with. An error from
 * mutate is therefore returned in the response beside the new state, while earlier errors are
 * thrown.
 */
#include "OrvaneHarnessCore/Git/GitService.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Git/GitRepositoryLocks.h"
#include "OrvaneHarnessCore/Git/GitTrace.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFileInfo>

#include <chrono>
#include <thread>

namespace orvane {

namespace {

using platform::HarnessError;

bool validRequest(const GitRequest &request)
{
    // Both limits are inclusive, and the message is measured in UTF-8 bytes, not characters:
    // 30,000 characters of three bytes each make 90,000 bytes and are refused.
    return request.directory.isLocalFile() && QFileInfo::exists(request.directory.toLocalFile())
        && request.message.toUtf8().size() <= 65'536 && request.paths.size() <= 10'000;
}

// Waits for the repository's mutex, polling so that a cancelled request stops waiting.
std::unique_lock<std::mutex> lockRepository(const QString &commonGitFolder, GitOperation operation,
                                            const platform::Cancellation &cancellation, const GitTiming &timing)
{
    std::mutex &mutex = GitRepositoryLocks::shared().lock(commonGitFolder);
    const double started = systemUptime();
    // The first attempt does not sleep, so a free mutex costs no poll interval.
    std::unique_lock lock(mutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        cancellation.check();
        std::this_thread::sleep_for(std::chrono::duration<double>(timing.lockPoll));
        lock.try_lock();
    }
    const double waited = systemUptime() - started;
    if (waited >= timing.lockWaitNotice) {
        gitLogger().notice(QStringLiteral("Git ") + toString(operation) + QStringLiteral(" waited ") + DiagnosticLogDetails::seconds(waited)
                           + QStringLiteral(" for another command in ") + commonGitFolder + QLatin1Char('.'));
    }
    // Ownership of the mutex moves to the caller, which holds it for as long as it keeps the
    // returned object.
    return lock;
}

GitResponse snapshotResponse(GitSnapshot snapshot)
{
    GitResponse response;
    response.snapshot = std::move(snapshot);
    return response;
}

QString describe(const std::exception_ptr &error)
{
    return platform::errorDescription(error);
}

} // namespace

GitService::GitService(QMap<QString, QString> environment, GitTiming timing) : m_environment(std::move(environment)), m_timing(timing) {}

// The runners of one request share its trace, so discovery, change and refresh are logged
// together.
GitRunner GitService::runner(const QString &directory, const platform::Cancellation &cancellation, const std::shared_ptr<GitTrace> &trace) const
{
    return GitRunner{.directory = directory, .environment = m_environment, .cancellation = cancellation, .trace = trace, .timing = m_timing};
}

GitResponse GitService::execute(const GitRequest &request, const platform::Cancellation &cancellation) const
{
    // Created outside the try block so that the catch block can still summarise the commands of a
    // failed request.
    auto trace = std::make_shared<GitTrace>();
    const double started = systemUptime();
    try {
        GitResponse response = executeSync(request, cancellation, trace);
        record(request, response, *trace, systemUptime() - started);
        return response;
    } catch (...) {
        const double elapsed = systemUptime() - started;
        const auto &log = gitLogger();
        // The token decides, not the type of the exception: whatever is thrown once the request is
        // cancelled is logged as a cancellation.
        if (cancellation.isCancelled()) {
            log.info(QStringLiteral("Git ") + toString(request.operation) + QStringLiteral(" cancelled after ")
                     + DiagnosticLogDetails::seconds(elapsed) + QStringLiteral("; ") + trace->summary() + QLatin1Char('.'));
        } else {
            log.error(QStringLiteral("Git ") + toString(request.operation) + QStringLiteral(" failed after ") + DiagnosticLogDetails::seconds(elapsed)
                      + QStringLiteral(" in ") + request.directory.toLocalFile() + QStringLiteral(": ")
                      + DiagnosticLogDetails::errorSummary(std::current_exception()) + QStringLiteral("; ") + trace->summary() + QLatin1Char('.'));
        }
        throw;
    }
}

GitResponse GitService::executeSync(const GitRequest &request, const platform::Cancellation &cancellation,
                                    const std::shared_ptr<GitTrace> &trace) const
{
    if (!validRequest(request)) throw HarnessError(QStringLiteral("Invalid Git request or unavailable project folder."));

    const QString folder = request.directory.toLocalFile();
    const GitRunner folderRunner = runner(folder, cancellation, trace);
    // Status 128 is accepted here so that a folder without a repository can be handled below. Git
    // uses 128 for other fatal errors too, so the error text has to tell them apart.
    const GitCommandResult discovery = folderRunner.read({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}, {0, 128});
    if (discovery.status != 0) {
        if (!discovery.error.contains(QLatin1String("not a git repository"))) throw HarnessError(discovery.error);
        // A request that names an expected root had a repository before, so it gets the refusal
        // below instead of a new, empty repository.
        if (request.operation == GitOperation::initialize && !request.expectedRoot) {
            const GitCommandResult created = folderRunner.run({QStringLiteral("init"), QStringLiteral("--"), folder}, true, {0},
                                                              m_timing.readTimeout, GitRunner::outputLimit, false);
            GitResponse response;
            response.snapshot = readSnapshot(folderRunner, request.historyQuery);
            response.text = created.text() + created.error;
            return response;
        }
        // An empty snapshot tells the pane that the folder is not in a repository.
        if (request.operation == GitOperation::status) return snapshotResponse(GitSnapshot::empty());
        throw HarnessError(QStringLiteral("The selected folder is no longer in the expected repository. Refresh Git."));
    }

    // Later commands run from the top folder, so "." in mutate covers the whole working tree even
    // when the request named a subfolder.
    const QString root = discovery.absolutePath();
    const GitRunner rootRunner = runner(root, cancellation, trace);
    // A linked worktree has a root of its own but reports the main repository's common folder,
    // which gives both the same mutex.
    const QString commonGitFolder =
        rootRunner.read({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir")}).absolutePath();

    const std::unique_lock repositoryLock = lockRepository(commonGitFolder, request.operation, cancellation, m_timing);
    // A mutex that was free at once is taken without looking at the cancellation, so it is checked
    // here before more work starts.
    cancellation.check();

    // The periodic read stores what its status refreshed, so a clean filter runs once per changed file
    // rather than on every read; the read before a change never writes the index it then compares.
    if (request.operation == GitOperation::status) return snapshotResponse(readSnapshot(rootRunner, request.historyQuery, true));
    // An unset expected root differs from every root, so initialize on a folder already inside a
    // repository ends here when it names none.
    if (request.expectedRoot != root) throw HarnessError(QStringLiteral("The repository changed. Refresh Git before continuing."));

    if (request.operation == GitOperation::showCommit) {
        validateCommit(request.reference);
        const GitCommandResult shown = showCommit(request.reference, rootRunner);
        GitResponse response;
        response.text = shown.text();
        response.truncated = shown.truncated;
        return response;
    }
    // Both reads return before the HEAD comparison, so a moved HEAD does not stop the user from
    // viewing a diff or a commit.
    if (request.operation == GitOperation::diff) return diff(request, rootRunner);

    const GitSnapshot before = readSnapshot(rootRunner, request.historyQuery);
    // The mutex only holds back requests within this process; a terminal can still have switched
    // branches since the window's last read.
    if (request.expectedHead != before.headIdentity())
        throw HarnessError(QStringLiteral("The branch or HEAD changed outside Orvane. Refresh Git and review it before continuing."));

    QString text;
    // Kept rather than thrown, because a failed command can still have changed the repository: a
    // pull that stops on conflicts leaves files the window must show.
    std::optional<QString> failure;
    try {
        text = mutate(request, before, rootRunner);
    } catch (...) {
        failure = describe(std::current_exception());
    }

    // The state after the change is read even when the request was cancelled meanwhile.
    const GitRunner afterRunner = runner(root, platform::Cancellation(), trace);
    GitResponse response;
    response.text = text;
    response.error = failure;
    try {
        response.snapshot = readSnapshot(afterRunner, request.historyQuery, true);
    } catch (...) {
        // The failure of the change comes first and the refresh failure on the next line, so
        // neither hides the other. The response then has no snapshot.
        QStringList errors;
        if (failure) errors.push_back(*failure);
        errors.push_back(QStringLiteral("Refresh failed: ") + describe(std::current_exception()));
        response.error = errors.join(QLatin1Char('\n'));
    }
    return response;
}

void GitService::record(const GitRequest &request, const GitResponse &response, const GitTrace &trace, double elapsed)
{
    QString details;
    if (const auto &snapshot = response.snapshot) {
        const auto untracked = std::count_if(snapshot->changes.cbegin(), snapshot->changes.cend(), [](const GitChange &c) { return c.untracked; });
        details = QStringLiteral("; root=") + snapshot->root.value_or(QStringLiteral("none")) + QStringLiteral("; changes=")
            + QString::number(snapshot->changes.size()) + QStringLiteral(" (untracked ") + QString::number(untracked)
            + QStringLiteral("); commits=") + QString::number(snapshot->commits.size()) + QStringLiteral("; branches=")
            + QString::number(snapshot->branches.size()) + QStringLiteral("; stashes=") + QString::number(snapshot->stashes.size());
    }
    // A change that failed inside mutate still returns normally from executeSync, so this note is
    // what marks it in the log.
    if (response.error) details += QStringLiteral("; reported an error");
    if (response.truncated) details += QStringLiteral("; output truncated");
    const QString message = QStringLiteral("Git ") + toString(request.operation) + QStringLiteral(" took ") + DiagnosticLogDetails::seconds(elapsed)
        + QStringLiteral("; ") + trace.summary() + details + QLatin1Char('.');
    const auto &log = gitLogger();
    // Duration is tested before the operation: a status of 2.5 seconds is a notice, one of 0.1
    // seconds only a debug message.
    if (elapsed >= 2)
        log.notice(message);
    else if (request.operation == GitOperation::status)
        log.debug(message);
    else
        log.info(message);
}

} // namespace orvane
