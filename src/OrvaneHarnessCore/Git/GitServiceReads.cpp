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

// Where an operation in progress leaves its marker in the Git folder, in the order they are tried.
struct OperationMarker {
    const char *name;
    const char *operation;
};
constexpr OperationMarker operationMarkers[] = {
    {"rebase-merge", "rebase"}, {"rebase-apply", "rebase"}, {"MERGE_HEAD", "merge"}, {"CHERRY_PICK_HEAD", "cherry-pick"}, {"REVERT_HEAD", "revert"},
};

QString gitPath(const GitRunner &runner, const QString &name)
{
    return runner.read({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"), QStringLiteral("--git-path"), name}).absolutePath();
}

QList<GitBranch> readBranches(const GitRunner &runner)
{
    const QString output = runner
                               .read({QStringLiteral("for-each-ref"), QStringLiteral("--sort=refname"),
                                      QStringLiteral("--format=%(refname)%00%(upstream:short)%00%(upstream:remotename)%00%(upstream:remoteref)%00%(symref)"),
                                      QStringLiteral("refs/heads"), QStringLiteral("refs/remotes")})
                               .text();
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

QList<GitStash> readStashes(const GitRunner &runner)
{
    const QString output = runner
                               .read({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("-z"), QStringLiteral("--max-count=60"),
                                      QStringLiteral("--format=%H%x00%gd%x00%s")})
                               .text();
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

QList<GitCommit> logCommits(const GitRunner &runner, const QStringList &arguments, std::initializer_list<int> allowed = {0})
{
    const GitCommandResult result = runner.read(arguments, allowed);
    if (result.status != 0) return {};
    return parseCommits(result.text());
}

} // namespace

GitSnapshot GitService::readSnapshot(const GitRunner &runner, const QString &historyQuery)
{
    GitSnapshot snapshot = parseStatus(runner
                                           .read({QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"), QStringLiteral("--branch"),
                                                  QStringLiteral("--untracked-files=all"), QStringLiteral("--ignore-submodules=none")})
                                           .bytes);
    snapshot.root = runner.read({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}).absolutePath();
    snapshot.indexIdentity = indexIdentity(gitPath(runner, QStringLiteral("index")));
    snapshot.branches = readBranches(runner);
    snapshot.remotes = runner.read({QStringLiteral("remote")}).text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (snapshot.head) snapshot.commits = history(runner, historyQuery);
    snapshot.stashes = readStashes(runner);
    for (const OperationMarker &marker : operationMarkers) {
        if (QFileInfo::exists(gitPath(runner, QString::fromLatin1(marker.name)))) {
            snapshot.operation = QString::fromLatin1(marker.operation);
            break;
        }
    }
    return snapshot;
}

QString GitService::indexIdentity(const QString &path)
{
    if (!QFileInfo::exists(path)) return QStringLiteral("unborn");
    return QString::fromLatin1(QCryptographicHash::hash(platform::readFile(path), QCryptographicHash::Sha256).toHex());
}

QList<GitCommit> GitService::history(const GitRunner &runner, const QString &query)
{
    QString cleaned = query;
    cleaned.remove(QChar(0));
    cleaned = platform::leadingCharacters(cleaned.trimmed(), 200);
    const QString end = QStringLiteral("--");
    if (cleaned.isEmpty())
        return logCommits(runner, {QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--max-count=60"), historyFormat, QStringLiteral("HEAD"), end});

    const QStringList search = {QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("-i"), QStringLiteral("--max-count=80"),
                                QStringLiteral("--fixed-strings")};
    QList<GitCommit> found = logCommits(runner, search + QStringList{QStringLiteral("--grep=") + cleaned, historyFormat, QStringLiteral("HEAD"), end});
    found += logCommits(runner, search + QStringList{QStringLiteral("--author=") + cleaned, historyFormat, QStringLiteral("HEAD"), end});
    static const QRegularExpression identifier(QStringLiteral("\\A[0-9a-fA-F]{4,64}\\z"));
    if (identifier.match(cleaned).hasMatch()) {
        // 128: no such commit, which finds nothing.
        found += logCommits(runner, {QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--max-count=1"), historyFormat, cleaned, end}, {0, 128});
    }
    return orderedHistory(found);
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

GitResponse GitService::diff(const GitRequest &request, const GitRunner &runner)
{
    if (request.paths.isEmpty()) return textResponse(QStringLiteral("Select a file to review its changes."));
    validatePaths(request.paths);
    const GitSnapshot status = parseStatus(
        runner.read({QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"), QStringLiteral("--untracked-files=all")}).bytes);
    const auto change = std::find_if(status.changes.cbegin(), status.changes.cend(),
                                     [&](const GitChange &candidate) { return candidate.path == request.paths.first(); });
    if (change == status.changes.cend()) return textResponse(QStringLiteral("This file no longer has changes. Refresh Git."));

    const QStringList options = {QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"), QStringLiteral("--binary")};
    GitCommandResult result;
    if (change->untracked) {
        result = runner.preview(QStringList{QStringLiteral("diff"), QStringLiteral("--no-index")} + options
                                    + QStringList{QStringLiteral("--"), QStringLiteral("/dev/null"), change->path},
                                {0, 1});
    } else {
        QStringList arguments = QStringList{QStringLiteral("diff")} + options;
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
