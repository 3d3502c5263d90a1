/*
 * Runs the diagnostic logging controller against real files in a temporary folder, with a fixed
 * clock, defaults in a file of the test's own and a desktop that only records what it is asked to
 * show. Messages go in through the logger, whose sink belongs to the whole process, and are read
 * back from the daily file after a flush. Logging has to be switched on before the messages a test
 * expects to find there. The preview test leaves these helpers aside and redirects environment
 * variables instead, to show that nothing lands in the user's folders.
 */
#include "Orvane/AppDiagnosticLogging.h"
#include "Platform/FileOperations.h"
#include "QtPrinters.h"
#include "TavrinCore/TavrinLogger.h"
#include "FileModeSupport.h"
#include "SystemLogCapture.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

using orvane::AppDiagnosticLogging;

namespace {

// Stands in for the desktop that reveals files: it answers success at once, inside the call, so a
// test can look at the result without running the event loop.
class RecordingDesktop : public orvane::RevealDesktop {
public:
    void showItems(const QStringList &uris, const QString &, std::function<void(bool)> answered) override
    {
        shown.push_back(uris);
        answered(true);
    }
    bool openUrl(const QUrl &url) override
    {
        opened.push_back(url);
        return true;
    }

    // One entry for each call, itself the list of addresses passed in that call.
    QList<QStringList> shown;
    QList<QUrl> opened;
};

class AppDiagnosticLoggingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    // Nothing in the fixture creates this folder, so a test can tell whether the code under test
    // did.
    QString root() const { return m_temporary.path() + QStringLiteral("/data"); }
    // The date in the name has to match the fixed clock in `makeLogging`, or the tests would look
    // for a file that is never written.
    QString logPath() const { return root() + QStringLiteral("/diagnostics/orvane-2025-03-04.log"); }

    // An empty `storageRoot` stands for `root()`.
    std::unique_ptr<AppDiagnosticLogging> makeLogging(const QString &storageRoot = QString())
    {
        const QDateTime now = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07Z"), Qt::ISODate);
        // The defaults file sits beside the data folder, not in it, and the clock returns the same
        // captured moment on every call.
        return std::make_unique<AppDiagnosticLogging>(storageRoot.isEmpty() ? root() : storageRoot,
                                                      platform::UserDefaults(m_temporary.path() + QStringLiteral("/defaults.json")),
                                                      [now] { return now; }, orvane::FileReveal(m_desktop));
    }

    // The saved lines, each without its time stamp.
    QStringList savedLines(AppDiagnosticLogging &logging) const
    {
        // The file is read straight from disk, so whatever the writer still holds has to be out
        // first.
        logging.writer()->flush();
        if (!QFileInfo::exists(logPath())) return {};
        QStringList lines = QString::fromUtf8(platform::readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Cuts up to and including the first space: `2025-03-04T05:06:07Z [info] x` becomes
        // `[info] x`. A line without a space stays whole, since -1 + 1 is 0.
        for (QString &line : lines) line = line.mid(line.indexOf(QLatin1Char(' ')) + 1);
        return lines;
    }

    QTemporaryDir m_temporary;
    // Shared with the `FileReveal` that `makeLogging` builds, so the test reads the same record
    // the controller's calls fill.
    std::shared_ptr<RecordingDesktop> m_desktop = std::make_shared<RecordingDesktop>();
};

} // namespace

TEST_F(AppDiagnosticLoggingTest, LoggedMessagesReachTheDailyFileRedactedAndWithoutDebug)
{
    auto logging = makeLogging();
    const tavrin::TavrinLogger log(QStringLiteral("checkout"));
    log.info(QStringLiteral("while off"));
    logging->writer()->flush();
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/diagnostics"))) << "no folder while off";

    logging->setEnabled(true);
    log.debug(QStringLiteral("a debug line"));
    // The `log.info` call has to stay on the very next line: the expected text carries the number
    // of the line that logs, worked out here as one more than this one.
    const int line = __LINE__ + 1;
    log.info(QStringLiteral("password: abc, next"));
    logging->writer()->flush();

    const QString text = QString::fromUtf8(platform::readFile(logPath()));
    // The value up to the comma is replaced and the colon becomes an equals sign: `password: abc,
    // next` is saved as `password=[redacted], next`.
    const QString expected = QStringLiteral("2025-03-04T05:06:07Z [info] [tavrin.checkout] [AppDiagnosticLoggingTest:%1] TestBody() \u2192 "
                                            "password=[redacted], next\n")
                                 .arg(line);
    // Only the end is compared, because switching on has already written lines of its own to this
    // file.
    EXPECT_TRUE(text.endsWith(expected)) << text.toStdString();
    // Covers the level as well as the message, so no other line in the file may contain this word
    // either.
    EXPECT_FALSE(text.contains(QStringLiteral("debug"))) << text.toStdString();
    EXPECT_EQ(testing_support::modeOf(root() + QStringLiteral("/diagnostics")), 0700u);
    EXPECT_EQ(testing_support::modeOf(logPath()), 0600u);
}

TEST_F(AppDiagnosticLoggingTest, TheSinkRecordsEveryLevelButDebugByName)
{
    auto logging = makeLogging();
    logging->setEnabled(true);
    const tavrin::TavrinLogger log(QStringLiteral("levels"));
    log.debug(QStringLiteral("d"));
    log.info(QStringLiteral("i"));
    log.notice(QStringLiteral("n"));
    log.warning(QStringLiteral("w"));
    log.error(QStringLiteral("e"));
    QStringList levels;
    // The lines written by switching on are in the file too; the category keeps them out of the
    // comparison.
    for (const QString &line : savedLines(*logging)) {
        if (line.contains(QStringLiteral("[tavrin.levels]"))) levels.push_back(line.section(QLatin1Char(' '), 0, 0));
    }
    EXPECT_EQ(levels, (QStringList{QStringLiteral("[info]"), QStringLiteral("[notice]"), QStringLiteral("[warning]"),
                                   QStringLiteral("[error]")}));
}

TEST_F(AppDiagnosticLoggingTest, SwitchingOnRecordsTheEnvironmentAfterTheWritersLine)
{
    // With the rules a program runs with.
    testing_support::SystemLogCapture systemLog{QString()};
    auto logging = makeLogging();
    QSignalSpy status(logging.get(), &AppDiagnosticLogging::statusChanged);
    logging->setEnabled(true);
    EXPECT_TRUE(logging->status().isEnabled());
    EXPECT_GE(status.count(), 1);

    const QStringList lines = savedLines(*logging);
    // Three lines: the writer's own notice, then the version, then the process with its memory
    // footprint.
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[notice] [logging] Diagnostic logging enabled for one week."));
    // A test program has no bundle information: every value reads "unknown".
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[info] [tavrin.app] [AppDiagnosticLogging:")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Orvane unknown (unknown); channel=unknown; ") + QSysInfo::prettyProductName()
                                  + QLatin1Char('.')))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("Process %1 running from %2; memory footprint ")
                                      .arg(QString::number(::getpid()), QCoreApplication::applicationFilePath())))
        << lines[2].toStdString();
    // The system log, the terminal here, has the version line but nothing of the footprint.
    QStringList shown;
    // Keeps what follows the first arrow, so the source location in front of the message plays no
    // part in the comparison.
    for (const testing_support::SystemLogLine &line : systemLog.lines())
        if (line.category == QLatin1String("tavrin.app")) shown.push_back(line.text.section(QStringLiteral(" \u2192 "), 1));
    EXPECT_EQ(shown, (QStringList{lines[1].section(QStringLiteral(" \u2192 "), 1), lines[1].section(QStringLiteral(" \u2192 "), 1)}));

    logging->setEnabled(false);
    const QStringList after = savedLines(*logging);
    // The three lines from switching on plus the one notice of switching off.
    EXPECT_EQ(after.size(), 4) << "switching off writes no environment lines";
    EXPECT_EQ(after.last(), QStringLiteral("[notice] [logging] Diagnostic logging disabled."));
    EXPECT_FALSE(logging->status().isEnabled());
}

TEST_F(AppDiagnosticLoggingTest, AfterStopNothingIsRecordedAndShuttingDownIsLast)
{
    auto logging = makeLogging();
    logging->setEnabled(true);
    logging->stop();
    // This logger is made after the stop, yet it would still reach the file if the process-wide
    // sink were left in place.
    tavrin::TavrinLogger(QStringLiteral("late")).error(QStringLiteral("after stop"));
    const QStringList lines = savedLines(*logging);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Application shutting down."))) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("[info] [tavrin.app] ")));
    EXPECT_FALSE(tavrin::TavrinLogger::sink().has_value());
}

TEST_F(AppDiagnosticLoggingTest, WriterProblemsArePublishedOnTheMainThread)
{
    platform::createDirectories(root() + QStringLiteral("/diagnostics"), 0700);
    platform::atomicReplace(m_temporary.path() + QStringLiteral("/target"), "x");
    // The link takes the name of the daily file, so the writer meets it as soon as it has a line
    // to save.
    ASSERT_EQ(::symlink(QFile::encodeName(m_temporary.path() + QStringLiteral("/target")).constData(),
                        QFile::encodeName(logPath()).constData()),
              0);
    auto logging = makeLogging();
    QSignalSpy status(logging.get(), &AppDiagnosticLogging::statusChanged);
    logging->writer()->setEnabled(true); // behind the controller's back: only the change handler tells it
    ASSERT_TRUE(status.wait(30'000));
    // An early change may carry no issue yet, so this waits for further ones until the issue
    // appears, and gives up once 30 seconds pass without a signal.
    while (!logging->status().issue && status.wait(30'000)) {
    }
    EXPECT_EQ(logging->status().issue, QStringLiteral("Diagnostic logs could not be saved. Check access to the log folder. (1)"));
}

TEST_F(AppDiagnosticLoggingTest, OpeningTheFolderCreatesAndRevealsIt)
{
    auto logging = makeLogging();
    // Logging was never switched on here: opening the folder is enough to create it, with the same
    // owner-only mode.
    logging->openFolder();
    EXPECT_EQ(testing_support::modeOf(root() + QStringLiteral("/diagnostics")), 0700u);
    EXPECT_EQ(m_desktop->shown, QList<QStringList>{{orvane::FileReveal::itemUri(root() + QStringLiteral("/diagnostics"))}});
    EXPECT_EQ(logging->actionIssue(), std::nullopt);
}

TEST_F(AppDiagnosticLoggingTest, AFailedFolderActionIsShownUntilADeleteSucceeds)
{
    // A dangling link where the folder belongs: it cannot be made, yet there are no logs to delete.
    platform::createDirectories(root());
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root() + QStringLiteral("/diagnostics")).constData()), 0);
    auto logging = makeLogging();
    logging->openFolder();
    EXPECT_EQ(logging->actionIssue(), QStringLiteral("The diagnostic log folder could not be opened."));
    EXPECT_TRUE(m_desktop->shown.isEmpty());
    // Deleting succeeds with nothing to delete, and that success clears the message the failed
    // opening left behind.
    logging->deleteLogs();
    EXPECT_EQ(logging->actionIssue(), std::nullopt);
}

TEST_F(AppDiagnosticLoggingTest, APreviewKeepsItsSwitchAwayFromTheUsersDefaults)
{
    const QString home = m_temporary.path() + QStringLiteral("/config");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Kept apart from the value because `qgetenv` returns an empty array both for an unset
    // variable and for one set to nothing; only this tells whether to restore or to unset.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    const QString temporary = m_temporary.path() + QStringLiteral("/tmp");
    platform::createDirectories(temporary);
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    const bool temporaryWasSet = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    {
        // Built without a defaults object, unlike in `makeLogging`, so the controller picks its
        // own. The variables above have to be redirected before this line, and the block ends the
        // preview before the folders are examined.
        AppDiagnosticLogging preview(root(), true);
        preview.setEnabled(true);
        EXPECT_TRUE(preview.status().isEnabled());
        preview.stop();
    }
    EXPECT_FALSE(QFileInfo::exists(home)) << "the user's own defaults are untouched";
    EXPECT_TRUE(QDir(temporary).isEmpty()) << "the preview's suite lives in memory";
    if (temporaryWasSet) {
        qputenv("TMPDIR", savedTemporary);
    } else {
        qunsetenv("TMPDIR");
    }
    // Same data folder as the first preview, which was switched on, so a switch remembered
    // anywhere would show here. `XDG_CONFIG_HOME` stays redirected until this one has stopped.
    AppDiagnosticLogging again(root(), true);
    EXPECT_FALSE(again.status().isEnabled()) << "each preview starts with its own suite";
    again.stop();
    if (wasSet) {
        qputenv("XDG_CONFIG_HOME", saved);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}
