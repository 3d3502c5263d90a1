// Launch maintenance: the blocks a preparation answers, the notices, the reports and the start-up work
// on a scratch data root.
#include "Orvane/LaunchMaintenance.h"

#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "Platform/FileOperations.h"

#include "FileModeSupport.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

using namespace orvane;
using Outcome = ContainerMigration::Outcome;
using Record = ContainerMigration::Record;

namespace {

// Gives each test a temporary folder that stands for the home directory and the data roots in it.
// The shared OwnedProcessLedger belongs to the whole test program and not to the fixture, so it
// has to be put back after each test.
struct MaintenanceScratch : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // Resolves symbolic links in the temporary path, because the tests compare paths as text.
        base = QDir(temp.path()).canonicalPath();
        locations = ContainerMigration::Locations::forHome(base + QStringLiteral("/home"), base + QStringLiteral("/home/.local/share"));
    }
    void TearDown() override
    {
        // A launch started by a test leaves its ledger shared. Without closing and clearing it
        // here, the next test in the same program would begin with a ledger whose folder has been
        // deleted with the scratch directory. A test that shared no ledger leaves nothing to
        // close.
        if (const auto ledger = OwnedProcessLedger::shared()) ledger->close();
        OwnedProcessLedger::setShared(nullptr);
    }

    ContainerMigration migration() const
    {
        // Begins from the standard system and replaces what would reach outside the scratch
        // folder: preferences live in memory and log lines are dropped. The callback handed to
        // standard() answers false throughout.
        ContainerMigration::System system = ContainerMigration::System::standard([] { return false; });
        system.defaults = ContainerMigration::Defaults::of(platform::UserDefaults::inMemory());
        system.log = [](const QString &) {};
        return ContainerMigration(locations, system);
    }
    std::unique_ptr<OrvaneAppModel> model(const QString &root) const
    {
        // The same root goes to the model and to its services, so a test must pass the root that
        // its LaunchMaintenance works on.
        return std::make_unique<OrvaneAppModel>(fileLocation(root, true), QMap<QString, QString>{}, AppServices::refusing(fileLocation(root, true)));
    }

    QTemporaryDir temp;
    QString base;
    ContainerMigration::Locations locations;
};

RunningCopy copy(std::int32_t pid)
{
    // Only the process number is given. The tests take the expected wording from description()
    // instead of spelling it out, so they hold whatever it says of such a copy.
    return RunningCopy{pid, std::nullopt};
}

// Builds a cleanup that arrives at the wanted outcome by itself, by steering what its system
// answers. With nothingInstalled no path exists; with deferred a bundle exists and another
// instance runs; with removed a bundle exists and nothing runs. Callers use these three kinds.
// Removing, trashing and unloading do nothing, so no real file or job is touched.
LegacyCompanionCleanup cleanupAnswering(LegacyCompanionCleanup::Outcome::Kind kind)
{
    LegacyCompanionCleanup::System system;
    const bool installed = kind != LegacyCompanionCleanup::Outcome::Kind::nothingInstalled;
    system.otherInstanceRunning = [kind] { return kind == LegacyCompanionCleanup::Outcome::Kind::deferred; };
    // Only paths ending in ".app" are ever found; every other path is reported absent, even when
    // something is installed.
    system.exists = [installed](const QString &path) { return installed && path.endsWith(QStringLiteral(".app")); };
    system.processPaths = [] { return QStringList(); };
    system.jobProcess = [](const QString &) { return std::nullopt; };
    system.unload = [](const QString &) {};
    system.remove = [](const QString &) {};
    system.trash = [](const QString &) {};
    system.log = [](const QString &) {};
    return LegacyCompanionCleanup(LegacyCompanionCleanup::Locations::standard(QStringLiteral("/home/u"), QStringLiteral("l"), QStringLiteral("e")),
                                  system);
}

} // namespace

// The verb follows the count, "is" for one name and "are" for more. Commas separate all names but
// the last two, which "and" joins without a comma.
TEST(LaunchMaintenance, CopyListPhrases)
{
    EXPECT_EQ(LaunchMaintenance::copyListPhrase({QStringLiteral("A")}), QStringLiteral("A is"));
    EXPECT_EQ(LaunchMaintenance::copyListPhrase({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A and B are"));
    EXPECT_EQ(LaunchMaintenance::copyListPhrase({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}), QStringLiteral("A, B and C are"));
}

TEST_F(MaintenanceScratch, BlocksOfEachOutcome)
{
    const QString one = copy(4312).description();
    const QString two = copy(77).description();
    std::vector<RunningCopy> open{copy(4312)};
    // Captures the list by reference, so that changing it after decide() has returned changes what
    // the block sees on its next question.
    const auto copies = [&open] { return open; };

    // With a deferred outcome and at least one open copy, the block names the copy and uses its
    // own wording; the outcome's text "waiting" does not appear.
    auto deferred = LaunchMaintenance::decide(migration(), Outcome::deferred(QStringLiteral("waiting")), std::nullopt, copies);
    ASSERT_TRUE(deferred.blocked);
    EXPECT_EQ(deferred.blocked->title, QStringLiteral("Quit the other copy of Orvane"));
    EXPECT_EQ(deferred.blocked->message, one + QStringLiteral(" is open and still keeps its data in the previous version's app container. Quit "
                                                              "it, then choose Try Again to bring your projects and saved runs to this version."));
    EXPECT_FALSE(deferred.blocked->useDefault);
    // remains() asks for the running copies anew on each call, while title and message stay as
    // decide() made them. The three checks go from one copy to two and then to none, where the
    // empty optional says that nothing is in the way any longer.
    EXPECT_EQ(deferred.blocked->remains(), one + QStringLiteral(" is still open."));
    open.push_back(copy(77));
    EXPECT_EQ(deferred.blocked->remains(), one + QStringLiteral(" and ") + two + QStringLiteral(" are still open."));
    open.clear();
    EXPECT_EQ(deferred.blocked->remains(), std::nullopt);

    // The same outcome, but the list is empty now. There is no copy to name, so the outcome's own
    // text becomes the message.
    auto waiting = LaunchMaintenance::decide(migration(), Outcome::deferred(QStringLiteral("waiting")), std::nullopt, copies);
    ASSERT_TRUE(waiting.blocked);
    EXPECT_EQ(waiting.blocked->title, QStringLiteral("Orvane is waiting for another copy"));
    EXPECT_EQ(waiting.blocked->message, QStringLiteral("waiting"));
    // Tests the callable itself and not its answer: without a named copy there is nothing to ask
    // about, so no function is set.
    EXPECT_FALSE(waiting.blocked->remains);

    auto unreadable = LaunchMaintenance::decide(migration(), Outcome::inaccessible(QStringLiteral("cannot read")), std::nullopt, copies);
    ASSERT_TRUE(unreadable.blocked);
    EXPECT_EQ(unreadable.blocked->title, QStringLiteral("Orvane cannot read its data"));

    // The last argument says whether the default folder may be offered. With true, the message
    // gains a sentence on what Use Default Folder will do, and useDefault is set.
    const Outcome attention = Outcome::needsAttention(QStringLiteral("Look."), {QStringLiteral("/x")}, true);
    auto empty = LaunchMaintenance::decide(migration(), attention, std::nullopt, copies);
    ASSERT_TRUE(empty.blocked);
    EXPECT_EQ(empty.blocked->title, QStringLiteral("Orvane cannot use its data folder"));
    EXPECT_EQ(empty.blocked->message, QStringLiteral("Look. Use Default Folder starts with an empty data folder at ") + locations.destination +
                                          QStringLiteral(". The previous version's folders stay unchanged."));
    EXPECT_EQ(empty.blocked->folders, QStringList{QStringLiteral("/x")});
    // The sentence depends on whether the destination exists when decide() is called. It was
    // absent for the block above; once created, the text promises to move it aside instead of
    // starting an empty one.
    platform::createDirectories(locations.destination);
    auto occupied = LaunchMaintenance::decide(migration(), attention, std::nullopt, copies);
    EXPECT_EQ(occupied.blocked->message, QStringLiteral("Look. Use Default Folder moves the folder already at ") + locations.destination +
                                             QStringLiteral(" aside to a dated name and starts with an empty data folder there. The previous "
                                                            "version's folders stay unchanged."));
    ASSERT_TRUE(occupied.blocked->useDefault);
    // Carries the choice out for real in the scratch home. An empty optional means there is no
    // error to show, and the marker file in the destination shows that the new folder has been set
    // up.
    EXPECT_EQ(occupied.blocked->useDefault(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(locations.destination + QStringLiteral("/.orvane-container-migration.json")));
    // With false there is no offer: the message is the outcome's text alone and useDefault is
    // empty, although the destination exists by now.
    auto without = LaunchMaintenance::decide(migration(), Outcome::needsAttention(QStringLiteral("Look."), {}, false), std::nullopt, copies);
    EXPECT_EQ(without.blocked->message, QStringLiteral("Look."));
    EXPECT_FALSE(without.blocked->useDefault);

    // A failed migration does not block the launch. It goes on with the folder the data is still
    // in, source(), and not with the destination.
    auto failed = LaunchMaintenance::decide(migration(), Outcome::failed(QStringLiteral("no")), std::nullopt, copies);
    ASSERT_TRUE(failed.ready);
    EXPECT_EQ(failed.ready->storageRoot, locations.source());
    // A folder named by the outcome is used as it is, even though it is neither the source nor the
    // destination.
    auto using_ = LaunchMaintenance::decide(migration(), Outcome::usingFolder(QStringLiteral("/k"), true, std::nullopt), std::nullopt, copies);
    EXPECT_EQ(using_.ready->storageRoot, QStringLiteral("/k"));
    auto none = LaunchMaintenance::decide(migration(), Outcome::nothingToMigrate(), std::nullopt, copies);
    EXPECT_EQ(none.ready->storageRoot, locations.destination);
    EXPECT_TRUE(none.ready->recordsProcesses);
}

TEST(LaunchMaintenance, NoticesOfAMove)
{
    // A new Record counts its link as created, which is why the first notice below says nothing of
    // recorded paths.
    Record record(QStringLiteral("/old"), QStringLiteral("/new"), QDateTime::currentDateTimeUtc());
    LaunchMaintenance maintenance;
    maintenance.storageRoot = QStringLiteral("/new");
    maintenance.migration = Outcome::migrated(record);
    EXPECT_EQ(maintenance.dataMigrationNotice(),
              (AppNotice{QStringLiteral("Moved your projects and saved runs from the previous version of Orvane to /new."), false, true, std::nullopt}));
    // A move with nothing to point out is told by dataMigrationNotice() alone. launchNotice()
    // stays empty until there is a folder or a failure to show.
    EXPECT_EQ(maintenance.launchNotice(), std::nullopt);

    // The outcome is built again after each change to the record, so that maintenance.migration
    // reflects the new values.
    record.linkCreated = false;
    maintenance.migration = Outcome::migrated(record);
    EXPECT_EQ(maintenance.dataMigrationNotice()->text, QStringLiteral("Moved your projects and saved runs from the previous version of Orvane to "
                                                                      "/new. Paths recorded by the previous version may not open."));
    record.linkCreated = true;
    // Two folders were moved aside, and the notice names the last of them. The order of the list
    // therefore matters: "-2" is the one shown, both in the text and as the banner's folder.
    record.movedAside = {QStringLiteral("/new-before-migration-1"), QStringLiteral("/new-before-migration-2")};
    record.preferencesBackup = QStringLiteral("/prefs.plist");
    maintenance.migration = Outcome::migrated(record);
    EXPECT_EQ(maintenance.dataMigrationNotice()->text,
              QStringLiteral("Moved your projects and saved runs from the previous version of Orvane to /new. The folder that was already there "
                             "is now /new-before-migration-2. Preference values that the previous version's settings replaced are saved in "
                             "/prefs.plist."));
    // The folder moved aside is what makes the banner appear. It carries that folder as a
    // location, and it still counts as a success.
    const auto banner = maintenance.launchNotice();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->folder, fileLocation(QStringLiteral("/new-before-migration-2"), true));
    EXPECT_TRUE(banner->success);

    maintenance.migration = Outcome::failed(QStringLiteral("It failed."));
    maintenance.storageRoot = QStringLiteral("/old");
    EXPECT_EQ(maintenance.dataMigrationNotice(), (AppNotice{QStringLiteral("It failed."), true, false, std::nullopt}));
    // A failure appears in both notices with the same text. They differ in the folder: the launch
    // notice adds the storage root, here "/old", where the data still is.
    EXPECT_EQ(maintenance.launchNotice(), (AppNotice{QStringLiteral("It failed."), true, false, fileLocation(QStringLiteral("/old"), true)}));

    // Neither a container that came back nor a missing outcome is news of a move, so the notices
    // stay empty instead of showing an empty text.
    maintenance.migration = Outcome::containerReappeared(QStringLiteral("/c"), false);
    EXPECT_EQ(maintenance.dataMigrationNotice(), std::nullopt);
    maintenance.migration = std::nullopt;
    EXPECT_EQ(maintenance.launchNotice(), std::nullopt);
}

TEST(LaunchMaintenance, ReaperSummaryOrdersGroupsAsText)
{
    OwnedProcessReaper::Report report;
    // A report without ledgers, processes or issues gives no line at all, so an ordinary launch
    // logs nothing.
    EXPECT_FALSE(LaunchMaintenance::reaperLine(report));
    // Issues alone are enough for a line. The counts then read "none" and 0, and the issues
    // follow, joined by spaces.
    report.issues = {QStringLiteral("One."), QStringLiteral("Two.")};
    EXPECT_EQ(LaunchMaintenance::reaperLine(report)->text, QStringLiteral("Stopped processes left by an earlier Orvane: none. Remaining: 0. One. Two."));
    report = {};
    report.ledgers = 1;
    // Ten processes of one name and two of another. The finished phrases are sorted as text, and
    // '1' comes before '2', so "10 xcodebuild" precedes "2 lldb-dap"; sorting by name would turn
    // them round.
    for (int i = 0; i < 10; ++i) report.stopped.push_back(ProcessRecord(100 + i, 1, 0, QStringLiteral("xcodebuild")));
    report.stopped.push_back(ProcessRecord(200, 1, 0, QStringLiteral("lldb-dap")));
    report.stopped.push_back(ProcessRecord(201, 1, 0, QStringLiteral("lldb-dap")));
    const auto line = LaunchMaintenance::reaperLine(report);
    // The space after "Remaining: 0." is part of the text: it separates the issues and stays when
    // there are none.
    EXPECT_EQ(line->text, QStringLiteral("Stopped processes left by an earlier Orvane: 10 xcodebuild, 2 lldb-dap. Remaining: 0. "));
    EXPECT_EQ(line->level, tavrin::LogLevel::info);
    // One process left over raises the level from info to warning. Those left are listed singly
    // with their numbers and in the report's order: "xcodebuild 300" stays before "marked 301",
    // which sorting as text would reverse.
    report.remaining.push_back(ProcessRecord(300, 1, 0, QStringLiteral("xcodebuild")));
    report.remaining.push_back(ProcessRecord(301, 1, 0, QStringLiteral("marked")));
    EXPECT_EQ(LaunchMaintenance::reaperLine(report)->level, tavrin::LogLevel::warning);
    // What is left is named.
    EXPECT_EQ(LaunchMaintenance::reaperLine(report)->text,
              QStringLiteral("Stopped processes left by an earlier Orvane: 10 xcodebuild, 2 lldb-dap. Remaining: 2 (xcodebuild 300, marked 301). "));
}

// An earlier Orvane's program that ignores SIGTERM and, every 200 ms, forks a successor and exits, so that
// no process of it outlives the reaper's wait: the launch ends the successor that runs when it looks, and
// every successor forked meanwhile; the log counts them among what it stopped.
TEST_F(MaintenanceScratch, TheLaunchEndsTheSuccessorsAProgramForksWhileTheReaperWaits)
{
    const QString root = base + QStringLiteral("/root");
    // An owner that no longer runs: this process's number with a start time no process has.
    const ProcessRecord earlier(::getpid(), 1, 0, QStringLiteral("Orvane"));
    const auto ledger = OwnedProcessLedger::open(root + QStringLiteral("/owned-processes"), earlier, std::chrono::milliseconds(10));
    // Shared only while the program starts, so that the program is entered under the earlier
    // owner. It is cleared right after, without being closed, because the launch has to find its
    // file on disk and share a ledger of its own.
    OwnedProcessLedger::setShared(ledger);
    struct Output {
        std::mutex lock;
        QByteArray text;
    };
    // The callback holds a share of the buffer, so the buffer lives as long as the callback can be
    // called. The lock lets output arrive while the test counts.
    auto output = std::make_shared<Output>();
    const auto program = ManagedProcess::start(QStringLiteral(PROCESS_HELPER_PATH), {QStringLiteral("ignore"), QStringLiteral("TERM"), QStringLiteral("refork"), QStringLiteral("200")},
                                               QDir::tempPath(), {}, [output](const QString &, const QByteArray &chunk) {
                                                   std::lock_guard guard(output->lock);
                                                   output->text += chunk;
                                               });
    OwnedProcessLedger::setShared(nullptr);
    const pid_t group = program->pid();
    // Its processes stay in the group it leads; a zombie has ended.
    const auto running = [group] {
        QStringList found;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            // Passes over directories that are not processes, and processes that ended between the
            // listing and this open.
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            // The program name in parentheses may itself hold spaces and parentheses, so the split
            // starts after the last one. "4312 (a) b) S 1 4300 ..." leaves "S 1 4300 ...": field 0
            // is the state, field 1 the parent and field 2 the process group.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // The size is tested first because a process that goes away during the read can leave
            // an empty text, which splits into a single field.
            if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group) found.push_back(entry);
        }
        return found;
    };
    const auto successors = [output] {
        std::lock_guard guard(output->lock);
        // Counts over all the output so far, so a word split between two chunks is still found
        // once both have arrived.
        return output->text.count("successor ");
    };
    // Whatever the launch does, nothing of it is left after the test.
    const auto cleanup = qScopeGuard([&] {
        // Signals the whole group again and again, up to 6000 times 10 ms or about a minute, until
        // the program's output has ended. The guard also runs when an ASSERT leaves the test
        // early; after a good run hasFinished() is already true and no signal is sent.
        for (int round = 0; round < 6000 && !program->hasFinished(); ++round) {
            ::killpg(group, SIGKILL);
            QThread::msleep(10);
        }
        // The guard runs in a destructor, where an escaping exception would end the whole test
        // program. It becomes an ordinary failure instead.
        try {
            program->wait(60);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the program did not end: " << error.what();
        }
    });
    // It has handed on at least twice: the recorded process is gone, and only the marker its successors
    // inherited tells they are the earlier Orvane's. That Orvane ended without closing its ledger.
    ASSERT_TRUE(QTest::qWaitFor([&] { return successors() >= 2; }, 60'000));
    ASSERT_TRUE(QFileInfo::exists(ledger->path()));

    const auto preparation = LaunchMaintenance::prepare({{QStringLiteral("ORVANE_DATA_ROOT"), root}});
    ASSERT_TRUE(preparation.ready);
    const auto owner = model(root);
    QFuture<void> done = preparation.ready->start(*owner, nullptr);
    // Waits with the event loop running, so that work handed back to this thread can be done.
    // Blocking on the future could keep it from ever finishing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 120'000));

    // Every process of it holds its output open: the output ends with the last of them. A killed process
    // ends once the kernel runs it; a successor that escaped would go on forking.
    EXPECT_TRUE(QTest::qWaitFor([&] { return program->hasFinished(); }, 30'000)) << successors() << " successors; running: " << running().join(QLatin1Char(' ')).toStdString();
    // The output may have ended while a process of the group still lives, so the group is checked
    // on its own.
    EXPECT_EQ(running(), QStringList());
    const QList<tavrin::DiagnosticLogEntry> entries = tavrin::TavrinLogger::recentEntries(tavrin::TavrinLogger::recentEntryLimit);
    // The log is shared by the whole program and an earlier test may have left a similar line.
    // Searching from the newest entry backwards finds this launch's line first.
    const auto said = std::find_if(entries.crbegin(), entries.crend(), [](const tavrin::DiagnosticLogEntry &entry) {
        return entry.message.contains(QLatin1String("Stopped processes left by an earlier Orvane: "));
    });
    ASSERT_NE(said, entries.crend()) << "the launch said nothing of what it stopped";
    // Every successor it looked at is counted: more than the one that ran when it first looked.
    static const QRegularExpression counted(QStringLiteral("Stopped processes left by an earlier Orvane: (\\d+) marked\\. Remaining: 0\\. $"));
    // The pattern is anchored at the end after "Remaining: 0. ", so it also proves that no issue
    // was added. All the stopped processes must form the single group "marked"; a second group
    // would break the match.
    const QRegularExpressionMatch match = counted.match(said->message);
    ASSERT_TRUE(match.hasMatch()) << said->message.toStdString();
    // One would mean that only the successor found at the first look was ended, and that those
    // forked during the wait were missed.
    EXPECT_GE(match.captured(1).toInt(), 2) << said->message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ledger->path())) << "the ledger stays only while something of it runs";
}

TEST_F(MaintenanceScratch, StartWithADataRootOfItsOwnOpensTheLedgerAndReports)
{
    const QString root = base + QStringLiteral("/root");
    const auto preparation = LaunchMaintenance::prepare({{QStringLiteral("ORVANE_DATA_ROOT"), root}});
    ASSERT_TRUE(preparation.ready);
    EXPECT_EQ(preparation.ready->storageRoot, root);
    // A data root given through the environment brings neither a migration nor a cleanup of the
    // companion: both stay unset and start() skips them.
    EXPECT_FALSE(preparation.ready->migration);
    EXPECT_FALSE(preparation.ready->cleanup);
    // prepare() only decides. The root is made later by start(), which the check for the
    // "owned-processes" folder below confirms.
    EXPECT_FALSE(QFileInfo::exists(root));

    const auto owner = model(root);
    const AppNotice earlier{QStringLiteral("earlier"), false, false, std::nullopt};
    owner->setLegacyCompanionNotice(earlier);
    QFuture<void> done = preparation.ready->start(*owner, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60'000));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/owned-processes")).isDir());
    EXPECT_EQ(owner->dataMigrationNotice(), std::nullopt);
    EXPECT_EQ(owner->launchNotice(), std::nullopt);
    // Without a cleanup there is no outcome to report, so start() leaves the companion notice that
    // was set before it.
    EXPECT_EQ(owner->legacyCompanionNotice(), earlier);
}

// A data folder that an earlier version left open to others, as anything made under a umask of 022:
// by the time start returns, before the model opens anything, it and everything in it is the user's.
TEST_F(MaintenanceScratch, StartKeepsAnEarlierDataFolderToItsUser)
{
    const QString root = base + QStringLiteral("/root");
    const QString session = root + QStringLiteral("/sessions/8F0C2B1E-5D6A-4C3B-9E7F-0A1B2C3D4E5F");
    const QString application = root + QStringLiteral("/builds/abc/Application.app");
    const QString executable = application + QStringLiteral("/Sample");
    ASSERT_TRUE(QDir().mkpath(session + QStringLiteral("/streams")));
    ASSERT_TRUE(QDir().mkpath(application));
    // Every level that mkpath made is listed, because the count below covers everything under the
    // root: 7 folders and 5 files make 12.
    const QStringList folders{root, root + QStringLiteral("/sessions"), session, session + QStringLiteral("/streams"), root + QStringLiteral("/builds"),
                              root + QStringLiteral("/builds/abc"), application};
    // The mode is set explicitly, as mkpath follows the umask of whoever runs the tests, and a
    // strict one would leave nothing open.
    for (const QString &folder : folders) ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QStringList files{root + QStringLiteral("/console-index.sqlite"), root + QStringLiteral("/console-index.sqlite-wal"),
                            root + QStringLiteral("/catalog.json"), session + QStringLiteral("/streams/stdout.jsonl"), executable};
    for (const QString &file : files) platform::atomicReplace(file, "earlier", mode_t(file == executable ? 0755 : 0644));
    // Proves that the starting state really is open. Otherwise the empty list after start() would
    // show nothing.
    ASSERT_EQ(testing_support::openToOthers(root).size(), folders.size() + files.size());

    LaunchMaintenance maintenance;
    maintenance.storageRoot = root;
    const auto owner = model(root);
    QFuture<void> done = maintenance.start(*owner, nullptr);
    // Checked before waiting for the future, because the rights must be right when start() returns
    // and not merely when its later work is done.
    EXPECT_EQ(testing_support::openToOthers(root), QStringList());
    // Group and others lose their bits while the user's own stay: 0755 becomes 0700, so the
    // program keeps its execute bit, and 0644 becomes 0600.
    EXPECT_EQ(testing_support::modeOf(executable), mode_t(0700)) << "still runs";
    EXPECT_EQ(testing_support::modeOf(root + QStringLiteral("/catalog.json")), mode_t(0600));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60'000));
}

TEST_F(MaintenanceScratch, CompanionOutcomesReachTheModel)
{
    using Kind = LegacyCompanionCleanup::Outcome::Kind;
    struct Case {
        Kind kind;
        std::optional<AppNotice> notice;
    };
    const AppNotice earlier{QStringLiteral("earlier"), false, false, std::nullopt};
    // For nothingInstalled the expected notice is the earlier one, as that outcome must leave the
    // model's notice untouched. The other two replace it.
    const Case cases[] = {
        {Kind::nothingInstalled, earlier},
        {Kind::removed, AppNotice{QStringLiteral("Removed Orvane Companion, which earlier versions installed. Orvane now builds, runs, and debugs by "
                                                 "itself."),
                                  false, true, std::nullopt}},
        {Kind::deferred, AppNotice{LegacyCompanionCleanup::deferralReason(), false, false, std::nullopt}},
    };
    for (const Case &c : cases) {
        // Each case has a root of its own, so that no case meets the ledger or files of the one
        // before.
        const QString root = base + QStringLiteral("/root-") + QString::number(int(c.kind));
        LaunchMaintenance maintenance;
        maintenance.storageRoot = root;
        maintenance.migration = Outcome::nothingToMigrate();
        maintenance.cleanup = cleanupAnswering(c.kind);
        const auto owner = model(root);
        owner->setLegacyCompanionNotice(earlier);
        QFuture<void> done = maintenance.start(*owner, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60'000));
        EXPECT_EQ(owner->legacyCompanionNotice(), c.notice) << int(c.kind);
        // The same as TearDown does, but between the cases: each start() shares a new ledger, and
        // the old one must not stay open behind it.
        if (const auto ledger = OwnedProcessLedger::shared()) ledger->close();
        OwnedProcessLedger::setShared(nullptr);
    }

    // A model gone before the report arrives is left alone.
    LaunchMaintenance maintenance;
    maintenance.storageRoot = base + QStringLiteral("/root-gone");
    maintenance.cleanup = cleanupAnswering(Kind::removed);
    auto owner = model(maintenance.storageRoot);
    QFuture<void> done = maintenance.start(*owner, nullptr);
    // The model goes away right after start() returns, before this thread's event loop has run
    // again. The future must still finish, so the work may not depend on the model being there.
    owner.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60'000));
}

TEST_F(MaintenanceScratch, ACopyWithoutTheSandboxIsNoOtherCopy)
{
    // A program called "orvane" of this user, not confined: it cannot be using the old container.
    const QString program = base + QStringLiteral("/orvane");
    // A process is recognised by its program's name, so a copy of sleep under the name "orvane" is
    // enough. The copy keeps the permissions and can be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess running;
    running.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    // Fixes the reason first: the process is found and known to be unconfined, so its absence from
    // the list below is not due to its having ended.
    EXPECT_EQ(RunningCopy::isSandboxed(std::int32_t(running.processId())), RunningCopy::Sandboxed::no);
    // Other tests start and end copies of their own meanwhile, so only this one is looked for.
    for (const RunningCopy &copy : LaunchMaintenance::otherRunningCopies()) EXPECT_NE(copy.pid, std::int32_t(running.processId()));
    // Ends the 30 second sleep early and waits for it, so that no process still runs from the
    // scratch folder when that is removed.
    running.kill();
    running.waitForFinished();
}
