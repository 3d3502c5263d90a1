// The detail's band over the real Sentry model and, for "Send to Terminal", real terminals on the
// application's terminal host: status controls, the More menu, the clipboard and the safe paste.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvaneHarnessCore/Terminals/TerminalStartSupport.h"
#include "SentryPaneIssuesFixture.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QLabel>

using namespace sentry_pane_issues;

namespace sentry_issue_actions_test {

// Drives the band as a user would and checks what comes out: a test links issues, shows the pane
// and selects a row, then clicks the band's buttons or picks from its menus. Results are read from
// the widgets, the model, the clipboard and, for sending, the bytes or the screen of programs
// running in real terminals. The band exists only inside the detail of a selected issue, so
// select() comes before band(). Tests that send also call realTerminals() before showing the pane,
// and shut the terminals down as their last step.
class SentryIssueActionsTest : public IssuesPaneTest {
protected:
    // Needs a selected issue, as the detail is dereferenced right after the check. The band
    // belongs to that detail, so ask again after selecting another issue.
    SentryIssueActions &band() const
    {
        EXPECT_NE(pane->issueDetail(), nullptr);
        return *pane->issueDetail()->actions();
    }
    // After the click the bench settles and posted events run, so the caller can read the new
    // detail at once.
    void select(const QString &row)
    {
        clickRow(row);
        bench.settle();
        QCoreApplication::processEvents();
    }
    // isVisibleTo() asks whether the widget would show if the band did, so the answer does not
    // depend on the window or the band's own parents being on screen.
    static bool shownIn(QWidget *widget, QWidget *band) { return widget->isVisibleTo(band); }

    // Real terminals for the Sample: bash-free programs on the application's own terminal host.
    void realTerminals()
    {
        // A home under the test's own folder keeps the user's shell files and settings out of the
        // terminals.
        const QString home = base() + QStringLiteral("/home");
        QDir().mkpath(home);
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        // /bin/false exits at once with a failure. The tabs of these tests name /bin/sh themselves
        // in openTab().
        system.shell = QStringLiteral("/bin/false");
        // Replaces the whole environment instead of adding to it, so variables of the machine
        // running the tests cannot change what the programs do.
        system.environment = {{QStringLiteral("HOME"), home},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                              {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        // The order matters: the terminals are built on the host, and the registry on the
        // terminals.
        host = std::make_unique<TerminalHost>(QStringLiteral(ORVANE_EXECUTABLE_PATH), terminaltest::patientSessions(), std::make_shared<TerminalDiscovery>(system));
        ownTerminals = std::make_unique<AppTerminals>(QUrl::fromLocalFile(base() + QStringLiteral("/terminal-data")), false, TerminalServices::host(*host));
        ownTerminals->restoreTabs();
        registry = std::make_unique<TerminalViewRegistry>(*ownTerminals);
    }
    // A tab running `script` under /bin/sh in the project.
    QUuid openTab(const QString &name, const QString &script)
    {
        // The profile id is made from the name, so tabs opened in one test are given different
        // names.
        const TerminalProfile profile{QStringLiteral("custom-") + name, name, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
        // value() throws when no project is selected, so a project must be open before a tab is.
        const std::optional<QUuid> tab = ownTerminals->openTab(profile, model->selectedProject().value(), QUrl::fromLocalFile(base()), std::nullopt);
        EXPECT_TRUE(tab);
        // A failed opening is recorded and gives a null id, which matches no saved tab in title().
        return tab.value_or(QUuid());
    }
    // Reads the title from the saved tabs instead of assuming the profile's name, so menu checks
    // compare with what the application holds. An unknown tab gives an empty string.
    QString title(const QUuid &tab) const
    {
        for (const ProjectTerminal &saved : ownTerminals->tabs(project()))
            if (saved.id == tab) return saved.title;
        return {};
    }
    // Waits until the view is idle, so output already under way is included. Rows are joined with
    // line feeds: a text that wraps over two rows is not found by contains().
    QString screen(const QUuid &tab)
    {
        AgentTerminalViewHost &view = registry->controller(tab).view();
        view.waitUntilIdle();
        QStringList rows;
        for (int row = 0; row < view.rows(); ++row) rows << view.lineText(row);
        return rows.join(QLatin1Char('\n'));
    }

    // Stays null in tests that do not call realTerminals().
    std::unique_ptr<TerminalHost> host;
};

// Walks one band through the states that choose its buttons: unresolved, changing, resolved, then
// archived. Menus are compared as whole lists, so an extra row or another order fails too.
TEST_F(SentryIssueActionsTest, TheStatusGroupFollowsTheStatusAndAChangeInFlight)
{
    AppSentry &sentry = linked();
    showPane();
    select(QStringLiteral("crashes-issue-GAMMA-1"));
    SentryIssueActions *actions = &band();
    EXPECT_TRUE(shownIn(actions->resolveButton(), actions));
    EXPECT_TRUE(shownIn(actions->archiveButton(), actions));
    EXPECT_FALSE(shownIn(actions->reopenButton(), actions));
    withBandMenu(actions->moreButton(), [](QMenu &menu) {
        EXPECT_EQ(bandMenuRows(menu), (QStringList{"Resolve in Next Release", "Open in Sentry", "Copy Issue Link"}));
    });
    withBandMenu(actions->archiveButton(), [](QMenu &menu) { EXPECT_EQ(bandMenuRows(menu), (QStringList{"Until Escalating", "Forever"})); });

    // A change in flight: the status controls wait, the rest stay usable; the header names the change.
    bench.hold->path = QStringLiteral("/issues/101/");
    // The hold is set up before the click, so the change is still pending during the checks below,
    // until it is released.
    bench.hold->late = true;
    QTest::mouseClick(actions->resolveButton(), Qt::LeftButton, {}, actions->resolveButton()->rect().center());
    QCoreApplication::processEvents();
    // Fatal on purpose: the checks that follow mean something only while the change is pending.
    ASSERT_EQ(sentry.state(project()).changing.value(gammaRow), SentryStatusChange::resolve);
    EXPECT_FALSE(actions->resolveButton()->isEnabled());
    EXPECT_FALSE(actions->archiveButton()->isEnabled());
    EXPECT_TRUE(actions->moreButton()->isEnabled());
    EXPECT_TRUE(actions->copyButton()->isEnabled());
    EXPECT_TRUE(actions->sendButton()->isEnabled());
    // "Resolve in Next Release" is a status change as well, so it waits with the buttons, while
    // the two link rows stay enabled.
    withBandMenu(actions->moreButton(), [](QMenu &menu) {
        EXPECT_EQ(bandMenuRows(menu), (QStringList{"Resolve in Next Release (disabled)", "Open in Sentry", "Copy Issue Link"}));
    });
    EXPECT_TRUE(pane->issueDetail()->shownTexts().contains(QStringLiteral("Resolve\u2026")));
    EXPECT_EQ(pane->issueDetail(), pane->issueDetail()) << "the same detail while the same issue is selected";
    // The change ends: the issue Sentry returns is resolved, so the band offers Reopen.
    bench.hold->released = true;
    bench.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownIn(actions->reopenButton(), actions));
    EXPECT_TRUE(actions->reopenButton()->isEnabled());

    // A resolved issue without an https address: Reopen, and an empty More menu.
    select(QStringLiteral("crashes-issue-ALPHA-1"));
    // Taken again because the earlier pointer came from the detail of the other issue.
    actions = &band();
    EXPECT_TRUE(shownIn(actions->reopenButton(), actions));
    EXPECT_FALSE(shownIn(actions->resolveButton(), actions));
    EXPECT_FALSE(shownIn(actions->archiveButton(), actions));
    withBandMenu(actions->moreButton(), [](QMenu &menu) { EXPECT_TRUE(bandMenuRows(menu).isEmpty()); });

    // Archived ("ignored"): Reopen, and still "Resolve in Next Release".
    edit([](SentryProjectState &s) {
        // Only the status changes. The issue still has no https address, so the link rows stay
        // away and a single row is left.
        for (SentryIssueEntry &entry : s.issues)
            if (entry.id() == alphaRow) entry.issue.status = QStringLiteral("ignored");
    });
    EXPECT_TRUE(shownIn(actions->reopenButton(), actions));
    withBandMenu(actions->moreButton(), [](QMenu &menu) { EXPECT_EQ(bandMenuRows(menu), QStringList{"Resolve in Next Release"}); });
}

// The expected text comes from the model's copyBrief() for the same entry, so this test checks
// that the band passes the brief on unchanged, not how it is worded.
TEST_F(SentryIssueActionsTest, CopyForAgentPutsExactlyTheBriefOnTheClipboardAndReadsCopied)
{
    linked();
    showPane();
    select(QStringLiteral("crashes-issue-GAMMA-1"));
    SentryIssueActions &actions = band();
    EXPECT_EQ(actions.copyButton()->text(), QStringLiteral("Copy for Agent"));
    QTest::mouseClick(actions.copyButton(), Qt::LeftButton, {}, actions.copyButton()->rect().center());
    const std::optional<QString> brief = bench.model->copyBrief(project(), gammaRow);
    ASSERT_TRUE(brief);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *brief);
    // Exactly one line feed at the end: "a\n" passes, while "a" and "a\n\n" fail.
    EXPECT_TRUE(brief->endsWith(QStringLiteral("\n")) && !brief->endsWith(QStringLiteral("\n\n")));
    EXPECT_EQ(actions.copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(actions.copyButton()->symbol(), QStringLiteral("checkmark"));
    // The mark's wait is the band's two seconds; a second copy starts a wait of its own.
    QTest::mouseClick(actions.copyButton(), Qt::LeftButton, {}, actions.copyButton()->rect().center());
    // Each copy adds a named timer as a child of the band, so two clicks must leave two. The first
    // in the list is taken as the older one.
    const QList<QTimer *> waits = actions.findChildren<QTimer *>(QStringLiteral("crashes-copied-wait"));
    ASSERT_EQ(waits.size(), 2);
    for (QTimer *wait : waits) {
        EXPECT_EQ(wait->interval(), 2000);
        EXPECT_TRUE(wait->isActive());
    }
    // The first copy's wait ends the mark although the second still runs.
    QPointer<QTimer> second = waits.last();
    // Changing the interval of a running timer restarts it, so with 0 it fires on the next turn of
    // the event loop and the test need not wait two seconds.
    waits.first()->setInterval(0);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !actions.copied(); }));
    EXPECT_EQ(actions.copyButton()->text(), QStringLiteral("Copy for Agent"));
    EXPECT_EQ(actions.copyButton()->symbol(), QStringLiteral("doc.on.doc"));
    // The QPointer turns null if the timer is deleted, so this check comes before the timer is
    // used.
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isActive());

    // An entry that left the list: nothing is copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    edit([](SentryProjectState &s) { s.issues.removeIf([](const SentryIssueEntry &e) { return e.id() == gammaRow; }); });
    // Called directly, as the entry behind the band has just been removed. The text set beforehand
    // would show any write to the clipboard, even of an empty string.
    actions.copyForAgent();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

// Uses three tabs for the three cases: a program that asked for bracketed paste, one that did not,
// and one that has exited. Only the first may receive the brief.
TEST_F(SentryIssueActionsTest, SendToTerminalPastesTheBriefSafelyOrNotAtAll)
{
    linked();
    realTerminals();
    showPane();
    select(QStringLiteral("crashes-issue-GAMMA-1"));
    SentryIssueActions *actions = &band();
    withBandMenu(actions->sendButton(), [](QMenu &menu) {
        EXPECT_EQ(bandMenuRows(menu), QStringList{"Start an agent terminal with + first (disabled)"});
    });

    const QString bracketed = base() + QStringLiteral("/bracketed.bytes");
    const QString plain = base() + QStringLiteral("/plain.bytes");
    // Programs that keep every byte they are given: one turns bracketed paste on first, one does not.
    const QUuid agent = openTab(QStringLiteral("Agent"), QStringLiteral("stty raw -echo; printf '\033[?2004hready'; exec cat > '") + bracketed + "'");
    // Raw mode without echo hands bytes to the program unchanged, so a Return is not turned into a
    // line feed on the way. "ready" is printed after stty, so once it is on the screen the mode is
    // set.
    const QUuid shell = openTab(QStringLiteral("Shell"), QStringLiteral("stty raw -echo; printf 'ready'; exec cat > '") + plain + "'");
    const QUuid done = openTab(QStringLiteral("Done"), QStringLiteral("exit 1"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return ownTerminals->state(done) == TerminalTabState::exited(1); }));
    ASSERT_TRUE(testing_support::spinUntil([&] { return screen(agent).contains(QLatin1String("ready")); })) << screen(agent).toStdString();
    ASSERT_TRUE(testing_support::spinUntil([&] { return screen(shell).contains(QLatin1String("ready")); }));
    // An exited tab keeps its row, disabled and with its exit code, and the rows follow the order
    // in which the tabs were opened.
    withBandMenu(actions->sendButton(), [&](QMenu &menu) {
        EXPECT_EQ(bandMenuRows(menu), (QStringList{title(agent), title(shell), title(done) + QStringLiteral(" \u00B7 Exited (1) (disabled)")}));
    });

    // A program without bracketed paste gets nothing, the drawer stays, the band says why.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Sets a known section first, so that a refused send can be told from one that moved to the
    // terminal.
    navigation.showCrashes();
    withBandMenu(actions->sendButton(), [&](QMenu &menu) { chooseItem(menu, title(shell)); });
    EXPECT_TRUE(actions->hintLabel()->isVisibleTo(actions));
    EXPECT_EQ(actions->hintLabel()->text(), QStringLiteral("This terminal's program does not accept pasted text safely. Use Copy for Agent."));
    EXPECT_EQ(navigation.section(), WorkbenchSelection::crashes());
    // The hint stays for the band's four seconds, then goes.
    auto *hintWait = actions->findChild<QTimer *>(QStringLiteral("crashes-send-hint-wait"));
    ASSERT_NE(hintWait, nullptr);
    EXPECT_EQ(hintWait->interval(), 4000);
    EXPECT_TRUE(hintWait->isActive());
    // Shortens the wait after its real length has been checked.
    hintWait->setInterval(0);
    hintWait->start();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !actions->hintLabel()->isVisibleTo(actions); }));

    // The bracketed one receives exactly the brief between the markers, line feeds as Return, nothing after.
    const QString brief = bench.model->copyBrief(project(), gammaRow).value();
    // A brief "a\nb\n" is expected as ESC[200~, a, Return, b, Return, ESC[201~. The last line feed
    // is inside the markers too.
    QByteArray expected = "\x1b[200~" + brief.toUtf8() + "\x1b[201~";
    expected.replace('\n', '\r');
    withBandMenu(actions->sendButton(), [&](QMenu &menu) { chooseItem(menu, title(agent)); });
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(agent));
    EXPECT_TRUE(navigation.diagnosticsOpen());
    // Waits for at least the expected size, so surplus bytes end the wait as well and fail the
    // exact comparison below.
    ASSERT_TRUE(testing_support::spinUntil([&] { return testing_support::readBytes(bracketed).size() >= expected.size(); }));
    ownTerminals->input("", shell); // a round trip on the host, so anything sent after the paste has arrived too
    registry->controller(agent).view().waitUntilIdle();
    QCoreApplication::processEvents();
    // Equality also rules out a Return after the closing marker, which would submit the paste for
    // the user.
    EXPECT_EQ(testing_support::readBytes(bracketed), expected);
    EXPECT_TRUE(testing_support::readBytes(plain).isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "sending leaves the clipboard alone";
    testing_support::waitFor(ownTerminals->shutdown());
}

// Puts terminal escapes, command substitutions and backticks into the issue's values, checks the
// brief built from them, then sends that brief to a live shell.
TEST_F(SentryIssueActionsTest, AHostileIssueNeitherRunsNorBreaksTheFence)
{
    openModel({sampleCopy(QStringLiteral("Sample"))});
    nlohmann::json issues = twoIssues();
    // OSC 52 is the escape sequence by which a program asks the terminal to set the clipboard; it
    // runs from ESC to BEL.
    issues[0]["title"] = "Crash \x1b]52;c;cHduZWQ=\x07 here";
    // The line feed tries to put the command at the start of a line of its own.
    issues[0]["culprit"] = "x\n$(touch pwned)";
    bench.standIn.setIssues(issues);
    bench.standIn.setEvent({{"eventID", "e0f1"},
                            {"entries",
                             {{{"type", "exception"},
                               {"data", {{"values", {{{"type", "E"}, {"stacktrace", {{"frames", {{{"function", "```"}, {"inApp", true}}}}}}}}}}}},
                              {{"type", "breadcrumbs"}, {"data", {{"values", {{{"message", "\n$(touch pwned)"}, {"category", "x"}}}}}}}}}});
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &sentry = bench.make();
    bench.restore();
    sentry.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project());
    bench.settle();
    realTerminals();
    showPane();
    select(QStringLiteral("crashes-issue-GAMMA-1"));
    // The frames and breadcrumbs come with the event, so the detail must have arrived before the
    // brief is read.
    ASSERT_TRUE(shown().detail.has_value());
    const QString brief = sentry.copyBrief(project(), gammaRow).value();
    // The function name holds three backticks, which would close a fence of three, so the fence
    // has four.
    EXPECT_TRUE(brief.contains(QStringLiteral("\n````text\n1. [app] ```\n````\n"))) << brief.toStdString();
    EXPECT_FALSE(brief.contains(QStringLiteral("\n$("))) << "no value starts a line";
    EXPECT_FALSE(brief.contains(QChar(0x1b))) << "the title's escape is gone";
    // ESC and BEL each become one space. With the spaces already beside them, that gives two after
    // "Crash" and two before "here"; the printable rest stays.
    EXPECT_TRUE(brief.contains(QStringLiteral("Crash  ]52;c;cHduZWQ=  here"))) << brief.toStdString();
    // The detail shows the same title as plain text, never as markup or terminal input.
    EXPECT_TRUE(pane->issueDetail()->shownTexts().contains(QStringLiteral("Crash \x1b]52;c;cHduZWQ=\x07 here")));

    // A real shell in the project folder, with its own line editing: whatever it does with the paste, nothing runs.
    const QString folder = base() + QStringLiteral("/shell");
    QDir().mkpath(folder);
    // The shell starts in a folder of its own, so a command that ran would leave its file there.
    // The prompt appears only if cd succeeded, and tells that the shell is reading.
    const QUuid tab = openTab(QStringLiteral("Sh"), QStringLiteral("cd '") + folder + QStringLiteral("' && PS1='ready$ ' exec /bin/sh -i"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return screen(tab).contains(QLatin1String("ready$")); })) << screen(tab).toStdString();
    SentryIssueActions *actions = &band();
    withBandMenu(actions->sendButton(), [&](QMenu &menu) { chooseItem(menu, title(tab)); });
    // The echoed input shows "done-$((1+1))", so "done-2" can only come from the shell evaluating
    // it. It is typed after the send, so by then the shell has dealt with whatever came before,
    // and a missing file means more than a check made too early.
    ownTerminals->input("echo done-$((1+1))\n", tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return screen(tab).contains(QLatin1String("done-2")); })) << screen(tab).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pwned")));
    // The folder in which the tab was opened is checked as well.
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QLatin1String("pwned")));
    testing_support::waitFor(ownTerminals->shutdown());
}

} // namespace sentry_issue_actions_test
