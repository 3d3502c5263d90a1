// Build and Run of the stand-in's sample project on this machine, under the real LLVM debug adapter.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "PatientRuns.h"
#include "ProcessTreeSupport.h"
#include "QtPrinters.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using namespace testing_support;

namespace {

// A process-wide ledger of the test's own for the launched applications.
class LedgerScope {
public:
    LedgerScope() : m_ledger(OwnedProcessLedger::open(m_folder.path())) { OwnedProcessLedger::setShared(m_ledger); }
    ~LedgerScope() { OwnedProcessLedger::setShared(nullptr); }
    nlohmann::json contents() const { return jsonFile(m_ledger->path()); }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<OwnedProcessLedger> m_ledger;
};

bool pausedAndSaved(const RunSessionUpdate &update) { return update.state == AppRunState::paused && !update.message; }

// The debugger's packet log asked for, as the diagnostics' variable asks for it, while it lives.
class PacketLogScope {
public:
    PacketLogScope() { qputenv(name, "1"); }
    ~PacketLogScope() { qunsetenv(name); }

private:
    static constexpr const char *name = "ORVANE_DEBUGGER_PACKET_LOG";
};

} // namespace

TEST(RunSessionLocal, BuildsRunsCapturesOutputAndCleansUp)
{
    LedgerScope ledger;
    // With the debugger's packet log asked for: it is the debugger's, never the run's.
    const PacketLogScope packetLog;
    DebuggerLog diagnostics;
    SampleRun run;
    RunSession session(run.request(thisMac(), 600, {}, false, sampleProjectPath(),
                                   {QStringLiteral("--stderr"), QStringLiteral("a warning"), QStringLiteral("--exit"), QStringLiteral("3")}),
                       testing_support::patientRunDependencies());
    const RunWatchdog sessionWatchdog(session);
    session.start();
    std::vector<RunSessionUpdate> updates;
    EXPECT_EQ(statesUntilEnd(session.updates(), &updates),
              (std::vector{AppRunState::idle, AppRunState::building, AppRunState::attaching, AppRunState::running, AppRunState::stopping,
                           AppRunState::exited}));
    EXPECT_FALSE(updates.back().message) << updates.back().message->toStdString();

    const QString folder = testing_support::folderOf(session);
    const nlohmann::json metadata = jsonFile(folder + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("exitCode", -1), 3);
    EXPECT_EQ(metadata.value("outcome", ""), "exited");
    EXPECT_EQ(metadata.value("status", ""), "exited");
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    EXPECT_EQ(metadata.value("bundleID", ""), "dev.orvane.Sample");
    EXPECT_EQ(jsonFile(folder + QStringLiteral("/exit.json")).value("exitCode", -1), 3);
    EXPECT_TRUE(jsonFile(folder + QStringLiteral("/adapter-capabilities.json")).is_object());
    EXPECT_FALSE(jsonFile(folder + QStringLiteral("/initial-threads.json")).value("threads", nlohmann::json::array()).empty());

    EXPECT_EQ(streamText(folder, "device.stdout"), "Hello from Sample!\nSample says hi\n");
    EXPECT_EQ(streamText(folder, "device.stderr"), "a warning\n");
    const QByteArray transcript = readAllOf(folder + QStringLiteral("/console.txt"));
    EXPECT_TRUE(transcript.contains("Hello from Sample!")) << transcript.constData();
    EXPECT_TRUE(transcript.contains("a warning"));
    // The debugger's own words are not the program's output: not one of its lines, the register
    // description's XML and the echoes of the commands it was sent among them, is in the transcript or
    // the streams; they are in the diagnostic log.
    QByteArray raw;
    for (const QString &name : QDir(folder + QStringLiteral("/streams")).entryList(QDir::Files)) raw += readAllOf(folder + QStringLiteral("/streams/") + name);
    for (const char *debuggerLog : {"send packet: ", "read packet: ", "intern-state", "<reg name=", "</target>", "library-list-svr4",
                                    "Running initCommands:", "(lldb) ", "settings set"}) {
        EXPECT_FALSE(transcript.contains(debuggerLog)) << debuggerLog << "\n" << transcript.constData();
        EXPECT_FALSE(raw.contains(debuggerLog)) << debuggerLog;
    }
    EXPECT_TRUE(raw.contains("Hello from Sample!\nSample says hi\n"));
    QStringList recordStreams;
    for (const nlohmann::json &record : journal(folder)) recordStreams << QString::fromStdString(record.value("stream", ""));
    recordStreams.removeDuplicates();
    for (const QString &stream : recordStreams)
        EXPECT_FALSE(stream.startsWith(QLatin1String("dap.console")) || stream.startsWith(QLatin1String("adapter."))) << stream.toStdString();
    EXPECT_TRUE(recordStreams.contains(QStringLiteral("device.stdout"))) << recordStreams.join(QLatin1Char(' ')).toStdString();
    const QString logged = diagnostics.text();
    for (const char *debuggerLine : {"Debugger console: Running initCommands:", "Debugger console: (lldb) settings set target.inherit-env false",
                                     "Debug adapter: ", "send packet: ", "<reg name="})
        EXPECT_TRUE(logged.contains(QLatin1String(debuggerLine))) << debuggerLine;
    EXPECT_FALSE(logged.contains(QStringLiteral("Hello from Sample!"))) << "the program's output is the run's";

    // The launch request went to the adapter; the record keeps the environment's names only.
    const QByteArray protocol = readAllOf(folder + QStringLiteral("/dap.jsonl"));
    EXPECT_TRUE(protocol.contains("\"SAMPLE_MODE\""));
    EXPECT_FALSE(protocol.contains("\"SAMPLE_MODE\":\"test\""));
    // Nor does the debugger's log, which spells out the environment in its packets.
    EXPECT_FALSE(protocol.contains("packet: "));
    EXPECT_FALSE(protocol.contains("SAMPLE_MODE=test"));
    EXPECT_FALSE(transcript.contains("SAMPLE_MODE=test"));
    // The diagnostic log, which leaves the machine in support reports, keeps the names only as well.
    EXPECT_FALSE(logged.contains(QStringLiteral("SAMPLE_MODE=test")));
    EXPECT_TRUE(logged.contains(QStringLiteral("QEnvironment:SAMPLE_MODE=<redacted>"))) << logged.toStdString();

    const qint64 pid = metadata.value("processID", 0);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid));
    // Nor the adapter, its shim, lldb or a compiler of the build.
    EXPECT_EQ(descendantsLeft(), QStringList());
    // The ledger file is rewritten shortly after the entry goes.
    EXPECT_TRUE(eventually([&] { return ledger.contents().value("processes", nlohmann::json::array()).empty(); })) << ledger.contents().dump();
}

// The launched application carries its owner's marker, as every child of Orvane does: what it starts
// inherits it, so the next launch's reaper finds what a killed Orvane left of it.
TEST(RunSessionLocal, TheApplicationCarriesItsOwnersMarker)
{
    LedgerScope ledger;
    SampleRun run;
    RunSession session(run.request(thisMac(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--env"), QStringLiteral("ORVANE_OWNER")}), testing_support::patientRunDependencies());
    const RunWatchdog sessionWatchdog(session);
    session.start();
    const std::vector<AppRunState> states = statesUntilEnd(session.updates());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), AppRunState::exited);
    const std::string printed = streamText(testing_support::folderOf(session), "device.stdout");
    const QByteArray marker = OwnedProcessLedger::markerEntry(OwnedProcessLedger::shared()->owner());
    EXPECT_NE(printed.find(marker.toStdString() + "\n"), std::string::npos) << printed;
    EXPECT_EQ(descendantsLeft(), QStringList());
}

// With the debugger's packet log asked for, a session of pauses says far more than the diagnostic log
// takes of it: its lines add at most 256 KiB to the log's file, counted in bytes on disk, the lines'
// time and tags and the notice that the rest is left out included.
TEST(RunSessionLocal, WithThePacketLogOnASessionAddsAtMost256KiBToTheDiagnosticLog)
{
    const PacketLogScope packetLog;
    DebuggerLogFile diagnostics;
    SampleRun run;
    RunSession session(run.request(thisMac(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}), testing_support::patientRunDependencies());
    const RunWatchdog sessionWatchdog(session);
    const RunSessionUpdateStream updates = session.updates();
    session.start();
    ASSERT_TRUE(waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
    const QString notice = QStringLiteral("The debugger's lines of this session reached 256 KiB; the rest are left out of the diagnostic log.");
    int pauses = 0;
    for (; pauses < 60 && !diagnostics.messages().contains(notice); ++pauses) {
        testing_support::waitFor(session.pause());
        ASSERT_TRUE(waitForUpdate(updates, pausedAndSaved));
        testing_support::waitFor(session.continueExecution());
    }
    ASSERT_TRUE(diagnostics.messages().contains(notice)) << "the debugger said less than the bound in " << pauses << " pauses";
    // Some more, said after the bound was reached.
    for (int more = 0; more < 3; ++more) {
        testing_support::waitFor(session.pause());
        ASSERT_TRUE(waitForUpdate(updates, pausedAndSaved));
        testing_support::waitFor(session.continueExecution());
    }
    session.stop();
    testing_support::waitFor(session.waitUntilFinished());

    const QByteArray added = diagnostics.added();
    EXPECT_LE(added.size(), 256 * 1024) << pauses << " pauses";
    EXPECT_GT(added.size(), 200 * 1024) << "the log takes the session's lines up to the bound";
    EXPECT_TRUE(added.contains("packet: ")) << "the packet log is among them";
    EXPECT_TRUE(added.endsWith(notice.toUtf8() + '\n'));
    EXPECT_EQ(diagnostics.messages().count(notice), 1);
    EXPECT_EQ(descendantsLeft(), QStringList());
}

TEST(RunSessionLocal, ACrashIsAFaultStopWithItsSnapshotThenStopCleansUp)
{
    LedgerScope ledger;
    SampleRun run;
    RunSession session(run.request(thisMac(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--crash")}), testing_support::patientRunDependencies());
    const RunWatchdog sessionWatchdog(session);
    session.start();
    const auto paused = waitForUpdate(session.updates(), pausedAndSaved);
    ASSERT_TRUE(paused && paused->stop);
    EXPECT_TRUE(paused->stop->isFault);
    EXPECT_EQ(session.state(), AppRunState::paused);
    const nlohmann::json snapshot = jsonFile(testing_support::folderOf(session) + QStringLiteral("/stops/stop-1.json"));
    EXPECT_EQ(snapshot.value("classification", ""), "fault");
    const nlohmann::json names = snapshot.value("frameNames", nlohmann::json::array());
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](const nlohmann::json &n) { return n.get<std::string>().find("sampleCrash") != std::string::npos; }),
              names.end())
        << names.dump();
    EXPECT_TRUE(snapshot.contains("durationSeconds"));

    const std::optional<std::int32_t> pid = session.macProcessID();
    ASSERT_TRUE(pid);
    testing_support::waitFor(session.stopAndWait());
    const nlohmann::json metadata = jsonFile(testing_support::folderOf(session) + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("status", ""), "exited");
    EXPECT_EQ(metadata.value("outcome", ""), "stopped");
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    EXPECT_TRUE(processGone(*pid));
    EXPECT_EQ(descendantsLeft(), QStringList());
    EXPECT_TRUE(eventually([&] { return ledger.contents().value("processes", nlohmann::json::array()).empty(); }));
}

TEST(RunSessionLocal, DebuggerOperationsOnALoopingProgram)
{
    SampleRun run;
    RunSession session(run.request(thisMac(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}), testing_support::patientRunDependencies());
    const RunWatchdog sessionWatchdog(session);
    const RunSessionUpdateStream updates = session.updates();
    session.start();
    std::vector<RunSessionUpdate> seen;
    ASSERT_TRUE(waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }, &seen))
        << (seen.empty() ? std::string() : seen.back().message.value_or(QString()).toStdString());

    // "running" can come while the program is still in the loader, where the adapter unwinds no frame of
    // main; its first tick says it is in its loop.
    ASSERT_TRUE(eventually([&] { return streamText(testing_support::folderOf(session), "device.stdout").find("tick 1\n") != std::string::npos; }));
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("This operation requires a stopped application"));
    testing_support::waitFor(session.continueExecution()); // running: nothing to do
    testing_support::waitFor(session.pause());
    const auto paused = waitForUpdate(updates, pausedAndSaved);
    ASSERT_TRUE(paused && paused->stop);
    EXPECT_FALSE(paused->stop->isFault);
    const nlohmann::json firstStop = jsonFile(testing_support::folderOf(session) + QStringLiteral("/stops/stop-1.json"));
    EXPECT_EQ(firstStop.value("classification", ""), "pause") << firstStop.dump();
    testing_support::waitFor(session.pause()); // paused: nothing to do

    testing_support::waitFor(session.continueExecution());
    EXPECT_EQ(session.state(), AppRunState::running);
    testing_support::waitFor(session.pause());
    ASSERT_TRUE(waitForUpdate(updates, pausedAndSaved));
    EXPECT_TRUE(QFileInfo::exists(testing_support::folderOf(session) + QStringLiteral("/stops/stop-2.json")));

    const QList<DebugThread> threads = testing_support::waitFor(session.threads());
    ASSERT_FALSE(threads.isEmpty());
    const std::int64_t thread = threads.first().id;
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.stackTrace(thread, 0, 257)); }), QStringLiteral("Invalid debugger page range"));
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.stackTrace(thread, -1, 1)); }), QStringLiteral("Invalid debugger page range"));
    const QList<DebugFrame> frames = testing_support::waitFor(session.stackTrace(thread, 0, 256));
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(testing_support::waitFor(session.stackTrace(thread, 0, 1)).size(), 1);

    // Find a frame of main, whose locals the sample has.
    std::optional<std::int64_t> mainFrame;
    for (const DebugFrame &frame : frames) {
        if (frame.name.contains(QLatin1String("main"))) mainFrame = frame.id;
    }
    ASSERT_TRUE(mainFrame);
    const QList<DebugScope> scopes = testing_support::waitFor(session.scopes(*mainFrame));
    ASSERT_FALSE(scopes.isEmpty());
    const QList<DebugVariable> all = testing_support::waitFor(session.variables(scopes.first().variablesReference, 0, 256));
    ASSERT_GE(all.size(), 3);
    const QList<DebugVariable> page = testing_support::waitFor(session.variables(scopes.first().variablesReference, 1, 2));
    ASSERT_EQ(page.size(), 2); // the adapter sends them all; the page is cut here
    EXPECT_EQ(page[0].name, all[1].name);
    EXPECT_TRUE(testing_support::waitFor(session.variables(scopes.first().variablesReference, 10'000, 5)).isEmpty());

    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.evaluate(QString(), std::nullopt)); }), QStringLiteral("Invalid LLDB command"));
    const QString backtrace = testing_support::waitFor(session.evaluate(QStringLiteral("bt"), std::nullopt));
    EXPECT_TRUE(backtrace.contains(QLatin1String("main"))) << backtrace.toStdString();
    const std::string commands = streamText(testing_support::folderOf(session), "debugger.command");
    EXPECT_EQ(commands.rfind("(lldb) bt\n", 0), 0u) << commands;
    EXPECT_NE(commands.find("main"), std::string::npos);

    session.stop();
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("The debugger session is not accepting commands"));
    testing_support::waitFor(session.waitUntilFinished());
    EXPECT_EQ(session.state(), AppRunState::exited);
    EXPECT_TRUE(jsonFile(testing_support::folderOf(session) + QStringLiteral("/session.json")).value("cleanupVerified", false));
    EXPECT_EQ(descendantsLeft(), QStringList());
}
