/*
 * Checks how Git commands are run, limited, timed and traced, from the small value types up to the
 * whole service. The runner tests use aliases from the fixture's .gitconfig that write a given
 * number of bytes, fail or hang, so limits can be hit to the byte. GitOutput, GitTrace and
 * GitCommandResult are also tested alone with made-up values. The last tests send requests through
 * GitService, which needs a snapshot from a status request first, and compare its diffs with those
 * of the real git.
 */
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Git/GitOutput.h"
#include "OrvaneHarnessCore/Git/GitRunner.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Git/GitTrace.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace orvane;
using git_testing::GitRepositoryFixture;
using testing_support::harnessErrorText;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// gtest builds a new object for each test, so every test has its own repository and a trace that
// starts at zero.
class GitRunnerTest : public ::testing::Test {
protected:
    GitRepositoryFixture fixture;
    // Members are initialized in the order of their declaration, and this one calls the fixture,
    // so it must stay below it.
    QString repo = fixture.repository(QStringLiteral("work"));
    std::shared_ptr<GitTrace> trace = std::make_shared<GitTrace>();

    // Each call makes a new runner, but all of them share the test's trace, so its counts add up
    // over several calls.
    GitRunner runner(GitTiming timing = GitTiming(), platform::Cancellation cancellation = platform::Cancellation()) const
    {
        return GitRunner{repo, fixture.environment(), cancellation, trace, timing};
    }
};

const QString displayLimit = QStringLiteral("Git output exceeds the display limit. Use a terminal for this repository's full status.");

} // namespace

TEST_F(GitRunnerTest, ReadsKeepTwoMebibytesAndFailBeyond)
{
    // 2,097,152 is 2 × 1,048,576: output of exactly the limit is whole, and one byte more is an
    // error instead of a cut result.
    const GitCommandResult exact = runner().read({QStringLiteral("emit"), QStringLiteral("2097152")});
    EXPECT_EQ(exact.bytes.size(), 2'097'152);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.identity, sha256(QByteArray(2'097'152, '\0')));
    EXPECT_EQ(harnessErrorText([&] { runner().read({QStringLiteral("emit"), QStringLiteral("2097153")}); }), displayLimit);

    // A preview keeps 512 KiB (524,288 bytes) and sets a flag where a read would fail.
    const GitCommandResult cut = runner().preview({QStringLiteral("emit"), QStringLiteral("600000")});
    EXPECT_EQ(cut.bytes.size(), 524'288);
    EXPECT_TRUE(cut.truncated);
    // The identity covers all 600,000 bytes, so two outputs that differ only behind the cut still
    // have different identities.
    EXPECT_EQ(cut.identity, sha256(QByteArray(600'000, '\0')));

    // A mutation has already changed the repository by the time its output proves too long, so the
    // text is cut and gets a notice instead of an error.
    EXPECT_EQ(runner().runMutation({QStringLiteral("emit"), QStringLiteral("2097153")}, false).size(),
              2'097'152 + QStringLiteral("\nCommand output was truncated.").size());
}

TEST_F(GitRunnerTest, FailuresNameTheCommandAndKeep64KiBOfErrors)
{
    // This alias prints "x" to standard output and nothing to standard error; the message then
    // falls back on standard output.
    EXPECT_EQ(harnessErrorText([&] { runner().read({QStringLiteral("x")}); }), QStringLiteral("Git x failed (1).\nx"));
    // Of 100,000 bytes on standard error, the first 65,536 reach the message.
    EXPECT_EQ(harnessErrorText([&] { runner().read({QStringLiteral("shout"), QStringLiteral("100000")}); }),
              QStringLiteral("Git shout failed (1).\n") + QString(65'536, QLatin1Char('e')));
    // Without arguments there is no command to name, so the message says "command". Only its first
    // 24 characters are compared, as git's own usage text follows.
    EXPECT_EQ(harnessErrorText([&] { runner().read({}); }).left(24), QStringLiteral("Git command failed (1).\n"));

    // The set lists the accepted exit statuses. With 1 in it, the command that failed above
    // returns a result, and its output is found in the text and not in the error.
    const GitCommandResult allowed = runner().run({QStringLiteral("x")}, false, {0, 1}, 30, GitRunner::outputLimit, false);
    EXPECT_EQ(allowed.status, 1);
    EXPECT_EQ(allowed.text(), QStringLiteral("x"));
    EXPECT_TRUE(allowed.error.isEmpty());
}

TEST_F(GitRunnerTest, TimeOutsComeFromTheTiming)
{
    GitTiming timing;
    // Far below the 30 seconds the alias sleeps, so only the time limit can end the command.
    timing.readTimeout = 0.3;
    EXPECT_EQ(harnessErrorText([&] { runner(timing).read({QStringLiteral("hang")}); }), QStringLiteral("Process timed out after 0.3 seconds"));
    // A command that timed out is not counted; the trace takes finished ones only.
    EXPECT_EQ(trace->commands(), 0);
}

TEST_F(GitRunnerTest, CancelledBeforeStartingRunsNothing)
{
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(harnessErrorText([&] { runner(GitTiming(), cancelled).read({QStringLiteral("status")}); }), QStringLiteral("Operation cancelled"));
    EXPECT_EQ(trace->commands(), 0);
}

TEST_F(GitRunnerTest, TraceCountsEveryFinishedCommand)
{
    runner().read({QStringLiteral("emit"), QStringLiteral("10")});
    runner().run({QStringLiteral("emit"), QStringLiteral("5")}, false, {0}, 30, GitRunner::outputLimit, false);
    // Two separate runners fed this trace through read and run: 10 + 5 = 15 bytes.
    EXPECT_EQ(trace->commands(), 2);
    EXPECT_EQ(trace->bytes(), 15);
    ASSERT_TRUE(trace->slowest().has_value());
    EXPECT_EQ(trace->slowest()->first, QStringLiteral("emit"));
    // The times differ from run to run, so only their form with three decimals is checked. The
    // anchors make the pattern cover the whole summary.
    static const QRegularExpression summary(QStringLiteral("\\A2 commands, \\d+\\.\\d{3} s in git, 15 bytes of output, slowest emit \\d+\\.\\d{3} s\\z"));
    EXPECT_TRUE(summary.match(trace->summary()).hasMatch()) << trace->summary().toStdString();
}

TEST(GitTraceValues, SlowestKeepsTheFirstOfEqualTimes)
{
    GitTrace trace;
    EXPECT_EQ(trace.summary(), QStringLiteral("0 commands, 0.000 s in git, 0 bytes of output"));
    // The times add up to 1.25 seconds and the sizes to 2049 bytes, shown as 2 kB. "log" takes as
    // long as "status" but does not replace it, since only a longer time would.
    trace.add(QStringLiteral("status"), 2048, 0.5);
    trace.add(QStringLiteral("log"), 0, 0.5);
    trace.add(QStringLiteral("rev-parse"), 1, 0.25);
    EXPECT_EQ(trace.summary(), QStringLiteral("3 commands, 1.250 s in git, 2 kB of output, slowest status 0.500 s"));
}

TEST(GitOutputValues, KeepsTheLimitAndHashesEverything)
{
    // Ten bytes in two chunks fill the limit exactly and are not yet truncated; the eleventh sets
    // the flag and is not kept. A result can be taken in between, and appending goes on
    // afterwards.
    GitOutput output(10);
    output.append(QStringLiteral("stdout"), "12345");
    output.append(QStringLiteral("stdout"), "67890");
    GitCommandResult exact = output.result(0);
    EXPECT_EQ(exact.bytes, QByteArray("1234567890"));
    EXPECT_FALSE(exact.truncated);
    output.append(QStringLiteral("stdout"), "X");
    output.append(QStringLiteral("stderr"), QByteArray(70'000, 'e'));
    // The error text was full after the chunk before, so this one has to vanish without a trace.
    output.append(QStringLiteral("stderr"), "more");
    const GitCommandResult cut = output.result(3);
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.bytes, QByteArray("1234567890"));
    EXPECT_TRUE(cut.truncated);
    // The hash covers the eleven bytes of standard output, including the dropped one, but nothing
    // from standard error.
    EXPECT_EQ(cut.identity, sha256("1234567890X"));
    EXPECT_EQ(cut.error, QString(65'536, QLatin1Char('e')));
}

TEST(GitCommandResultValues, AbsolutePath)
{
    struct Case {
        QByteArray bytes;
        QString result;
    };
    // The final line feed is required and removed: without it the path counts as unsupported, as
    // does one that is not UTF-8. The relative path passes these checks and fails with its own
    // message.
    const Case cases[] = {
        {"/a/b c\n", QStringLiteral("/a/b c")},
        {"/a/b", QStringLiteral("Git returned an unsupported repository path.")},
        {"/a/\xff\n", QStringLiteral("Git returned an unsupported repository path.")},
        {"", QStringLiteral("Git returned an unsupported repository path.")},
        {"a/b\n", QStringLiteral("Git returned a relative repository path.")},
    };
    for (const Case &c : cases) {
        GitCommandResult result;
        result.bytes = c.bytes;
        QString answer;
        const QString error = harnessErrorText([&] { answer = result.absolutePath(); });
        // On an error the answer stays empty, so one column can hold either the path or the error
        // text.
        EXPECT_EQ(answer.isEmpty() ? error : answer, c.result) << c.bytes.toStdString();
    }
}

TEST_F(GitRunnerTest, DiffsArePreviewsCutWithTheIdentityOfTheWholeOutput)
{
    QByteArray original, changed;
    for (int line = 0; line < 12'000; ++line) {
        original += "original line " + QByteArray::number(line) + " of the large file\n";
        changed += "changed line " + QByteArray::number(line) + " of the large file\n";
    }
    fixture.commitFile(repo, QStringLiteral("large.txt"), original, QStringLiteral("Large"));
    fixture.write(repo + QStringLiteral("/large.txt"), changed);
    // Run directly, without the service's leading arguments. The identities below match only if
    // the service gets the same bytes from git.
    const QByteArray whole = fixture.git(repo, {QStringLiteral("diff"), QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                                                QStringLiteral("--binary"), QStringLiteral("--"), QStringLiteral("large.txt")});
    // Guards the test itself: a shorter diff would not be cut, and the checks below would show
    // nothing.
    ASSERT_GT(whole.size(), 524'288);

    GitService service(fixture.environment());
    const GitSnapshot state = service.execute(GitRequest(QUrl::fromLocalFile(repo), GitOperation::status), platform::Cancellation()).snapshot.value();
    GitRequest request(QUrl::fromLocalFile(repo), GitOperation::diff, state);
    request.paths = {QStringLiteral("large.txt")};
    const GitResponse diff = service.execute(request, platform::Cancellation());
    // The file is plain ASCII, so the cut cannot fall inside a character and the texts can be
    // compared byte for byte.
    EXPECT_EQ(diff.text.toUtf8(), whole.left(524'288));
    EXPECT_TRUE(diff.truncated);
    EXPECT_EQ(diff.diffIdentity, sha256(whole));

    // git takes a file with a NUL near its start for binary. This one is untracked and was written
    // after the snapshot in the request was taken, and its change is still found.
    QByteArray binary(4096, '\0');
    binary[100] = 'b';
    fixture.write(repo + QStringLiteral("/image.bin"), binary);
    request.paths = {QStringLiteral("image.bin")};
    const GitResponse binaryDiff = service.execute(request, platform::Cancellation());
    EXPECT_EQ(binaryDiff.text, QStringLiteral("Binary file changed. A text diff is not available."));
    // The text is a fixed sentence, but the identity is still a SHA-256 in 64 hexadecimal digits.
    EXPECT_EQ(binaryDiff.diffIdentity.value_or(QString()).size(), 64);
    EXPECT_FALSE(binaryDiff.truncated);

    // A file without changes and an empty selection are answered with a text, not an error.
    request.paths = {QStringLiteral("README.md")};
    EXPECT_EQ(service.execute(request, platform::Cancellation()).text, QStringLiteral("This file no longer has changes. Refresh Git."));
    request.paths.clear();
    EXPECT_EQ(service.execute(request, platform::Cancellation()).text, QStringLiteral("Select a file to review its changes."));
    // A .git folder is refused at any depth and in any letter case, and this time with an error.
    request.paths = {QStringLiteral("src/.GIT/config")};
    EXPECT_EQ(harnessErrorText([&] { service.execute(request, platform::Cancellation()); }),
              QStringLiteral("Git paths must remain inside the selected working tree."));

    // Once staged, the index equals the working tree, so the unstaged diff is empty. The file
    // still has a change, though, so the text differs from the one for README.md.
    fixture.git(repo, {QStringLiteral("add"), QStringLiteral("large.txt")});
    request.paths = {QStringLiteral("large.txt")};
    EXPECT_EQ(service.execute(request, platform::Cancellation()).text,
              QStringLiteral("No text changes in this selection. Submodule changes may require opening that repository."));
    request.staged = true;
    const GitResponse staged = service.execute(request, platform::Cancellation());
    // Staging moved the same content into the index, so the staged diff has the very bytes of the
    // earlier unstaged one.
    EXPECT_EQ(staged.diffIdentity, sha256(whole));
    EXPECT_TRUE(staged.truncated);
}

TEST_F(GitRunnerTest, CommitDisplay)
{
    GitService service(fixture.environment());
    const GitSnapshot state = service.execute(GitRequest(QUrl::fromLocalFile(repo), GitOperation::status), platform::Cancellation()).snapshot.value();
    GitRequest request(QUrl::fromLocalFile(repo), GitOperation::showCommit, state);
    // The full object name is needed, because the shown text has to start with "commit" and
    // exactly this name.
    request.reference = fixture.head(repo);
    const GitResponse shown = service.execute(request, platform::Cancellation());
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("commit ") + request.reference)) << shown.text.toStdString();
    // README.md has a single line in the first commit, so the summary counts one addition and the
    // patch below it shows that line.
    EXPECT_TRUE(shown.text.contains(QStringLiteral("README.md | 1 +")));
    EXPECT_TRUE(shown.text.contains(QStringLiteral("+hello")));
    EXPECT_FALSE(shown.truncated);
    // Showing a commit answers text alone, without a new snapshot or a diff identity.
    EXPECT_EQ(shown.snapshot, std::nullopt);
    EXPECT_EQ(shown.diffIdentity, std::nullopt);
}
