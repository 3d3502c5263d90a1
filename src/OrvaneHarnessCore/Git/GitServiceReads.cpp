#include "OrvaneHarnessCore/Git/GitService.h"

#include "OrvaneHarnessCore/Git/GitHistoryParsing.h"
#include "OrvaneHarnessCore/Git/GitStatusParsing.h"
#include "Platform/Characters.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

using platform::HarnessError;

const QString historyFormat = QStringLiteral("--format=%H%x00%h%x00%an%x00%aI%x00%s%x00%<(600,trunc)%b");

QStringList latin1(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts) list.push_back(QString::fromLatin1(text));
    return list;
}

// Rename detection whatever status.renames or diff.renames say. (The snapshot's status also asks for the
// ahead and behind counts outright, which status.aheadBehind leaves alone in this format today.)
const QStringList statusOptions = latin1({"--renames"});
// History in UTF-8 whatever i18n.logOutputEncoding says.
const QStringList historyOptions = latin1({"--no-color", "--encoding=UTF-8"});
// A patch as Git prints it by default, whatever the user's or the repository's diff settings: no external
// diff program or text conversion, no colour, the usual a/ and b/ prefixes, paths from the top folder,
// three lines of context, the default algorithm, no file order, short submodule lines.
const QStringList patchOptions = latin1({"--no-color", "--no-ext-diff", "--no-textconv", "--src-prefix=a/", "--dst-prefix=b/", "--no-relative",
                                         "--unified=3", "--inter-hunk-context=0", "--diff-algorithm=default", "--indent-heuristic",
                                         "--submodule=short", "-O/dev/null"});
// The same for tracked files, with renames found and every submodule change shown.
const QStringList trackedPatchOptions = patchOptions + latin1({"--find-renames", "--ignore-submodules=none"});

// Where an operation in progress leaves its marker in the Git folder, in the order they are tried.
struct OperationMarker {
    const char *name;
    const char *operation;
};
constexpr OperationMarker operationMarkers[] = {
    {"rebase-merge", "rebase"}, {"rebase-apply", "rebase"}, {"MERGE_HEAD", "merge"}, {"CHERRY_PICK_HEAD", "cherry-pick"}, {"REVERT_HEAD", "revert"},
};

QStringList gitPathArguments(const QString &name)
{
    return {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"), QStringLiteral("--git-path"), name};
}

QList<GitBranch> parseBranches(const QString &output)
{
    QList<GitBranch> branches;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QChar(0), Qt::KeepEmptyParts);
        if (fields.size() != 5) throw HarnessError(QStringLiteral("Git returned an unsupported branch record."));
        // A symbolic reference such as a remote's default-branch pointer is no branch of its own.
        if (!fields.at(4).isEmpty()) continue;
        branches.push_back(GitBranch{.reference = fields.at(0), .upstream = fields.at(1), .remoteName = fields.at(2), .remoteReference = fields.at(3)});
    }
    return branches;
}

QList<GitStash> parseStashes(const QString &output)
{
    const QStringList pieces = output.split(QChar(0), Qt::KeepEmptyParts);
    QList<GitStash> stashes;
    for (qsizetype start = 0; start + 2 < pieces.size(); start += 3)
        stashes.push_back(GitStash{.id = pieces.at(start), .reference = pieces.at(start + 1), .subject = pieces.at(start + 2)});
    return stashes;
}

GitResponse textResponse(const QString &text)
{
    GitResponse response;
    response.text = text;
    return response;
}

// The history commands of a query, started side by side; their commits are joined in the order the
// commands were given.
class HistoryRead {
public:
    HistoryRead(const GitRunner &runner, const QString &query)
    {
        QString cleaned = query;
        cleaned.remove(QChar(0));
        cleaned = platform::leadingCharacters(cleaned.trimmed(), 200);
        const QString end = QStringLiteral("--");
        m_search = !cleaned.isEmpty();
        if (!m_search) {
            m_logs.push_back(
                runner.startRead(latin1({"log", "-z", "--max-count=60"}) + historyOptions + QStringList{historyFormat, QStringLiteral("HEAD"), end}));
            return;
        }
        const QStringList search = latin1({"log", "-z", "-i", "--max-count=80", "--fixed-strings"}) + historyOptions;
        m_logs.push_back(runner.startRead(search + QStringList{QStringLiteral("--grep=") + cleaned, historyFormat, QStringLiteral("HEAD"), end}));
        m_logs.push_back(runner.startRead(search + QStringList{QStringLiteral("--author=") + cleaned, historyFormat, QStringLiteral("HEAD"), end}));
        static const QRegularExpression identifier(QStringLiteral("\\A[0-9a-fA-F]{4,64}\\z"));
        if (identifier.match(cleaned).hasMatch()) {
            // 128: no such commit, which finds nothing.
            m_logs.push_back(
                runner.startRead(latin1({"log", "-z", "--max-count=1"}) + historyOptions + QStringList{historyFormat, cleaned, end}, {0, 128}));
        }
    }

    QList<GitCommit> commits()
    {
        QList<GitCommit> found;
        for (GitPendingCommand &log : m_logs) {
            const GitCommandResult result = log.result();
            if (result.status == 0) found += parseCommits(result.text());
        }
        return m_search ? GitService::orderedHistory(found) : found;
    }

private:
    bool m_search = false;
    std::vector<GitPendingCommand> m_logs;
};

} // namespace

GitSnapshot GitService::readSnapshot(const GitRunner &runner, const QString &historyQuery, bool refreshIndex)
{
    // Every read here needs nothing of another, except the history, which needs the head the status
    // names, and the index's fingerprint, taken once the status may have stored a refreshed index. They
    // run side by side; their results are taken in the order the snapshot is built, so a failure is the
    // first one in that order.
    const QStringList statusArguments =
        latin1({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all", "--ignore-submodules=none"}) + statusOptions
        + latin1({"--ahead-behind"});
    GitPendingCommand status = refreshIndex ? runner.startRefreshingRead(statusArguments) : runner.startRead(statusArguments);
    GitPendingCommand top = runner.startRead({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    GitPendingCommand indexPath = runner.startRead(gitPathArguments(QStringLiteral("index")));
    GitPendingCommand branches = runner.startRead(
        {QStringLiteral("for-each-ref"), QStringLiteral("--sort=refname"),
         QStringLiteral("--format=%(refname)%00%(upstream:short)%00%(upstream:remotename)%00%(upstream:remoteref)%00%(symref)"),
         QStringLiteral("refs/heads"), QStringLiteral("refs/remotes")});
    GitPendingCommand remotes = runner.startRead({QStringLiteral("remote")});
    GitPendingCommand stashes = runner.startRead(latin1({"stash", "list", "-z", "--max-count=60", "--format=%H%x00%gd%x00%s"}) + historyOptions);

    // The markers are tried one after the other meanwhile, until one exists; their failure counts last.
    std::optional<QString> operation;
    std::exception_ptr markerFailure;
    try {
        for (const OperationMarker &marker : operationMarkers) {
            if (QFileInfo::exists(runner.read(gitPathArguments(QString::fromLatin1(marker.name))).absolutePath())) {
                operation = QString::fromLatin1(marker.operation);
                break;
            }
        }
    } catch (...) {
        markerFailure = std::current_exception();
    }

    GitSnapshot snapshot = parseStatus(status.result().bytes);
    std::optional<HistoryRead> history;
    if (snapshot.head) history.emplace(runner, historyQuery);
    snapshot.root = top.result().absolutePath();
    snapshot.indexIdentity = indexIdentity(indexPath.result().absolutePath());
    snapshot.branches = parseBranches(branches.result().text());
    snapshot.remotes = remotes.result().text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (history) snapshot.commits = history->commits();
    snapshot.stashes = parseStashes(stashes.result().text());
    if (markerFailure) std::rethrow_exception(markerFailure);
    snapshot.operation = operation;
    return snapshot;
}

QString GitService::indexIdentity(const QString &path)
{
    if (!QFileInfo::exists(path)) return QStringLiteral("unborn");
    return QString::fromLatin1(QCryptographicHash::hash(platform::readFile(path), QCryptographicHash::Sha256).toHex());
}

QList<GitCommit> GitService::history(const GitRunner &runner, const QString &query)
{
    return HistoryRead(runner, query).commits();
}

QList<GitCommit> GitService::orderedHistory(const QList<GitCommit> &commits)
{
    struct Dated {
        GitCommit commit;
        QDateTime date;
    };
    std::vector<Dated> kept;
    QSet<QString> seen;
    for (const GitCommit &commit : commits) {
        if (seen.contains(commit.id)) continue;
        seen.insert(commit.id);
        kept.push_back(Dated{commit, commit.parsedDate().value_or(QDateTime())});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Dated &a, const Dated &b) {
        // An unreadable date counts as the most distant past.
        const qint64 left = a.date.isValid() ? a.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 right = b.date.isValid() ? b.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        if (left != right) return left > right;
        return a.commit.id > b.commit.id;
    });
    QList<GitCommit> ordered;
    ordered.reserve(qsizetype(kept.size()));
    for (Dated &dated : kept) ordered.push_back(std::move(dated.commit));
    return ordered;
}

void GitService::validatePaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        bool inside = !path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
        for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (component == QLatin1String("..") || component.compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0) inside = false;
        }
        if (!inside) throw HarnessError(QStringLiteral("Git paths must remain inside the selected working tree."));
    }
}

void GitService::validateCommit(const QString &reference)
{
    static const QRegularExpression fullName(QStringLiteral("\\A(?:[0-9a-fA-F]{40}|[0-9a-fA-F]{64})\\z"));
    if (!fullName.match(reference).hasMatch()) throw HarnessError(QStringLiteral("Select a valid commit."));
}

GitCommandResult GitService::showCommit(const QString &reference, const GitRunner &runner)
{
    // The commit's header as Git prints it by default too: full names, no decorations, the default
    // date, the mailmap, the root commit's patch, and a summary 80 columns wide whatever COLUMNS says.
    const QStringList header = latin1({"--no-decorate", "--no-abbrev-commit", "--date=default", "--use-mailmap", "--encoding=UTF-8", "--root",
                                       "--stat-graph-width=0"});
    return runner.preview(latin1({"show"}) + trackedPatchOptions + header + latin1({"--format=fuller", "--stat=80", "--patch"})
                          + QStringList{reference, QStringLiteral("--")});
}

GitResponse GitService::diff(const GitRequest &request, const GitRunner &runner)
{
    if (request.paths.isEmpty()) return textResponse(QStringLiteral("Select a file to review its changes."));
    validatePaths(request.paths);
    const GitSnapshot status = parseStatus(
        runner.read(latin1({"status", "--porcelain=v2", "-z", "--untracked-files=all", "--ignore-submodules=none"}) + statusOptions).bytes);
    const auto change = std::find_if(status.changes.cbegin(), status.changes.cend(),
                                     [&](const GitChange &candidate) { return candidate.path == request.paths.first(); });
    if (change == status.changes.cend()) return textResponse(QStringLiteral("This file no longer has changes. Refresh Git."));

    GitCommandResult result;
    if (change->untracked) {
        result = runner.preview(latin1({"diff", "--no-index"}) + patchOptions + latin1({"--binary", "--", "/dev/null"}) + QStringList{change->path},
                                {0, 1});
    } else {
        QStringList arguments = latin1({"diff"}) + trackedPatchOptions + latin1({"--binary"});
        if (request.staged) arguments.push_back(QStringLiteral("--cached"));
        arguments.push_back(QStringLiteral("--"));
        arguments += change->paths();
        result = runner.preview(arguments);
    }
    GitResponse response = textResponse(result.text());
    if (response.text.contains(QLatin1String("GIT binary patch")))
        response.text = QStringLiteral("Binary file changed. A text diff is not available.");
    else if (response.text.isEmpty())
        response.text = QStringLiteral("No text changes in this selection. Submodule changes may require opening that repository.");
    response.truncated = result.truncated;
    response.diffIdentity = result.identity;
    return response;
}

} // namespace orvane
