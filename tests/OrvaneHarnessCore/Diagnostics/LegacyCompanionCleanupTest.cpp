// The companion cleanup on fake hooks, its launchctl hooks against a fake launchctl, and the running
// copy checks against real processes.
#include "OrvaneHarnessCore/Diagnostics/LegacyCompanionCleanup.h"
#include "OrvaneHarnessCore/Diagnostics/RunningCopy.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using Cleanup = LegacyCompanionCleanup;
using CleanupOutcome = LegacyCompanionCleanup::Outcome;

namespace {

// The validation label and the three paths below are written out in full rather than computed, so
// StandardLocations really checks what Locations::standard derives from home and label.
const QString label = QStringLiteral("com.zembra.Orvane.Companion");
const QString validation = QStringLiteral("com.zembra.Orvane.Companion.Validation");
const QString home = QStringLiteral("/home/u");
const QString application = QStringLiteral("/home/u/Applications/Orvane Companion.app");
const QString agentFile = QStringLiteral("/home/u/Library/LaunchAgents/com.zembra.Orvane.Companion.plist");
const QString validationFile = QStringLiteral("/home/u/Library/LaunchAgents/com.zembra.Orvane.Companion.Validation.plist");

// A launch domain, files and processes in memory, with every call written down.
struct FakeWorld {
    // Paths that exist. The remove and trash hooks take entries out, so what is left after a run
    // shows what the cleanup touched.
    QSet<QString> files;
    // Process ID by label. A label without an entry stands for a job with no running process.
    QMap<QString, std::int32_t> jobs;
    QStringList processes;
    bool otherCopy = false;
    // Paths for which the remove hook throws and leaves the file in place.
    QSet<QString> failingRemovals;
    bool trashFails = false;
    // In order of calling: print, bootout, remove and trash. The exists, processPaths and
    // otherInstanceRunning hooks leave no entry here.
    QStringList calls;
    QStringList log;
    // Jobs that start when the n-th `print` is asked.
    std::function<void(FakeWorld &)> onPrint;
    // Raised before onPrint runs, so the first print sees 1.
    int prints = 0;

    // The hooks capture this, so the world has to outlive the cleanup that uses them and must not
    // be moved meanwhile.
    Cleanup::System system()
    {
        Cleanup::System hooks;
        hooks.otherInstanceRunning = [this] { return otherCopy; };
        hooks.exists = [this](const QString &path) { return files.contains(path); };
        hooks.processPaths = [this] { return processes; };
        hooks.jobProcess = [this](const QString &name) -> std::optional<std::int32_t> {
            ++prints;
            calls.push_back(QStringLiteral("print ") + name);
            // Runs before the lookup, so a job that it starts is already visible in the answer to
            // this same print.
            if (onPrint) onPrint(*this);
            // QMap::value() gives 0 for a missing key, which would pass for a running process with
            // ID 0. The contains() check keeps the two apart.
            if (jobs.contains(name)) return jobs.value(name);
            return std::nullopt;
        };
        // Only notes the call. A job set up by a case stays in jobs, because nothing here ends its
        // process.
        hooks.unload = [this](const QString &name) { calls.push_back(QStringLiteral("bootout ") + name); };
        hooks.remove = [this](const QString &path) {
            calls.push_back(QStringLiteral("remove ") + path);
            // Thrown after the call is noted and before the file goes, so a case can see both the
            // attempt and the file still there. The text comes back at the end of the failure
            // outcome.
            if (failingRemovals.contains(path)) throw std::runtime_error("Operation not permitted");
            files.remove(path);
        };
        hooks.trash = [this](const QString &path) {
            calls.push_back(QStringLiteral("trash ") + path);
            if (trashFails) throw std::runtime_error("The trash is full");
            files.remove(path);
        };
        hooks.log = [this](const QString &line) { log.push_back(line); };
        return hooks;
    }
    // Runs the cleanup once, from standard locations and fresh hooks. The state that it changed
    // stays in this world for the checks.
    CleanupOutcome run() { return Cleanup(Cleanup::Locations::standard(home, label, QStringLiteral("OrvaneCompanion")), system()).run(); }
};

} // namespace

TEST(LegacyCompanionCleanup, StandardLocations)
{
    const auto locations = Cleanup::Locations::standard(home, label, QStringLiteral("OrvaneCompanion"));
    EXPECT_EQ(locations.application, application);
    // The order counts: the main agent comes before the validation agent, and removed items are
    // reported in that order.
    EXPECT_EQ(locations.agents, (std::vector<Cleanup::Agent>{{label, agentFile}, {validation, validationFile}}));
    EXPECT_EQ(locations.executableName, QStringLiteral("OrvaneCompanion"));
}

TEST(LegacyCompanionCleanup, EdgesOfTheRun)
{
    // The three kinds of deferral, for another copy, a running agent and a running process, share
    // this one text. What tells them apart is the log line.
    const QString reason = Cleanup::deferralReason();
    struct Case {
        const char *name;
        std::function<void(FakeWorld &)> setup;
        CleanupOutcome expected;
        // Looks at the world after the run. It may be null when the outcome says enough, and the
        // loop tests for that.
        std::function<void(const FakeWorld &)> check;
    };
    const Case cases[] = {
        {"nothing installed", [](FakeWorld &) {}, CleanupOutcome::nothing(),
         [](const FakeWorld &w) {
             // Both labels are asked about once and nothing is unloaded, removed or logged when
             // there is nothing to clean.
             EXPECT_EQ(w.calls, (QStringList{QStringLiteral("print ") + label, QStringLiteral("print ") + validation}));
             EXPECT_TRUE(w.log.isEmpty());
         }},
        {"a job known to launchd without a file or process is not present", [](FakeWorld &) {}, CleanupOutcome::nothing(), nullptr},
        {"both agent files, no application",
         [](FakeWorld &w) { w.files = {agentFile, validationFile}; }, CleanupOutcome::removedItems({label, validation}),
         [](const FakeWorld &w) {
             EXPECT_TRUE(w.calls.contains(QStringLiteral("bootout ") + label));
             EXPECT_TRUE(w.calls.contains(QStringLiteral("bootout ") + validation));
             EXPECT_TRUE(w.files.isEmpty());
             // The log line lists the removed items in the order of the outcome, joined with a
             // comma.
             EXPECT_EQ(w.log.last(), QStringLiteral("Removed Orvane Companion: ") + label + QStringLiteral(", ") + validation + QLatin1Char('.'));
         }},
        {"application and both agents",
         [](FakeWorld &w) { w.files = {application, agentFile, validationFile}; }, CleanupOutcome::removedItems({label, validation, application}),
         [](const FakeWorld &w) { EXPECT_EQ(w.calls.last(), QStringLiteral("trash ") + application); }},
        {"application only: the agents are still unloaded",
         [](FakeWorld &w) { w.files = {application}; }, CleanupOutcome::removedItems({application}),
         [](const FakeWorld &w) { EXPECT_TRUE(w.calls.contains(QStringLiteral("bootout ") + validation)); }},
        {"another copy open, even with a running agent",
         [](FakeWorld &w) {
             // Two reasons to defer at once. The other open copy wins: the log speaks of it and
             // does not mention process 77.
             w.files = {application, agentFile};
             w.jobs = {{label, 77}};
             w.otherCopy = true;
         },
         CleanupOutcome::deferredBecause(reason),
         [](const FakeWorld &w) {
             EXPECT_EQ(w.files.size(), 2);
             EXPECT_EQ(w.log, QStringList{QStringLiteral("Another copy of Orvane is open. Orvane Companion stays installed until a later launch.")});
         }},
        {"a running agent",
         [](FakeWorld &w) {
             // The running job is the validation agent, while the file on disk belongs to the main
             // one. A job under either label holds back the whole cleanup.
             w.files = {agentFile};
             w.jobs = {{validation, 91}};
         },
         CleanupOutcome::deferredBecause(reason),
         [](const FakeWorld &w) {
             EXPECT_EQ(w.log, QStringList{QStringLiteral("Orvane Companion is running (") + validation +
                                          QStringLiteral(", PID 91). It stays installed until a launch when it is not running.")});
         }},
        {"the companion running from another folder, by its name",
         [](FakeWorld &w) {
             // The companion is found by the last part of its path, outside the standard folder
             // too. The bash entry must not match.
             w.files = {application};
             w.processes = {QStringLiteral("/usr/bin/bash"), QStringLiteral("/opt/elsewhere/OrvaneCompanion")};
         },
         CleanupOutcome::deferredBecause(reason),
         [](const FakeWorld &w) { EXPECT_TRUE(w.log[0].contains(QStringLiteral("(/opt/elsewhere/OrvaneCompanion)"))); }},
        {"a helper running inside the bundle, by its path",
         [](FakeWorld &w) {
             // The name Helper does not match the executable, but the path lies below the
             // application bundle, and that is enough to defer.
             w.files = {application};
             w.processes = {application + QStringLiteral("/Contents/MacOS/Helper")};
         },
         CleanupOutcome::deferredBecause(reason), nullptr},
        {"the companion starts before anything was removed",
         [](FakeWorld &w) {
             w.files = {agentFile};
             w.onPrint = [](FakeWorld &world) {
                 // The job turns up on the fourth print, after the run has begun but before a file
                 // is gone. Stopping here leaves everything in place, so it still counts as a
                 // deferral.
                 if (world.prints == 4) world.jobs = {{label, 5}};
             };
         },
         CleanupOutcome::deferredBecause(reason),
         [](const FakeWorld &w) { EXPECT_TRUE(w.files.contains(agentFile)); }},
        {"the companion starts after the first agent went",
         [](FakeWorld &w) {
             w.files = {agentFile, validationFile};
             w.onPrint = [](FakeWorld &world) {
                 // The same moment in the count, but with two agent files the first is already
                 // gone by the time the start is noticed. The installation is now half removed, so
                 // the outcome is a failure and not a deferral.
                 if (world.prints == 4) world.jobs = {{validation, 6}};
             };
         },
         CleanupOutcome::failedBecause(QStringLiteral("Orvane Companion started while Orvane removed it. Orvane tries again at a later launch.")),
         [](const FakeWorld &w) { EXPECT_FALSE(w.files.contains(agentFile)); }},
        {"an agent file that cannot be removed",
         [](FakeWorld &w) {
             // Agents go before the application, and the first error ends the run. The application
             // therefore stays when its agent's file cannot be removed.
             w.files = {application, agentFile};
             w.failingRemovals = {agentFile};
         },
         CleanupOutcome::failedBecause(QStringLiteral("Cannot remove the Orvane Companion launch agent ") + label + QStringLiteral(": Operation not permitted")),
         [](const FakeWorld &w) { EXPECT_TRUE(w.files.contains(application)); }},
        {"a trash that refuses",
         [](FakeWorld &w) {
             w.files = {application};
             w.trashFails = true;
         },
         CleanupOutcome::failedBecause(QStringLiteral("Cannot move Orvane Companion to the Trash: The trash is full")),
         [](const FakeWorld &w) {
             // The log names the full path, while the outcome speaks of Orvane Companion without
             // it.
             EXPECT_EQ(w.log.last(), QStringLiteral("Cannot move ") + application + QStringLiteral(" to the Trash: The trash is full"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no files, jobs or calls carry over. The setup has to come
        // before run(), which reads the world through its hooks.
        FakeWorld world;
        c.setup(world);
        EXPECT_EQ(world.run(), c.expected);
        if (c.check) c.check(world);
    }
}

namespace {

// A launchctl stand-in: it notes its arguments and answers from files beside it.
struct FakeLaunchctl {
    // Holds the script, its answers and the record of calls. The folder goes away with this
    // object.
    QTemporaryDir dir;
    QString path;

    FakeLaunchctl()
    {
        path = dir.path() + QStringLiteral("/launchctl");
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        // The first argument picks the files: for print the script copies print-output to its own
        // output and exits with the number in print-status. So answer() has to come before the
        // first run of a command. It also records PATH, which lets the test see the environment
        // that the child was given.
        script.write("#!/bin/sh\n"
                     "here=$(dirname \"$0\")\n"
                     "echo \"$@\" >> \"$here/calls\"\n"
                     "echo \"PATH=$PATH\" >> \"$here/calls\"\n"
                     "cat \"$here/$1-output\" 2>/dev/null\n"
                     "exit $(cat \"$here/$1-status\")\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing,
        // and unflushed text would be missing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Replaces the earlier answer for the same command, so one test can go through several answers
    // with one script.
    void answer(const QString &command, int status, const QByteArray &output)
    {
        QFile statusFile(dir.path() + QLatin1Char('/') + command + QStringLiteral("-status"));
        statusFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        statusFile.write(QByteArray::number(status));
        QFile outputFile(dir.path() + QLatin1Char('/') + command + QStringLiteral("-output"));
        outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        outputFile.write(output);
    }
    // The record grows with every run of the script and is not cleared, so the first call is at
    // its start.
    QString calls() const
    {
        QFile file(dir.path() + QStringLiteral("/calls"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace

TEST(LegacyCompanionCleanup, LaunchctlHooks)
{
    FakeLaunchctl launchctl;
    // Jobs are addressed in the launch domain of the current user, as gui, user ID and label.
    const QString target = QStringLiteral("gui/") + QString::number(::getuid()) + QLatin1Char('/') + label;

    launchctl.answer(QStringLiteral("print"), 0, "gui/501/x = {\n\tstate = running\n\tpid = 123\n}\n");
    EXPECT_EQ(Cleanup::launchctlJobProcess(launchctl.path, label), 123);
    // The child gets this fixed PATH instead of inheriting the one that the test runs with.
    EXPECT_TRUE(launchctl.calls().startsWith(QStringLiteral("print ") + target + QStringLiteral("\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\n")))
        << launchctl.calls().toStdString();
    // Success without a pid line means a job that is loaded but has no process, which is reported
    // like no job.
    launchctl.answer(QStringLiteral("print"), 0, "state = waiting\n");
    EXPECT_EQ(Cleanup::launchctlJobProcess(launchctl.path, label), std::nullopt);
    // With a failing status the output is not read at all, even though it holds a valid pid line.
    launchctl.answer(QStringLiteral("print"), 113, "pid = 123\n");
    EXPECT_EQ(Cleanup::launchctlJobProcess(launchctl.path, label), std::nullopt);

    // These statuses count as done, so an unload that returns one of them does not stop the
    // cleanup.
    for (const int status : {0, 3, 36, 113}) {
        launchctl.answer(QStringLiteral("bootout"), status, "");
        EXPECT_NO_THROW(Cleanup::launchctlUnload(launchctl.path, label)) << status;
    }
    launchctl.answer(QStringLiteral("bootout"), 5, "Boot-out failed: 5: Input/output error\n");
    try {
        Cleanup::launchctlUnload(launchctl.path, label);
        // Reached only when launchctlUnload returns normally. Without it, a missing exception
        // would let the test pass.
        ADD_FAILURE() << "status 5 was accepted";
    } catch (const std::exception &error) {
        // The message carries the status and the output unchanged, with its final newline.
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("launchctl bootout exited with status 5: Boot-out failed: 5: Input/output error\n"));
    }

    // Where there is no launchctl the launch domain is empty.
    const Cleanup::System live = Cleanup::live([] { return false; }, [](const QString &) {}, launchctl.dir.path() + QStringLiteral("/missing"));
    EXPECT_EQ(live.jobProcess(label), std::nullopt);
    // A missing program is not an error for unload, unlike a program that ran and exited with
    // status 5.
    EXPECT_NO_THROW(live.unload(label));
}

TEST(LegacyCompanionCleanup, JobProcessLines)
{
    struct Case {
        const char *output;
        std::optional<std::int32_t> pid;
    };
    // Space around the line is ignored and a sign is accepted. The key has to be exactly pid,
    // followed by " = " and one whole number: "ppid = 4" is passed over, and the next line gives
    // 9. 2147483648 is one more than a signed 32-bit value can hold, so it gives nothing rather
    // than a wrapped number.
    const Case cases[] = {
        {"pid = 123", 123},      {"\t  pid = -7\t", -7}, {"pid = +8", 8},          {"pid = 2147483648", std::nullopt},
        {"pid = 12a", std::nullopt}, {"pid = 1 = 2", std::nullopt}, {"ppid = 4\npid = 9", 9}, {"pid=4", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(Cleanup::parseJobProcess(QString::fromLatin1(c.output)), c.pid) << c.output;
}

TEST(LegacyCompanionCleanup, ProcessPathsNameThisProcess)
{
    // The link target is the full path of the test program, so the list has to hold whole paths.
    // The cleanup needs them to recognise processes inside the bundle.
    EXPECT_TRUE(Cleanup::currentUserProcessPaths().contains(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()));
}

TEST(RunningCopy, DescriptionsAndSandboxAnswers)
{
    EXPECT_EQ((RunningCopy{4312, std::nullopt}.description()), QStringLiteral("Orvane at an unknown location (process 4312)"));
    EXPECT_EQ((RunningCopy{7, QStringLiteral("/opt/orvane/orvane")}.description()), QStringLiteral("Orvane at /opt/orvane/orvane (process 7)"));
    // Same process ID, different path: equality takes both fields into account.
    EXPECT_NE((RunningCopy{7, QStringLiteral("/a")}), (RunningCopy{7, QStringLiteral("/b")}));

    EXPECT_EQ(RunningCopy::isSandboxed(::getpid()), RunningCopy::Sandboxed::no);
    // A child that has ended and been reaped.
    const pid_t gone = ::fork();
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the parent, which could print test output twice.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The ID no longer names a process, so the question cannot be answered. That is kept apart
    // from a definite no.
    EXPECT_EQ(RunningCopy::isSandboxed(gone), RunningCopy::Sandboxed::unknown);

    // This process is known not to be sandboxed and drops out. The ended one has an unknown answer
    // and is kept, so doubt counts as possible use of the container.
    const std::vector<RunningCopy> copies{{::getpid(), std::nullopt}, {gone, QStringLiteral("/x")}};
    const std::vector<RunningCopy> kept{{gone, QStringLiteral("/x")}};
    EXPECT_EQ(RunningCopy::mayUseContainer(copies), kept);
}
