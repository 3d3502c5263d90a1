// The host's answers to a controller's actions, on the real window models.
#include "RemoteHostFixture.h"

#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace remote_host {

namespace {

// An empty string still gives a body whose value is set. That is a different input from a message
// with no body, and the tables below use both.
RemoteActionBody valueBody(const QString &value)
{
    RemoteActionBody body;
    body.value = value;
    return body;
}

// The texts of the records of a console page.
QStringList pageTexts(const RemoteArtifactResult &page)
{
    // A page without text counts as an empty list. A record that lacks "text" makes at() throw,
    // which fails the test instead of passing over the record.
    QStringList texts;
    for (const auto &record : nlohmann::json::parse(page.text.value_or(QStringLiteral("[]")).toStdString()))
        texts << QString::fromStdString(record.at("text").get<std::string>()).trimmed();
    return texts;
}

} // namespace

// Writes a finished run straight into the host's session folder, then asks for its log path and
// searches its console through the controller's actions.
TEST_F(RemoteHostTest, ARealRunsLogPathAndItsConsoleSearchedLiterally)
{
    openHost();
    attachController();
    QString run;
    {
        // The block ends the store's life once the run is finished, so the host reads the files
        // with no writer on them. Only the run's id is carried out.
        SessionStore store(fileLocation(root() + QStringLiteral("/sessions"), true),
                           nlohmann::json{{"container", project(0).container.id().toStdString()}}, false);
        // Lines two and four differ in case, and the others hold words that a query language would
        // match but a literal search must not.
        store.appendStream(QStringLiteral("stdout"), "alpha beta\nthe literal \"a\" OR b* text\nb* alone\n\"A\" or B* later\n");
        store.finish(QStringLiteral("exited"), nlohmann::json{{"exitCode", 0}});
        run = store.id();
    }
    const QString log = filePath(SessionArtifacts(fileLocation(root(), true), run).transcriptURL());
    ASSERT_TRUE(QFileInfo::exists(log));
    const RemoteMessage copied = act(RemoteActionName::copyLogPath, valueBody(run));
    ASSERT_TRUE(copied.artifact) << answer(copied).toStdString();
    EXPECT_EQ(copied.artifact->path, log);
    EXPECT_EQ(copied.artifact->text, log);
    EXPECT_EQ(copied.artifact->message, QStringLiteral("Log path copied"));
    EXPECT_TRUE(copied.artifact->issues.isEmpty());

    // The search text is looked for as it is written: quotes, OR and * are characters, not syntax.
    struct Case {
        QString text;
        bool caseSensitive;
        QStringList found;
    };
    // Traced on the four lines: `"a" OR b*` is found in line two, and without case also in line
    // four, whose `"A" or B*` folds to the same text. As a query `alpha OR beta` and `alph*` would
    // hit line one; as plain text they occur nowhere.
    const std::vector<Case> cases = {
        {QStringLiteral("\"a\" OR b*"), true, {QStringLiteral("the literal \"a\" OR b* text")}},
        {QStringLiteral("\"a\" OR b*"), false, {QStringLiteral("the literal \"a\" OR b* text"), QStringLiteral("\"A\" or B* later")}},
        {QStringLiteral("alpha OR beta"), false, {}},
        {QStringLiteral("NEAR(alpha beta)"), false, {}},
        {QStringLiteral("alph*"), false, {}},
        {QStringLiteral("b* alone"), true, {QStringLiteral("b* alone")}},
    };
    for (const Case &c : cases) {
        // The run travels in the body, while the search text and the case switch ("1" or "0")
        // travel in the message's arguments.
        RemoteMessage page = actionMessage(RemoteActionName::consolePage, valueBody(run));
        page.arguments = QMap<QString, QString>{{QStringLiteral("text"), c.text}, {QStringLiteral("case"), c.caseSensitive ? QStringLiteral("1") : QStringLiteral("0")}};
        const RemoteMessage reply = act(page);
        ASSERT_TRUE(reply.artifact) << c.text.toStdString() << ": " << answer(reply).toStdString();
        QStringList found = pageTexts(*reply.artifact);
        // Both lists are sorted, so the order of the records on the page does not matter here,
        // only which ones were found.
        found.sort();
        QStringList expected = c.found;
        expected.sort();
        EXPECT_EQ(found, expected) << c.text.toStdString() << (c.caseSensitive ? " (case)" : "");
    }
}

TEST_F(RemoteHostTest, PerformerAnswersEachActionOrItsRefusal)
{
    openHost(false);
    attachController();
    // Nothing selected, so a run cannot start however soon a project's reading would have ended.
    model->selectProject(std::nullopt);
    // Waiting for the loading flag as well keeps a reading begun earlier from finishing in the
    // middle of the table.
    ASSERT_TRUE(spinUntil([&] { return !model->selectedProjectID() && !model->loadingProject(); }));
    struct Case {
        // A missing name and a missing body are inputs of their own, separate from an empty name
        // or an empty value.
        std::optional<QString> name;
        std::optional<RemoteActionBody> body;
        QString answer;
    };
    // "BuildAndRun" gets the answer for an unknown action, while the exact name gets as far as its
    // own refusal, so names are case-sensitive. The entries expected to answer "result" take
    // effect, and those effects are checked after the loop.
    const std::vector<Case> cases = {
        {QStringLiteral("removeProject"), std::nullopt, QStringLiteral("That action is not available.")},
        {QStringLiteral("terminalInput"), std::nullopt, QStringLiteral("That action is not available.")},
        {QStringLiteral("BuildAndRun"), std::nullopt, QStringLiteral("That action is not available.")},
        {std::nullopt, std::nullopt, QStringLiteral("That action is not available.")},
        {RemoteActionName::selectConfiguration, valueBody(QString()), QStringLiteral("Choose a configuration.")},
        {RemoteActionName::buildAndRun, std::nullopt, QStringLiteral("Run is not available.")},
        {RemoteActionName::stopRun, std::nullopt, QStringLiteral("There is no run to stop.")},
        {RemoteActionName::pauseOrContinue, std::nullopt, QStringLiteral("Pause is not available.")},
        {RemoteActionName::addProject, std::nullopt, QStringLiteral("Choose a project.")},
        {RemoteActionName::chooseToolchain, valueBody(QString()), QStringLiteral("Choose an Xcode.")},
        {RemoteActionName::copyLogPath, std::nullopt, QStringLiteral("Choose a run.")},
        {RemoteActionName::setProvisioning, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::setWorkbench, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::setDerivedData, valueBody(QString()), QStringLiteral("result")},
        {RemoteActionName::listDirectory, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::editContent, std::nullopt, QStringLiteral("The note edit was empty.")},
        {RemoteActionName::disconnectSentry, valueBody(QString()), QStringLiteral("Choose a Sentry connection.")},
        {RemoteActionName::syncWorkspace, std::nullopt, QStringLiteral("Shared Workspace is unavailable.")},
        {RemoteActionName::connectWorkspace, std::nullopt, QStringLiteral("The shared project is not on this computer.")},
    };
    // Both settings start away from what the table leaves behind; otherwise the checks after the
    // loop would pass even if the actions did nothing.
    model->setAllowProvisioningUpdates(true);
    model->setDerivedDataLocation(fileLocation(base(), true));
    for (const Case &c : cases) {
        const RemoteMessage reply = act(actionMessage(c.name, c.body));
        EXPECT_EQ(answer(reply), c.answer) << c.name.value_or(QStringLiteral("(none)")).toStdString();
    }
    // What the accepted ones did.
    EXPECT_FALSE(model->allowProvisioningUpdates()) << "without a body provisioning turns off";
    // setWorkbench was sent without a body, and that opens the console.
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.section(), RemoteWorkbenchTab(QStringLiteral("console"), std::nullopt).selection());
    EXPECT_FALSE(model->customDerivedDataLocation()) << "an empty value is the default";
    // Without a body there is no folder to list, and the host falls back to the home directory.
    const RemoteMessage home = act(RemoteActionName::listDirectory);
    ASSERT_TRUE(home.listing);
    EXPECT_EQ(home.listing->path, QDir::homePath());
    // After all these actions, refused and accepted, the link must not be left accepting host
    // actions.
    EXPECT_FALSE(model->remoteLink()->acceptingHostActions);

    // Notes not yet open here: an edit is refused rather than lost.
    AppProjectContent unopened(fileLocation(base() + QStringLiteral("/unopened"), true), contentKeys);
    // The workspace holds a plain pointer, so the fixture's notes are put back below before
    // `unopened` is destroyed at the end of the test.
    workspace->notes = &unopened;
    RemoteActionBody edit;
    // With content set, the refusal comes from the notes not being open and not from the empty
    // edit covered in the table.
    edit.content = ProjectContent();
    EXPECT_EQ(answer(act(RemoteActionName::editContent, edit)), QStringLiteral("Notes are not open on this computer yet."));
    workspace->notes = content.get();

    // Without the window model every action is refused, listing included.
    model.reset();
    EXPECT_EQ(answer(act(RemoteActionName::listDirectory)), QStringLiteral("The workspace is unavailable."));
}

// Sends values made to reach a command, a path or a size the host should not take from a
// controller, and checks the side effects as well as the answers.
TEST_F(RemoteHostTest, HostileArgumentsAreRefusedOrHarmless)
{
    openHost();
    attachController();
    const QString outside = base() + QStringLiteral("/outside");
    // The project lies outside the folders of the host's own projects and is reached through a
    // link inside project "a".
    QDir().mkpath(outside + QStringLiteral("/Tools.xcodeproj"));
    QFile(outside + QStringLiteral("/Tools.xcodeproj/project.pbxproj")).open(QIODevice::WriteOnly);
    // A folder that exists but holds no developer tools, so the refusal depends on its contents
    // and not on a missing path.
    QDir().mkpath(outside + QStringLiteral("/Empty"));
    QFile::link(outside + QStringLiteral("/Tools.xcodeproj"), base() + QStringLiteral("/a/Linked.xcodeproj"));

    // A sent command never runs: an unknown custom profile is refused, the shell's id runs the host's shell.
    RemoteActionBody launch;
    launch.terminal = RemoteTerminalRequest{};
    launch.terminal->projectID = project(0).id;
    // The host has no profile with this id. The executable and arguments are there to show whether
    // the host would use what it was sent.
    launch.terminal->profile = TerminalProfile{QStringLiteral("custom-x"), QStringLiteral("x"), QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("touch pwned")}};
    EXPECT_EQ(answer(act(RemoteActionName::launchTerminal, launch)), QStringLiteral("The terminal could not be started."));
    // Only the id changes; the sent executable and arguments stay. The launched profile must equal
    // the host's shell as a whole, which shows that the host goes by the id alone.
    launch.terminal->profile->id = TerminalProfile::shell().id;
    const RemoteMessage shell = act(RemoteActionName::launchTerminal, launch);
    ASSERT_EQ(answer(shell), QStringLiteral("result"));
    ASSERT_TRUE(shell.tab);
    ASSERT_TRUE(spinUntil([&] { return !terminalHost->launches.empty(); }));
    EXPECT_EQ(terminalHost->launches.back().profile, TerminalProfile::shell()) << "the injected executable is not used";

    struct Case {
        QString name;
        RemoteActionBody body;
        QString answer;
    };
    // Uses the live tab from the launch above, so only the size can be at fault: -1 is negative,
    // and 70,000 is above 65,535, the most a 16-bit window size field holds.
    RemoteActionBody resize;
    resize.tab = shell.tab;
    resize.columns = -1;
    resize.rows = 70'000;
    RemoteActionBody outsideFolder;
    outsideFolder.terminal = RemoteTerminalRequest{};
    outsideFolder.terminal->projectID = project(0).id;
    // A single name of 5,000 characters, far beyond the 255 bytes common Linux file systems allow
    // for one.
    outsideFolder.terminal->directory = QString(5000, QLatin1Char('a'));
    const std::vector<Case> cases = {
        {RemoteActionName::addProject, valueBody(base() + QStringLiteral("/a/../outside/Missing.xcodeproj")), QStringLiteral("Choose a project.")},
        {RemoteActionName::chooseToolchain, valueBody(outside + QStringLiteral("/Empty")),
         QStringLiteral("Select an Xcode application that contains the developer tools.")},
        {RemoteActionName::chooseToolchain, valueBody(QStringLiteral("/nowhere\u0001")),
         QStringLiteral("Select an Xcode application that contains the developer tools.")},
        {RemoteActionName::setDerivedData, valueBody(QStringLiteral("/tmp/x") + QChar(0) + QStringLiteral("y")), QStringLiteral("That folder is not available.")},
        {RemoteActionName::resizeTerminal, resize, QStringLiteral("The terminal could not be resized.")},
        {RemoteActionName::launchTerminal, outsideFolder, QStringLiteral("The terminal could not be started.")},
    };
    for (const Case &c : cases) EXPECT_EQ(answer(act(c.name, c.body)), c.answer) << c.name.toStdString();
    EXPECT_TRUE(terminalHost->sizes.empty()) << "no refused size reached the terminal host";

    // A project through ".." and a symbolic link is judged by where it really is.
    const RemoteMessage added = act(RemoteActionName::addProject, valueBody(base() + QStringLiteral("/b/../a/Linked.xcodeproj")));
    EXPECT_EQ(answer(added), QStringLiteral("result"));
    // Two projects come from the fixture and one from the link. A count of three also shows that
    // the missing project refused above added nothing.
    ASSERT_TRUE(spinUntil([&] { return model->projects().size() == 3; }));
    EXPECT_EQ(model->projects().back().container.url.toLocalFile(), outside + QStringLiteral("/Tools.xcodeproj"));

    // A run identifier that leads elsewhere is no run: nothing is revealed.
    const RemoteMessage reveal = act(RemoteActionName::revealLog, valueBody(QStringLiteral("../../x")));
    ASSERT_TRUE(reveal.artifact);
    EXPECT_EQ(reveal.artifact->message, QStringLiteral("Cannot prepare run log"));
    EXPECT_FALSE(reveal.artifact->path);
    EXPECT_EQ(reveal.artifact->issues, QStringList{QStringLiteral("Invalid run identifier")});
    // "touch pwned" has a relative name, so its file would land in the working directory of
    // whoever ran it: this process or project "a".
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/a/pwned")));
}

} // namespace remote_host

namespace remote_host {

// Prepares a journal with two shared projects and one conflict, then drives the switch, the
// conflict action and the connecting through a controller, comparing each answer with the state of
// the host's sync.
TEST_F(RemoteHostTest, SyncActionsRunTheHostsWorkspaceSync)
{
    openHost();
    // Two shared projects from another machine, bound to nothing here, whose ids sort before any other
    // (a connection keeps the smaller id), and one note edited on both machines at once.
    const QUuid first(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const QUuid second(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
    // Both edits of the note are written under this one key; under separate keys they would be two
    // notes and no conflict.
    const WorkspaceSyncKey note{WorkspaceSyncKey::Kind::note, first, QUuid::createUuid()};
    sync = std::make_unique<AppWorkspaceSync>(fileLocation(root(), true), false, contentKeys);
    testing_support::waitFor(sync->store().update([first, second, note](WorkspaceSyncState &journal) {
        journal.write(WorkspaceSyncValue::project(SharedWorkspaceProject::make(first, QStringLiteral("First"), QStringLiteral("First.xcodeproj"))),
                      {WorkspaceSyncKey::Kind::project, first, std::nullopt});
        journal.write(WorkspaceSyncValue::project(SharedWorkspaceProject::make(second, QStringLiteral("Second"), QStringLiteral("Second.xcodeproj"))),
                      {WorkspaceSyncKey::Kind::project, second, std::nullopt});
        ProjectNote edited;
        edited.id = *note.item;
        edited.title = QStringLiteral("Plan");
        edited.body = QStringLiteral("here");
        // Stands in for the second machine: it writes the same note without having seen the first
        // edit. Merging its pending values sets "there" against "here", which gives the one
        // conflict counted below.
        WorkspaceSyncState other = WorkspaceSyncState::make();
        journal.write(WorkspaceSyncValue::note(edited), note);
        edited.body = QStringLiteral("there");
        other.write(WorkspaceSyncValue::note(edited), note);
        journal.merge(other.pending.values());
    }));
    // The sync is started on the models and joined to the remote link before the workspace gets
    // its pointer, and all of that before a controller attaches.
    testing_support::waitFor(sync->start(model.get(), content.get(), terminals.get(), nullptr));
    sync->attachRemote(model.get(), model->remoteLink());
    workspace->sync = sync.get();
    attachController();
    // Reads the store anew on each call, since a journal fetched earlier would not show later
    // changes.
    const auto journal = [&] { return testing_support::waitFor(sync->store().current()); };
    // A "result" can arrive while the sync still has work under way, so its state is compared only
    // once its count of actions is zero.
    const auto idle = [&] { ASSERT_TRUE(spinUntil([&] { return sync->actionCount() == 0; })); };
    ASSERT_EQ(journal().conflictCount(), 1);
    QList<QUuid> offered;
    for (const SharedWorkspaceProject &shared : sync->availableProjects(model->projects())) offered << shared.id;
    // The extra parentheses keep the macro from splitting the list at its comma.
    ASSERT_EQ(offered, (QList<QUuid>{first, second}));

    // The switch: off without a body, on again when asked.
    struct Switch {
        std::optional<bool> enabled;
        bool expected;
    };
    // Off comes first and on second, so each step is a change that can be seen, and the sync is on
    // again for the connecting below.
    for (const Switch s : {Switch{std::nullopt, false}, Switch{true, true}}) {
        std::optional<RemoteActionBody> body;
        if (s.enabled) {
            body = RemoteActionBody{};
            body->enabled = s.enabled;
        }
        EXPECT_EQ(answer(act(RemoteActionName::setWorkspaceSync, body)), QStringLiteral("result"));
        idle();
        EXPECT_EQ(sync->workspaceEnabled(), s.expected);
        EXPECT_EQ(journal().enabled, s.expected);
    }

    EXPECT_EQ(answer(act(RemoteActionName::reviewWorkspaceConflicts)), QStringLiteral("result"));
    idle();
    EXPECT_EQ(journal().conflictCount(), 0) << "the conflict copies were marked reviewed";

    // Connecting: to a listed project by its id, or to a project added from a host folder.
    struct Connect {
        QUuid shared;
        std::optional<QUuid> tab;
        std::optional<QString> value;
        QString answer;
    };
    // The path of a project the host has not listed yet. It serves as the value to connect with
    // and later as the key to find the new entry.
    const QString added = sampleCopy(QStringLiteral("c"), QStringLiteral("Added"));
    const QUuid listed = project(1).id;
    // Here `projectID` is the shared project, `tab` a host project's id and `value` a host path.
    // The refused cases come first and must bind nothing, so `first` is still free when the fourth
    // case connects it to the listed project.
    const std::vector<Connect> connects = {
        {QUuid::createUuid(), listed, std::nullopt, QStringLiteral("The shared project is not on this computer.")},
        {first, QUuid::createUuid(), QString(), QStringLiteral("Choose a project on this computer.")},
        {first, QUuid::createUuid(), base() + QStringLiteral("/c/Missing.xcodeproj"), QStringLiteral("Choose a project on this computer.")},
        {first, listed, std::nullopt, QStringLiteral("result")},
        {second, std::nullopt, added, QStringLiteral("result")},
    };
    for (const Connect &c : connects) {
        RemoteActionBody body;
        body.projectID = c.shared;
        body.tab = c.tab;
        body.value = c.value;
        EXPECT_EQ(answer(act(RemoteActionName::connectWorkspace, body)), c.answer) << c.value.value_or(QString()).toStdString();
    }
    // The host gives the added project its id, so it is looked up by its path. The result stays
    // empty until the project appears in the list.
    const auto addedID = [&] {
        for (const CatalogEntry &candidate : model->projects())
            if (candidate.container.id() == added) return std::optional(candidate.id);
        return std::optional<QUuid>();
    };
    // The lookup is tested first because the last condition dereferences it. Adding the project
    // and binding it may still be going on when the answer arrives.
    ASSERT_TRUE(spinUntil([&] { return addedID() && sync->actionCount() == 0 && sync->bindings().value(*addedID()) == second; }));
    EXPECT_EQ(sync->bindings().value(listed), first);
    // Both shared projects are bound now, so neither is offered any more.
    EXPECT_TRUE(sync->availableProjects(model->projects()).isEmpty());
    // Nothing may remain on the link once connecting is done: neither the open door for host
    // actions nor a queued one.
    EXPECT_FALSE(model->remoteLink()->acceptingHostActions);
    EXPECT_TRUE(model->remoteLink()->actions.empty());
}

} // namespace remote_host
