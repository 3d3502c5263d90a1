/*
 * Checks the parts of ProjectDetailsService that touch the system: running a command, finding a
 * tool on PATH, writing a file in one step and restoring backups. Commands run a real helper
 * program whose arguments say what to print and how to exit, so output limits and failure texts
 * are tested through an actual process. File tests work in a Scratch folder of their own. One test
 * changes the working folder, which belongs to the whole process, and puts it back through
 * WorkingFolder. The last test shows that run and fetch can be replaced when the service is built.
 */
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/FileOperations.h"
#include "ProjectDetailsTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;
using project_details_testing::Scratch;
using testing_support::harnessErrorText;

namespace {

const QString helper = QStringLiteral(PROCESS_HELPER_PATH);

QString run(const QStringList &arguments)
{
    return ProjectDetailsService::runCommand(helper, arguments, QDir::tempPath(), {}, 60, platform::Cancellation());
}

// The helper's byte pattern.
QChar patternAt(qsizetype n)
{
    // The pattern starts again every 65536 bytes, which is not a multiple of 26. Index 65535 gives
    // 15, so 'p', and index 65536 gives 'a' again. For the last kept byte, 7999999 % 65536 is 4607
    // and 4607 % 26 is 5, so 'f'.
    return QLatin1Char(char('a' + n % 65536 % 26));
}

TEST(CommandRunner, KeepsTheBeginningOfEachStream)
{
    // Both streams run past their limits in one call. A successful run returns only stdout, cut to
    // its first 8,000,000 bytes; the bytes are ASCII, so characters and bytes count alike.
    const QString out = run({QStringLiteral("bytes"), QStringLiteral("10000000"), QStringLiteral("ebytes"), QStringLiteral("20000")});
    ASSERT_EQ(out.size(), 8'000'000);
    EXPECT_EQ(out.at(0), patternAt(0));
    EXPECT_EQ(out.at(7'999'999), patternAt(7'999'999));

    // When the command fails, the message is made from stderr, which has its own limit of 16,384
    // bytes. Comparing the last character shows that the beginning was kept and not the end.
    const QString error = harnessErrorText([] { run({QStringLiteral("ebytes"), QStringLiteral("20000"), QStringLiteral("exit"), QStringLiteral("3")}); });
    ASSERT_EQ(error.size(), 16'384);
    EXPECT_EQ(error.at(16'383), patternAt(16'383));
}

TEST(CommandRunner, ACharacterCutAtTheLimitReadsAsReplacement)
{
    // The accented letter takes two bytes in UTF-8. After 7,999,999 plain bytes only its first
    // byte fits, and that half decodes to a single replacement character, so the size is still
    // 8,000,000.
    const QString out = run({QStringLiteral("bytes"), QStringLiteral("7999999"), QStringLiteral("print"), QStringLiteral("\u00e9")});
    ASSERT_EQ(out.size(), 8'000'000);
    EXPECT_EQ(out.at(7'999'999), QChar(0xFFFD));
    const QString error = harnessErrorText([] {
        run({QStringLiteral("ebytes"), QStringLiteral("16383"), QStringLiteral("eprint"), QStringLiteral("\u00e9"), QStringLiteral("exit"), QStringLiteral("1")});
    });
    ASSERT_EQ(error.size(), 16'384);
    EXPECT_EQ(error.at(16'383), QChar(0xFFFD));

    // A chunk that crosses the limit is cut exactly there.
    CommandCapture capture;
    capture.append(QByteArray(16'000, 'x'), QStringLiteral("stderr"));
    // A stream name other than "stderr" lands in the stderr text too. With 16,000 bytes stored,
    // 384 of these 1,000 fit, and the ten bytes that follow are dropped entirely.
    capture.append(QByteArray(1'000, 'y'), QStringLiteral("other"));
    capture.append(QByteArray(10, 'z'), QStringLiteral("stderr"));
    EXPECT_EQ(capture.stderrText(), QString(16'000, QLatin1Char('x')) + QString(384, QLatin1Char('y')));
    EXPECT_TRUE(capture.stdoutText().isEmpty());
}

TEST(CommandRunner, FailuresAreTheToolsOwnWords)
{
    // Whitespace alone does not count as a message, so the text falls back to the program's name
    // and exit status.
    EXPECT_EQ(harnessErrorText([] { run({QStringLiteral("eprint"), QStringLiteral(" \n  \n"), QStringLiteral("exit"), QStringLiteral("1")}); }),
              QStringLiteral("process-helper exited with status 1"));
    // Real words are used without the surrounding whitespace, and the exit status is then not
    // mentioned.
    EXPECT_EQ(harnessErrorText([] {
                  run({QStringLiteral("eprint"), QStringLiteral("\n The package was not found. \n"), QStringLiteral("exit"), QStringLiteral("2")});
              }),
              QStringLiteral("The package was not found."));
    // Exit status 0 decides success: text on stderr neither fails the run nor appears in its
    // result.
    EXPECT_EQ(run({QStringLiteral("eprint"), QStringLiteral("warning: old"), QStringLiteral("print"), QStringLiteral("done")}), QStringLiteral("done\n"));
    EXPECT_TRUE(harnessErrorText([] {
                    ProjectDetailsService::runCommand(QStringLiteral("/nonexistent/tool"), {}, QDir::tempPath(), {}, 5, platform::Cancellation());
                }).startsWith(QStringLiteral("Cannot start")));
    // The helper would not end by itself, so only the cancellation, set before the call, can
    // finish this run.
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(harnessErrorText([&] {
                  ProjectDetailsService::runCommand(helper, {QStringLiteral("wait-forever")}, QDir::tempPath(), {}, 60, cancelled);
              }),
              QStringLiteral("Operation cancelled"));
}

// The mode is set with chmod because that call ignores the umask, so the file ends up with exactly
// the bits given.
void writeTool(const QString &path, mode_t mode)
{
    project_details_testing::writeFile(path, "#!/bin/sh\n");
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Restores the working folder when it ends.
struct WorkingFolder {
    // The initializer runs before the constructor's body, so this holds the folder that was
    // current before the change.
    QString previous = QDir::currentPath();
    explicit WorkingFolder(const QString &folder) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(previous); }
};

TEST(ExecutablePath, SearchesOnlyAbsoluteFoldersInOrder)
{
    const Scratch scratch;
    // This one comes first among the absolute folders but has no execute bit, so the search must
    // pass over it.
    writeTool(scratch(QStringLiteral("plain/pod")), 0644);
    writeTool(scratch(QStringLiteral("tools/pod")), 0755);
    writeTool(scratch(QStringLiteral("work/pod")), 0755);
    writeTool(scratch(QStringLiteral("work/bin/pod")), 0755);
    // Declared after the scratch folder and so destroyed before it: the process has left the
    // folder by the time scratch goes away.
    const WorkingFolder working(scratch(QStringLiteral("work")));

    ProjectDetailsService service({}, Toolchain(), scratch(QStringLiteral("cache")));
    // The empty entries, "." and "bin" would lead to the executable files under work if they were
    // taken relative to the working folder. They are skipped, plain/pod is not executable, and
    // tools/pod is the first match left.
    service.environment[QStringLiteral("PATH")] =
        QStringLiteral("::.:bin:") + scratch(QStringLiteral("plain")) + QLatin1Char(':') + scratch(QStringLiteral("tools")) + QLatin1Char(':');
    EXPECT_EQ(service.executablePath(QStringLiteral("pod")), scratch(QStringLiteral("tools/pod")));
    EXPECT_EQ(service.executablePath(QStringLiteral("carthage")), std::nullopt);
    service.environment[QStringLiteral("PATH")] = QStringLiteral(".:bin");
    EXPECT_EQ(service.executablePath(QStringLiteral("pod")), std::nullopt);
    // A PATH that is set but empty finds nothing, whereas a PATH that is not set falls back to a
    // default search that reaches /usr/bin.
    service.environment[QStringLiteral("PATH")] = QString();
    EXPECT_EQ(service.executablePath(QStringLiteral("sh")), std::nullopt);
    service.environment.remove(QStringLiteral("PATH"));
    EXPECT_EQ(service.executablePath(QStringLiteral("sh")), QStringLiteral("/usr/bin/sh"));
}

QStringList folderEntries(const QString &folder)
{
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would show.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(WriteAtomically, CreatesReplacesAndLeavesNoTemporaryFile)
{
    const Scratch scratch;
    // Neither folder in this path exists yet; the write has to create both.
    const QString target = scratch(QStringLiteral("new/deeper/project.pbxproj"));
    writeAtomically("first", target);
    EXPECT_EQ(platform::readFile(target), QByteArray("first"));
    ::chmod(QFile::encodeName(target).constData(), 0640);
    // Replacing the file must keep the 0640 set just before, although the new content arrives as
    // another file.
    writeAtomically("second", target);
    EXPECT_EQ(platform::readFile(target), QByteArray("second"));
    EXPECT_EQ(folderEntries(scratch(QStringLiteral("new/deeper"))), QStringList{QStringLiteral("project.pbxproj")});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    // The mask removes the file type bits from st_mode and leaves the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // A target the file system cannot take fails with its reason and leaves nothing behind.
    const QString folder = scratch(QStringLiteral("blocked"));
    // The target's own name is taken by a folder that is not empty, which a file cannot replace.
    QDir().mkpath(folder + QStringLiteral("/project.pbxproj/inside"));
    EXPECT_TRUE(harnessErrorText([&] {
                    try {
                        writeAtomically("x", folder + QStringLiteral("/project.pbxproj"));
                    } catch (const platform::UserError &error) {
                        // The same text is thrown again as a HarnessError, the type that
                        // harnessErrorText is named for.
                        throw platform::HarnessError(error.userText());
                    }
                }).startsWith(QStringLiteral("Could not write “project.pbxproj”: ")));
}

TEST(FileBackup, RestoresLastTakenFirst)
{
    const Scratch scratch;
    const QString a = scratch(QStringLiteral("a.txt"));
    const QString b = scratch(QStringLiteral("b.txt"));
    writeAtomically("a now", a);
    writeAtomically("b now", b);
    // The list is in the order the backups were taken and is worked through from its end: "a
    // second" is written to a.txt first and "a first" later over it, so the oldest content wins.
    FileBackup::restoreAll({{a, "a first"}, {b, "b before"}, {a, "a second"}, {scratch(QStringLiteral("x/y")), "z"}});
    EXPECT_EQ(platform::readFile(a), QByteArray("a first"));
    EXPECT_EQ(platform::readFile(b), QByteArray("b before"));
}

TEST(ProjectDetailsService, DefaultsAndInjectedOperations)
{
    const ProjectDetailsService defaults({}, Toolchain(), QStringLiteral("/tmp/x"));
    ASSERT_TRUE(defaults.run && defaults.fetch && defaults.write);
    EXPECT_EQ(defaults.run(helper, {QStringLiteral("print"), QStringLiteral("hi")}, QDir::tempPath(), {}, 30, platform::Cancellation()),
              QStringLiteral("hi\n"));

    QStringList calls;
    // The two functions replace run and fetch. They hold calls by reference, which is why it is
    // declared before the service.
    const ProjectDetailsService injected(
        {}, Toolchain(), QStringLiteral("/tmp/x"),
        [&](const QString &executable, const QStringList &, const QString &, const QMap<QString, QString> &, double, const platform::Cancellation &) {
            calls.push_back(executable);
            return QStringLiteral("ran");
        },
        [&](const QUrl &address, const platform::Cancellation &) -> std::optional<QByteArray> {
            calls.push_back(address.toString());
            return QByteArray("fetched");
        });
    EXPECT_EQ(injected.run(helper, {}, QDir::tempPath(), {}, 1, platform::Cancellation()), QStringLiteral("ran"));
    EXPECT_EQ(injected.fetch(QUrl(QStringLiteral("https://example.invalid/")), platform::Cancellation()), QByteArray("fetched"));
    // One entry for each call proves that the replacements ran, without a process or a network
    // request.
    EXPECT_EQ(calls, (QStringList{helper, QStringLiteral("https://example.invalid/")}));
}

} // namespace
