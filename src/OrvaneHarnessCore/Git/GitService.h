#pragma once
#include "OrvaneHarnessCore/Git/GitCommit.h"
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Git/GitResponse.h"
#include "OrvaneHarnessCore/Git/GitRunner.h"
#include "OrvaneHarnessCore/Git/GitSnapshot.h"
#include "Platform/Cancellation.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>

namespace orvane {

class GitTrace;

// Executes one Git request against the repository holding its folder, blocking the calling thread.
// Commands of one repository (and of its worktrees) run one request at a time; every change is refused
// when the repository drifted from what the request says the window last saw.
class GitService {
public:
    explicit GitService(QMap<QString, QString> environment, GitTiming timing = GitTiming());

    const QMap<QString, QString> &environment() const { return m_environment; }
    const GitTiming &timing() const { return m_timing; }

    // Throws HarnessError with one sentence for the user; logs the outcome either way.
    GitResponse execute(const GitRequest &request, const platform::Cancellation &cancellation) const;
    GitResponse executeSync(const GitRequest &request, const platform::Cancellation &cancellation,
                            const std::shared_ptr<GitTrace> &trace) const;

    // Reads.
    // `refreshIndex` lets its status store the refreshed index when nobody else holds it.
    static GitSnapshot readSnapshot(const GitRunner &runner, const QString &historyQuery, bool refreshIndex = false);
    // The latest 60 commits, or a literal, case-insensitive search of messages, authors and identifiers.
    static QList<GitCommit> history(const GitRunner &runner, const QString &query);
    // First of each identifier, newest first, equal dates by the greater identifier.
    static QList<GitCommit> orderedHistory(const QList<GitCommit> &commits);
    // SHA-256 of the index file in lowercase hexadecimal, or "unborn" when there is none.
    static QString indexIdentity(const QString &path);
    static GitResponse diff(const GitRequest &request, const GitRunner &runner);
    // The display of one commit: its header, summary and patch.
    static GitCommandResult showCommit(const QString &reference, const GitRunner &runner);
    // Repository-relative paths that stay inside the working tree, or HarnessError.
    static void validatePaths(const QStringList &paths);
    // A full object name of 40 or 64 hexadecimal digits, or HarnessError "Select a valid commit.".
    static void validateCommit(const QString &reference);

    // Changes, checked against the snapshot read under the lock just before.
    static QString mutate(const GitRequest &request, const GitSnapshot &snapshot, const GitRunner &runner);
    static void validateBranchName(const QString &name, const GitRunner &runner);

    static void record(const GitRequest &request, const GitResponse &response, const GitTrace &trace, double elapsed);

private:
    GitRunner runner(const QString &directory, const platform::Cancellation &cancellation, const std::shared_ptr<GitTrace> &trace) const;

    QMap<QString, QString> m_environment;
    GitTiming m_timing;
};

} // namespace orvane
