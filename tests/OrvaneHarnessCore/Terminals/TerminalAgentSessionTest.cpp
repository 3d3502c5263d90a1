// Agent terminals on real pseudo-terminals: the agent stand-in, its hook running the real orvane
// executable, and the capture the session watches.
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"

#include "TerminalSessionSupport.h"

#include <QtCore/QRegularExpression>
#include "Platform/JsonQt.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;

namespace {

// The notice of the first state, before a hook has reported. It is compared whole, so a change of
// its wording in the session has to be made here as well.
const QString claudeNotice =
    QStringLiteral("Automatic resume is waiting for a conversation ID. Check that session hooks are enabled in this CLI.");

// Stored under the id claude and with an executable whose file name is claude. Both are needed: an
// id such as custom-1 or a file named claude-beta is not taken for the agent, and the session
// would then capture nothing.
TerminalProfile claudeProfile()
{
    return {QStringLiteral("claude"), QStringLiteral("Claude"), fakeAgentsFolder + QStringLiteral("/claude"), {}};
}

// The states that carry a conversation, in order.
QStringList conversationIds(const Recorder &recorder)
{
    QStringList ids;
    // An id is added when it differs from the one before it, so repeated states do not count: A,
    // A, B gives two entries, but A, B, A gives three.
    for (const TerminalState &state : recorder.states())
        if (state.conversation && (ids.isEmpty() || ids.back() != state.conversation->id)) ids << state.conversation->id;
    return ids;
}

QStringList printedArguments(const Recorder &recorder)
{
    const QString text = QString::fromUtf8(recorder.text());
    // The match stays on one line and runs to the last bracket there, so a bracket inside an
    // argument does not end it early.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("argv (\\[[^\r\n]*\\])")).match(text);
    if (!match.hasMatch()) return {};
    return nlohmann::json::parse(match.captured(1).toStdString()).get<QStringList>();
}

} // namespace

TEST(TerminalAgentSession, ClaudeReportsItsConversationsThroughTheCapture)
{
    Folder folder;
    const QString project = folder.makeFolder(QStringLiteral("project"));
    QMap<QString, QString> environment = terminalEnvironment(folder.makeFolder(QStringLiteral("home")));
    // With this set the test counts on no conversation being reported before a line is sent, which
    // leaves time to look at the notice.
    environment.insert(QStringLiteral("FAKE_AGENT_HOOK_AFTER_INPUT"), QStringLiteral("1"));
    Recorder recorder;
    // Watches the session without keeping it alive. The only strong pointer the test holds ends
    // with the inner block, and after that the session must go and take its capture folder with
    // it.
    std::weak_ptr<InteractiveTerminalSession> released;
    QString captureFolder;
    {
        const auto session = InteractiveTerminalSession::create(launchOf(claudeProfile(), project), environment, orvanePath,
                                                                recorder.output(), recorder.state(), quickTiming());
        released = session;
        session->startReading();
        ASSERT_TRUE(recorder.waitForText("argv "));
        // The word argv can arrive in an earlier chunk than the rest of its line, so this waits
        // again until the array can be read.
        ASSERT_TRUE(recorder.waitUntil([&] { return !printedArguments(recorder).isEmpty(); }));
        const QStringList arguments = printedArguments(recorder);
        const qsizetype settings = arguments.indexOf(QStringLiteral("--settings"));
        // A missing option gives -1, and the line below would then read the wrong argument.
        ASSERT_GE(settings, 0);
        // The option's value is a path inside the capture folder; its parent is the folder that
        // must exist now and be gone at the end.
        captureFolder = QFileInfo(arguments.at(settings + 1)).path();
        EXPECT_TRUE(exists(captureFolder));

        // Until the hook runs, the notice; then the conversation without it.
        const std::vector<TerminalState> before = recorder.states();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before[0].resumeNotice, claudeNotice);
        EXPECT_EQ(before[0].conversation, std::nullopt);
        EXPECT_EQ(before[0].claudeSetup->name, QStringLiteral("Default"));
        testing_support::waitFor(session->send("hello\r"));
        // Polled, because the report travels from the hook through the capture to the session
        // while the terminal keeps running.
        ASSERT_TRUE(recorder.waitUntil([&] { return conversationIds(recorder).size() == 1; }));
        const TerminalState adopted = recorder.states().back();
        EXPECT_EQ(adopted.resumeNotice, std::nullopt);
        EXPECT_EQ(adopted.conversation->agent, TerminalAgent::claude);
        EXPECT_EQ(adopted.conversation->directory, fileLocation(project, true));
        // The id in the state must also stand in the terminal's output, so the two sources are
        // checked against each other.
        EXPECT_TRUE(recorder.waitForText(("conversation " + adopted.conversation->id).toUtf8()));

        // A new conversation in the same process: its different id makes the list grow from one to
        // two.
        testing_support::waitFor(session->send("/new\r"));
        ASSERT_TRUE(recorder.waitUntil([&] { return conversationIds(recorder).size() == 2; }));
        const QString second = conversationIds(recorder).back();
        ASSERT_TRUE(recorder.waitForText(("conversation " + second).toUtf8()));
        testing_support::waitFor(session->send("exit 0\r"));
        ASSERT_TRUE(recorder.waitForFinalState());
        // The final state carries the latest conversation, not the one first adopted.
        EXPECT_EQ(recorder.finalState()->conversation->id, second);
    }
    // Released with its last holder, whichever queue that is.
    EXPECT_TRUE(eventually([&] { return released.expired() && !exists(captureFolder); }));
}

TEST(TerminalAgentSession, AResumedConversationRunsWithItsId)
{
    Folder folder;
    const QString project = folder.makeFolder(QStringLiteral("project"));
    const QString id = QStringLiteral("0a2504e0-4f89-11d3-9a0c-0305e82c3301");
    TerminalLaunch launch = launchOf(claudeProfile(), project);
    // Setting the conversation on the launch is what turns this start into a resume; the profile
    // itself has no arguments.
    launch.conversation = TerminalConversation(TerminalAgent::claude, id, fileLocation(project, true));
    Recorder recorder;
    const auto session = InteractiveTerminalSession::create(launch, terminalEnvironment(folder.makeFolder(QStringLiteral("home"))),
                                                            orvanePath, recorder.output(), recorder.state(), quickTiming());
    session->startReading();
    ASSERT_TRUE(recorder.waitUntil([&] { return !printedArguments(recorder).isEmpty(); }));
    const QStringList arguments = printedArguments(recorder);
    const qsizetype resume = arguments.indexOf(QStringLiteral("--resume"));
    ASSERT_GE(resume, 0);
    // The id must follow the option directly, as its value.
    EXPECT_EQ(arguments.at(resume + 1), id);
    // Compared as a whole list: the resumed id is reported, no other id comes before it, and no
    // input was needed.
    ASSERT_TRUE(recorder.waitUntil([&] { return conversationIds(recorder) == QStringList{id}; }));
    testing_support::waitFor(session->send("exit 0\r"));
    ASSERT_TRUE(recorder.waitForFinalState());
}

// The refusal must come from create itself, before there is a process: the error text is returned,
// no start is logged and the recorder has received no event.
TEST(TerminalAgentSession, AShellCannotResumeAConversation)
{
    Folder folder;
    TerminalLaunch launch = launchOf(TerminalProfile{QStringLiteral("shell"), QStringLiteral("Shell"), QStringLiteral("/bin/sh"),
                                                     {QStringLiteral("-l")}},
                                     folder.path());
    launch.conversation = TerminalConversation(TerminalAgent::claude, QStringLiteral("0a2504e0-4f89-11d3-9a0c-0305e82c3301"),
                                               folder.url());
    Recorder recorder;
    // Made before the call, so that a start logged during it would be counted.
    TerminalLog log;
    EXPECT_EQ(userErrorText([&] {
                  InteractiveTerminalSession::create(launch, terminalEnvironment(folder.path()), orvanePath, recorder.output(),
                                                     recorder.state(), quickTiming());
              }),
              QStringLiteral("This command does not support automatic conversation resume."));
    EXPECT_EQ(log.count(QStringLiteral("Started terminal")), 0);
    EXPECT_TRUE(recorder.events().empty());
}
