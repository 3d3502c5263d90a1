// The terminal pane of one tab: header, notices and options over scripted terminals.
#include "Orvane/Terminals/TerminalUiFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Terminals/AgentTerminalView.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "Orvane/Terminals/TerminalPane.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>

namespace terminal_pane_test {

using namespace terminal_ui;
using Kind = OvStatusBadge::Kind;

// Adds two ways to get a pane. A test can write tabs into the state with addTab, then call
// makeTerminals and showPane, or it can open a tab on the running terminals with openLive. Either
// way the terminals have to exist before a pane is built over them.
class TerminalPaneTest : public TerminalUiTest {
protected:
    TerminalPane *showPane(const ProjectTerminal &tab, QSize size = QSize(900, 500))
    {
        return show(new TerminalPane(tab, *model, *terminals, *registry), size);
    }
    // A tab opened through the model, so its terminal is live on the scripted host.
    ProjectTerminal openLive(const TerminalProfile &profile)
    {
        // openTab yields just an id, if it succeeds. The tab itself is looked up afterwards, once
        // the pending work has run, so the caller gets it as the terminals then hold it.
        const std::optional<QUuid> id = terminals->openTab(profile, project, std::nullopt, std::nullopt);
        EXPECT_TRUE(id);
        settle();
        for (const ProjectTerminal &tab : terminals->allTabs())
            if (id && tab.id == *id) return tab;
        // Reached when the tab was not opened or is not listed; the caller then works with an
        // empty tab.
        return {};
    }
    // Plays a program that reports itself as working. The feed stamp is brought to the
    // controller's current output generation first, and the status list follows.
    static void reportWorking(AgentTerminalController &controller)
    {
        controller.feedStamp()->set(controller.outputGeneration());
        controller.statusListChanged({{QStringLiteral("agent"), TerminalEmulatorView::ProgramStatus::State::working}});
    }
};

// Each row sets a tab's state and states the badge, the button and the notice that the pane has to
// show for it. The button reads Stop while the terminal is live, Resume when it is not but a
// conversation is stored, and Start otherwise.
TEST_F(TerminalPaneTest, EveryStateHasItsStatusBadgeAndAction)
{
    openProject();
    const TerminalConversation saved(TerminalAgent::codex, terminalsmodel::uuidText(), QUrl::fromLocalFile(projectFolder() + QLatin1Char('/')));
    struct Row {
        const char *name;
        // No value means that the tab has no recorded state, which is expected to look just like a
        // stopped one.
        std::optional<TerminalTabState> state;
        bool conversation;
        bool preview;
        QString status;
        Kind kind;
        QString action;
        // False for a stop already under way, and for Start and Resume in a preview; Stop stays
        // available in a preview.
        bool enabled;
        QString withReport; // the status once the program reports "Working"
    };
    // Expected in the notice below the header, while the badge says just "Unavailable".
    const QString failure = QStringLiteral("The command \"/usr/bin/codex\" cannot be found.");
    const std::vector<Row> rows = {
        {"no state", std::nullopt, false, false, "Stopped", Kind::neutral, "Start", true, "Stopped"},
        {"stopped with a conversation", TerminalTabState::stopped(), true, false, "Stopped", Kind::neutral, "Resume", true, "Stopped"},
        {"starting", TerminalTabState::starting(), false, false, "Starting…", Kind::active, "Stop", true, "Starting…"},
        {"running", TerminalTabState::running(), false, false, "Running", Kind::active, "Stop", true, "Working"},
        {"stopping", TerminalTabState::stopping(), true, false, "Stopping…", Kind::active, "Stop", false, "Stopping…"},
        {"exited with 0", TerminalTabState::exited(0), false, false, "Exited (0)", Kind::neutral, "Start", true, "Exited (0)"},
        {"exited without code", TerminalTabState::exited(), true, false, "Exited", Kind::neutral, "Resume", true, "Exited"},
        {"failed", TerminalTabState::failed(failure), false, false, "Unavailable", Kind::neutral, "Start", true, "Unavailable"},
        {"preview, stopped", TerminalTabState::stopped(), false, true, "Stopped", Kind::neutral, "Start", false, "Stopped"},
        {"preview, with a conversation", std::nullopt, true, true, "Stopped", Kind::neutral, "Resume", false, "Stopped"},
        {"preview, running", TerminalTabState::running(), false, true, "Running", Kind::active, "Stop", true, "Working"},
    };
    // The preview flag is given when the terminals are made, so the rows are split into two
    // rounds, and the rows of one round share a single set of terminals.
    for (const bool preview : {false, true}) {
        terminalState = {};
        // Points into rows, which is const and outlives the loop, so the pointers stay valid.
        std::vector<std::pair<const Row *, ProjectTerminal>> tabs;
        for (const Row &row : rows) {
            if (row.preview != preview) continue;
            ProjectTerminal tab = addTab(terminalsmodel::codexProfile(), row.state);
            if (row.conversation) {
                tab.conversation = saved;
                // The tab at hand is a copy, so the conversation is set in the stored state as
                // well. The back element is the one that addTab has just added.
                terminalState.tabs.back().conversation = saved;
            }
            tabs.emplace_back(&row, tab);
        }
        // Made after all tabs of the round are in the state, so that the terminals start out with
        // them.
        makeTerminals(preview);
        for (const auto &[row, tab] : tabs) {
            SCOPED_TRACE(row->name);
            TerminalPane *pane = showPane(tab);
            EXPECT_EQ(pane->statusBadge()->text(), row->status);
            EXPECT_EQ(pane->statusBadge()->kind(), row->kind);
            EXPECT_EQ(pane->actionButton()->text(), row->action);
            EXPECT_EQ(pane->actionButton()->isEnabled(), row->enabled);
            EXPECT_EQ(pane->actionButton()->role(), row->action == "Stop" ? OvActionRole::quiet : OvActionRole::secondary);
            // The notice is absent, not just hidden, in the other states, hence the check on the
            // pointer before its text is read.
            EXPECT_EQ(pane->failureNotice() != nullptr, row->status == "Unavailable");
            if (pane->failureNotice()) {
                EXPECT_EQ(pane->failureNotice()->text(), failure);
                EXPECT_TRUE(pane->failureNotice()->fault());
            }
            EXPECT_EQ(pane->folderText(), projectFolder() + QLatin1Char('/'));
            EXPECT_EQ(pane->folderLabel()->toolTip(), projectFolder() + QLatin1Char('/'));
            EXPECT_FALSE(pane->claudeBadge()->isVisible());
            // The report is made in each state, also where no program runs. It changes the badge
            // for "running" alone: "Running" becomes "Working", whereas "Exited (0)" stays.
            reportWorking(pane->controller());
            EXPECT_EQ(pane->statusBadge()->text(), row->withReport) << "a reported status shows only while running";
            // Clears the reported status again, so that it does not outlast the row.
            pane->controller().resetOutputState();
        }
        // Taken down from the top: the page with the pane first, then, once the shutdown has
        // finished, the registry and the terminals that the pane was built over. The next round
        // makes new ones.
        page.reset();
        testing_support::waitFor(terminals->shutdown());
        registry.reset();
        terminals.reset();
    }
}

// The menu is compared as a whole, so an entry that is missing, added, moved or wrongly enabled
// makes the row fail.
TEST_F(TerminalPaneTest, TheMenuFollowsTheProfileTheStateAndAPreview)
{
    openProject();
    const TerminalProfile custom{QStringLiteral("custom-1"), QStringLiteral("Tool"), QStringLiteral("/usr/bin/env"), {}};
    // The second argument contains a space. The menu is expected to join the arguments with plain
    // spaces and without quotes: "-v hello world".
    const TerminalProfile customWithArguments{QStringLiteral("custom-2"), QStringLiteral("Tool"), QStringLiteral("/usr/bin/env"),
                                              {QStringLiteral("-v"), QStringLiteral("hello world")}};
    struct Row {
        const char *name;
        TerminalProfile profile;
        std::optional<TerminalTabState> state;
        bool preview;
        // The helper's text for each entry: the title, with " (disabled)" or " (on)" after it
        // where that applies.
        QStringList items;
    };
    const QString clipboard = QStringLiteral("Allow Clipboard Writes");
    const QString paste = QStringLiteral("Paste File Path…");
    // The command line ends the menu as text that cannot be chosen: the executable and, if there
    // are arguments, a second line. The conversation entry belongs to the agents and the setup
    // entry to Claude. "Edit Command…" is disabled while the terminal runs or stops, and starting
    // a new conversation while it stops or in a preview.
    const std::vector<Row> rows = {
        {"shell", terminalsmodel::shellProfile(), std::nullopt, false, {"Edit Command…", clipboard, paste, "/bin/bash (disabled)", "-l (disabled)"}},
        {"custom command without arguments", custom, std::nullopt, false, {"Edit Command…", clipboard, paste, "/usr/bin/env (disabled)"}},
        {"custom command with arguments", customWithArguments, TerminalTabState::running(), false,
         {"Edit Command… (disabled)", clipboard, paste, "/usr/bin/env (disabled)", "-v hello world (disabled)"}},
        {"codex", terminalsmodel::codexProfile(), std::nullopt, false,
         {"Start New Conversation", "Edit Command…", clipboard, paste, "/usr/bin/codex (disabled)"}},
        {"claude", terminalsmodel::claudeProfile(), TerminalTabState::exited(0), false,
         {"Start New Conversation", "Edit Command…", "Claude Setup…", clipboard, paste, "/usr/bin/claude (disabled)"}},
        {"claude stopping", terminalsmodel::claudeProfile(), TerminalTabState::stopping(), false,
         {"Start New Conversation (disabled)", "Edit Command… (disabled)", "Claude Setup…", clipboard, paste, "/usr/bin/claude (disabled)"}},
        {"claude in a preview", terminalsmodel::claudeProfile(), std::nullopt, true,
         {"Start New Conversation (disabled)", "Edit Command…", "Claude Setup…", clipboard, paste, "/usr/bin/claude (disabled)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Unlike in the state table, each row gets terminals of its own, so its tab is the only
        // one and a clipboard setting made for it is gone with them.
        terminalState = {};
        const ProjectTerminal tab = addTab(row.profile, row.state);
        makeTerminals(row.preview);
        TerminalPane *pane = showPane(tab);
        EXPECT_EQ(pane->optionsButton()->toolTip(), "Terminal options");
        EXPECT_EQ(pane->optionsButton()->accessibleName(), "Terminal options");
        // A shell or a command is announced as a terminal, an agent as an agent's; either way with the
        // chord that gives the window the keyboard back.
        const bool agent = std::string(row.name).starts_with("claude") || std::string(row.name) == "codex";
        EXPECT_EQ(pane->controller().view().accessibleName(), agent ? "Agent terminal" : "Terminal");
        EXPECT_TRUE(pane->controller().view().accessibleDescription().contains("Ctrl+Shift+Y")) << pane->controller().view().accessibleDescription().toStdString();
        // The chord is shown, too, in the header's note beside the folder.
        ASSERT_NE(pane->keyboardNote(), nullptr);
        EXPECT_TRUE(pane->keyboardNote()->isVisible());
        EXPECT_TRUE(pane->keyboardNote()->text().contains("Ctrl+Shift+Y")) << pane->keyboardNote()->text().toStdString();
        // isVisible is also true for a label that the layout has squeezed to nothing, so the test
        // asks as well whether any of it can be seen.
        EXPECT_FALSE(pane->keyboardNote()->visibleRegion().isEmpty());
        withMenu(pane->optionsButton(), [&](QMenu &menu) { EXPECT_EQ(menuRows(menu), row.items); });
        // The clipboard toggle is the controller's.
        withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, clipboard)); });
        EXPECT_TRUE(pane->controller().allowClipboardWrites());
        // The menu is opened a second time to see that the choice made in the first one is shown.
        withMenu(pane->optionsButton(), [&](QMenu &menu) { EXPECT_TRUE(menuRows(menu).contains(clipboard + " (on)")); });
        page.reset();
        testing_support::waitFor(terminals->shutdown());
        registry.reset();
        terminals.reset();
    }
}

// Three tabs cover the cases: no setup, a setup without a folder, which the tooltip calls the
// default one, and a setup with a folder of its own.
TEST_F(TerminalPaneTest, TheClaudeSetupBadgeShowsTheSetupTheTabCarries)
{
    openProject();
    ProjectTerminal plain = addTab(terminalsmodel::claudeProfile(), TerminalTabState::stopped());
    ProjectTerminal defaultFolder = addTab(terminalsmodel::claudeProfile(), TerminalTabState::stopped());
    ProjectTerminal ownFolder = addTab(terminalsmodel::claudeProfile(), TerminalTabState::stopped());
    // Set in the stored state only; the copies made above do not have it. The badge can therefore
    // not come from the tab passed to the pane, but has to come from what the terminals were made
    // with.
    terminalState.tabs[1].claudeSetup = ClaudeLaunchSetup{QStringLiteral("Work"), std::nullopt};
    // The name contains markup, which is expected back as it was typed and not stripped or
    // escaped.
    terminalState.tabs[2].claudeSetup = ClaudeLaunchSetup{QStringLiteral("<b>Client</b>"), QStringLiteral("/home/me/.claude-client")};
    makeTerminals();
    struct Row {
        const ProjectTerminal *tab;
        bool shown;
        QString text;
        QString tooltip;
    };
    for (const Row &row : std::vector<Row>{{&plain, false, {}, {}},
                                           {&defaultFolder, true, "Work", "Claude setup: Default configuration folder"},
                                           {&ownFolder, true, "<b>Client</b>", "Claude setup: /home/me/.claude-client"}}) {
        TerminalPane *pane = showPane(*row.tab);
        EXPECT_EQ(pane->claudeBadge()->isVisible(), row.shown);
        EXPECT_EQ(pane->claudeBadge()->objectName(), "terminal-claude-setup");
        // Without a setup the badge is hidden, and its text and tooltip do not matter.
        if (!row.shown) continue;
        EXPECT_EQ(pane->claudeBadge()->text(), row.text);
        EXPECT_EQ(pane->claudeBadge()->toolTip(), row.tooltip);
        EXPECT_EQ(pane->claudeBadge()->kind(), Kind::neutral);
    }
}

// Follows one tab through running, stopped, failed start and running again. The two notices
// exclude each other: the resume notice belongs to a live terminal, the failure notice to a start
// that did not succeed.
TEST_F(TerminalPaneTest, AFailedTabShowsItsFaultAndTheResumeNoticeShowsOnlyWhileActive)
{
    openProject();
    makeTerminals();
    const ProjectTerminal tab = openLive(terminalsmodel::codexProfile());
    TerminalPane *pane = showPane(tab);
    ASSERT_EQ(pane->statusBadge()->text(), "Running");
    // The agent's waiting notice from the start, then the one the terminal reports.
    ASSERT_TRUE(terminals->resumeNotices().contains(tab.id));
    ASSERT_NE(pane->resumeNotice(), nullptr);
    EXPECT_EQ(pane->resumeNotice()->text(), terminals->resumeNotices().value(tab.id));
    // The host knows the terminal by its live id, which differs in role from the tab's id; the
    // report has to name the former.
    const QUuid live = *terminals->liveID(tab.id);
    TerminalState report = ScriptedHost::running(live);
    report.resumeNotice = QStringLiteral("Waiting for <i>Codex</i> to report its conversation.");
    host->report(report);
    settle();
    ASSERT_NE(pane->resumeNotice(), nullptr);
    EXPECT_TRUE(pane->resumeNotice()->isVisible());
    // The tags in the text are expected unchanged.
    EXPECT_EQ(pane->resumeNotice()->text(), *report.resumeNotice);
    EXPECT_FALSE(pane->resumeNotice()->fault());
    EXPECT_EQ(pane->failureNotice(), nullptr);

    // Stopped: the notice goes, whatever the model still holds.
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton, {}, pane->actionButton()->rect().center());
    // Stopping takes several turns of the event loop, so the test waits for the state instead of
    // checking right after the click.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !terminals->state(tab.id).isLive(); }));
    EXPECT_EQ(pane->statusBadge()->text(), terminals->state(tab.id).label());
    EXPECT_EQ(pane->resumeNotice(), nullptr);
    EXPECT_EQ(pane->actionButton()->text(), "Start");

    // A start that fails shows its message, never the resume notice.
    host->createFailure = QStringLiteral("Orvane already has 64 active terminals.");
    // The click asks for a start, which the host now refuses with the message set above.
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton, {}, pane->actionButton()->rect().center());
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->statusBadge()->text() == "Unavailable"; }));
    ASSERT_NE(pane->failureNotice(), nullptr);
    EXPECT_EQ(pane->failureNotice()->text(), *host->createFailure);
    EXPECT_EQ(pane->resumeNotice(), nullptr);
    EXPECT_TRUE(pane->actionButton()->isEnabled()) << "Start stays available";

    // Start again: running, and the failure notice is gone.
    host->createFailure.reset();
    // The refusal has been taken back, so the same button now succeeds.
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton, {}, pane->actionButton()->rect().center());
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->statusBadge()->text() == "Running"; }));
    EXPECT_EQ(pane->failureNotice(), nullptr);
    // Three requests: the one that opened the tab, the one that was refused and this one. A
    // refused request counts too.
    EXPECT_EQ(host->count("create"), 3);
    // The click left the keyboard with the terminal: Return goes to the program, not to Stop.
    EXPECT_EQ(QApplication::focusWidget(), &pane->controller().view());
    // Dropped so that the comparison below sees nothing but the key's own byte.
    host->written.clear();
    // Sent to whichever widget has the focus, as a real key would be. Had the button kept it, the
    // key would not reach the program.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Two waits, in this order: the view first finishes with the key, then the pending work that
    // carries the byte to the host is run.
    pane->controller().view().waitUntilIdle();
    settle();
    EXPECT_EQ(host->written, std::vector<QByteArray>{"\r"});
    EXPECT_EQ(pane->statusBadge()->text(), "Running");
}

// Covers a stop that comes while the terminal is still being created, and then a fresh start from
// the menu.
TEST_F(TerminalPaneTest, StopIsDisabledWhileStoppingAndStartNewConversationStartsAFreshOne)
{
    openProject();
    makeTerminals();
    // The host keeps the request open instead of answering, which holds the tab in "Starting…" for
    // as long as the test needs. It has to be set before the tab is opened.
    host->holdCreates = true;
    const ProjectTerminal tab = openLive(terminalsmodel::codexProfile());
    TerminalPane *pane = showPane(tab);
    ASSERT_EQ(pane->statusBadge()->text(), "Starting…");
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton, {}, pane->actionButton()->rect().center());
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->statusBadge()->text() == "Stopping…"; }));
    EXPECT_FALSE(pane->actionButton()->isEnabled());
    withMenu(pane->optionsButton(), [&](QMenu &menu) {
        EXPECT_FALSE(menuItem(menu, "Start New Conversation")->isEnabled());
        EXPECT_FALSE(menuItem(menu, "Edit Command…")->isEnabled());
    });
    // The host's answer arrives after the stop was asked for and says that the terminal runs. The
    // tab must still end as not live, and not return to "Running".
    terminalsmodel::release(host->heldCreates.back().second, ScriptedHost::running(host->heldCreates.back().first));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !terminals->state(tab.id).isLive(); }));
    // Start and not Resume, as no conversation has been stored for the tab.
    EXPECT_EQ(pane->actionButton()->text(), "Start");

    host->holdCreates = false;
    withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Start New Conversation")); });
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->statusBadge()->text() == "Running"; }));
    // The request that was held back and the one for the new conversation.
    EXPECT_EQ(host->count("create"), 2);
}

TEST_F(TerminalPaneTest, TheMenuOpensTheCommandSheetAndTheClaudeSetupSheet)
{
    openProject();
    const ProjectTerminal claude = addTab(terminalsmodel::claudeProfile(), TerminalTabState::stopped());
    ProjectTerminal orphan = addTab(terminalsmodel::claudeProfile(), TerminalTabState::stopped());
    // A random id that belongs to no project. It is set in the copy and in the stored state alike,
    // so that both agree that the project is missing.
    orphan.projectID = QUuid::createUuid();
    terminalState.tabs.back().projectID = orphan.projectID;
    makeTerminals();

    TerminalPane *pane = showPane(claude);
    withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Edit Command…")); });
    ASSERT_NE(pane->commandSheet(), nullptr);
    EXPECT_TRUE(pane->commandSheet()->isVisible());
    EXPECT_EQ(pane->commandSheet()->titleLabel()->text(), "Edit Terminal Command");
    EXPECT_TRUE(pane->commandSheet()->confirmButton()->isEnabled());
    QTest::keyClick(pane->commandSheet(), Qt::Key_Escape);
    // The sheet goes away in a later turn of the event loop, so the test waits until the pane no
    // longer has one before it opens the next.
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->commandSheet() == nullptr; }));

    withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Claude Setup…")); });
    ASSERT_NE(pane->claudeSheet(), nullptr);
    EXPECT_EQ(pane->claudeSheet()->project().id, project.id);
    // The tab itself has no setup; the draft still opens with a name filled in.
    EXPECT_EQ(pane->claudeSheet()->draft().name, "Work");
    QTest::keyClick(pane->claudeSheet(), Qt::Key_Escape);
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->claudeSheet() == nullptr; }));

    // A tab whose project is gone: its command can be looked at but not saved, and no setup opens.
    pane = showPane(orphan);
    withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Claude Setup…")); });
    // Nothing opens at all, instead of a sheet without a project.
    EXPECT_EQ(pane->claudeSheet(), nullptr);
    withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Edit Command…")); });
    ASSERT_NE(pane->commandSheet(), nullptr);
    EXPECT_EQ(pane->commandSheet()->executableField()->text(), "/usr/bin/claude");
    EXPECT_FALSE(pane->commandSheet()->confirmButton()->isEnabled());
    // The button is clicked although nothing can start, to show that the click has no effect on
    // the host. No other step of this test creates a terminal either, hence the count of 0.
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton, {}, pane->actionButton()->rect().center());
    settle();
    EXPECT_EQ(host->count("create"), 0) << "Start does nothing without the project";
}

// The path goes to the terminal as if typed, so it has to reach a shell as one word, and without a
// character that would run the line.
TEST_F(TerminalPaneTest, PasteFilePathQuotesTheChosenPathAndRefusesControlCharacters)
{
    openProject();
    makeTerminals();
    const QString quoteFolder = base() + QStringLiteral("/it's a dir");
    const QString breakFolder = base() + QStringLiteral("/two\nlines");
    ASSERT_TRUE(QDir().mkpath(quoteFolder));
    ASSERT_TRUE(QDir().mkpath(breakFolder));
    const ProjectTerminal tab = openLive(terminalsmodel::shellProfile());
    TerminalPane *pane = showPane(tab);
    AgentTerminalController &controller = pane->controller();
    // A single quote cannot stand inside single quotes, so it is written as a closing quote, an
    // escaped quote and an opening one: it's a dir becomes 'it'\''s a dir'.
    const QByteArray quoted = "'" + base().toUtf8() + "/it'\\''s a dir'";
    struct Row {
        const char *name;
        QString path;
        bool bracketed;
        QByteArray written;
        std::optional<QString> issue;
    };
    // Bracketed paste is switched on for the second row and not switched off again, so the row
    // without it has to come first. In the last row nothing is written, not even the paste
    // markers, and the issue explains why.
    const std::vector<Row> rows = {
        {"a single quote", quoteFolder, false, quoted, std::nullopt},
        {"a single quote, bracketed", quoteFolder, true, "\x1b[200~" + quoted + "\x1b[201~", std::nullopt},
        {"a line feed", breakFolder, true, QByteArray(), QStringLiteral("This path contains control characters and cannot be pasted.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host->written.clear();
        // Cleared so that an issue from one row is not taken for that of the next.
        terminals->setIssue(std::nullopt);
        if (row.bracketed) {
            bool fed = false;
            // Played as output of the program: ESC [ ? 2004 h asks for bracketed paste. The
            // callback tells when the output has been dealt with, and the test waits for it, since
            // a paste before that could go out without the markers.
            host->observers.at(*terminals->liveID(tab.id)).output("\x1b[?2004h", [&] { fed = true; });
            controller.view().waitUntilIdle();
            ASSERT_TRUE(testing_support::spinUntil([&] { return fed; }));
        }
        withMenu(pane->optionsButton(), [&](QMenu &menu) { choose(menu, menuItem(menu, "Paste File Path…")); });
        QFileDialog *panel = pane->pathPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        // A folder is chosen by opening it and pressing Open.
        panel->setDirectory(row.path);
        // accept is protected in QFileDialog but public in QDialog, hence the cast. The function
        // is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(panel)->accept();
        controller.view().waitUntilIdle();
        settle();
        QByteArray written;
        // The paste may reach the host in several writes, so they are joined before the
        // comparison.
        for (const QByteArray &bytes : host->written) written += bytes;
        EXPECT_EQ(written, row.written);
        EXPECT_FALSE(written.contains('\r') || written.contains('\n')) << "nothing runs the line";
        EXPECT_EQ(terminals->issue(), row.issue);
    }
}

// The tab is already running in the stored state, and the window controls it over a link that
// records its actions. Showing the pane subscribes to the terminal, and hiding it ends the
// subscription.
TEST_F(TerminalPaneTest, ShowingSubscribesAControllingWindowAndTheViewTakesFocusOnTheNextTurn)
{
    openProject();
    const ProjectTerminal tab = addTab(terminalsmodel::shellProfile(), TerminalTabState::running());
    makeTerminals();
    const std::shared_ptr<RemoteWorkspaceLink> link = controlHost();
    // Only the subscriptions count here (the view's size goes to the host as well).
    const auto subscriptions = [&] {
        // Filtered anew from the recorded actions on each call, and in their order, so the result
        // also tells which came last.
        std::vector<RemoteWorkspaceAction> found;
        for (const RemoteWorkspaceAction &action : link->actions)
            if (action == RemoteWorkspaceAction::subscribeTerminal(tab.id) || action == RemoteWorkspaceAction::unsubscribeTerminal(tab.id))
                found.push_back(action);
        return found;
    };
    TerminalPane *pane = showPane(tab);
    // Checked before settle: the subscription belongs to the showing itself, while the focus is
    // expected after the event loop has run.
    EXPECT_EQ(subscriptions(), std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::subscribeTerminal(tab.id)});
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &pane->controller().view());
    // The address is taken while the pane exists, to be compared after it is gone.
    AgentTerminalController *controller = &pane->controller();
    pane->hide();
    EXPECT_EQ(subscriptions().back(), RemoteWorkspaceAction::unsubscribeTerminal(tab.id));
    page.reset();
    // One subscribe and one unsubscribe. Destroying the pane after it was hidden must not end the
    // subscription a second time.
    EXPECT_EQ(subscriptions().size(), 2u);
    // The same address means the same controller, so showing the tab again can go on with the
    // existing view.
    EXPECT_EQ(&registry->controller(tab.id), controller) << "the registry keeps the view when the pane goes";
}

} // namespace terminal_pane_test
