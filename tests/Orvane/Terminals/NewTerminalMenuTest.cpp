// The "+" menu of the drawer's terminal tabs over scripted terminals and a Claude conversation store.
#include "Orvane/Terminals/TerminalUiFixture.h"

#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/NewTerminalMenu.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Platform/FutureAwait.h"

#include <QtWidgets/QLabel>

namespace new_terminal_menu_test {

using namespace terminal_ui;

// Opens the "+" menu over scripted terminals, compares its rows as text and triggers its actions.
// Installed agents come from a discovery that is either answered from host->installations, held
// back by the test until it supplies a result, or replaced by a list from a remote host. Saved
// Claude conversations come from an index file that storeConversation() writes and useStore()
// points the model at. A choice is then followed to its result: a new tab and its launch, a sheet,
// an opened address, or an action sent over the link. Menus are worked inside withMenu(), whose
// callback runs while the menu is open.
class NewTerminalMenuTest : public TerminalUiTest {
protected:
    // The promise side of the scripted discovery; a test finishes it to let the answer through.
    terminalsmodel::Held<QList<AgentInstallation>> heldDiscovery;
    // Counts how often discovery was started, not how often it was answered.
    int discoveries = 0;

    // Discovery answers only when the test lets it.
    void makeHeldTerminals()
    {
        // Takes the usual scripted services and replaces discovery alone.
        TerminalServices services = host->services(host);
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. So everything that needs "this" happens before the suspension, and after it just
        // the local future is used.
        services.discover = [this]() -> QCoro::Task<QList<AgentInstallation>> {
            ++discoveries;
            const QFuture<QList<AgentInstallation>> held = heldDiscovery.future();
            co_return co_await platform::awaitFuture(held);
        };
        makeTerminals(false, services);
    }
    NewTerminalMenu *showMenu()
    {
        return show(new NewTerminalMenu(*model, navigation, *terminals), QSize(200, 80));
    }
    // Available and without an issue unless told otherwise. The issue is the text the menu shows
    // as the tooltip of an agent that is not installed.
    static AgentInstallation installed(const TerminalProfile &profile, bool available = true, std::optional<QString> issue = std::nullopt)
    {
        return AgentInstallation{profile, std::nullopt, std::move(issue), available};
    }
    // One Claude conversation of the project in the scratch store; returns its id.
    QString storeConversation(const QString &title)
    {
        const QString store = base() + QStringLiteral("/claude/projects/-a");
        QDir().mkpath(store);
        const QString id = terminalsmodel::uuidText();
        QFile index(store + QStringLiteral("/sessions-index.json"));
        // The index is read, extended and written back whole, so a second call keeps the
        // conversation of the first. On the first call there is no file to open and the list
        // starts empty.
        nlohmann::json entries = nlohmann::json::array();
        if (index.open(QIODevice::ReadOnly)) entries = nlohmann::json::parse(index.readAll().toStdString())["entries"];
        // The file must be closed before it can be opened again for writing.
        index.close();
        // projectPath ties the conversation to the test's project. The modified time is the same
        // for each entry, so tests find conversations by id and do not rely on their order.
        entries.push_back({{"sessionId", id.toStdString()}, {"summary", title.toStdString()}, {"projectPath", projectFolder().toStdString()},
                           {"modified", "2024-05-01T10:00:00Z"}});
        EXPECT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(QByteArray::fromStdString(nlohmann::json{{"entries", entries}}.dump()));
        return id;
    }
    void useStore()
    {
        const QString claude = base() + QStringLiteral("/claude/projects/");
        // Just the Claude root is set, and the other agents get empty addresses. The path is
        // captured by copy because the model calls this after useStore() has returned.
        terminals->sessionRoots = [claude] { return AgentSessionCatalog::Roots(QUrl::fromLocalFile(claude), QUrl(), QUrl(), QUrl(), QUrl()); };
    }
};

TEST_F(NewTerminalMenuTest, TheButtonNeedsAProjectAndATerminalsModelThatIsNotQuitting)
{
    openProject();
    model->selectProject(std::nullopt);
    // The selection changes on a later turn; the button must be built with no project selected to
    // start out disabled.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->selectedProjectID(); }));
    makeTerminals();
    NewTerminalMenu *button = showMenu();
    EXPECT_EQ(button->objectName(), "new-terminal-button");
    EXPECT_EQ(button->accessibleName(), "New Terminal");
    EXPECT_EQ(button->toolTip(), "New terminal for this project");
    EXPECT_EQ(button->size(), QSize(24, 24));
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_FALSE(button->isEnabled());
    select(project.id);
    EXPECT_TRUE(button->isEnabled());
    // The project stays selected, so it is the shutdown alone that disables the button.
    testing_support::waitFor(terminals->shutdown());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(NewTerminalMenuTest, TheFirstLookStartsOneDiscoveryAndTheMenuFollowsIt)
{
    openProject();
    // Discovery has to be held before the button exists, since showing the button is what starts
    // it.
    makeHeldTerminals();
    ClaudeProjectSetup work{true, QStringLiteral("Work"), QStringLiteral("/tmp/claude-work")};
    // A stored setup that is turned on adds its name to the agent's row, here "Claude · Work".
    terminals->setClaudeSetup(work, project.id);
    NewTerminalMenu *button = showMenu();
    settle();
    EXPECT_EQ(discoveries, 1);
    EXPECT_TRUE(terminals->discovering());
    withMenu(button, [&](QMenu &menu) {
        // Until the answer arrives, a placeholder stands for the agents and Refresh is disabled,
        // but a shell or custom command can already be started.
        EXPECT_EQ(menuRows(menu), (QStringList{"Checking installed agents… (disabled)", "Shell", "Custom Command…", "Claude Setup…",
                                               "Refresh Installed Agents (disabled)", "Install an Agent"}));
        // The answer arrives while the menu is open.
        const TerminalProfile grok = terminalsmodel::agentProfile(QStringLiteral("grok"), QStringLiteral("Grok"));
        // The agents keep the order of the answer. The shell sits second in it, yet appears in its
        // own fixed place after the agents and not twice.
        heldDiscovery.promise->addResult(QList<AgentInstallation>{
            installed(terminalsmodel::claudeProfile()), installed(terminalsmodel::shellProfile()),
            installed(grok, false, QStringLiteral("Grok needs <b>Node</b> 20.")), installed(terminalsmodel::codexProfile())});
        heldDiscovery.promise->finish();
        // The wait runs inside the callback, so the rows must change in the menu that is already
        // open.
        ASSERT_TRUE(testing_support::spinUntil([&] { return !terminals->discovering(); }));
        EXPECT_EQ(menuRows(menu), (QStringList{"Claude · Work", "Grok — Not Installed (disabled)", "Codex", "Shell", "Custom Command…",
                                               "Claude Setup…", "Refresh Installed Agents", "Install an Agent"}));
        QAction *missing = menuItem(menu, "Grok — Not Installed");
        ASSERT_NE(missing, nullptr);
        // Qt shows a tooltip that looks like markup as rich text. The helper makes the tags in the
        // issue appear as plain characters.
        EXPECT_EQ(missing->toolTip(), plainToolTipMarkup("Grok needs <b>Node</b> 20."));
        EXPECT_EQ(missing->menu(), nullptr);
        EXPECT_EQ(menuItem(menu, "Codex")->toolTip(), plainToolTipMarkup("/usr/bin/codex"));
    });
    settle();
    // Neither opening the menu nor the arrival of the answer started another discovery.
    EXPECT_EQ(discoveries, 1) << "one discovery for the first look";
}

TEST_F(NewTerminalMenuTest, SavedSessionsAreOfferedAndTheOneALiveTabHoldsIsDisabled)
{
    openProject();
    // Three cases: Claude with saved sessions, Codex with none, and a command that cannot resume
    // sessions.
    host->installations = {installed(terminalsmodel::claudeProfile()), installed(terminalsmodel::codexProfile()),
                           installed(TerminalProfile{QStringLiteral("aider"), QStringLiteral("Aider"), QStringLiteral("/usr/bin/aider"), {}})};
    const QString held = storeConversation(QStringLiteral("Fix the build"));
    const QString free = storeConversation(QStringLiteral("Write the notes"));
    makeTerminals();
    // Sets a member of the terminals model, so it has to follow makeTerminals().
    useStore();
    // A live tab holds the first conversation.
    const TerminalConversation holding(TerminalAgent::claude, held, QUrl::fromLocalFile(projectFolder() + QLatin1Char('/')));
    // The tab is opened with the first conversation attached, which is what makes the menu treat
    // it as taken.
    ASSERT_TRUE(terminals->openTab(terminalsmodel::claudeProfile(), project, std::nullopt, holding));
    settle();
    NewTerminalMenu *button = showMenu();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !terminals->discovering() && terminals->installations().size() == 3; }));

    // A failed ASSERT inside the callback leaves the callback, not the test. This stays empty in
    // that case, and the check after the menu stops the test.
    std::optional<QUuid> resumed;
    withMenu(button, [&](QMenu &menu) {
        QMenu *codex = openSubmenu(menu, menuItem(menu, "Codex") ? menuItem(menu, "Codex")->menu() : nullptr);
        ASSERT_NE(codex, nullptr);
        // Codex can resume, but its root is empty, so the submenu says so in a disabled row.
        EXPECT_EQ(menuRows(*codex), (QStringList{"New session", "No saved sessions (disabled)"}));
        EXPECT_EQ(codex->actions().first()->objectName(), "new-session-codex");
        // Each submenu is closed before the next one is opened.
        codex->close();
        QMenu *aider = openSubmenu(menu, menuItem(menu, "Aider")->menu());
        ASSERT_NE(aider, nullptr);
        EXPECT_EQ(menuRows(*aider), (QStringList{"New session", "This command cannot resume a saved session. (disabled)"}));
        aider->close();

        QMenu *claude = openSubmenu(menu, menuItem(menu, "Claude")->menu());
        ASSERT_NE(claude, nullptr);
        // The store is read off the GUI thread; the open submenu fills in when it is.
        ASSERT_TRUE(testing_support::spinUntil([&] { return claude->actions().size() == 4; }));
        EXPECT_EQ(claude->actions().first()->objectName(), "new-session-claude");
        // The object name ends in the session id, which identifies the row whatever its title or
        // position.
        QAction *heldItem = claude->findChild<QAction *>("resume-session-claude-" + held);
        QAction *freeItem = claude->findChild<QAction *>("resume-session-claude-" + free);
        ASSERT_NE(heldItem, nullptr);
        ASSERT_NE(freeItem, nullptr);
        EXPECT_TRUE(heldItem->text().startsWith("Fix the build — "));
        // Resuming a conversation a second time would put two tabs on it, so the row is listed but
        // cannot be chosen.
        EXPECT_FALSE(heldItem->isEnabled());
        EXPECT_EQ(heldItem->toolTip(), plainToolTipMarkup("This conversation is already open in another terminal."));
        EXPECT_TRUE(freeItem->isEnabled());
        EXPECT_TRUE(freeItem->toolTip().contains("Write the notes"));
        EXPECT_TRUE(freeItem->toolTip().contains(free));
        const qsizetype before = terminals->allTabs().size();
        choose(*claude, freeItem);
        // Taken when exactly one tab was added, so that an older tab is not mistaken for the
        // resumed one.
        if (terminals->allTabs().size() == before + 1) resumed = terminals->allTabs().back().id;
    });
    settle();
    ASSERT_TRUE(resumed);
    const ProjectTerminal &tab = terminals->allTabs().back();
    ASSERT_TRUE(tab.conversation);
    EXPECT_EQ(tab.conversation->id, free);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(*resumed)) << "the new tab is shown";
    // The tab's record and the launch are checked separately: the tab could show the right
    // conversation while the process started a new one.
    ASSERT_TRUE(host->launches.back().conversation);
    EXPECT_EQ(host->launches.back().conversation->id, free) << "and it resumes the conversation";
}

TEST_F(NewTerminalMenuTest, AControllingWindowLeavesSavedSessionsOnTheHost)
{
    openProject();
    // A conversation does exist on this computer, which is what gives its absence from the submenu
    // a meaning.
    storeConversation(QStringLiteral("Fix the build"));
    makeTerminals();
    useStore();
    // Supplies the agents as the host would report them, in place of a local discovery.
    terminals->applyRemoteInstallations({installed(terminalsmodel::claudeProfile())});
    const std::shared_ptr<RemoteWorkspaceLink> link = controlHost();
    NewTerminalMenu *button = showMenu();
    withMenu(button, [&](QMenu &menu) {
        QMenu *claude = openSubmenu(menu, menuItem(menu, "Claude")->menu());
        ASSERT_NE(claude, nullptr);
        EXPECT_EQ(menuRows(*claude), (QStringList{"New session", "Saved sessions are on the host computer (disabled)"}));
        choose(*claude, claude->actions().first());
    });
    settle();
    // Checked first, because back() on an empty list is undefined.
    ASSERT_FALSE(link->actions.empty());
    EXPECT_EQ(link->actions.back(), RemoteWorkspaceAction::addTerminal(project.id)) << "the host opens it";
    // The request went to the host and no tab was opened locally.
    EXPECT_TRUE(terminals->allTabs().isEmpty());
}

TEST_F(NewTerminalMenuTest, ShellCustomCommandClaudeSetupAndTheInstallPages)
{
    openProject();
    host->installations = {installed(terminalsmodel::codexProfile())};
    makeTerminals();
    NewTerminalMenu *button = showMenu();
    std::vector<QUrl> opened;
    // Collects the addresses instead of opening a browser; their order is compared at the end.
    button->openURL = [&](const QUrl &url) { opened.push_back(url); };
    ASSERT_TRUE(testing_support::spinUntil([&] { return terminals->installations().size() == 1; }));

    withMenu(button, [&](QMenu &menu) { choose(menu, menuItem(menu, "Shell")); });
    settle();
    ASSERT_EQ(terminals->allTabs().size(), 1);
    EXPECT_EQ(terminals->allTabs().front().profile.id, "shell");
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(terminals->allTabs().front().id));

    withMenu(button, [&](QMenu &menu) { choose(menu, menuItem(menu, "Custom Command…")); });
    ASSERT_NE(button->commandSheet(), nullptr);
    EXPECT_EQ(button->commandSheet()->titleLabel()->text(), "New Terminal");
    // Closed before the menu is opened again for the next row.
    button->commandSheet()->close();
    withMenu(button, [&](QMenu &menu) { choose(menu, menuItem(menu, "Claude Setup…")); });
    ASSERT_NE(button->claudeSheet(), nullptr);
    EXPECT_EQ(button->claudeSheet()->project().id, project.id);
    button->claudeSheet()->close();

    // Every page the menu may open is its own https address.
    QStringList titles;
    // The titles are gathered from the table itself, so a new install page is covered without
    // changing the test.
    for (const NewTerminalMenu::InstallPage &page : NewTerminalMenu::installPages) {
        const QUrl address(QString::fromLatin1(page.address));
        EXPECT_TRUE(address.isValid()) << page.address;
        EXPECT_EQ(address.scheme(), "https") << page.address;
        EXPECT_FALSE(address.host().isEmpty()) << page.address;
        titles << QString::fromLatin1(page.title);
    }
    // Choosing a row ends the menu, so it is opened anew for each page.
    for (qsizetype index = 0; index < titles.size(); ++index) {
        withMenu(button, [&](QMenu &menu) {
            QMenu *install = openSubmenu(menu, menuItem(menu, "Install an Agent")->menu());
            ASSERT_NE(install, nullptr);
            EXPECT_EQ(menuRows(*install), titles + QStringList{"Open Setup Terminal"});
            choose(*install, menuItem(*install, titles.at(index)));
        });
    }
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(opened.size(), size_t(titles.size()));
    for (qsizetype index = 0; index < titles.size(); ++index)
        EXPECT_EQ(opened.at(size_t(index)), QUrl(QString::fromLatin1(NewTerminalMenu::installPages.at(size_t(index)).address)));

    withMenu(button, [&](QMenu &menu) {
        QMenu *install = openSubmenu(menu, menuItem(menu, "Install an Agent")->menu());
        ASSERT_NE(install, nullptr);
        choose(*install, menuItem(*install, "Open Setup Terminal"));
    });
    settle();
    // The setup terminal is a second plain shell tab beside the one opened at the start.
    ASSERT_EQ(terminals->allTabs().size(), 2);
    EXPECT_EQ(terminals->allTabs().back().profile.id, "shell");
}

} // namespace new_terminal_menu_test
