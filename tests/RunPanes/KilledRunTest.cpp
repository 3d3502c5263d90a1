// Orvane killed while the Sample runs: the next start stops what it left running and ends the run as
// failed, once; the run panes then tell that it ended without success. A run live in this window is
// never closed.
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/LaunchMaintenance.h"
#include "Orvane/RunPanes/HistoryPanel.h"
#include "Orvane/RunPanes/RecentRuns.h"
#include "Orvane/RunPanes/RunHistoryRow.h"
#include "Orvane/RunPanes/RunSummary.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "ProcessTreeSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QLabel>

#include <QtCore/QRegularExpression>

#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace killed_run_test {

using namespace run_inspection_fixture;

class KilledRunTest : public RunInspectionTest {
protected:
    void TearDown() override
    {
        OwnedProcessLedger::setShared(nullptr);
        RunInspectionTest::TearDown();
    }

    QString sessionFolder(const QString &id) const { return root() + QStringLiteral("/sessions/") + id; }
    nlohmann::json metadata(const QString &id) const
    {
        QFile file(sessionFolder(id) + QStringLiteral("/session.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(file.readAll().toStdString());
    }
    // Every file of every run folder with its bytes.
    std::map<QString, QByteArray> evidence() const
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(root() + QStringLiteral("/sessions"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[file.fileName()] = file.readAll();
        }
        return files;
    }
    // The run-kill helper below this test with what it prints. However a step ends, the helper goes at
    // the end of its scope together with everything below it, so none is left to fail a later test.
    class Helper {
    public:
        Helper(const QStringList &arguments, const QString &directory)
        {
            QMap<QString, QString> environment;
            const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
            for (const QString &name : system.keys()) environment.insert(name, system.value(name));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            auto printed = m_printed;
            m_process = ManagedProcess::start(QStringLiteral(RUN_KILL_HELPER_PATH), arguments, directory, environment,
                                              [printed](const QString &stream, const QByteArray &chunk) {
                                                  std::lock_guard lock(printed->lock);
                                                  (stream == QLatin1String("stdout") ? printed->out : printed->err).append(chunk);
                                              });
        }
        Helper(const Helper &) = delete;
        Helper &operator=(const Helper &) = delete;
        ~Helper() { endWithEverythingBelow(); }

        ManagedProcess &process() const { return *m_process; }
        pid_t pid() const { return m_process->pid(); }
        QStringList lines() const
        {
            std::lock_guard lock(m_printed->lock);
            return QString::fromUtf8(m_printed->out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        std::string errors() const
        {
            std::lock_guard lock(m_printed->lock);
            return m_printed->err.right(4000).toStdString();
        }
        // Waits for its first line, which names the run once the Sample ticks; when none comes, what
        // became of the helper and what it wrote to its error stream.
        std::optional<std::string> awaitFirstLine() const
        {
            spinUntil([&] { return !lines().isEmpty() || m_process->hasFinished(); }, 120'000);
            if (!lines().isEmpty()) return std::nullopt;
            const std::optional<int> status = m_process->exitStatus();
            return (status ? "the helper ended with " + std::to_string(*status) + " before its run was running"
                           : std::string("the helper still runs, but named no running run within the wait")) +
                   "\n" + errors();
        }
        // Stops the helper, so it cannot act on what happens below it, then kills what is below it by
        // parent chain and session (stopped as found, until a round finds nothing new) and the helper.
        void endWithEverythingBelow()
        {
            if (m_process->hasFinished()) return;
            ::kill(m_process->pid(), SIGSTOP);
            std::set<qint64> stopped;
            for (bool found = true; found;) {
                found = false;
                for (const testing_support::ProcessStat &process : testing_support::ownedProcesses(m_process->pid()))
                    if (stopped.insert(process.pid).second) {
                        ::kill(pid_t(process.pid), SIGSTOP);
                        found = true;
                    }
            }
            for (const qint64 pid : stopped) ::kill(pid_t(pid), SIGKILL);
            ::kill(m_process->pid(), SIGKILL);
            try {
                m_process->wait(60);
            } catch (const std::exception &error) {
                ADD_FAILURE() << "the helper did not end: " << error.what();
            }
        }

    private:
        struct Printed {
            std::mutex lock;
            QByteArray out, err;
        };
        std::shared_ptr<Printed> m_printed = std::make_shared<Printed>();
        std::shared_ptr<ManagedProcess> m_process;
    };

    // Why a helper told to stop the run has not said "stopped".
    static std::string stoppedWhy(const Helper &helper)
    {
        const std::optional<int> status = helper.process().exitStatus();
        return (status ? "the helper ended with " + std::to_string(*status) + " before the run stopped"
                       : std::string("the helper still runs, but its run did not stop within the wait")) +
               "\n" + helper.errors();
    }
    // What starting Orvane again does before its window: the reaper, then the closing of abandoned runs.
    void relaunchMaintenance()
    {
        LaunchMaintenance maintenance;
        maintenance.storageRoot = root();
        testing_support::waitFor(maintenance.start(*model, nullptr));
    }
};

TEST_F(KilledRunTest, TheNextStartEndsTheRunAsFailedOnceAndLeavesALiveRunAlone)
{
    const QString looping = loopingSample(QStringLiteral("looping"));
    const QString other = loopingSample(QStringLiteral("other"));
    // The data folder as the model would make it, with the stand-in tools.
    openModel({looping, other});
    testing_support::waitFor(model->finishOwnedTasks());
    model.reset();

    // The program's model runs the Sample in a process of its own, which is then killed.
    Helper helper({root(), looping}, base());
    helper.process().closeInput();
    if (const std::optional<std::string> nothing = helper.awaitFirstLine()) FAIL() << *nothing;
    const QString killed = helper.lines().first();
    ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
    EXPECT_EQ(helper.process().wait(60), 128 + SIGKILL);
    const nlohmann::json recorded = metadata(killed);
    ASSERT_EQ(recorded.at("status"), "running");
    const std::optional<qint64> applicationPID =
        recorded.contains("processID") && recorded.at("processID").is_number_integer() ? std::optional<qint64>(recorded.at("processID").get<qint64>())
                                                                                      : std::nullopt;

    // The next start: its window already runs another project when the maintenance comes to the runs.
    openModel({looping, other});
    select(entry(other).id);
    const QString live = startRun();
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(live).state == AppRunState::running; }));
    select(entry(looping).id);
    relaunchMaintenance();

    const nlohmann::json closed = metadata(killed);
    EXPECT_EQ(closed.at("status"), "failed");
    EXPECT_EQ(closed.at("unfinishedStatus"), "running");
    EXPECT_EQ(closed.at("lastMessage"), "Orvane ended before this run finished.");
    ASSERT_TRUE(closed.at("finishedAt").is_string());
    EXPECT_GE(closed.at("finishedAt").get<std::string>(), closed.at("createdAt").get<std::string>());
    ASSERT_TRUE(applicationPID);
    EXPECT_TRUE(testing_support::processGone(*applicationPID)) << "the reaper stopped the application";
    EXPECT_EQ(metadata(live).at("status"), "running") << "a live run is never closed";
    EXPECT_TRUE(model->isRunLive(live));

    // Its console has every record of its journal.
    QFile journal(sessionFolder(killed) + QStringLiteral("/events.jsonl"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const qint64 records = journal.readAll().count('\n');
    EXPECT_EQ(closed.at("eventCount"), records);
    const auto listedRun = [&](const QList<ConsoleSessionSummary> &runs) -> std::optional<ConsoleSessionSummary> {
        for (const ConsoleSessionSummary &run : runs)
            if (run.id == killed && run.status == QLatin1String("failed") && run.coverage.eventCount == records) return run;
        return std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return listedRun(model->recentRuns()) && listedRun(model->history()); }))
        << "the history reads the closed run";

    // Last run, Recent runs and History: ended without success.
    auto *card = new RunSummary(*model, navigation, nullptr, RunSummaryTiming{std::chrono::milliseconds(20)});
    const auto page = orvane::testing::showOnPage(card, QSize(900, 320));
    ASSERT_TRUE(spinUntil([&] { return !model->activeSessionID() && !model->recentRuns().isEmpty(); }));
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("The last run failed"));
    EXPECT_EQ(card->shownStatusSymbol(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(card->badge()->text(), QStringLiteral("Failed"));
    auto &recent = showAlone(std::make_unique<RecentRuns>(*model, navigation), QSize(720, 400));
    auto &history = showAlone(std::make_unique<HistoryPanel>(*model, navigation), QSize(900, 400));
    for (const QList<RunHistoryRow *> &rows : {recent.rows(), history.rows()}) {
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const RunHistoryRow *candidate) { return candidate->session().id == killed; });
        ASSERT_NE(row, rows.cend());
        EXPECT_EQ((*row)->findChild<OvSymbolView *>()->symbol(), QStringLiteral("exclamationmark.circle"));
        EXPECT_EQ((*row)->findChild<OvStatusBadge *>(QStringLiteral("run-outcome"))->text(), QStringLiteral("Failed"));
    }

    // Starting again changes nothing.
    const std::map<QString, QByteArray> once = evidence();
    select(entry(other).id);
    model->activateRun(live);
    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(live); }));
    const std::map<QString, QByteArray> afterLive = evidence();
    relaunchMaintenance();
    EXPECT_EQ(evidence(), afterLive);
    for (const auto &[file, bytes] : once)
        if (file.contains(killed)) EXPECT_EQ(afterLive.at(file), bytes) << file.toStdString();
    stopEverything();
}

} // namespace killed_run_test

namespace killed_run_test {

// The application killed by a signal while Orvane runs: the run tells the signal, not an exit code.
TEST_F(KilledRunTest, AnApplicationKilledBySignalShowsTheSignalInTheSummaryAndHistory)
{
    const QString looping = loopingSample(QStringLiteral("looping"));
    const QString plain = sampleCopy(QStringLiteral("plain"));
    openModel({looping, plain});
    const QString id = startRun();
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(id).state == AppRunState::running; }))
        << model->runStatuses().value(id).message.value_or(QString()).toStdString();
    std::optional<qint64> pid;
    ASSERT_TRUE(spinUntil([&] {
        const nlohmann::json recorded = metadata(id);
        if (recorded.contains("processID") && recorded.at("processID").is_number_integer()) pid = recorded.at("processID").get<qint64>();
        return pid.has_value();
    }));
    // Killed while the debugger holds it at a start-up stop, the process is lost to lldb without an exit
    // packet, so no signal is known: the kill waits until the program prints its first tick.
    ASSERT_TRUE(spinUntil([&] {
        QFile console(QString::fromStdString(metadata(id).value("consoleLogPath", std::string())));
        return console.open(QIODevice::ReadOnly) && console.readAll().contains("tick 1");
    }));
    ASSERT_EQ(::kill(pid_t(*pid), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(id); }, 60'000));
    const nlohmann::json finished = metadata(id);
    EXPECT_EQ(finished.at("status"), "exited");
    EXPECT_EQ(finished.value("exitSignal", nlohmann::json()), 9) << finished.dump();

    auto *card = new RunSummary(*model, navigation, nullptr, RunSummaryTiming{std::chrono::milliseconds(20)});
    const auto page = orvane::testing::showOnPage(card, QSize(900, 320));
    ASSERT_TRUE(spinUntil([&] { return card->badge()->text() == QStringLiteral("Killed (SIGKILL)"); })) << card->badge()->text().toStdString();
    const auto listedRun = [&](const QList<ConsoleSessionSummary> &runs) {
        return std::any_of(runs.cbegin(), runs.cend(), [&](const ConsoleSessionSummary &run) { return run.id == id && run.status == QLatin1String("exited"); });
    };
    ASSERT_TRUE(spinUntil([&] { return listedRun(model->history()); }));
    auto &history = showAlone(std::make_unique<HistoryPanel>(*model, navigation), QSize(900, 400));
    const QList<RunHistoryRow *> rows = history.rows();
    const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const RunHistoryRow *candidate) { return candidate->session().id == id; });
    ASSERT_NE(row, rows.cend());
    EXPECT_EQ((*row)->findChild<OvStatusBadge *>(QStringLiteral("run-outcome"))->text(), QStringLiteral("Killed (SIGKILL)"));

    // A run that ends by itself tells its exit code, and its console says nothing of the adapter ending
    // with it.
    select(entry(plain).id);
    const QString clean = finishedRun();
    const nlohmann::json cleanRecord = metadata(clean);
    EXPECT_EQ(cleanRecord.value("exitCode", nlohmann::json()), 0) << cleanRecord.dump();
    EXPECT_FALSE(cleanRecord.contains("exitSignal"));
    QByteArray console;
    QDirIterator files(sessionFolder(clean), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) console += file.readAll();
    }
    EXPECT_FALSE(console.contains("ended by signal")) << console.toStdString();
    stopEverything();
}

} // namespace killed_run_test

namespace killed_run_test {

// Where the kernel refuses pidfd_open (an old kernel, a container's seccomp profile, valgrind), Stop and
// the quit still end the application and the processes of its group, and the quit leaves nothing running.
TEST_F(KilledRunTest, WithoutPidfdsStopAndQuitStillEndTheApplicationAndItsGroup)
{
    // The Sample keeps running and starts a child in its own process group.
    const QString project = loopingSample(QStringLiteral("grouped"));
    const QString scheme = project + QStringLiteral("/xcshareddata/xcschemes/Sample.xcscheme");
    QByteArray text = testing_support::readBytes(scheme);
    ASSERT_TRUE(text.contains("</CommandLineArguments>"));
    text.replace("</CommandLineArguments>",
                 "   <CommandLineArgument argument = \"--child\" isEnabled = \"YES\">\n         </CommandLineArgument>\n      </CommandLineArguments>");
    QFile file(scheme);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    openModel({project});
    testing_support::waitFor(model->finishOwnedTasks());
    model.reset();

    for (const char *mode : {"stop", "quit"}) {
        SCOPED_TRACE(mode);
        Helper helper({root(), project, QLatin1String(mode)}, base());
        // In `stop` mode the helper quits once its input ends, after the test has looked at what Stop left.
        if (QLatin1String(mode) == QLatin1String("quit")) helper.process().closeInput();
        const auto lines = [&] { return helper.lines(); };
        const auto errors = [&] { return helper.errors(); };
        if (const std::optional<std::string> nothing = helper.awaitFirstLine()) FAIL() << *nothing;
        // The run's identifier, then the application and the child it started in its group.
        const QStringList words = lines().first().split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 3) << lines().first().toStdString();
        std::vector<orvane_process_identity> group;
        for (const QString &word : words.mid(1)) {
            const QStringList parts = word.split(QLatin1Char(':'));
            ASSERT_EQ(parts.size(), 3);
            group.push_back({parts[0].toInt(), parts[1].toULongLong(), parts[2].toULongLong()});
        }
        if (QLatin1String(mode) == QLatin1String("stop")) {
            spinUntil([&] { return lines().contains(QStringLiteral("stopped")) || helper.process().hasFinished(); }, 120'000);
            ASSERT_TRUE(lines().contains(QStringLiteral("stopped"))) << stoppedWhy(helper);
            // Stop ended the application and its group, before any quit.
            for (const orvane_process_identity &process : group)
                EXPECT_TRUE(spinUntil([&] { return orvane_process_matches(process) == 0; }, 30'000)) << "left running after Stop: " << process.pid;
            helper.process().closeInput();
        }
        ASSERT_TRUE(spinUntil([&] { return helper.process().hasFinished(); }, 120'000)) << "the helper still runs after its quit\n" << errors();
        EXPECT_EQ(helper.process().wait(60), 0) << errors();
        EXPECT_EQ(lines().last(), QStringLiteral("left 0"));
        for (const orvane_process_identity &process : group) {
            // A killed process ends once the kernel runs it.
            EXPECT_TRUE(spinUntil([&] { return orvane_process_matches(process) == 0; }, 30'000)) << process.pid;
            if (orvane_process_matches(process) == 1) orvane_process_signal(SIGKILL, process);
        }
        const nlohmann::json finished = metadata(words.first());
        EXPECT_NE(finished.value("status", std::string()), "running") << finished.dump();
        EXPECT_TRUE(finished.value("cleanupVerified", false)) << finished.dump();
        EXPECT_TRUE(QDir(root() + QStringLiteral("/owned-processes")).entryList(QDir::Files).isEmpty()) << "the ledger went with nothing left in it";
    }
}

} // namespace killed_run_test

namespace killed_run_test {

// However Orvane ends while the debugger runs the Sample, every process it started (the developer tool's
// lldb-dap, the debug adapter, lldb's server and the program being debugged) and everything the program
// started ends with it: a child in the program's group, one that ignores SIGTERM, and a grandchild that
// left its parent with setsid. Killed outright, Orvane takes them all along within seconds, before any
// next start; Stop and Quit leave nothing either. Killed together with the tools it started, so that
// nothing of it was left to end the rest, what escaped is ended by the next start and said in its log.
// What counts is found by parent chain and by session, as the test sees them before the end.
TEST_F(KilledRunTest, NothingTheKilledApplicationStartedOutlivesIt)
{
    enum class Ending { killed, stopped, quit, killedWithItsTools };
    struct Program {
        const char *name;
        QStringList arguments;
        const char *printed; // what the program prints, with a pid, for each process it starts
    };
    const Program programs[] = {
        {"plain", {QStringLiteral("--loop")}, nullptr},
        {"child", {QStringLiteral("--loop"), QStringLiteral("--child")}, "child"},
        {"stubborn", {QStringLiteral("--loop"), QStringLiteral("--stubborn-child")}, "child"},
        {"detached", {QStringLiteral("--loop"), QStringLiteral("--detached-grandchild")}, "grandchild"},
    };
    const std::pair<Ending, const char *> endings[] = {
        {Ending::killed, "kill -9"}, {Ending::stopped, "Stop"}, {Ending::quit, "Quit"}, {Ending::killedWithItsTools, "kill -9 with its tools"}};

    QStringList projects;
    for (const Program &program : programs) projects.push_back(sampleWith(QLatin1String(program.name), program.arguments));
    // The data folder as the model would make it, with the stand-in tools.
    openModel(projects);
    testing_support::waitFor(model->finishOwnedTasks());
    model.reset();

    for (qsizetype index = 0; index < projects.size(); ++index) {
        const Program &program = programs[index];
        for (const auto &[ending, endingName] : endings) {
            SCOPED_TRACE(std::string(program.name) + ", " + endingName);
            // What the row saw below the helper ends with it, whichever step fails.
            std::vector<std::pair<orvane_process_identity, QString>> started;
            std::set<qint64> sessions;
            const auto endStarted = qScopeGuard([&] {
                for (const auto &[identity, name] : started)
                    if (orvane_process_matches(identity) == 1) orvane_process_signal(SIGKILL, identity);
                for (const testing_support::ProcessStat &member : testing_support::sessionMembers(sessions)) ::kill(pid_t(member.pid), SIGKILL);
            });
            Helper helper({root(), projects[index], QStringLiteral("commands")}, base());
            const auto lines = [&] { return helper.lines(); };
            const auto errors = [&] { return helper.errors(); };
            if (const std::optional<std::string> nothing = helper.awaitFirstLine()) FAIL() << *nothing;
            const QString run = lines().first();

            // Everything below the application while its Sample ticks under the debugger, and what is in
            // the sessions they lead.
            for (const testing_support::ProcessStat &process : testing_support::ownedProcesses(helper.pid())) {
                orvane_process_identity identity{};
                if (orvane_process_identify(pid_t(process.pid), &identity) != 0) continue;
                started.emplace_back(identity, process.name + QLatin1Char(' ') + QString::number(process.pid));
                if (process.session == process.pid) sessions.insert(process.session);
            }
            const auto listed = [&](qint64 pid) {
                return std::any_of(started.cbegin(), started.cend(), [&](const auto &process) { return process.first.pid == pid; });
            };
            QStringList names;
            for (const auto &[identity, name] : started) names.push_back(name.section(QLatin1Char(' '), 0, 0));
            for (const char *expected : {"xcrun", "lldb-vscode-16", "lldb-server-16.", "Sample"})
                EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected << " in " << names.join(QLatin1Char(',')).toStdString();
            // What the program started is found by its parent chain, also once its parent has gone.
            if (program.printed) {
                QFile console(QString::fromStdString(metadata(run).value("consoleLogPath", std::string())));
                ASSERT_TRUE(console.open(QIODevice::ReadOnly));
                const QRegularExpression said(QStringLiteral("^%1 (\\d+)$").arg(QLatin1String(program.printed)), QRegularExpression::MultilineOption);
                const QRegularExpressionMatch match = said.match(QString::fromUtf8(console.readAll()));
                ASSERT_TRUE(match.hasMatch()) << "the program did not say what it started";
                const qint64 pid = match.captured(1).toLongLong();
                EXPECT_TRUE(listed(pid)) << program.printed << ' ' << pid << " is not below Orvane: " << names.join(QLatin1Char(',')).toStdString();
                // Looked after all the same, so that it is ended here whatever becomes of it.
                orvane_process_identity identity{};
                if (!listed(pid) && orvane_process_identify(pid_t(pid), &identity) == 0) {
                    started.emplace_back(identity, QLatin1String(program.printed) + QLatin1Char(' ') + QString::number(pid));
                    if (const auto stat = testing_support::processStat(pid); stat && stat->session == pid) sessions.insert(pid);
                }
            }

            switch (ending) {
            case Ending::killed:
                ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
                EXPECT_EQ(helper.process().wait(60), 128 + SIGKILL);
                break;
            case Ending::stopped:
                helper.process().write("stop\n");
                spinUntil([&] { return lines().contains(QStringLiteral("stopped")) || helper.process().hasFinished(); }, 120'000);
                ASSERT_TRUE(lines().contains(QStringLiteral("stopped"))) << stoppedWhy(helper);
                break;
            case Ending::quit:
                helper.process().closeInput();
                ASSERT_TRUE(spinUntil([&] { return helper.process().hasFinished(); }, 120'000)) << "the helper still runs after its quit\n" << errors();
                EXPECT_EQ(helper.process().wait(60), 0) << errors();
                EXPECT_EQ(lines().last(), QStringLiteral("left 0"));
                break;
            case Ending::killedWithItsTools:
                // Held first, so it cannot see its tools end and end the run itself; then its own
                // children, so none of them sees it end and takes the rest along; then itself.
                ASSERT_EQ(::kill(helper.pid(), SIGSTOP), 0);
                ASSERT_TRUE(spinUntil([&] { return testing_support::processState(helper.pid()) == 'T'; }, 60'000)) << "the helper was not held";
                for (const testing_support::ProcessStat &process : testing_support::processStats())
                    if (process.parent == helper.pid()) ::kill(pid_t(process.pid), SIGKILL);
                ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
                EXPECT_EQ(helper.process().wait(60), 128 + SIGKILL);
                break;
            }

            const auto left = [&] {
                QStringList running;
                for (const auto &[identity, name] : started)
                    if (orvane_process_matches(identity) == 1) running.push_back(name);
                for (const testing_support::ProcessStat &member : testing_support::sessionMembers(sessions))
                    if (!listed(member.pid)) running.push_back(member.name + QLatin1Char(' ') + QString::number(member.pid) + QStringLiteral(" (new)"));
                return running;
            };
            if (ending == Ending::killedWithItsTools) {
                // Nothing was left to end what the program started: the next start does, and says so.
                if (program.printed) {
                    EXPECT_FALSE(left().isEmpty()) << "nothing escaped the kill";
                }
                openModel(projects);
                relaunchMaintenance();
                const QList<tavrin::DiagnosticLogEntry> entries = tavrin::TavrinLogger::recentEntries(tavrin::TavrinLogger::recentEntryLimit);
                const auto said = std::find_if(entries.crbegin(), entries.crend(), [](const tavrin::DiagnosticLogEntry &entry) {
                    return entry.message.contains(QLatin1String("Stopped processes left by an earlier Orvane: "));
                });
                ASSERT_NE(said, entries.crend()) << "the next start said nothing of what it stopped";
                if (program.printed) EXPECT_TRUE(said->message.contains(QLatin1String(" marked"))) << said->message.toStdString();
                EXPECT_TRUE(said->message.contains(QLatin1String("Remaining: 0."))) << said->message.toStdString();
                EXPECT_EQ(left(), QStringList()) << "still running after the next start";
                testing_support::waitFor(model->finishOwnedTasks());
                model.reset();
                OwnedProcessLedger::setShared(nullptr);
            } else {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!left().isEmpty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_EQ(left(), QStringList()) << "still running 5 s after the end";
            }
            if (!helper.process().hasFinished()) helper.process().closeInput();
            EXPECT_TRUE(spinUntil([&] { return helper.process().hasFinished(); }, 120'000)) << "the helper still runs after its quit\n" << errors();
        }
    }
}

} // namespace killed_run_test
