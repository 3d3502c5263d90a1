// The project details model on the live client: real release look-ups with git, a real update through
// the stand-in resolver, a real setting change, and quitting while look-ups hang.
#include "../../OrvaneHarnessCore/ProjectDetails/UpdateWorkspace.h"
#include "ProjectDetailsModelFixture.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "ProcessTreeSupport.h"
#include "ReaperSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <csignal>
#include <mutex>

namespace project_details_model_testing {
namespace {

// The parent of a running process, or 0.
pid_t parentProcess(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or brackets, so the
    // text is cut after the last one. From "12 (a b) S 7 …" this leaves "S 7 …", whose second
    // field is the parent, 7. Text without that field gives 0.
    return pid_t(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt());
}

QByteArray processName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The kernel ends the name with a newline, which would break the comparison with "git". A
    // process that is gone gives an empty name.
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// The nearest git above a process (git may start its ssh command through a shell).
pid_t gitAbove(pid_t pid)
{
    // Stops at process 1, and also when a process on the way has ended, since parentProcess then
    // gives 0. The walk has to happen while the chain is still running.
    for (pid_t above = parentProcess(pid); above > 1; above = parentProcess(above))
        if (processName(above) == "git") return above;
    return 0;
}

// The map is taken by value so that the coroutine's frame owns it; a reference could dangle if the
// task were resumed after the caller's map had gone.
QCoro::Task<QMap<QString, QString>> fixedVariables(QMap<QString, QString> variables)
{
    co_return variables;
}

// Look-ups run "ssh -o BatchMode=yes" from the search path: this one writes its pid and never answers.
struct HangingSsh {
    // A folder with one file for each started ssh command, named after its process.
    QString pids;
    QMap<QString, QString> variables;

    // The scratch bin folder comes first in the search path, so git finds the script before any
    // installed ssh. HOME and the config variable keep the machine's own git settings out, and ssh
    // is the one protocol allowed.
    explicit HangingSsh(project_details_testing::Scratch &scratch)
        : pids(scratch(QStringLiteral("pids"))),
          variables{{QStringLiteral("PATH"), scratch(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin")},
                    {QStringLiteral("HOME"), scratch.path()},
                    {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                    {QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("ssh")}}
    {
        QDir().mkpath(pids);
        // The shell's process id is both file name and content. exec replaces the shell without
        // changing the id, so the recorded number stays that of the sleeping process and a signal
        // sent to it reaches the sleeper.
        scratch.write(QStringLiteral("bin/ssh"), "#!/bin/sh\necho $$ > '" + pids.toUtf8() + "/'$$\nexec sleep 600\n");
        // A newly written file is not executable, and git could not start the script without this.
        QFile::setPermissions(scratch(QStringLiteral("bin/ssh")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The ssh commands started so far.
    QList<pid_t> started() const
    {
        QList<pid_t> found;
        // The id is read from the file name, not the content: the shell creates the file before
        // echo fills it, so the content might still be empty.
        for (const QString &name : QDir(pids).entryList(QDir::Files)) found.push_back(pid_t(name.toInt()));
        return found;
    }
};

TEST(ProjectDetailsLive, ReadsChecksUpdatesAndSetsOnARealWorkspace)
{
    update_testing::UpdateWorkspace workspace;
    workspace.resolveFirst();
    // Only the Swift packages stay, so no look-up leaves this machine.
    for (const char *lockfile : {"Podfile.lock", "App/Podfile.lock", "Cartfile.resolved"}) QFile::remove(workspace.path(QString::fromLatin1(lockfile)));
    const Toolchain developer(QUrl::fromLocalFile(workspace.developer().path()));
    const QMap<QString, QString> variables = workspace.environment();
    AppProjectDetails model(ProjectDetailsClient::live(workspace.cacheRoot(), developer), [variables] { return fixedVariables(variables); });
    const CatalogEntry suite(QUuid::createUuid(), workspace.container(), {});
    // Waits for both flags, because a read follows an update and waiting for one of them could
    // return between the two.
    const auto settled = [&] { return spinUntil([&] { return !model.state(suite.id).refreshing && !model.state(suite.id).updating; }); };
    // Reads the snapshot without checking it, so it may be called only once a read has succeeded;
    // the assertion after the first refresh establishes that. The state is copied first so that
    // the list stays alive during the loop.
    const auto kit = [&]() -> std::optional<ProjectDependency> {
        const ProjectDetailsState current = model.state(suite.id);
        for (const ProjectDependency &d : current.snapshot->dependencies)
            if (d.id == QLatin1String("spm:kit")) return d;
        return std::nullopt;
    };

    model.refresh(suite, developer);
    ASSERT_TRUE(settled());
    ProjectDetailsState state = model.state(suite.id);
    ASSERT_TRUE(state.snapshot.has_value()) << state.issue.value_or(QString()).toStdString();
    ASSERT_TRUE(kit().has_value());
    EXPECT_EQ(kit()->currentVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(state.offers.value(QStringLiteral("spm:kit")).update, V("1.3.0")) << "from git ls-remote of the bare repository";
    EXPECT_TRUE(state.checked.has_value());
    EXPECT_TRUE(state.checking.isEmpty());

    model.update(suite, developer, {QStringLiteral("spm:kit")}, {}, false);
    // Waits for updating alone and not with settled, because the check of refreshing below has to
    // see the read that follows while it is still running.
    ASSERT_TRUE(spinUntil([&] { return !model.state(suite.id).updating; }));
    state = model.state(suite.id);
    ASSERT_TRUE(state.notice.has_value()) << state.issue.value_or(QString()).toStdString();
    EXPECT_TRUE(state.notice->startsWith(QStringLiteral("Updated Kit 1.2.0 \u2192 1.3.0."))) << state.notice->toStdString();
    EXPECT_TRUE(state.refreshing) << "a read follows the update";
    ASSERT_TRUE(settled());
    EXPECT_EQ(kit()->currentVersion, QStringLiteral("1.3.0"));
    EXPECT_TRUE(model.state(suite.id).checked.has_value()) << "and checks again";

    const QString projectFile = workspace.path(QStringLiteral("App/App.xcodeproj/project.pbxproj"));
    const QByteArray before = platform::readFile(projectFile);
    // A copy of the list, because the iterator found below is used again after the setting change,
    // when the model holds a newer snapshot.
    const QList<TargetDetails> targets = model.state(suite.id).snapshot->targets;
    const auto app = std::find_if(targets.cbegin(), targets.cend(), [](const TargetDetails &t) { return t.name == QLatin1String("App"); });
    ASSERT_NE(app, targets.cend());
    // If the target already had version 2.1, the change would leave the file as it was and the
    // comparison would prove nothing.
    ASSERT_NE(app->marketingVersion, QStringLiteral("2.1"));
    model.setBuildSettings(suite, developer, {{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.1")}}, {app->id}, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.state(suite.id).notice, QStringLiteral("Set version 2.1 for App.")) << model.state(suite.id).issue.value_or(QString()).toStdString();
    QByteArray expected = before;
    // Builds the expected file from the old bytes by replacing the one setting wherever it has the
    // old value, so any reformatting or reordering by the model would show as a difference.
    expected.replace("MARKETING_VERSION = " + app->marketingVersion->toUtf8() + ";", "MARKETING_VERSION = 2.1;");
    EXPECT_EQ(platform::readFile(projectFile), expected) << "only the value changed";
    testing_support::waitFor(model.shutdown());
}

// Four look-ups whose ssh command never answers: quitting stops them and waits until they ended.
TEST(ProjectDetailsLive, QuittingStopsHangingLookUps)
{
    project_details_testing::Scratch scratch;
    const HangingSsh ssh(scratch);
    const QMap<QString, QString> &variables = ssh.variables;
    QList<ProjectDependency> four;
    // Each dependency has its own ssh address, so each needs its own look-up and git has to start
    // the ssh command for it.
    for (const char *name : {"A", "B", "C", "D"})
        four.push_back(dependency(QString::fromLatin1(name), PackageRule::upToNextMajor(V("1.0.0")),
                                  QStringLiteral("ssh://stand-in/") + QString::fromLatin1(name) + QStringLiteral(".git")));
    ProjectDetailsClient client = ProjectDetailsClient::live(scratch(QStringLiteral("cache")), Toolchain());
    ScriptedDetails scripted;
    // Loading and deployment versions are scripted while the rest of the client stays live, so the
    // look-ups are the real part of this test.
    client.load = scripted.client().load;
    client.deploymentVersions = scripted.client().deploymentVersions;
    AppProjectDetails model(client, [variables] { return fixedVariables(variables); });
    const CatalogEntry app = projectAt(scratch(QStringLiteral("App/App.xcodeproj")));

    model.refresh(app, Toolchain());
    scripted.loads.answer(0, snapshot(four));
    // No command ever ends, so seeing four means that all four look-ups run at the same time.
    ASSERT_TRUE(spinUntil([&] { return ssh.started().size() == 4; }));
    const QList<pid_t> commands = ssh.started();
    QList<pid_t> gits;
    for (pid_t command : commands) {
        // Found now, while the processes live; after the shutdown their parents could no longer be
        // read from /proc.
        gits.push_back(gitAbove(command));
        EXPECT_GT(gits.back(), 0) << "the ssh command runs below a look-up's git";
    }

    testing_support::waitFor(model.shutdown());
    // Checked once, without spinning: shutdown may complete only after each git has ended. The ssh
    // commands are not direct children, so they get a little time below.
    for (pid_t git : gits) EXPECT_TRUE(testing_support::processGone(git)) << "git " << git << " ended before the model let go";
    EXPECT_TRUE(spinUntil([&] {
        return std::all_of(commands.cbegin(), commands.cend(), [](pid_t pid) { return testing_support::processGone(pid); });
    })) << "and so did what it started";
    // A look-up stopped by quitting is not a result: it gives no offer and is not reported as a
    // problem.
    EXPECT_TRUE(model.state(app.id).offers.isEmpty());
    EXPECT_FALSE(model.state(app.id).issue.has_value());
}

// An instance killed while four look-ups hang: their git commands end with it, as every process it starts
// does; the ssh commands they started are found through the owned-process ledger, so the next launch's
// reaper stops them.
TEST(ProjectDetailsLive, TheReaperStopsTheLookUpsOfAKilledInstance)
{
    project_details_testing::Scratch scratch;
    const HangingSsh ssh(scratch);
    const QString ledgers = scratch(QStringLiteral("owned-processes"));
    QDir().mkpath(scratch(QStringLiteral("cache")));
    // The output callback shares ownership of the buffer and its lock, so both stay valid for as
    // long as the helper may still deliver text. The lock keeps helperOutput from reading during
    // an append.
    auto output = std::make_shared<QByteArray>();
    auto outputLock = std::make_shared<std::mutex>();
    const auto helper = ManagedProcess::start(QStringLiteral(PROJECT_DETAILS_KILL_HELPER_PATH), {ledgers, scratch(QStringLiteral("cache"))},
                                              scratch.path(), ssh.variables, [output, outputLock](const QString &, const QByteArray &chunk) {
                                                  std::lock_guard guard(*outputLock);
                                                  *output += chunk;
                                              });
    helper->closeInput();
    // Also ends when the helper has finished, so an early failure is reported at once with its
    // output instead of after 30 seconds.
    const bool fourStarted = spinUntil([&] { return ssh.started().size() == 4 || helper->hasFinished(); }, 30000);
    const auto helperOutput = [&] {
        std::lock_guard guard(*outputLock);
        return output->toStdString();
    };
    ASSERT_TRUE(fourStarted && ssh.started().size() == 4) << helperOutput();
    const QList<pid_t> commands = ssh.started();
    QList<pid_t> gits;
    for (pid_t command : commands) {
        gits.push_back(gitAbove(command));
        EXPECT_EQ(parentProcess(gits.back()), helper->pid()) << "each look-up's git is the helper's child";
    }

    // A git is written into the ledger just after it starts, so it may already run its ssh before then:
    // the kill comes once the ledger names all four.
    const auto named = [&] {
        const QStringList files = QDir(ledgers).entryList({QStringLiteral("*.json")}, QDir::Files);
        // Exactly one ledger is expected, that of the helper. None yet, or more than one, counts
        // as nothing named, and the caller polls again.
        if (files.size() != 1) return 0;
        // Parsing is told not to throw, because a poll may meet a file that is not complete yet.
        // Such a result is discarded and counted as 0.
        const auto contents = nlohmann::json::parse(platform::readFile(ledgers + QLatin1Char('/') + files.first()).toStdString(), nullptr, false);
        if (contents.is_discarded()) return 0;
        const auto processes = contents.get<OwnedProcessLedger::Contents>().processes;
        // Counts the gits found in the ledger, not the ledger's entries, so other recorded
        // processes cannot make up for a missing one.
        return int(std::count_if(gits.cbegin(), gits.cend(), [&processes](pid_t git) {
            return std::any_of(processes.cbegin(), processes.cend(), [git](const ProcessRecord &r) { return r.pid == git; });
        }));
    };
    // FAIL leaves the test at once, so the helper is killed first; otherwise it would go on
    // running with its hanging look-ups.
    if (!spinUntil([&] { return named() == 4; }, 10000)) {
        ::kill(helper->pid(), SIGKILL);
        FAIL() << "the ledger names " << named() << " of the four gits";
    }

    ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
    // An end by signal is reported in the shell's manner, as 128 plus the signal number: SIGKILL
    // is 9, so 137.
    EXPECT_EQ(helper->wait(60), 128 + SIGKILL);
    for (pid_t git : gits)
        EXPECT_TRUE(spinUntil([git] { return testing_support::processGone(git); })) << "the look-up " << git << " ends with the killed instance";
    // Confirms that there is something left for the reaper; if the ssh commands had ended with
    // their git, the checks after reap would pass without it having done anything.
    for (pid_t command : commands) EXPECT_FALSE(testing_support::processGone(command)) << "what a look-up started is left to the reaper";

    // Stands for the next launch: it works on the same ledger folder, with this test process as
    // the current instance and a shortened grace time.
    OwnedProcessReaper reaper = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
    const OwnedProcessReaper::Report report = reaper.reap();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.remaining.empty());
    // From here on nothing is waited for: when reap returns, the processes have to be gone and the
    // ledger file removed.
    for (pid_t git : gits) EXPECT_TRUE(testing_support::processGone(git)) << "git " << git << " still runs";
    for (pid_t command : commands) EXPECT_TRUE(testing_support::processGone(command)) << "ssh " << command << " still runs";
    EXPECT_TRUE(QDir(ledgers).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty()) << "the ledger is done with";
}

} // namespace
} // namespace project_details_model_testing
