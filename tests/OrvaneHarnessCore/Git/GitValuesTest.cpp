/*
 * Checks the plain value types of the Git layer in memory, without starting a git process. The two
 * helpers build change and branch records, the tests place them in a snapshot, and the lists,
 * labels and identities derived from that snapshot are compared with literal values. Requests are
 * built from the same kind of snapshot, to show which guards they take over from it. The JSON
 * tests send whole records through the nlohmann conversions and compare them with the types' own
 * equality. No state passes from one test to another.
 */
#include "OrvaneHarnessCore/Git/GitOperation.h"
#include "OrvaneHarnessCore/Git/GitPullMode.h"
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Git/GitSnapshot.h"
#include "QtPrinters.h"
#include "OrvaneHarnessCore/Git/GitRepositoryFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;

namespace {

// Builds a change from its two status letters, where a dot stands for a side without a change: "."
// and "D" give a path that is expected in the unstaged list only.
GitChange change(const QString &path, const QString &index, const QString &workingTree, bool untracked = false, bool conflict = false,
                 bool submodule = false)
{
    GitChange c = GitChange::make(path, index, workingTree, untracked);
    // The three fields must start unset, so that whatever a test later sees in them was put there
    // on purpose. EXPECT is used because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_FALSE(c.originalPath || c.conflict || c.submodule);
    c.conflict = conflict;
    c.submodule = submodule;
    return c;
}

// Only the reference is filled in. Comparing with such a branch therefore also requires the other
// fields to be at their defaults.
GitBranch branch(const QString &reference)
{
    GitBranch b;
    b.reference = reference;
    return b;
}

} // namespace

// Both tables are indexed by the enum's numeric value, so a new operation must be entered at the
// same position in the enum and in both lists. For example, value 3 must give "stage" and "Stage".
TEST(GitOperation, RawValuesAndTitlesInDeclarationOrder)
{
    const QStringList raw = {"status", "diff", "showCommit", "stage", "unstage", "stageAll", "unstageAll", "commit",
                             "fetch", "pull", "push", "switchBranch", "createBranch", "deleteBranch", "initialize", "stash",
                             "applyStash", "dropStash", "discard", "continueOperation", "abortOperation", "addRemote", "removeRemote", "mergeBranch"};
    // Titles are not unique: values 1 and 2 both read "Load diff". Only the raw value can identify
    // an operation when reading it back.
    const QStringList titles = {"Refresh", "Load diff", "Load diff", "Stage", "Unstage", "Stage All", "Unstage All", "Commit",
                                "Fetch", "Pull", "Push", "Switch Branch", "Create Branch", "Delete Branch", "Create Repository", "Stash Changes",
                                "Apply Stash", "Delete Stash", "Discard Unstaged Changes", "Continue", "Abort", "Add Remote", "Remove Remote",
                                "Merge Branch"};
    // Stops the test here on a mismatch, because the loop would otherwise index past the end of
    // the list.
    ASSERT_EQ(raw.size(), gitOperationCount);
    for (int i = 0; i < gitOperationCount; ++i) {
        const auto operation = static_cast<GitOperation>(i);
        EXPECT_EQ(toString(operation), raw.at(i));
        EXPECT_EQ(title(operation), titles.at(i));
        EXPECT_EQ(gitOperationFromString(raw.at(i)), operation);
        EXPECT_EQ(nlohmann::json(operation), nlohmann::json(raw.at(i).toStdString()));
    }
    // Matching is case-sensitive, and a null string names no operation. The string lookup reports
    // failure as an empty optional, while the JSON conversion throws.
    EXPECT_EQ(gitOperationFromString(QStringLiteral("Status")), std::nullopt);
    EXPECT_EQ(gitOperationFromString(QString()), std::nullopt);
    EXPECT_THROW(nlohmann::json("Status").get<GitOperation>(), nlohmann::json::exception);
}

TEST(GitPullMode, CasesAndJson)
{
    const QStringList raw = {"fastForward", "merge", "rebase"};
    int i = 0;
    // The counter walks the expected names in step with the list of modes, so the order of that
    // list is checked as well.
    for (GitPullMode mode : allGitPullModes) {
        EXPECT_EQ(toString(mode), raw.at(i++));
        EXPECT_EQ(nlohmann::json(mode).get<GitPullMode>(), mode);
    }
    EXPECT_THROW(nlohmann::json("ffOnly").get<GitPullMode>(), nlohmann::json::exception);
}

TEST(GitRequest, GuardsComeFromTheSnapshotOnScreen)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp/project"));
    const GitRequest bare(folder, GitOperation::commit);
    EXPECT_EQ(bare.directory, folder);
    EXPECT_EQ(bare.operation, GitOperation::commit);
    // A request made without a snapshot carries no expectation about the repository's state.
    EXPECT_FALSE(bare.expectedRoot || bare.expectedHead || bare.expectedIndex || bare.expectedDiff);
    EXPECT_EQ(bare.pullMode, GitPullMode::fastForward);
    EXPECT_TRUE(bare.paths.isEmpty() && bare.message.isEmpty() && bare.branch.isEmpty() && bare.remote.isEmpty() && bare.reference.isEmpty()
                && bare.historyQuery.isEmpty());
    EXPECT_FALSE(bare.staged || bare.includeUntracked);

    GitSnapshot snapshot;
    snapshot.branch = QStringLiteral("main");
    snapshot.head = QStringLiteral("abc");
    snapshot.indexIdentity = QStringLiteral("fingerprint");
    // The snapshot has no root yet, and the guard must then stay absent instead of becoming an
    // empty string.
    const GitRequest withoutRoot(folder, GitOperation::stage, snapshot);
    EXPECT_EQ(withoutRoot.expectedRoot, std::nullopt);
    // The head guard joins branch and commit, so "main:abc" differs from another branch that
    // points at the same commit.
    EXPECT_EQ(withoutRoot.expectedHead, QStringLiteral("main:abc"));
    EXPECT_EQ(withoutRoot.expectedIndex, QStringLiteral("fingerprint"));
    // A snapshot does not supply the diff guard, even when it fills the others.
    EXPECT_EQ(withoutRoot.expectedDiff, std::nullopt);

    snapshot.root = QStringLiteral("/tmp/project");
    EXPECT_EQ(GitRequest(folder, GitOperation::stage, snapshot).expectedRoot, QStringLiteral("/tmp/project"));
}

TEST(GitSnapshot, EmptySnapshots)
{
    EXPECT_EQ(GitSnapshot::empty(), GitSnapshot());
    const GitSnapshot rooted = GitSnapshot::empty(QStringLiteral("/work/repo"));
    EXPECT_EQ(rooted.root, QStringLiteral("/work/repo"));
    // Comparing with a default snapshot that differs in its root alone covers every field the
    // equality looks at, including ones not named below.
    GitSnapshot expected;
    expected.root = QStringLiteral("/work/repo");
    EXPECT_EQ(rooted, expected);
    EXPECT_FALSE(rooted.branch || rooted.head || rooted.upstream || rooted.operation);
    EXPECT_TRUE(rooted.changes.isEmpty() && rooted.branches.isEmpty() && rooted.remotes.isEmpty() && rooted.commits.isEmpty()
                && rooted.stashes.isEmpty() && rooted.indexIdentity.isEmpty());
    EXPECT_EQ(rooted.ahead + rooted.behind, 0);
}

// Each half of the identity has its own placeholder, and the four steps go through all
// combinations of present and absent. A branch without a commit gives "main:(initial)", which
// stays distinct from a detached head without one.
TEST(GitSnapshot, HeadIdentity)
{
    GitSnapshot snapshot;
    EXPECT_EQ(snapshot.headIdentity(), QStringLiteral("(detached):(initial)"));
    snapshot.head = QStringLiteral("abc");
    EXPECT_EQ(snapshot.headIdentity(), QStringLiteral("(detached):abc"));
    snapshot.branch = QStringLiteral("main");
    EXPECT_EQ(snapshot.headIdentity(), QStringLiteral("main:abc"));
    snapshot.head.reset();
    EXPECT_EQ(snapshot.headIdentity(), QStringLiteral("main:(initial)"));
}

TEST(GitSnapshot, DerivedListsAndLabels)
{
    GitSnapshot snapshot;
    // Each entry stands for one rule of the lists below. "both" belongs to the staged and the
    // unstaged list, "conflicted" is kept out of the staged one despite its index letter, and
    // "new" counts as unstaged although both its letters are dots. The lists keep the order given
    // here.
    snapshot.changes = {
        change("both", "M", "M"),
        change("conflicted", "U", "U", false, true),
        change("new", ".", ".", true),
        change("module", "M", ".", false, false, true),
        change("added", "A", "."),
        change("gone", ".", "D"),
    };
    EXPECT_EQ(git_testing::pathsOf(snapshot.stagedChanges()), (QStringList{"both", "module", "added"}));
    EXPECT_EQ(git_testing::pathsOf(snapshot.unstagedChanges()), (QStringList{"both", "conflicted", "new", "gone"}));
    EXPECT_EQ(git_testing::pathsOf(snapshot.conflictedChanges()), (QStringList{"conflicted"}));

    struct Label {
        GitChange change;
        QString staged, unstaged;
    };
    // The conflict, untracked and submodule flags take precedence over the letters, which is why
    // "module" reads "Submodule" even on its unchanged side. Without a flag each side reads its
    // own letter, so A and D give "Added" and "Deleted", and a dot falls back to "Modified".
    const Label labels[] = {
        {change("both", "M", "M"), "Modified", "Modified"},
        {change("conflicted", "U", "U", false, true), "Conflict", "Conflict"},
        {change("new", ".", ".", true), "New", "New"},
        {change("module", "M", ".", false, false, true), "Submodule", "Submodule"},
        {change("a", "A", "D"), "Added", "Deleted"},
        {change("r", "R", "C"), "Renamed", "Copied"},
        {change("t", "T", "."), "Type changed", "Modified"},
    };
    for (const Label &l : labels) {
        // True asks for the label of the index side, false for that of the working tree.
        EXPECT_EQ(l.change.statusLabel(true), l.staged) << l.change.path.toStdString();
        EXPECT_EQ(l.change.statusLabel(false), l.unstaged) << l.change.path.toStdString();
    }
}

TEST(GitChange, PathsOfARenameListTheNewPathFirst)
{
    GitChange rename = change("b.txt", "R", ".");
    // The old path is added after the new one; a change without an original path lists just its
    // own.
    rename.originalPath = QStringLiteral("a.txt");
    EXPECT_EQ(rename.paths(), (QStringList{"b.txt", "a.txt"}));
    EXPECT_EQ(change("c.txt", "M", ".").paths(), (QStringList{"c.txt"}));
}

TEST(GitBranch, NamesAndCurrentBranch)
{
    // Only the leading namespace is removed, so slashes within the branch name survive.
    EXPECT_EQ(branch("refs/heads/feature/x").name(), QStringLiteral("feature/x"));
    EXPECT_EQ(branch("refs/remotes/origin/main").name(), QStringLiteral("origin/main"));
    EXPECT_TRUE(branch("refs/remotes/origin/main").isRemote());
    EXPECT_FALSE(branch("refs/heads/main").isRemote());

    GitSnapshot snapshot;
    // A local branch may be called "origin/main", the same short name a remote branch has. The
    // remote one alone must not count as current; the local one is found once it is added,
    // although it comes second.
    snapshot.branch = QStringLiteral("origin/main");
    snapshot.branches = {branch("refs/remotes/origin/main")};
    EXPECT_EQ(snapshot.currentBranch(), std::nullopt);
    snapshot.branches.push_back(branch("refs/heads/origin/main"));
    EXPECT_EQ(snapshot.currentBranch(), branch("refs/heads/origin/main"));
    // With no branch name, as on a detached head, nothing is current, whatever the list holds.
    snapshot.branch.reset();
    EXPECT_EQ(snapshot.currentBranch(), std::nullopt);
}

TEST(GitCommit, ParsedDateReadsInternetDateTimesOnly)
{
    struct Case {
        const char *date;
        std::optional<QDateTime> parsed;
    };
    // QDateTime equality compares instants, so rows with an offset can equal this value: 14:00 at
    // +02:00 and 07:30 at -04:30 are both 12:00 UTC.
    const QDateTime noonUtc(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    // The refused rows each break one part of the form: fractional seconds, a blank instead of the
    // T, an offset without its colon, a month 13, and no text at all.
    const Case cases[] = {
        {"2024-05-01T12:00:00Z", noonUtc},
        {"2024-05-01T14:00:00+02:00", noonUtc},
        {"2024-05-01T07:30:00-04:30", noonUtc},
        {"2024-05-01T12:00:00.5Z", std::nullopt},
        {"2024-05-01 12:00:00 +0200", std::nullopt},
        {"2024-05-01T12:00:00+0200", std::nullopt},
        {"2024-13-01T12:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        GitCommit commit;
        commit.date = QString::fromLatin1(c.date);
        EXPECT_EQ(commit.parsedDate(), c.parsed) << c.date;
    }
}

TEST(GitSnapshotJson, RoundTripsAndLeavesAbsentOptionalsOut)
{
    GitSnapshot snapshot;
    snapshot.root = QStringLiteral("/work/repo");
    snapshot.branch = QStringLiteral("main");
    snapshot.head = QStringLiteral("0123");
    snapshot.ahead = 3;
    snapshot.behind = 1;
    GitChange rename = change("new name.txt", "R", ".");
    // A newline is legal in a file name, so it has to survive the JSON text escaping and the way
    // back.
    rename.originalPath = QStringLiteral("old\nname.txt");
    snapshot.changes = {rename, change("conflicted", "U", "U", false, true), change("module", "M", ".", false, false, true)};
    snapshot.branches = {GitBranch{"refs/heads/main", "origin/main", "origin", "refs/heads/main"}, branch("refs/remotes/origin/main")};
    snapshot.remotes = {QStringLiteral("origin")};
    snapshot.commits = {GitCommit{"0123", "01", "Ann", "2024-05-01T12:00:00Z", "Subject", "Body"}};
    snapshot.stashes = {GitStash{"4567", "stash@{0}", "On main: Orvane stash"}};
    snapshot.indexIdentity = QStringLiteral("unborn");

    const nlohmann::json json = snapshot;
    // An absent optional is left out as a key, not written as null.
    EXPECT_FALSE(json.contains("operation"));
    EXPECT_FALSE(json.contains("upstream"));
    EXPECT_FALSE(json.at("changes").at(1).contains("originalPath"));
    EXPECT_EQ(json.at("changes").at(0).at("originalPath"), "old\nname.txt");
    EXPECT_EQ(json.at("ahead"), 3);
    EXPECT_EQ(json.get<GitSnapshot>(), snapshot);

    // Now the optionals left out above are set, so the round trip covers their present form too.
    snapshot.operation = QStringLiteral("merge");
    snapshot.upstream = QStringLiteral("origin/main");
    EXPECT_EQ(nlohmann::json(snapshot).at("operation"), "merge");
    EXPECT_EQ(nlohmann::json(snapshot).get<GitSnapshot>(), snapshot);
    EXPECT_EQ(nlohmann::json(GitSnapshot()).get<GitSnapshot>(), GitSnapshot());
}

TEST(GitSnapshotJson, RequiredKeysAndKindsAreEnforced)
{
    const nlohmann::json change = {{"path", "a"}, {"index", "M"}, {"workingTree", "."}, {"untracked", false}, {"conflict", false}, {"submodule", false}};
    // The unaltered record must be readable, otherwise the failures below would prove nothing
    // about the altered key.
    EXPECT_EQ(change.get<GitChange>().originalPath, std::nullopt);

    struct Broken {
        const char *label;
        nlohmann::json json;
    };
    // Both helpers take the JSON by value, so each row alters a fresh copy and differs from the
    // valid record in one key.
    auto without = [](nlohmann::json j, const char *key) {
        j.erase(key);
        return j;
    };
    auto with = [](nlohmann::json j, const char *key, nlohmann::json value) {
        j[key] = std::move(value);
        return j;
    };
    // An optional key may be missing, but when it is present its kind is still checked, as the
    // last row shows.
    const Broken changes[] = {
        {"no submodule", without(change, "submodule")},
        {"no path", without(change, "path")},
        {"untracked as text", with(change, "untracked", "false")},
        {"path as number", with(change, "path", 1)},
        {"originalPath as bool", with(change, "originalPath", true)},
    };
    for (const Broken &b : changes) EXPECT_THROW(b.json.get<GitChange>(), nlohmann::json::exception) << b.label;

    const nlohmann::json snapshot = GitSnapshot();
    // nlohmann's plain conversion to an integer would turn 1.5 into 1 without an error, so the
    // fractional row needs a check in the reader itself. The record rows show that keys are also
    // enforced inside nested lists.
    const Broken snapshots[] = {
        {"no indexIdentity", without(snapshot, "indexIdentity")},
        {"no stashes", without(snapshot, "stashes")},
        {"ahead fractional", with(snapshot, "ahead", 1.5)},
        {"behind as text", with(snapshot, "behind", "1")},
        {"remotes not a list", with(snapshot, "remotes", "origin")},
        {"branch record missing a key", with(snapshot, "branches", nlohmann::json::array({{{"reference", "refs/heads/main"}}}))},
        {"commit record missing body", with(snapshot, "commits", nlohmann::json::array({{{"id", "a"}, {"shortID", "a"}, {"author", "x"},
                                                                                          {"date", "d"}, {"subject", "s"}}}))},
        {"stash record missing subject", with(snapshot, "stashes", nlohmann::json::array({{{"id", "a"}, {"reference", "stash@{0}"}}}))},
    };
    for (const Broken &b : snapshots) EXPECT_THROW(b.json.get<GitSnapshot>(), nlohmann::json::exception) << b.label;
}
