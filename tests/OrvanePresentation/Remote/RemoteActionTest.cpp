/*
 * Checks how workspace actions turn into the messages and frames a controller sends, and how the
 * values around them survive the trip. The first tests pass each action through a
 * RemoteWorkspaceLink and compare the resulting message. The link is stateful: a value put in one
 * of its staged slots goes into the next matching message and leaves the slot empty, so the order
 * of calls matters there. Later tests cover the set of action names, Git arguments sent through
 * JSON and back, the text chosen for a paste, and workbench tabs turned back into selections.
 */
#include "OrvanePresentation/Remote/RemoteActionName.h"
#include "OrvanePresentation/Remote/RemoteArtifactPaste.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/JsonWriter.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using Action = RemoteWorkspaceAction;

namespace {

// The ids contain hex letters on purpose, since a UUID without letters looks the same in upper and
// lower case and could not show which case the JSON uses.
const QUuid actionTab = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
const QUuid actionProject = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid otherProject = QUuid::fromString(QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA"));

// Dereferences the optional body, so call it only for a message known to carry one. Comparing
// written text rather than parsed JSON also pins key order, escaping and the absence of optional
// keys.
QByteArray bodyText(const RemoteMessage &message) { return platform::writeJson(nlohmann::json(*message.body)); }

} // namespace

// Nothing is staged on the link in this test, so each body comes from the action's own arguments.
TEST(RemoteActionMessage, BodiesAsTheActionsFillThem)
{
    RemoteWorkspaceLink link;
    struct Case {
        Action action;
        const char *name;
        QByteArray body;
    };
    // QUuid writes lower-case hex, while the expected bodies hold upper case, hence toUpper. The
    // JSON quotes are part of the string, so it can be spliced in directly as a value.
    const QByteArray tab = "\"" + actionTab.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\"";
    const QByteArray project = "\"" + actionProject.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\"";
    // An argument of nullopt leaves its key out instead of writing null: selectProject without a
    // project gives {}. Keys come in alphabetical order, so setWorkbench writes enabled, tab,
    // value. A slash in a string is escaped, which turns ~/src into ~\/src.
    const std::vector<Case> cases = {
        {Action::resizeTerminal(actionTab, 120, 40), "resizeTerminal", R"({"columns":120,"rows":40,"tab":)" + tab + "}"},
        {Action::buildAndRun(), "buildAndRun", "{}"},
        {Action::setProvisioning(false), "setProvisioning", R"({"enabled":false})"},
        {Action::selectProject(std::nullopt), "selectProject", "{}"},
        {Action::selectProject(actionProject), "selectProject", R"({"projectID":)" + project + "}"},
        {Action::setDerivedData(std::nullopt), "setDerivedData", "{}"},
        {Action::listDirectory(QStringLiteral("~/src")), "listDirectory", R"({"value":"~\/src"})"},
        {Action::setWorkbench(true, QStringLiteral("terminal"), actionTab), "setWorkbench", R"({"enabled":true,"tab":)" + tab + R"(,"value":"terminal"})"},
        {Action::connectWorkspace(actionProject, std::nullopt, std::nullopt), "connectWorkspace", R"({"projectID":)" + project + "}"},
        {Action::renameTerminal(actionTab, QStringLiteral("Logs")), "renameTerminal", R"({"tab":)" + tab + R"(,"value":"Logs"})"},
        {Action::disconnectSentry(QStringLiteral("c1")), "disconnectSentry", R"({"value":"c1"})"},
        {Action::setWorkspaceSync(true), "setWorkspaceSync", R"({"enabled":true})"},
        {Action::viewTerminal(std::nullopt), "viewTerminal", "{}"},
    };
    for (const Case &c : cases) {
        const std::optional<RemoteMessage> m = link.message(c.action, QStringLiteral("ID"));
        // Stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->kind, RemoteMessage::Kind::action);
        EXPECT_EQ(m->id, QStringLiteral("ID"));
        EXPECT_EQ(m->name, QString::fromLatin1(c.name));
        EXPECT_EQ(bodyText(*m), c.body) << c.name;
        // Rebuilt from just the kind, id, name and body. If the link also filled another field,
        // such as the message's own tab, the comparison would fail even though the body text
        // matched.
        RemoteMessage bare(RemoteMessage::Kind::action);
        bare.id = m->id;
        bare.name = m->name;
        bare.body = m->body;
        EXPECT_EQ(*m, bare) << c.name << ": nothing beyond id, name and body";
    }
}

// One link is used throughout and the steps depend on each other: a slot filled near the top is
// expected to be empty further down.
TEST(RemoteActionMessage, StagedValuesAreTakenByTheirOwnActions)
{
    RemoteWorkspaceLink link;
    RemoteTerminalRequest launch;
    // Differs from the project named by the action below, so the assertions can tell which of the
    // two reaches the message.
    launch.projectID = otherProject;
    launch.profile = TerminalProfile::shell();
    link.stagedTerminal = launch;
    link.stagedClaude = ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/c")};

    // The staged request wins over the action's argument: the action names actionProject, yet the
    // body carries otherProject. The message is also named launchTerminal, not addTerminal.
    const std::optional<RemoteMessage> added = link.message(Action::addTerminal(actionProject), QStringLiteral("1"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, QStringLiteral("launchTerminal"));
    EXPECT_EQ(added->body->projectID, otherProject);
    EXPECT_EQ(added->body->terminal, launch);
    EXPECT_FALSE(link.stagedTerminal);
    EXPECT_TRUE(link.stagedClaude) << "another action's slot is left alone";

    // The terminal slot is already empty, and starting needs none: the request is built from the
    // action's tab. Its JSON holds only tabID, while the body repeats the same tab in its own
    // field.
    const std::optional<RemoteMessage> started = link.message(Action::startTerminal(actionTab), QStringLiteral("2"));
    ASSERT_TRUE(started);
    EXPECT_EQ(platform::writeJson(nlohmann::json(*started->body->terminal)),
              R"({"tabID":")" + actionTab.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\"}");
    EXPECT_EQ(started->body->tab, actionTab);

    // The first addTerminal emptied the slot. Without a request there is nothing to launch, so no
    // message is made at all, rather than one with an empty body.
    EXPECT_FALSE(link.message(Action::addTerminal(actionProject), QStringLiteral("3"))) << "a launch without a staged request";
    EXPECT_FALSE(link.message(Action::configureTerminal(actionTab), QStringLiteral("4")));
    // Uses the setup staged at the start, which the terminal actions in between left in place. The
    // same call again then yields nothing.
    EXPECT_TRUE(link.message(Action::claudeSetup(actionProject), QStringLiteral("5")));
    EXPECT_FALSE(link.message(Action::claudeSetup(actionProject), QStringLiteral("6"))) << "the setup was taken";

    GitRequest commit(QUrl::fromLocalFile(QStringLiteral("/work/App")), GitOperation::commit);
    commit.message = QStringLiteral("Fix");
    // Staged for actionProject while the action below names otherProject, to show that the staged
    // project is the one sent.
    link.stagedGit = RemoteGitArguments(actionProject, commit);
    const std::optional<RemoteMessage> first = link.message(Action::git(otherProject, GitOperation::commit), QStringLiteral("7"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body->projectID, actionProject);
    EXPECT_EQ(first->body->git, RemoteGitArguments(actionProject, commit));
    // Unlike a launch, a Git action with an empty slot still makes a message. It has no Git
    // arguments and falls back to the action's own project.
    const std::optional<RemoteMessage> second = link.message(Action::git(otherProject, GitOperation::commit), QStringLiteral("8"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->body->git);
    EXPECT_EQ(second->body->projectID, otherProject);

    link.stagedEdit = ProjectContent::make(actionProject, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"));
    const std::optional<RemoteMessage> edited = link.message(Action::editContent(actionProject, QStringLiteral("Add Note")), QStringLiteral("9"));
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->body->content);
    EXPECT_FALSE(link.stagedEdit);
}

// Covers the actions that do not become ordinary named messages: subscriptions have message kinds
// of their own, terminal input travels as a frame, and some actions yield no message.
TEST(RemoteActionMessage, SubscriptionsInputAndUnnamedActions)
{
    RemoteWorkspaceLink link;
    const std::optional<RemoteMessage> subscribe = link.message(Action::subscribeTerminal(actionTab), QStringLiteral("ignored"));
    ASSERT_TRUE(subscribe);
    // Only the kind and tab are set, so equality also proves that the id passed to the link was
    // dropped.
    RemoteMessage expected(RemoteMessage::Kind::subscribeTerminal);
    expected.tab = actionTab;
    EXPECT_EQ(*subscribe, expected);
    EXPECT_EQ(link.message(Action::unsubscribeTerminal(actionTab), QStringLiteral("x"))->kind, RemoteMessage::Kind::unsubscribeTerminal);
    // An action without a name gives no message, whatever id is supplied.
    for (const Action &unnamed : {Action::removeProject(actionProject), Action::selectTerminal(actionTab), Action::terminalInput(actionTab, "ls")}) {
        EXPECT_FALSE(unnamed.name());
        EXPECT_FALSE(link.message(unnamed, QStringLiteral("x")));
    }

    struct Case {
        qsizetype bytes;
        bool frame;
    };
    // The limit is 1,048,576 bytes (1024 × 1024) and is inclusive: exactly that many still make a
    // frame, one more makes none. Empty input is valid and also makes a frame.
    for (const Case c : {Case{0, true}, Case{1'048'576, true}, Case{1'048'577, false}}) {
        const Action input = Action::terminalInput(actionTab, QByteArray(c.bytes, 'k'));
        const std::optional<RemoteFrame> frame = input.inputFrame();
        ASSERT_EQ(frame.has_value(), c.frame) << c.bytes;
        // Holds for every size, so input too large for a frame is not sent as a message instead.
        EXPECT_FALSE(link.message(input, QStringLiteral("x"))) << c.bytes;
        if (frame) {
            EXPECT_EQ(frame->kind, RemoteFrame::Kind::terminalInput);
            // The payload is 16 bytes longer than the input, so empty input gives 16 and the
            // largest gives 1,048,592. The size limit therefore applies to the input alone, not to
            // the whole payload.
            EXPECT_EQ(frame->payload.size(), 16 + c.bytes);
        }
    }
    EXPECT_FALSE(Action::stopRun().inputFrame());
}

TEST(RemoteActionName, TheHostsNamesAndWhichActionsCarryThem)
{
    const QStringList names = RemoteActionName::all();
    EXPECT_EQ(names.size(), 38);
    // Putting the names in a set removes duplicates, so an equal count proves that no name is
    // listed twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 38);
    EXPECT_FALSE(names.contains(QStringLiteral("addTerminal")));
    EXPECT_EQ(Action::addTerminal(actionProject).name(), RemoteActionName::launchTerminal);
    // Every named action's name is one the host knows; all but consolePage and debuggerReport are produced.
    QSet<QString> produced;
    for (std::size_t i = 0; i < std::variant_size_v<Action::Payload>; ++i) {
        Action action = Action::stopRun();
        // Each case in turn, default-valued.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (action.payload.emplace<I>(), 0) : 0), ...);
        }(std::make_index_sequence<std::variant_size_v<Action::Payload>>{});
        // Alternatives without a name are skipped. A new alternative whose name is not in the
        // host's list fails here.
        if (const std::optional<QString> name = action.name()) {
            EXPECT_TRUE(names.contains(*name)) << name->toStdString();
            produced.insert(*name);
        }
    }
    // The 38 known names less the two checked below. Being a set, it counts a name once even if
    // several alternatives share it.
    EXPECT_EQ(produced.size(), 36);
    EXPECT_FALSE(produced.contains(RemoteActionName::consolePage) || produced.contains(RemoteActionName::debuggerReport));
}

// Sends a request through JSON and rebuilds it against another root, as when controller and host
// keep the project in different folders.
TEST(RemoteGitArguments, TheRoundTripKeepsAllButTheFolder)
{
    GitRequest pull(QUrl::fromLocalFile(QStringLiteral("/controller/App")), GitOperation::pull);
    // Fields are given values that can be told apart, so one that is lost or swapped on the way
    // shows up in the comparison.
    pull.pullMode = GitPullMode::merge;
    pull.includeUntracked = true;
    pull.staged = true;
    pull.paths = {QStringLiteral("a.c"), QStringLiteral("b/c.h")};
    pull.message = QStringLiteral("m");
    pull.branch = QStringLiteral("main");
    pull.remote = QStringLiteral("origin");
    pull.reference = QStringLiteral("HEAD~1");
    pull.historyQuery = QStringLiteral("fix");
    pull.expectedRoot = QStringLiteral("/controller/App");
    pull.expectedHead = QStringLiteral("h");
    pull.expectedIndex = QStringLiteral("i");
    pull.expectedDiff = QStringLiteral("d");
    const RemoteGitArguments sent(actionProject, pull);
    const RemoteGitArguments received = nlohmann::json::parse(platform::writeJson(nlohmann::json(sent)).toStdString()).get<RemoteGitArguments>();
    EXPECT_EQ(received, sent);
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/host/App"));
    // The folder is not taken from the arguments; the caller supplies it. Here /controller/App
    // becomes /host/App in directory, while expectedRoot still holds the controller's path.
    const GitRequest made = received.request(root);
    GitRequest expected = pull;
    expected.directory = root;
    // Lists the fields that are compared. A field added to GitRequest goes unchecked here until it
    // is added to this tuple.
    const auto fields = [](const GitRequest &r) {
        return std::tuple(r.directory, r.operation, r.expectedRoot, r.expectedHead, r.expectedIndex, r.expectedDiff, r.paths, r.staged, r.message,
                          r.branch, r.remote, r.reference, r.includeUntracked, r.pullMode, r.historyQuery);
    };
    EXPECT_TRUE(fields(made) == fields(expected));

    // Values that are not recognised do not throw: an unknown operation becomes status and an
    // empty pull mode becomes fastForward.
    RemoteGitArguments odd = sent;
    odd.operation = QStringLiteral("teleport");
    odd.flags.pullMode = QString();
    EXPECT_EQ(odd.request(root).operation, GitOperation::status);
    EXPECT_EQ(odd.request(root).pullMode, GitPullMode::fastForward);
    odd.flags.pullMode = QStringLiteral("rebase");
    EXPECT_EQ(odd.request(root).pullMode, GitPullMode::rebase);

    // A missing key is treated more strictly than an odd value: reading the arguments throws
    // instead of filling in a default.
    nlohmann::json missing = nlohmann::json(sent);
    missing["flags"].erase("historyQuery");
    EXPECT_ANY_THROW(missing.get<RemoteGitArguments>());
}

TEST(RemoteArtifactPaste, DecidesTextAndMessage)
{
    using RemoteArtifactPaste::Decision;
    const QStringList issues = {QStringLiteral("No log.")};
    struct Case {
        QString action;
        std::optional<QString> path;
        Decision decision;
    };
    // copyPath gives the path if there is one and the supplied text otherwise; copyContext gives
    // the text even when a path exists. Any other action ends as a reveal with no text to copy,
    // and matching is case-sensitive, so CopyPath lands there too. The issues pass through
    // unchanged in each case.
    const std::vector<Case> cases = {
        {QStringLiteral("copyPath"), std::nullopt, {QStringLiteral("text"), issues, QStringLiteral("Log path copied")}},
        {QStringLiteral("copyPath"), QStringLiteral("/log"), {QStringLiteral("/log"), issues, QStringLiteral("Log path copied")}},
        {QStringLiteral("copyContext"), QStringLiteral("/log"), {QStringLiteral("text"), issues, QStringLiteral("Run context copied")}},
        {QStringLiteral("reveal"), QStringLiteral("/log"), {std::nullopt, issues, QStringLiteral("Log revealed in File Manager")}},
        {QStringLiteral("CopyPath"), std::nullopt, {std::nullopt, issues, QStringLiteral("Log revealed in File Manager")}},
    };
    for (const Case &c : cases) EXPECT_EQ(RemoteArtifactPaste::decide(c.action, c.path, QStringLiteral("text"), issues), c.decision) << c.action.toStdString();
}

TEST(RemoteWorkbenchTab, NamesBackToSelections)
{
    const QUuid tab = QUuid::createUuid();
    EXPECT_EQ(RemoteWorkbenchTab(QStringLiteral("terminal"), tab).selection(), WorkbenchSelection::terminal(tab));
    // A terminal tab without an id still gives a terminal selection, with an id that is not null.
    // That id cannot be predicted, so the test checks the kind and the id separately.
    const WorkbenchSelection fresh = RemoteWorkbenchTab(QStringLiteral("terminal"), std::nullopt).selection();
    EXPECT_EQ(fresh.kind(), WorkbenchSelection::Kind::terminal);
    EXPECT_FALSE(fresh.terminalID()->isNull());
    EXPECT_EQ(RemoteWorkbenchTab(QStringLiteral("Console"), std::nullopt).selection(), WorkbenchSelection::diagnostic(DiagnosticsSection::console));
    // Goes from selection to tab and back, so the two conversions must agree on each name. The
    // terminal entry also shows that its id survives.
    for (const WorkbenchSelection &s : {WorkbenchSelection::diagnostic(DiagnosticsSection::debugger), WorkbenchSelection::diagnostic(DiagnosticsSection::history),
                                        WorkbenchSelection::content(ProjectContentSection::notes), WorkbenchSelection::content(ProjectContentSection::tasks),
                                        WorkbenchSelection::git(), WorkbenchSelection::crashes(), WorkbenchSelection::project(), WorkbenchSelection::terminal(tab)})
        EXPECT_EQ(RemoteWorkbenchTab(s).selection(), s);
}
