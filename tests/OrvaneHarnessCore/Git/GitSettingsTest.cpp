// What the service reads and shows does not bend to the user's or the repository's settings: a
// configuration that colours, quotes, prefixes, converts and re-encodes everything gives the very output
// plain git gives without it.
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Git/GitHistoryParsing.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Git/GitStatusParsing.h"
#include "QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
using git_testing::GitRepositoryFixture;

namespace {

// Decodes the literals as UTF-8, so names such as "ü.txt" reach git as the same characters that
// the fixture's file names use.
QStringList words(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *word : list) result.push_back(QString::fromUtf8(word));
    return result;
}

// Everything a user or a repository may set to change what git prints.
const QByteArray hostileConfiguration = R"([user]
	name = Orvane Tester
	email = tester@example.invalid
[color]
	ui = always
	diff = always
	status = always
	branch = always
[core]
	quotePath = true
	abbrev = 12
	attributesFile = ATTRIBUTES
[diff]
	external = /bin/false
	noprefix = true
	mnemonicPrefix = true
	context = 7
	interHunkContext = 9
	algorithm = patience
	suppressBlankEmpty = true
	submodule = log
	renames = false
	orderFile = ORDER
	statGraphWidth = 3
[diff "shout"]
	textconv = sed s/e/E/g
[status]
	renames = false
	aheadBehind = false
	showStash = true
[log]
	showSignature = true
	decorate = full
	abbrevCommit = true
	date = relative
	showRoot = false
	mailmap = false
[i18n]
	logOutputEncoding = ISO-8859-1
)";

// A repository one signed commit ahead of its upstream, with a stash, a staged rename of a file with a
// non-ASCII name edited again afterwards, a changed file and an untracked one.
class GitSettingsTest : public ::testing::Test {
protected:
    GitRepositoryFixture fixture;
    QString repo;
    QString named; // the commit that added the non-ASCII file
    QString lined; // the commit that added thirty lines
    QString root; // the first commit
    // At over eighty characters it cannot fit whole in a summary of the default width, so its stat
    // line tells whether COLUMNS or diff.statGraphWidth has changed the layout.
    const QString longName = QStringLiteral("a-directory-with-a-long-name/and-a-file-whose-name-passes-eighty-columns-on-its-own.txt");

    // The order of the steps matters. The push comes before the signed commit, which leaves the
    // branch one ahead. The stash comes before the last edits, because it would otherwise take
    // them out of the working tree.
    void SetUp() override
    {
        fixture.write(QStringLiteral("attributes"), "*.txt diff=shout\n");
        fixture.write(QStringLiteral("order"), "z*\n");
        // The replacements work on a copy, so the shared text keeps its two placeholders. They
        // match case, so `attributesFile` and `orderFile` are left alone and only the upper-case
        // words turn into paths.
        fixture.write(QStringLiteral("hostile.gitconfig"), QByteArray(hostileConfiguration)
                                                               .replace("ATTRIBUTES", fixture.path(QStringLiteral("attributes")).toUtf8())
                                                               .replace("ORDER", fixture.path(QStringLiteral("order")).toUtf8()));

        const QString remote = fixture.bareRemote(QStringLiteral("origin.git"));
        repo = fixture.repository(QStringLiteral("work"));
        root = fixture.head(repo);
        QByteArray lines;
        for (int line = 1; line <= 30; ++line) lines += line == 4 ? QByteArray("\n") : "line " + QByteArray::number(line) + '\n';
        // The mailmap names the author otherwise in a commit's display.
        fixture.write(repo + QStringLiteral("/.mailmap"), "Mapped Tester <tester@example.invalid>\n");
        fixture.git(repo, words({"add", ".mailmap"}));
        // Lines that the patience algorithm pairs otherwise than the default one.
        fixture.write(repo + QStringLiteral("/p.txt"), "b\nb\nb\na\nb\n}\n{\nb\n");
        fixture.git(repo, words({"add", "p.txt"}));
        fixture.commitFile(repo, QStringLiteral("a.txt"), lines, QStringLiteral("Add a"));
        lined = fixture.head(repo);
        // A name too long for an 80-column summary, and files an order file would rearrange.
        fixture.write(repo + QLatin1Char('/') + longName, "long\n");
        fixture.write(repo + QStringLiteral("/z.txt"), "zed\n");
        fixture.write(repo + QStringLiteral("/é.txt"), "accent\n");
        fixture.git(repo, QStringList{QStringLiteral("add"), longName, QStringLiteral("z.txt"), QStringLiteral("é.txt")});
        fixture.git(repo, words({"commit", "-q", "-m", "Grüße aus é"}));
        named = fixture.head(repo);
        fixture.git(repo, QStringList{QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
        // `-u` makes origin/main the upstream, at the commit kept in `named`. The signed commit is
        // not pushed, hence the expected `ahead` of 1.
        fixture.git(repo, words({"push", "-q", "-u", "origin", "main"}));

        // A commit carrying a signature that no key verifies: enough for log.showSignature to speak.
        const QByteArray tree = fixture.git(repo, words({"write-tree"})).trimmed();
        // The commit object is written by hand, so no signing key is needed. Its tree is that of
        // the index, which equals the parent's, so the commit changes no file. In the gpgsig
        // header each further line begins with a blank, and an empty line must part the headers
        // from the message.
        fixture.write(QStringLiteral("signed-commit"), "tree " + tree + "\nparent " + named.toUtf8()
                                                           + "\nauthor Orvane Tester <tester@example.invalid> 1704164645 +0000"
                                                             "\ncommitter Orvane Tester <tester@example.invalid> 1704164645 +0000"
                                                             "\ngpgsig -----BEGIN SSH SIGNATURE-----\n U1NIU0lHAAAAAQ==\n -----END SSH SIGNATURE-----\n"
                                                             "\nSigned commit\n");
        // `-w` stores the object as well as naming it. The trim takes off the line feed after the
        // printed identifier, which would otherwise become part of the argument to update-ref.
        const QString signedCommit = QString::fromUtf8(
            fixture.git(repo, QStringList{QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"), QStringLiteral("-w"),
                                          fixture.path(QStringLiteral("signed-commit"))})
                .trimmed());
        // Moves main through HEAD without touching the index or the working tree. As the new
        // commit has the same tree as its parent, nothing shows as changed afterwards.
        fixture.git(repo, QStringList{QStringLiteral("update-ref"), QStringLiteral("HEAD"), signedCommit});

        fixture.write(repo + QStringLiteral("/README.md"), "stashed\n");
        // README.md is the only changed file at this point, so the stash holds that one edit and
        // puts the file back as HEAD has it.
        fixture.git(repo, words({"stash", "push", "-q", "-m", "Stäsh"}));

        lines.replace("line 6\n", "line six\n").replace("line 20\n", "line twenty\n");
        fixture.write(repo + QStringLiteral("/a.txt"), lines);
        fixture.write(repo + QStringLiteral("/p.txt"), "b\nb\nb\na\nb\nb\n{\n");
        fixture.git(repo, words({"mv", "é.txt", "ü.txt"}));
        // The index keeps "accent" under the new name, so the staged diff is a pure rename and the
        // unstaged one adds a single line.
        fixture.write(repo + QStringLiteral("/ü.txt"), "accent\nand more\n");
        fixture.write(repo + QStringLiteral("/ñ new.txt"), "untracked\n\nfile\n");
    }

    // Variables count besides the configuration file: COLUMNS widens the summary of a commit, and
    // GIT_DIFF_OPTS asks for seven lines of context. `insert` replaces a value the fixture may
    // already have set under the same name.
    QMap<QString, QString> hostileEnvironment() const
    {
        QMap<QString, QString> environment = fixture.environment();
        environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), fixture.path(QStringLiteral("hostile.gitconfig")));
        environment.insert(QStringLiteral("COLUMNS"), QStringLiteral("200"));
        environment.insert(QStringLiteral("GIT_DIFF_OPTS"), QStringLiteral("--unified=7"));
        return environment;
    }

    // Runs one operation under the hostile settings. For all but status it first reads a snapshot
    // and hands it over with the request, under the same settings, so an operation that relies on
    // the snapshot is tested with one read that way. `fill` runs last and may set the fields its
    // operation needs.
    GitResponse hostile(GitOperation operation, const std::function<void(GitRequest &)> &fill = {}) const
    {
        const GitService service(hostileEnvironment());
        std::optional<GitSnapshot> state;
        if (operation != GitOperation::status)
            state = service.execute(GitRequest(QUrl::fromLocalFile(repo), GitOperation::status), platform::Cancellation()).snapshot;
        GitRequest request(QUrl::fromLocalFile(repo), operation, state);
        if (fill) fill(request);
        return service.execute(request, platform::Cancellation());
    }

    // Plain git without that configuration; only the octal quoting of paths is left off, as the
    // service always asks.
    QByteArray plain(const QStringList &arguments, int status = 0) const
    {
        // `status` is handed on to the fixture's run. The row for the untracked file gives 1,
        // since `git diff --no-index` ends with 1 when the two files differ.
        return fixture.git(repo, QStringList{QStringLiteral("-c"), QStringLiteral("core.quotePath=false")} + arguments, status);
    }
};

// Takes just the fields compared with a parsed `git status`; commits and stashes have rows of
// their own. An absent branch, head or upstream is written as an empty string, so the two count as
// equal here. The indent puts each field on its own line, which keeps a failed comparison
// readable.
QByteArray statusHalf(const GitSnapshot &snapshot)
{
    nlohmann::json json = {{"branch", snapshot.branch.value_or(QString()).toStdString()},
                           {"head", snapshot.head.value_or(QString()).toStdString()},
                           {"upstream", snapshot.upstream.value_or(QString()).toStdString()},
                           {"ahead", snapshot.ahead},
                           {"behind", snapshot.behind},
                           {"changes", snapshot.changes}};
    return QByteArray::fromStdString(json.dump(1));
}

// Groups the NUL-separated fields by three. One stash gives four pieces, the last one empty: the
// step at 0 passes since 2 < 4, and the step at 3 stops since 5 is not. An empty listing is a
// single piece and gives an empty array.
QByteArray stashesOf(const QString &listed)
{
    nlohmann::json json = nlohmann::json::array();
    const QStringList pieces = listed.split(QChar(0));
    for (qsizetype at = 0; at + 2 < pieces.size(); at += 3)
        json.push_back({pieces.at(at).toStdString(), pieces.at(at + 1).toStdString(), pieces.at(at + 2).toStdString()});
    return QByteArray::fromStdString(json.dump(1));
}

// Writes the same shape as the overload above, so the service's stashes and git's own listing can
// be compared as text.
QByteArray stashesOf(const QList<GitStash> &stashes)
{
    nlohmann::json json = nlohmann::json::array();
    for (const GitStash &stash : stashes) json.push_back({stash.id.toStdString(), stash.reference.toStdString(), stash.subject.toStdString()});
    return QByteArray::fromStdString(json.dump(1));
}

} // namespace

TEST_F(GitSettingsTest, ReadsAndDisplaysEqualPlainGit)
{
    // Six fields parted by NUL, which keeps a subject or a body from being taken for a separator.
    // `%h` would show core.abbrev = 12 if that setting got through, and `%<(600,trunc)` pads or
    // cuts the body to 600 columns.
    const QString format = QStringLiteral("--format=%H%x00%h%x00%an%x00%aI%x00%s%x00%<(600,trunc)%b");
    // Read once for the first three rows and the checks at the end. Without a snapshot the empty
    // one stands in, and the rows then fail by comparison.
    const GitSnapshot snapshot = hostile(GitOperation::status).snapshot.value_or(GitSnapshot());
    // The request names the new path alone, while the reference commands for the renamed file name
    // both. The rows agree only if the service adds the old name itself.
    const auto diffOf = [&](const QString &path, bool staged) {
        return hostile(GitOperation::diff, [&](GitRequest &r) {
                   r.paths = {path};
                   r.staged = staged;
               })
            .text.toUtf8();
    };
    const auto shown = [&](const QString &commit) {
        return hostile(GitOperation::showCommit, [&](GitRequest &r) { r.reference = commit; }).text.toUtf8();
    };
    const auto show = [&](const QString &commit) {
        // The closing `--` makes git read the identifier as a revision and never as a path.
        return plain(words({"show", "--no-ext-diff", "--no-textconv", "--format=fuller", "--stat", "--patch"}) + QStringList{commit, QStringLiteral("--")});
    };
    const QStringList diff = words({"diff", "--no-ext-diff", "--no-textconv", "--binary"});

    // Both sides are functions, so the git runs of a row start inside its SCOPED_TRACE and a
    // failure there carries the row's label.
    struct Row {
        const char *label;
        std::function<QByteArray()> service; // under the hostile configuration
        std::function<QByteArray()> reference; // plain git without it
    };
    const Row rows[] = {
        {"status",
         [&] { return statusHalf(snapshot); },
         [&] {
             // With status.renames = false the one rename would come out as a deletion of é.txt
             // and an addition of ü.txt.
             return statusHalf(parseStatus(plain(words({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all", "--ignore-submodules=none"}))));
         }},
        {"history", [&] { return QByteArray::fromStdString(nlohmann::json(snapshot.commits).dump(1)); },
         [&] {
             const QByteArray log = plain(words({"log", "-z", "--max-count=60"}) + QStringList{format, QStringLiteral("HEAD"), QStringLiteral("--")});
             return QByteArray::fromStdString(nlohmann::json(parseCommits(QString::fromUtf8(log))).dump(1));
         }},
        {"stashes", [&] { return stashesOf(snapshot.stashes); },
         [&] { return stashesOf(QString::fromUtf8(plain(words({"stash", "list", "-z", "--max-count=60", "--format=%H%x00%gd%x00%s"})))); }},
        {"diff", [&] { return diffOf(QStringLiteral("a.txt"), false); }, [&] { return plain(diff + words({"--", "a.txt"})); }},
        {"diff the default algorithm pairs", [&] { return diffOf(QStringLiteral("p.txt"), false); }, [&] { return plain(diff + words({"--", "p.txt"})); }},
        {"diff of the renamed file", [&] { return diffOf(QStringLiteral("ü.txt"), false); }, [&] { return plain(diff + words({"--", "ü.txt", "é.txt"})); }},
        {"staged diff of the rename", [&] { return diffOf(QStringLiteral("ü.txt"), true); },
         [&] { return plain(diff + words({"--cached", "--", "ü.txt", "é.txt"})); }},
        {"diff of the untracked file", [&] { return diffOf(QStringLiteral("ñ new.txt"), false); },
         [&] { return plain(words({"diff", "--no-index", "--no-ext-diff", "--no-textconv", "--binary", "--", "/dev/null", "ñ new.txt"}), 1); }},
        {"commit display", [&] { return shown(named); }, [&] { return show(named); }},
        {"commit display of thirty lines", [&] { return shown(lined); }, [&] { return show(lined); }},
        {"signed commit display", [&] { return shown(fixture.head(repo)); }, [&] { return show(fixture.head(repo)); }},
        {"first commit display", [&] { return shown(root); }, [&] { return show(root); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QByteArray service = row.service();
        // The comparison below would fail on colour too; this check names the cause.
        EXPECT_FALSE(service.contains('\x1b')) << "an escape reaches the view";
        EXPECT_EQ(service.toStdString(), row.reference().toStdString());
    }

    // The configuration is in force for plain git: each row would differ without the service's care.
    const git_testing::GitRun coloured = fixture.run(repo, diff + words({"--", "a.txt"}), {{QStringLiteral("GIT_CONFIG_GLOBAL"), fixture.path(QStringLiteral("hostile.gitconfig"))}});
    // The output is captured and not a terminal, so the default `auto` would print no colour. An
    // escape here can only come from the hostile file.
    EXPECT_TRUE(coloured.out.contains('\x1b')) << coloured.out.toStdString();

    // What the snapshot holds, as the pane shows it.
    EXPECT_EQ(snapshot.ahead, 1);
    EXPECT_EQ(snapshot.commits.first().subject, QStringLiteral("Signed commit"));
    EXPECT_EQ(snapshot.commits.at(1).subject, QStringLiteral("Grüße aus é"));
    // `git stash push -m` puts "On main: " before the message given to it.
    EXPECT_EQ(snapshot.stashes.first().subject, QStringLiteral("On main: Stäsh"));
    const auto rename = std::find_if(snapshot.changes.cbegin(), snapshot.changes.cend(), [](const GitChange &c) { return c.path == QStringLiteral("ü.txt"); });
    // An assertion, because the end iterator may not be dereferenced by the check that follows.
    ASSERT_NE(rename, snapshot.changes.cend());
    EXPECT_EQ(rename->originalPath, QStringLiteral("é.txt"));
}
