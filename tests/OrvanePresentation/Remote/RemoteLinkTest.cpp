// The link a controlling window's models share: when it diverts, what beginning and ending control do to
// it, operations performed for this machine's own controller, the hook that sends actions, and leaving
// remote control with the local selection back.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/Sleep.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane;
using Action = RemoteWorkspaceAction;

namespace {

const QUuid linkProjectA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
const QUuid linkProjectB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));

// Fills all four staging slots with valid values, so that a later check on nothingStaged can tell
// which calls empty them and which leave them alone.
void stageEverything(RemoteWorkspaceLink &link)
{
    link.stageGit(RemoteGitArguments(linkProjectA, GitRequest(QUrl::fromLocalFile(QStringLiteral("/work/App")), GitOperation::fetch)));
    link.stageEdit(ProjectContent::make(linkProjectA, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj")));
    RemoteTerminalRequest request;
    request.projectID = linkProjectA;
    link.stageTerminal(request);
    link.stageClaude(ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/c")});
}

// True only when all four slots are empty; one slot left filled is enough to make it false.
bool nothingStaged(const RemoteWorkspaceLink &link) { return !link.stagedGit && !link.stagedEdit && !link.stagedTerminal && !link.stagedClaude; }

TEST(RemoteLinkControl, AFreshLinkDivertsNothingAndControlTakesEachActionInOrder)
{
    RemoteWorkspaceLink link;
    std::vector<Action> seen;
    link.onAction = [&](const Action &action) { seen.push_back(action); };
    EXPECT_FALSE(link.divertsActions());
    // Without control, intercept returns false, which leaves the action to the caller. It also
    // neither records the action nor calls the hook.
    EXPECT_FALSE(link.intercept(Action::buildAndRun()));
    EXPECT_TRUE(link.actions.empty());
    EXPECT_TRUE(seen.empty());

    link.beginControlling(linkProjectA);
    EXPECT_TRUE(link.divertsActions());
    // Project selections with two different identifiers stand at both ends, so merging them or
    // reordering the list would break the comparisons below.
    const std::vector<Action> offered{Action::selectProject(linkProjectB), Action::buildAndRun(), Action::stopRun(),
                                      Action::selectProject(linkProjectA)};
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_TRUE(link.intercept(offered[i]));
        EXPECT_EQ(link.actions.size(), i + 1) << "one more per call";
    }
    EXPECT_EQ(link.actions, offered);
    EXPECT_EQ(seen, offered) << "the hook sees the same actions in the same order";
}

TEST(RemoteLinkControl, BeginningEmptiesActionsAndStagingEachTimeAndEndingChangesNothingElse)
{
    RemoteWorkspaceLink link;
    int hooked = 0;
    link.onAction = [&](const Action &) { ++hooked; };
    // The first pass begins control with a remembered project, the second with none while control
    // is still on from the first. That shows beginning again also starts from an empty state.
    for (const std::optional<QUuid> &selection : {std::optional(linkProjectA), std::optional<QUuid>()}) {
        // Not recorded in the first pass, where control is still off. In the second pass it is
        // recorded and must be gone again after beginControlling.
        link.intercept(Action::refreshProject());
        stageEverything(link);
        link.beginControlling(selection);
        EXPECT_TRUE(link.controlling);
        EXPECT_TRUE(link.actions.empty());
        EXPECT_TRUE(nothingStaged(link));
        EXPECT_EQ(link.localSelection, selection) << "the last selection is kept";
        EXPECT_TRUE(link.onAction) << "the hook stays";
        link.intercept(Action::refreshProject());
    }
    // The first pass reaches the hook once, after beginning; the second reaches it twice, before
    // and after beginning. That makes 1 + 2 = 3.
    EXPECT_EQ(hooked, 3);

    stageEverything(link);
    link.endControlling();
    EXPECT_FALSE(link.controlling);
    // The one entry is the action intercepted at the end of the second pass. Ending control does
    // not clear the list; the next beginning does.
    EXPECT_EQ(link.actions, std::vector{Action::refreshProject()});
    EXPECT_EQ(link.localSelection, std::nullopt);
    // Staged arguments also survive the end of control, unlike its beginning, so the slots are
    // still full for the taking accessors below.
    EXPECT_TRUE(link.stagedGit && link.stagedEdit && link.stagedTerminal && link.stagedClaude);
    EXPECT_FALSE(link.intercept(Action::refreshProject()));

    // Each taking accessor empties its own slot only.
    EXPECT_TRUE(link.takeStagedGit());
    // The first take moved the slot to empty, so a second take finds nothing and the same
    // arguments cannot go out twice.
    EXPECT_FALSE(link.takeStagedGit());
    EXPECT_TRUE(link.stagedEdit && link.stagedTerminal && link.stagedClaude);
    EXPECT_TRUE(link.takeStagedEdit());
    EXPECT_TRUE(link.takeStagedTerminal());
    EXPECT_TRUE(link.takeStagedClaude());
    EXPECT_TRUE(nothingStaged(link));
}

TEST(RemoteLinkControl, OperationsPerformedForThisMachinesControllerRunHereAlsoWhenTheyThrow)
{
    RemoteWorkspaceLink link;
    link.beginControlling(std::nullopt);
    // performingHostAction hands back what its body returns. While the body runs,
    // acceptingHostActions is true and intercept returns false although control is still on.
    const int result = link.performingHostAction([&] {
        EXPECT_TRUE(link.acceptingHostActions);
        EXPECT_FALSE(link.intercept(Action::stopRun()));
        // Nested: the inner call puts back the true it found.
        link.performingHostAction([&] { EXPECT_FALSE(link.intercept(Action::stopRun())); });
        EXPECT_FALSE(link.intercept(Action::stopRun()));
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(link.acceptingHostActions);
    // Control never ended, so once the flag is down the same action is diverted again.
    EXPECT_TRUE(link.intercept(Action::stopRun()));

    // The exception must reach the caller unchanged, and the flag must still be lowered on the way
    // out; otherwise later actions would keep running here instead of being diverted.
    EXPECT_THROW(link.performingHostAction([&] {
        EXPECT_FALSE(link.intercept(Action::pauseOrContinue()));
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_FALSE(link.acceptingHostActions);
    EXPECT_TRUE(link.intercept(Action::pauseOrContinue()));
    // Only the two calls made outside the bodies were recorded; those inside left no trace in the
    // list.
    EXPECT_EQ(link.actions, (std::vector{Action::stopRun(), Action::pauseOrContinue()}));
}

TEST(RemoteLinkControl, AnAwaitedBodyHoldsTheFlagAcrossItsSuspensions)
{
    RemoteWorkspaceLink link;
    link.beginControlling(std::nullopt);
    // The captures of a coroutine lambda live in the closure, not in the coroutine's frame. The
    // closure therefore has to exist until the body finishes, which this local does.
    auto body = [&]() -> platform::ModelTask<int> {
        auto pause = platform::sleepFor(std::chrono::milliseconds(1));
        co_await pause;
        // Runs after the suspension, so a result of 2 means intercept still returned false then:
        // the flag was held across the wait, not just for the synchronous part.
        co_return link.intercept(Action::buildAndRun()) ? 1 : 2;
    };
    // The flag is already up when this call returns, before anything waits for the task.
    platform::ModelTask<int> task = link.performingHostAction(body);
    // Suspended inside the body: whatever else arrives meanwhile runs here too.
    EXPECT_TRUE(link.acceptingHostActions);
    EXPECT_FALSE(link.intercept(Action::stopRun()));
    EXPECT_EQ(testing_support::waitFor(std::move(task)), 2);
    EXPECT_FALSE(link.acceptingHostActions);
    EXPECT_TRUE(link.intercept(Action::stopRun()));

    auto failing = [&]() -> platform::ModelTask<> {
        auto pause = platform::sleepFor(std::chrono::milliseconds(1));
        co_await pause;
        throw std::runtime_error("refused");
    };
    // The throw comes after a suspension, so it travels in the task and surfaces while waiting.
    // The flag has to be lowered on this path too.
    EXPECT_THROW(testing_support::waitFor(link.performingHostAction(failing)), std::runtime_error);
    EXPECT_FALSE(link.acceptingHostActions);
    EXPECT_EQ(link.actions, std::vector{Action::stopRun()});
}

TEST(RemoteLinkControl, TheHookSendsInputAsInputAndEveryOtherActionAsItsMessageWithAFreshIdentifier)
{
    auto link = std::make_shared<RemoteWorkspaceLink>();
    std::vector<RemoteMessage> messages;
    std::vector<std::pair<QByteArray, QUuid>> inputs;
    // The hook is stored in the link itself, so it captures a plain pointer. A captured shared_ptr
    // would make the link own itself and never be freed.
    link->onAction = [owner = link.get(), &messages, &inputs](const Action &action) {
        forwardRemoteAction(
            *owner, action, [&](const RemoteMessage &message) { messages.push_back(message); },
            [&](const QByteArray &bytes, const QUuid &tab) { inputs.emplace_back(bytes, tab); });
    };
    link->beginControlling(std::nullopt);
    const GitRequest fetch(QUrl::fromLocalFile(QStringLiteral("/work/App")), GitOperation::fetch);
    // Staging has to come before intercept, because the hook runs during that call and takes the
    // arguments then.
    link->stageGit(RemoteGitArguments(linkProjectA, fetch));
    link->intercept(Action::git(linkProjectA, GitOperation::fetch));
    link->intercept(Action::terminalInput(linkProjectB, "ls\n"));
    link->intercept(Action::addTerminal(linkProjectA)); // nothing staged: no message
    link->intercept(Action::buildAndRun());
    link->intercept(Action::subscribeTerminal(linkProjectB));

    EXPECT_EQ(inputs, (std::vector<std::pair<QByteArray, QUuid>>{{"ls\n", linkProjectB}}));
    // Five actions were intercepted: the input went to the other callback and addTerminal had
    // nothing staged, which leaves git, buildAndRun and subscribeTerminal.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].name, QStringLiteral("git"));
    ASSERT_TRUE(messages[0].body);
    EXPECT_EQ(messages[0].body->git, RemoteGitArguments(linkProjectA, fetch));
    EXPECT_FALSE(link->stagedGit) << "the message took the staged arguments";
    EXPECT_EQ(messages[1].name, QStringLiteral("buildAndRun"));
    EXPECT_EQ(messages[2].kind, RemoteMessage::Kind::subscribeTerminal);
    // A subscription is sent as a message kind of its own and carries no identifier, unlike the
    // two named actions.
    EXPECT_EQ(messages[2].id, std::nullopt);
    // Identifiers are upper-case UUID text without braces, whereas QUuid::toString by default
    // gives lower case with braces.
    const QRegularExpression uuidText(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    ASSERT_TRUE(messages[0].id && messages[1].id);
    EXPECT_TRUE(uuidText.match(*messages[0].id).hasMatch()) << messages[0].id->toStdString();
    EXPECT_NE(messages[0].id, messages[1].id);
}

// Leaving control on a model whose own operations run locally again.
class RemoteLeaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(m_folder.path() + QLatin1Char('/')));
        m_model->setRemoteLink(m_link);
    }
    // Waits for the shutdown to finish while the link and the folder still exist.
    void TearDown() override { testing_support::waitFor(m_model->shutdown()); }

    // Shows `selected` as the model's project the way a mirror takes it.
    void showSelected(const std::optional<QUuid> &selected)
    {
        RemoteWorkspaceSnapshot snapshot;
        snapshot.selectedProjectID = selected;
        // Only the selection domain is named here, so the rest of the snapshot can stay at its
        // defaults.
        m_model->applyRemote(snapshot, QSet<QString>{RemoteWorkspaceDomain::selection});
        ASSERT_EQ(m_model->selectedProjectID(), selected);
    }

    // Members are destroyed in reverse order, so the model goes first and its folder is removed
    // last.
    QTemporaryDir m_folder;
    std::shared_ptr<RemoteWorkspaceLink> m_link = std::make_shared<RemoteWorkspaceLink>();
    std::unique_ptr<OrvaneAppModel> m_model;
};

TEST_F(RemoteLeaveTest, WithoutARememberedSelectionNoProjectIsSelected)
{
    // No selection is remembered, so leaving must clear the mirrored project A instead of keeping
    // it.
    m_link->beginControlling(std::nullopt);
    showSelected(linkProjectA);
    m_model->leaveRemoteControl();
    EXPECT_FALSE(m_link->controlling);
    EXPECT_EQ(m_model->selectedProjectID(), std::nullopt);
}

TEST_F(RemoteLeaveTest, TheRememberedProjectIsSelectedOnlyWhenItIsNotAlready)
{
    // Project B is remembered while the mirror shows A, so leaving has a real change to make.
    m_link->beginControlling(linkProjectB);
    showSelected(linkProjectA);
    m_model->leaveRemoteControl();
    EXPECT_FALSE(m_link->controlling);
    EXPECT_EQ(m_model->selectedProjectID(), linkProjectB);
    // Beginning control emptied the list, so an entry here would mean that the selection made on
    // leaving was intercepted.
    EXPECT_TRUE(m_link->actions.empty()) << "selected here, not sent";

    m_link->beginControlling(linkProjectB);
    // Created after control has begun, so it counts only what leaving emits. The model still has B
    // from the first round, which equals the remembered project.
    QSignalSpy selections(m_model.get(), &OrvaneAppModel::selectedProjectIDChanged);
    m_model->leaveRemoteControl();
    EXPECT_EQ(selections.count(), 0) << "already selected: no selection runs";
    EXPECT_FALSE(m_link->controlling);
}

} // namespace
