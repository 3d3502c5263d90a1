// Each agent prepared for capture and run for real (the agent stand-in), its hook running the real
// orvane executable in "terminal-conversation" mode; no pseudo-terminal.
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"

#include "Platform/JsonQt.h"

#include "TerminalTestSupport.h"

#include <QtCore/QDirIterator>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;

namespace {

// One agent run under its own temporary root. The order of the members matters: home and project
// are made inside root, environment needs home, and the constructor gives root's address to
// capture. launch() builds the request, then start() fills prepared, printedArguments and
// printedId.
struct AgentRun {
    Folder root;
    QString home = root.makeFolder(QStringLiteral("home"));
    QString project = root.makeFolder(QStringLiteral("project"));
    QMap<QString, QString> environment = plainEnvironment(home);
    TerminalConversationCapture capture;
    TerminalProfile prepared;
    QStringList printedArguments;
    QString printedId;

    explicit AgentRun(TerminalAgent agent) : capture(agent, root.url()) {}

    TerminalLaunch launch(const QString &executable, QStringList arguments,
                          std::optional<TerminalConversation> conversation = std::nullopt) const
    {
        // For opencode the flag goes in front of the caller's words, so checks on argument
        // positions have to allow for it.
        if (capture.agent() == TerminalAgent::opencode) arguments.prepend(QStringLiteral("--standalone"));
        return {QUuid::createUuid(), QUuid::createUuid(),
                TerminalProfile{capture.agent().rawValue(), capture.agent().displayName(), executable, arguments},
                fileLocation(project, true), 80, 24, std::move(conversation), std::nullopt};
    }

    // Prepares and runs the agent until it reports its conversation, then ends it.
    void start(const TerminalLaunch &launch, const QString &helperPath = orvanePath)
    {
        // prepare() gets the same environment map that the program is started with below, so it
        // has to run first.
        prepared = capture.prepare(launch, environment, helperPath);
        // The copy carries the prepared profile, so validate() judges the command that will really
        // run and not the one asked for.
        TerminalLaunch checked = launch;
        checked.profile = prepared;
        ASSERT_NO_THROW(checked.validate());
        Program agent(prepared.executable, prepared.arguments, project, environment);
        // A failed ASSERT leaves start() alone, not the calling test. The test then goes on with
        // printedId still empty.
        ASSERT_TRUE(agent.waitForOutput("\nconversation ")) << agent.out().toStdString() << agent.err().toStdString();
        EXPECT_EQ(agent.finish(), 0);
        // The agent prints its arguments as a JSON array on one line, so words with blanks, quotes
        // or line feeds come back whole and can be compared one by one.
        const std::string argv = agent.lineAfter("argv").toStdString();
        printedArguments = json::parse(argv).get<QStringList>();
        printedId = agent.lineAfter("conversation");
    }
};

QString defaultAgentPath(TerminalAgent agent)
{
    return fakeAgentsFolder + QLatin1Char('/') + agent.rawValue();
}

// Walks the whole tree, hidden entries included, and stops at the first entry whose full name is
// equal. Linked folders are not entered, because FollowSymlinks is not set.
bool anyFileNamed(const QString &folder, const QString &name)
{
    QDirIterator files(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        if (QFileInfo(files.next()).fileName() == name) return true;
    }
    return false;
}

} // namespace

TEST(AgentEndToEnd, EachAgentReportsItsConversation)
{
    for (const auto kind : TerminalAgent::allCases) {
        const TerminalAgent agent(kind);
        SCOPED_TRACE(agent.rawValue().toStdString());
        AgentRun run(agent);
        run.start(run.launch(defaultAgentPath(agent), {}));
        // Equality here means that every prepared word reached the agent unchanged and in order.
        EXPECT_EQ(run.printedArguments, run.prepared.arguments);
        EXPECT_FALSE(run.printedId.isEmpty());
        EXPECT_EQ(run.capture.refresh(), TerminalConversation(agent, run.printedId, fileLocation(run.project, true)));
    }
}

TEST(AgentEndToEnd, EachAgentResumesItsSavedConversation)
{
    for (const auto kind : TerminalAgent::allCases) {
        const TerminalAgent agent(kind);
        SCOPED_TRACE(agent.rawValue().toStdString());
        AgentRun run(agent);
        // opencode takes ids of the form ses_ plus letters and digits, the others a UUID. The
        // capital letters must survive the round trip, as the id is compared exactly below.
        const QString id = agent == TerminalAgent::opencode ? QStringLiteral("ses_0123456789abcdefABCDEF")
                                                            : QStringLiteral("0A2504E0-4F89-11D3-9A0C-0305E82C3301");
        // The saved conversation ran elsewhere; the agent reports the folder it runs in.
        const TerminalConversation saved(agent, id, QUrl::fromLocalFile(QStringLiteral("/elsewhere/")));
        // The --worktree option is given on purpose: resuming must drop it from the arguments,
        // which is checked below.
        run.start(run.launch(defaultAgentPath(agent), {QStringLiteral("--worktree"), QStringLiteral("w")}, saved));
        EXPECT_EQ(run.printedId, id);
        EXPECT_FALSE(run.printedArguments.contains(QStringLiteral("--worktree")));
        // For opencode the expected value is the saved conversation itself, with /elsewhere/ still
        // as its folder. For the others the id stays and the folder becomes the project.
        const TerminalConversation expected = agent == TerminalAgent::opencode
                                                  ? saved
                                                  : TerminalConversation(agent, id, fileLocation(run.project, true));
        EXPECT_EQ(run.capture.refresh(), expected);
    }
}

TEST(AgentEndToEnd, HostilePathsAndArgumentsStayWords)
{
    // Each name holds something that a shell would treat specially. If one were ever evaluated,
    // the touch commands would leave a file called pwned behind.
    const QString names[] = {
        QStringLiteral("quote'd"),   QStringLiteral("double\"quote"), QStringLiteral("$(touch pwned)"),
        QStringLiteral("`touch pwned`"), QStringLiteral("semi;touch pwned"), QStringLiteral("a blank"),
        QStringLiteral("back\\slash"), QStringLiteral("line\nfeed"),
    };
    for (const auto kind : {TerminalAgent::claude, TerminalAgent::codex, TerminalAgent::grok, TerminalAgent::agy}) {
        const TerminalAgent agent(kind);
        for (const QString &name : names) {
            SCOPED_TRACE(agent.rawValue().toStdString() + " " + name.toStdString());
            AgentRun run(agent);
            // The hostile text becomes a folder name on the way to a link to the real executable,
            // so both the helper path and the agent path carry it.
            const QString helper = run.root.link(QStringLiteral("helper ") + name + QStringLiteral("/orvane"), orvanePath);
            const QString executable = run.root.link(QStringLiteral("agent ") + name + QLatin1Char('/') + agent.rawValue(),
                                                     defaultAgentPath(agent));
            const QStringList arguments{QStringLiteral("--model"), QStringLiteral("$(touch pwned)")};
            run.start(run.launch(executable, arguments), helper);
            EXPECT_EQ(run.printedArguments, run.prepared.arguments);
            // launch() adds no word of its own for these four agents, so the caller's two
            // arguments must still come first, with the dollar form unexpanded.
            EXPECT_EQ(run.prepared.arguments.mid(0, 2), arguments);
            EXPECT_EQ(run.capture.refresh(), TerminalConversation(agent, run.printedId, fileLocation(run.project, true)));
            // The agent runs in the project folder below root, so a file made by a stray touch
            // there is found by searching from root.
            EXPECT_FALSE(anyFileNamed(run.root.path(), QStringLiteral("pwned")));
        }
    }
}

TEST(AgentEndToEnd, HookDoesNothingOutsideACapturedTerminal)
{
    Folder folder;
    const QString marker = folder.path(QStringLiteral("ran"));
    const QString script = folder.write(QStringLiteral("helper dir/fake helper"),
                                        "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n", 0755);
    const QString command = TerminalConversationHook::hookCommand(script);
    QMap<QString, QString> environment = plainEnvironment(folder.path());
    environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), QString());
    EXPECT_EQ(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, folder.path(), environment).status, 0);
    environment.remove(QStringLiteral("ORVANE_TERMINAL_CAPTURE"));
    EXPECT_EQ(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, folder.path(), environment).status, 0);
    // One check covers both runs above, with the variable empty and with it unset, since a marker
    // from either would still be there.
    EXPECT_FALSE(exists(marker));
    environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), folder.path());
    EXPECT_EQ(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, folder.path(), environment).status, 0);
    EXPECT_TRUE(exists(marker));
}

TEST(AgentEndToEnd, HookCanWaitForTheFirstInputAndANewConversationReplacesTheFirst)
{
    AgentRun run(TerminalAgent::claude);
    // With this set the agent reports after its first input. start() would wait for that report
    // without sending anything, so this test drives the program by hand.
    run.environment.insert(QStringLiteral("FAKE_AGENT_HOOK_AFTER_INPUT"), QStringLiteral("1"));
    run.prepared = run.capture.prepare(run.launch(defaultAgentPath(TerminalAgent::claude), {}), run.environment, orvanePath);
    Program agent(run.prepared.executable, run.prepared.arguments, run.project, run.environment);
    // The argv line proves that the agent is up, so the empty refresh() that follows means no
    // report yet, not a program that has yet to start.
    ASSERT_TRUE(agent.waitForOutput("argv "));
    EXPECT_EQ(run.capture.refresh(), std::nullopt);
    agent.write("hello\n");
    ASSERT_TRUE(agent.waitForOutput("\nconversation "));
    const QString first = agent.lineAfter("conversation");
    EXPECT_EQ(run.capture.refresh(), TerminalConversation(TerminalAgent::claude, first, fileLocation(run.project, true)));
    agent.write("/new\n");
    // The pattern joins the first id to the start of another report, so the first report, already
    // in the output, cannot satisfy the wait.
    ASSERT_TRUE(agent.waitForOutput("\nconversation " + first.toUtf8() + "\nconversation "));
    agent.write("echo me\nexit 3\n");
    EXPECT_EQ(agent.finish(), 3);
    // Two reports are in the output by now, and lineAfter() must give the later one for the
    // comparison with first to hold.
    const QString second = agent.lineAfter("conversation");
    EXPECT_NE(second, first);
    EXPECT_TRUE(agent.out().contains("echo echo me\n"));
    EXPECT_EQ(run.capture.refresh(), TerminalConversation(TerminalAgent::claude, second, fileLocation(run.project, true)));
}

TEST(AgentEndToEnd, VersionAndHelpAnswers)
{
    Folder folder;
    QMap<QString, QString> environment = plainEnvironment(folder.path());
    environment.insert(QStringLiteral("FAKE_AGENT_VERSION"), QStringLiteral("2.1.0 (test)"));
    EXPECT_EQ(run(defaultAgentPath(TerminalAgent::opencode), {QStringLiteral("--version")}, folder.path(), environment).out,
              QByteArray("2.1.0 (test)\n"));
    EXPECT_TRUE(run(defaultAgentPath(TerminalAgent::codex), {QStringLiteral("--help")}, folder.path(), environment).out.contains("--no-daemon"));
    EXPECT_FALSE(run(defaultAgentPath(TerminalAgent::claude), {QStringLiteral("--help")}, folder.path(), environment).out.contains("--no-daemon"));
}
