// What a killed instance leaves of its agent terminals: the saved file, the processes the next launch's
// reaper stops, and the conversations the next model resumes.
#include "OrvaneHarnessCore/Terminals/TerminalSessionSupport.h"

#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "ReaperSupport.h"

#include <nlohmann/json.hpp>

#include <csignal>

using namespace orvane;
using namespace terminaltest;

namespace {

// The process ids the agent wrapper wrote, one a line.
std::vector<pid_t> lingeringPids(const QString &path)
{
    std::vector<pid_t> pids;
    // The file ends in a newline, so "12\n34\n" splits into "12", "34" and an empty piece, which
    // is skipped.
    for (const QByteArray &line : terminaltest::contents(path).split('\n'))
        if (!line.trimmed().isEmpty()) pids.push_back(line.trimmed().toInt());
    return pids;
}

// The arguments the agent stand-in printed on its "argv" line, or none before it has.
std::optional<QStringList> printedArguments(const QByteArray &screen)
{
    // Finds text such as `argv ["--resume","x"]`. The offset of 5 skips "argv " but keeps the
    // bracket, so what is left is a JSON array. Until the newline has arrived the line counts as
    // not printed, which lets a caller poll with this function.
    const qsizetype start = screen.indexOf("argv [");
    if (start < 0) return std::nullopt;
    const qsizetype end = screen.indexOf('\n', start);
    if (end < 0) return std::nullopt;
    // Trimming drops the carriage return a terminal puts before the newline.
    const QByteArray line = screen.mid(start + 5, end - start - 5).trimmed();
    // Called with exceptions off: broken text gives a discarded value and thus no arguments, where
    // a throw would end the polling test.
    const auto parsed = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    QStringList arguments;
    for (const auto &argument : parsed) arguments.append(QString::fromStdString(argument.get<std::string>()));
    return arguments;
}

} // namespace

// Works in three stages on one data folder. A helper process opens three agent tabs and dies by
// SIGKILL, the reaper then works through the ledgers it left, and last a model in this process
// restores the tabs and resumes two of them. The order matters: reaping comes before the resume,
// so the process checks in between concern the helper's processes alone.
TEST(TerminalsKill, TheReaperStopsWhatAKilledModelLeftAndTheNextResumesItsRunningAgents)
{
    Folder folder;
    const QString home = folder.makeFolder(QStringLiteral("home"));
    const QString projectFolder = folder.makeFolder(QStringLiteral("App"));
    const QString data = folder.makeFolder(QStringLiteral("data"));
    const QString ledgers = folder.makeFolder(QStringLiteral("owned-processes"));
    // Each start of the agent wrapper appends one line, so the number of lines is also the number
    // of agents started.
    const QString pidsFile = folder.path(QStringLiteral("lingering.pids"));
    // The agent with a tool process that, like many, outlives the hang-up of its closed terminal.
    const QString claude = folder.makeFolder(QStringLiteral("bin")) + QStringLiteral("/claude");
    {
        QFile script(claude);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n(trap '' HUP; exec sleep 1000) </dev/null >/dev/null 2>&1 &\necho $! >> '%1'\nexec '%2' \"$@\"\n")
                         .arg(pidsFile, fakeAgentsFolder + QStringLiteral("/claude"))
                         .toUtf8());
        // Closed before use, so that the whole script is on disk when the helper runs it.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(projectFolder + QStringLiteral("/App.xcodeproj"))),
                               CatalogSelection{});

    // The project id is passed on so that the tabs the helper saves belong to the same project
    // this test later asks the model for.
    const terminaltest::Finished helper = terminaltest::run(QStringLiteral(TERMINALS_KILL_HELPER_PATH),
                                {data, ledgers, orvanePath, claude, home, projectFolder, project.id.toString(QUuid::WithoutBraces)},
                                folder.path(), terminalEnvironment(home));
    // 128 + 9 = 137, the shell's way to report a death by signal. It shows that the helper was
    // killed and did not exit by itself, so no orderly shutdown tidied up after it.
    ASSERT_EQ(helper.status, 128 + SIGKILL) << helper.err.toStdString();
    const QList<QByteArray> words = helper.out.trimmed().split(' ');
    ASSERT_EQ(words.size(), 7) << helper.out.toStdString();
    ASSERT_EQ(words[0], QByteArray("ready"));
    struct Saved {
        QUuid tab;
        QString conversation;
    };
    std::vector<Saved> saved;
    // The words are "ready" and then three pairs of tab and conversation, so i takes 1, 3 and 5.
    // The pairs stand in tab order: 0 and 1 were running, 2 was stopped.
    for (int i = 1; i < 7; i += 2) saved.push_back({QUuid(QString::fromUtf8(words[i])), QString::fromUtf8(words[i + 1])});

    const QByteArray file = terminaltest::contents(data + QStringLiteral("/terminals.json"));
    // A kill can strike at any moment, yet the saved file has to be one whole JSON document.
    EXPECT_FALSE(nlohmann::json::parse(file.constData(), file.constData() + file.size(), nullptr, false).is_discarded()) << file.toStdString();

    // The stopped tab's processes ended with it; the two running agents' tools run on.
    const std::vector<pid_t> left = lingeringPids(pidsFile);
    ASSERT_EQ(left.size(), 3u);
    // A lower bound, because the tool of the stopped tab may still count as running at this
    // moment.
    EXPECT_GE(std::count_if(left.cbegin(), left.cend(), running), 2);
    OwnedProcessReaper reaper = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
    const OwnedProcessReaper::Report report = reaper.reap();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    // Checked without waiting: the processes have to be gone when reap returns.
    for (const pid_t pid : left) EXPECT_FALSE(running(pid)) << pid;
    // No ledger file is left that a later launch would work through again.
    EXPECT_TRUE(QDir(ledgers).entryList(QDir::Files).isEmpty());

    // The next launch.
    SharedLedger ledger(folder.makeFolder(QStringLiteral("next-ledger")));
    // Home, shell and environment are replaced, so discovery does not depend on the account that
    // runs the test. /bin/false exits at once.
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = home;
    system.shell = QStringLiteral("/bin/false");
    system.environment = terminalEnvironment(home);
    TerminalHost host(orvanePath, TerminalHost::liveSessions(quickTiming()), std::make_shared<TerminalDiscovery>(system));
    AppTerminals model(QUrl::fromLocalFile(data), false, TerminalServices::host(host));
    struct Screens {
        std::mutex lock;
        QMap<QUuid, QByteArray> bytes;
    };
    const auto screens = std::make_shared<Screens>();
    // Set before the resume, so that the first output of a resumed agent, its argument line, lands
    // in `screens`.
    model.prepareOutput = [screens](const QUuid &tab) -> AppTerminals::OutputSink {
        return [screens, tab](const QByteArray &chunk, std::function<void()> completion) {
            {
                std::lock_guard guard(screens->lock);
                screens->bytes[tab] += chunk;
            }
            // Runs after the guard's scope has closed. std::mutex is not recursive, so a
            // completion that delivered the next chunk directly would deadlock under the lock.
            completion();
        };
    };
    auto shown = [screens](const QUuid &tab) {
        std::lock_guard guard(screens->lock);
        return screens->bytes.value(tab);
    };
    model.restoreTabs();
    ASSERT_TRUE(model.isWritable());
    const QList<ProjectTerminal> restored = model.tabs(project.id);
    ASSERT_EQ(restored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(restored[i].id, saved[i].tab);
        ASSERT_TRUE(restored[i].conversation);
        EXPECT_EQ(restored[i].conversation->id, saved[i].conversation);
    }

    model.resumeOnLaunch({project});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A retry loop, as the agent is a real process whose output arrives in pieces; on a
        // timeout the message shows the screen and the tab's state.
        ASSERT_TRUE(testing_support::spinUntil([&] { return printedArguments(shown(saved[i].tab)).has_value(); }))
            << shown(saved[i].tab).toStdString() << " state " << model.state(saved[i].tab).label().toStdString() << " "
            << model.state(saved[i].tab).failureMessage().value_or(QString()).toStdString();
        const QStringList arguments = *printedArguments(shown(saved[i].tab));
        const qsizetype flag = arguments.indexOf(QStringLiteral("--resume"));
        ASSERT_GE(flag, 0) << arguments.join(QLatin1Char(' ')).toStdString();
        // Keeps the index below in range if the flag came last.
        ASSERT_LT(flag + 1, arguments.size());
        EXPECT_EQ(arguments[flag + 1], saved[i].conversation);
    }
    // The tab stopped before the kill is restored but not started: it is not live and has printed
    // nothing.
    EXPECT_FALSE(model.state(saved[2].tab).isLive());
    EXPECT_TRUE(shown(saved[2].tab).isEmpty());
    // Three starts by the helper plus two resumes.
    EXPECT_EQ(lingeringPids(pidsFile).size(), 5u) << "exactly two agents started";

    testing_support::waitFor(model.shutdown());
    const std::vector<pid_t> all = lingeringPids(pidsFile);
    // The tools ignore the hang-up of their terminal, so closing the terminals alone would leave
    // them; the wait gives them time to end.
    for (const pid_t pid : all) EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
    // Clean-up for a failed run: the EXPECT above does not end the test, and a surviving tool
    // would sleep for 1000 seconds.
    for (const pid_t pid : all)
        if (running(pid)) ::kill(pid, SIGKILL);
}
