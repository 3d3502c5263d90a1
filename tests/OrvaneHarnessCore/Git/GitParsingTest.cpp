/*
 * Feeds hand-built Git output to parseStatus and parseCommits and compares the parsed values with
 * expected ones, so no repository and no git process is needed. The helpers build NUL-ended status
 * records, and the tests join them into the byte stream that the parser reads. The status tests
 * cover branch headers, change records and the exact error text for input that is refused. The
 * commit test covers how a flat run of NUL-separated pieces is grouped into commits.
 */
#include "OrvaneHarnessCore/Git/GitHistoryParsing.h"
#include "OrvaneHarnessCore/Git/GitStatusParsing.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::harnessErrorText;

namespace {

// Forty hexadecimal digits, the length of a SHA-1 object name. The tests compare no parsed value
// with it; it only fills the object name fields of the records.
const QString oid = QStringLiteral("0123456789012345678901234567890123456789");

// Records joined and ended by NUL, as "status -z" prints them.
QByteArray records(const QList<QByteArray> &list)
{
    QByteArray out;
    // Every entry gets its own NUL, so a rename, which spans two records, has to be passed as two
    // entries: the record itself and then the old path.
    for (const QByteArray &record : list) out += record + '\0';
    return out;
}

// Builds a "1" record of nine space-separated fields: kind, XY, submodule, three modes, two object
// names and the path. The path comes last, so spaces inside it must not be taken for separators.
QByteArray ordinary(const QByteArray &xy, const QByteArray &path, const QByteArray &submodule = "N...")
{
    return "1 " + xy + ' ' + submodule + " 100644 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + ' ' + path;
}

// The untracked, conflict and submodule flags and the original path are not set here; a test that
// expects one sets it on the returned value.
GitChange expectedChange(const QString &path, const QString &index, const QString &workingTree)
{
    return GitChange::make(path, index, workingTree, false);
}

} // namespace

TEST(ParseStatus, EmptyOutputIsTheEmptySnapshot)
{
    EXPECT_EQ(parseStatus(QByteArray()), GitSnapshot());
}

TEST(ParseStatus, BranchHeaders)
{
    struct Case {
        QList<QByteArray> records;
        std::optional<QString> branch, head, upstream;
        qint64 ahead, behind;
    };
    // The two counts of branch.ab are read independently: "+x -1" gives 0 ahead and 1 behind. Both
    // must be present, though, as "+3" alone gives 0 and 0. Of two branch.head records the last
    // wins, and a detached head leaves the branch unset and answers the object name as head. Stash
    // headers and ignored files leave no mark on the snapshot.
    const Case cases[] = {
        {{"# branch.oid (initial)", "# branch.head main"}, "main", std::nullopt, std::nullopt, 0, 0},
        {{"# branch.oid abc", "# branch.head (detached)"}, std::nullopt, "abc", std::nullopt, 0, 0},
        {{"# branch.head main", "# branch.upstream origin/main", "# branch.ab +3 -1"}, "main", std::nullopt, "origin/main", 3, 1},
        {{"# branch.ab +3"}, std::nullopt, std::nullopt, std::nullopt, 0, 0},
        {{"# branch.ab +x -1"}, std::nullopt, std::nullopt, std::nullopt, 0, 1},
        {{"# branch.ab + -"}, std::nullopt, std::nullopt, std::nullopt, 0, 0},
        // A second sign is no count: never a negative one.
        {{"# branch.ab +-3 -1"}, std::nullopt, std::nullopt, std::nullopt, 0, 1},
        {{"# branch.ab +2 --3"}, std::nullopt, std::nullopt, std::nullopt, 2, 0},
        {{"# branch.ab ++3 -+1"}, std::nullopt, std::nullopt, std::nullopt, 0, 0},
        {{"# branch.head one", "# branch.head two"}, "two", std::nullopt, std::nullopt, 0, 0},
        {{"# stash 2", "! ignored.log"}, std::nullopt, std::nullopt, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        const GitSnapshot snapshot = parseStatus(records(c.records));
        // NUL becomes "|" so that the records of a failing row stay readable in the message.
        const std::string label = records(c.records).replace('\0', '|').toStdString();
        EXPECT_EQ(snapshot.branch, c.branch) << label;
        EXPECT_EQ(snapshot.head, c.head) << label;
        EXPECT_EQ(snapshot.upstream, c.upstream) << label;
        EXPECT_EQ(snapshot.ahead, c.ahead) << label;
        EXPECT_EQ(snapshot.behind, c.behind) << label;
        EXPECT_TRUE(snapshot.changes.isEmpty()) << label;
        // Status output carries neither value, so the parser has to leave both unset.
        EXPECT_EQ(snapshot.root, std::nullopt);
        EXPECT_TRUE(snapshot.indexIdentity.isEmpty());
    }
}

TEST(ParseStatus, ChangeRecords)
{
    // An untracked file has "." in both columns; only its flag tells it from an unchanged one.
    GitChange untracked = expectedChange("dir/a file.txt", ".", ".");
    untracked.untracked = true;
    GitChange lineFeed = expectedChange("line\nfeed.txt", ".", ".");
    lineFeed.untracked = true;
    GitChange renamed = expectedChange("new name.txt", "R", ".");
    renamed.originalPath = QStringLiteral("old.txt");
    GitChange conflict = expectedChange("both.txt", "U", "U");
    conflict.conflict = true;
    GitChange module = expectedChange("lib", ".", "M");
    module.submodule = true;

    // "old.txt" is no record of its own but the second half of the rename before it. The parser
    // must consume it together with the rename, or it would be read as an unknown record and
    // refused. The line feed in a path ends nothing, since only NUL separates records, and the
    // double spaces must survive the splitting into fields.
    const QByteArray output = records({
        "? dir/a file.txt",
        "? line\nfeed.txt",
        ordinary(".M", "with  two  spaces.txt"),
        "2 R. N... 100644 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + " R100 new name.txt",
        "old.txt",
        "u UU N... 100644 100644 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + ' ' + oid.toLatin1() + " both.txt",
        ordinary(".M", "lib", "S.M."),
    });
    const GitSnapshot snapshot = parseStatus(output);
    // The changes are expected in the order of the records, one for each change, with the rename's
    // two records giving one.
    const QList<GitChange> expected = {untracked, lineFeed, expectedChange("with  two  spaces.txt", ".", "M"), renamed, conflict, module};
    EXPECT_EQ(snapshot.changes, expected);
    // The conflict has "U" in its index column and still does not count as staged; only the rename
    // does.
    EXPECT_TRUE(snapshot.stagedChanges().size() == 1 && snapshot.stagedChanges().first() == renamed);
    EXPECT_EQ(snapshot.conflictedChanges(), QList<GitChange>{conflict});
}

TEST(ParseStatus, RefusesWhatItCannotRead)
{
    const QString unsupported = QStringLiteral("Git returned an unsupported status record.");
    struct Case {
        const char *label;
        QByteArray output;
        QString error;
    };
    // One mode is left out, so the path is the eighth field where an ordinary record has it as the
    // ninth.
    const QByteArray eightFields = "1 .M N... 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + " path";
    // The empty-record row gives its length of 6 because the literal contains NULs and would
    // otherwise stop at the first. Its first NUL ends the rename and the second forms an empty
    // record where the old path belongs, so "old" comes too late to count. In the UTF-8 rows one
    // bad path fails the whole parse, even after a good record. The bytes c0 af are a two-byte
    // form of "/", which UTF-8 forbids.
    const Case cases[] = {
        {"eight fields", records({eightFields}), unsupported},
        {"one-letter XY", records({ordinary("M", "path")}), unsupported},
        {"three-letter XY", records({ordinary("MMM", "path")}), unsupported},
        {"bare kind", records({"u"}), unsupported},
        {"rename at the end", records({"2 R. N... 100644 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + " R100 new.txt"}),
         QStringLiteral("Git returned an incomplete rename record.")},
        {"rename before an empty record",
         "2 R. N... 100644 100644 100644 " + oid.toLatin1() + ' ' + oid.toLatin1() + " R100 new.txt" + QByteArray("\0\0old\0", 6),
         QStringLiteral("Git returned an incomplete rename record.")},
        {"unknown record", records({"X something"}), QStringLiteral("Git returned an unsupported status record. Refresh with a supported Git version.")},
        {"not UTF-8", records({"? fine.txt", "? bad\xff.txt"}),
         QStringLiteral("This repository has a path that is not valid UTF-8. Use a terminal for that path.")},
        {"overlong UTF-8", records({"? bad\xc0\xaf.txt"}),
         QStringLiteral("This repository has a path that is not valid UTF-8. Use a terminal for that path.")},
    };
    for (const Case &c : cases) EXPECT_EQ(harnessErrorText([&] { parseStatus(c.output); }), c.error) << c.label;
}

TEST(ParseCommits, GroupsOfSixPieces)
{
    const QStringList fields = {"id1", "i1", "Ann", "2024-05-01T12:00:00Z", "  Subject kept", "Body line\nsecond line   \n"};
    // Only the end of the body is trimmed: the spaces before the subject and the line feed inside
    // the body stay.
    const GitCommit first{"id1", "i1", "Ann", "2024-05-01T12:00:00Z", "  Subject kept", "Body line\nsecond line"};
    const QString nul(QChar(0));
    struct Case {
        const char *label;
        QString text;
        QList<GitCommit> commits;
    };
    // Six pieces make a commit, and the last NUL may be missing. Eleven pieces are one whole
    // commit and five left over, which are dropped without an error. A body of 600 spaces is
    // trimmed to an empty one, and the commit is kept.
    const Case cases[] = {
        {"empty", QString(), {}},
        {"six fields ended by NUL", fields.join(nul) + nul, {first}},
        {"six fields without the final NUL", fields.join(nul), {first}},
        {"eleven pieces", fields.join(nul) + nul + QStringList{"id2", "i2", "Bo", "2024-05-02T12:00:00Z", "Second"}.join(nul), {first}},
        {"padding only", QStringList{"id", "i", "A", "d", "s", QString(600, QLatin1Char(' '))}.join(nul) + nul,
         {GitCommit{"id", "i", "A", "d", "s", QString()}}},
        {"two commits", fields.join(nul) + nul + fields.join(nul) + nul, {first, first}},
    };
    for (const Case &c : cases) EXPECT_EQ(parseCommits(c.text), c.commits) << c.label;
}
