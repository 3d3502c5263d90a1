// Opening, renaming, editing, input, size, stopping and closing tabs, over scripted services.
#include "TerminalsFixture.h"

using namespace orvane;
using namespace terminalsmodel;

namespace {

// Drives the operations on open tabs against the scripted host and reads the outcome from the
// model, the saved file or the host's record. openShell gives a running terminal to work on. Where
// a queue matters, the host holds one write or resize so that the test can add more behind it, and
// nothing moves on until the test releases it. settle() comes before checks that nothing further
// was sent.
class TerminalsTabs : public TerminalsModelTest {
protected:
    QUuid openShell()
    {
        const std::optional<QUuid> id = model->openTab(shellProfile(), app, std::nullopt, std::nullopt);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(id);
        EXPECT_TRUE(testing_support::spinUntil([&] { return model->state(*id) == TerminalTabState::running(); }));
        return *id;
    }

    // The sizes show where the input was cut; comparing them avoids printing whole pastes on a
    // failure.
    std::vector<qsizetype> writtenSizes() const
    {
        std::vector<qsizetype> sizes;
        for (const QByteArray &bytes : host->written) sizes.push_back(bytes.size());
        return sizes;
    }
};

} // namespace

TEST_F(TerminalsTabs, OpenedTitlesTakeTheSmallestFreeNumber)
{
    makeModel();
    std::vector<QUuid> ids;
    // No wait for running: the title is chosen when the tab is opened.
    for (int i = 0; i < 3; ++i) ids.push_back(*model->openTab(claudeProfile(), app, std::nullopt, std::nullopt));
    QStringList titles;
    for (const ProjectTerminal &t : model->tabs(app.id)) titles << t.title;
    EXPECT_EQ(titles, QStringList({"Claude 1", "Claude 2", "Claude 3"}));
    // Opening a tab also selects it, so the last one opened is the selected one.
    EXPECT_EQ(model->selected().value(app.id), ids[2]);
    testing_support::waitFor(model->close(ids[1]));
    // With 1 and 3 still taken, the next title is 2 and not 4.
    const QUuid again = *model->openTab(claudeProfile(), app, std::nullopt, std::nullopt);
    EXPECT_EQ(tab(again).title, "Claude 2");
    // Other projects count on their own.
    const CatalogEntry other = project(QStringLiteral("/work/Other/Other.xcodeproj"));
    EXPECT_EQ(tab(*model->openTab(claudeProfile(), other, std::nullopt, std::nullopt)).title, "Claude 1");
}

TEST_F(TerminalsTabs, OpenedFoldersAndRefusedConversations)
{
    makeModel();
    // The folder lies outside the outermost container: from App.xcodeproj the search goes past
    // Inner.xcodeproj and Outer.xcworkspace up to /work/Nested/.
    const CatalogEntry nested = project(QStringLiteral("/work/Nested/Outer.xcworkspace/Inner.xcodeproj/App.xcodeproj"));
    EXPECT_EQ(tab(*model->openTab(shellProfile(), nested, std::nullopt, std::nullopt)).directory,
              QUrl::fromLocalFile(QStringLiteral("/work/Nested/")));
    EXPECT_EQ(tab(*model->openTab(shellProfile(), app, std::nullopt, std::nullopt)).directory, QUrl::fromLocalFile(QStringLiteral("/work/App/")));
    const TerminalConversation codex(TerminalAgent::codex, uuidText(), QUrl::fromLocalFile(QStringLiteral("/work/Conv/")));
    const qsizetype before = model->allTabs().size();
    EXPECT_FALSE(model->openTab(claudeProfile(), app, std::nullopt, codex)) << "a Codex conversation with the Claude profile";
    // A refused conversation must not leave an empty tab behind.
    EXPECT_EQ(model->allTabs().size(), before);
    // The folder passed in loses to that of the conversation, as the next check shows.
    const QUuid resumed = *model->openTab(codexProfile(), app, QUrl::fromLocalFile(QStringLiteral("/elsewhere/")), codex);
    EXPECT_EQ(tab(resumed).directory, codex.directory);
    EXPECT_EQ(tab(resumed).conversation, codex);
}

TEST_F(TerminalsTabs, RenameKeepsEightyCharactersAndEditDropsTheConversation)
{
    makeModel();
    const QUuid id = openShell();
    model->rename(id, QString(100, QLatin1Char('x')));
    EXPECT_EQ(tab(id).title, QString(80, QLatin1Char('x')));
    // The shortened title is in the file as soon as rename returns.
    EXPECT_TRUE(fileBytes().contains(QString(80, QLatin1Char('x')).toUtf8()));

    // A live tab is not edited.
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"), {}};
    model->edit(id, bash, QUrl::fromLocalFile(QStringLiteral("/tmp/")));
    EXPECT_EQ(tab(id).profile, shellProfile());

    // A saved conversation goes with a new folder, and stays with the same command and folder.
    const TerminalConversation codex(TerminalAgent::codex, uuidText(), QUrl::fromLocalFile(QStringLiteral("/work/App/")));
    const QUuid agent = *model->openTab(codexProfile(), app, std::nullopt, codex);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->state(agent) == TerminalTabState::running(); }));
    // The agent has to be stopped first, since the edits below would have no effect on a live tab.
    testing_support::waitFor(model->stop(agent));
    model->edit(agent, codexProfile(), tab(agent).directory);
    EXPECT_EQ(tab(agent).conversation, codex);
    model->edit(agent, codexProfile(), QUrl::fromLocalFile(QStringLiteral("/work/Other/")));
    EXPECT_FALSE(tab(agent).conversation);
    // With the conversation gone there is nothing to resume, so the mark and the notice go with
    // it.
    EXPECT_EQ(tab(agent).restoreOnLaunch, false);
    EXPECT_FALSE(model->resumeNotices().contains(agent));
    EXPECT_EQ(tab(agent).directory, QUrl::fromLocalFile(QStringLiteral("/work/Other/")));
}

TEST_F(TerminalsTabs, InputIsWrittenInChunksAndTheQueueIsBounded)
{
    makeModel();
    const QUuid id = openShell();
    model->input(QByteArray(200000, 'a'), id);
    // Both conditions are needed: a chunk leaves the queue before its write is finished, so an
    // empty queue alone does not mean that all was written.
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->written.size() == 4 && model->pendingInput(id) == 0; }));
    // 3 times 65,536 is 196,608, which leaves 3,392 of the 200,000 bytes for the last write.
    EXPECT_EQ(writtenSizes(), (std::vector<qsizetype>{65536, 65536, 65536, 3392}));

    // Over the limit into an empty queue: refused, nothing queued.
    host->written.clear();
    // One byte over the limit refuses the whole paste; it is not cut to fit.
    model->input(QByteArray(AppTerminals::inputLimit + 1, 'b'), id);
    EXPECT_EQ(model->issue(), QStringLiteral("The paste is too large. Paste at most 1 MiB at a time."));
    EXPECT_EQ(model->pendingInput(id), 0);
    settle();
    EXPECT_TRUE(host->written.empty());

    // With 600,000 bytes queued behind a held write.
    model->setIssue(std::nullopt);
    host->holdInputs = true;
    // The first 65,536 bytes go into the held write and no longer count as pending, which leaves
    // exactly 600,000.
    model->input(QByteArray(600000 + 65536, 'c'), id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->heldInputs.size() == 1; }));
    EXPECT_EQ(model->pendingInput(id), 600000);
    // 600,000 and 500,000 make 1,100,000, above the limit of 1,048,576, so the queue stays as it
    // was.
    model->input(QByteArray(500000, 'd'), id);
    EXPECT_EQ(model->issue(), QStringLiteral("The paste is too large. Paste at most 1 MiB at a time."));
    EXPECT_EQ(model->pendingInput(id), 600000);
    // 600,000 and 448,576 make exactly 1,048,576: a queue filled to the limit is still accepted.
    model->input(QByteArray(448576, 'e'), id);
    EXPECT_EQ(model->pendingInput(id), AppTerminals::inputLimit);

    // A failed write discards the queue.
    host->inputFailure = QStringLiteral("The terminal is no longer running.");
    release(host->heldInputs[0]);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->pendingInput(id) == 0 && model->issue() == host->inputFailure; }));
    settle();
    // The host recorded the held chunk alone; the full queue behind it was never offered.
    EXPECT_EQ(host->written.size(), 1u);
}

TEST_F(TerminalsTabs, InputAndSizeOfATabWithoutTerminal)
{
    makeModel();
    const QUuid id = openShell();
    testing_support::waitFor(model->stop(id));
    model->input("ls\n", id);
    // Input for a tab without a terminal is dropped, not kept for the next start.
    EXPECT_EQ(model->pendingInput(id), 0);
    model->resize(id, 0, 0);
    // Sizes are clamped, not refused: 0 by 0 becomes 2 columns by 1 row, and 5000 columns below
    // become 1000.
    EXPECT_EQ(model->dimensions(id), (std::pair<int, int>{2, 1}));
    model->resize(id, 5000, 30);
    EXPECT_EQ(model->dimensions(id), (std::pair<int, int>{1000, 30}));
    settle();
    // There is no terminal to resize, so the host hears nothing and the size is only remembered.
    EXPECT_TRUE(host->sizes.empty());
    // The next start applies the recorded size.
    model->start(tab(id), app, false);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->state(id) == TerminalTabState::running(); }));
    EXPECT_EQ(host->launches.back().columns, 1000);
    EXPECT_EQ(host->launches.back().rows, 30);
}

TEST_F(TerminalsTabs, AResizeDuringOneInFlightSendsOneFollowUp)
{
    makeModel();
    const QUuid id = openShell();
    host->holdResizes = true;
    model->resize(id, 120, 40);
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->heldResizes.size() == 1; }));
    // While 120 by 40 is in flight only the latest size is kept: 130 by 40 is overwritten, and the
    // repeated 140 by 50 adds nothing.
    model->resize(id, 130, 40);
    model->resize(id, 140, 50);
    model->resize(id, 140, 50);
    // Turned off before the release, or the follow-up would be held in its turn and the wait below
    // would run out.
    host->holdResizes = false;
    release(host->heldResizes[0]);
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->sizes.size() == 2; }));
    settle();
    EXPECT_EQ(host->sizes, (std::vector<std::pair<int, int>>{{120, 40}, {140, 50}}));
}

TEST_F(TerminalsTabs, AControllingWindowStagesItsInput)
{
    makeModel();
    model->remoteLink = std::make_shared<RemoteWorkspaceLink>();
    model->remoteLink->controlling = true;
    // An ID with no tab in this model, so what is staged cannot depend on a local terminal.
    const QUuid id = QUuid::createUuid();
    // The size limit holds here too, and a refused paste stages no action.
    model->input(QByteArray(2 * AppTerminals::inputLimit, 'x'), id);
    EXPECT_EQ(model->issue(), QStringLiteral("The paste is too large. Paste at most 1 MiB at a time."));
    EXPECT_TRUE(model->remoteLink->actions.empty());
    model->input("echo\n", id);
    model->resize(id, 90, 30);
    ASSERT_EQ(model->remoteLink->actions.size(), 2u);
    EXPECT_EQ(model->remoteLink->actions[0], RemoteWorkspaceAction::terminalInput(id, "echo\n"));
    EXPECT_EQ(model->remoteLink->actions[1], RemoteWorkspaceAction::resizeTerminal(id, 90, 30));
    // Staged input goes to the link alone; the local queue and the host stay untouched.
    EXPECT_EQ(model->pendingInput(id), 0);
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(TerminalsTabs, ClosingTheSelectedTabSelectsTheLastRemaining)
{
    makeModel();
    // The declarators are evaluated from left to right, so the tabs are opened in the order a, b,
    // c.
    const QUuid a = openShell(), b = openShell(), c = openShell();
    EXPECT_EQ(model->selected().value(app.id), c);
    testing_support::waitFor(model->close(c));
    EXPECT_EQ(model->selected().value(app.id), b);
    EXPECT_EQ(released, std::vector<QUuid>{c});
    EXPECT_FALSE(model->states().contains(c));
    // Selected by hand so that b is closed while another tab is selected; the selection has to
    // stay on a.
    model->select(a);
    testing_support::waitFor(model->close(b));
    EXPECT_EQ(model->selected().value(app.id), a);
    testing_support::waitFor(model->close(a));
    // The entry is removed altogether, not left with a null ID.
    EXPECT_FALSE(model->selected().contains(app.id));
    // Compares the text of the file, so a change in how the JSON is spaced fails here too.
    EXPECT_TRUE(fileBytes().contains("\"tabs\" : [],"));
}

TEST_F(TerminalsTabs, ClosingAnUnknownIdStillEndsItsOutputAndForgetsTheRelay)
{
    makeModel();
    const QUuid unknown = QUuid::createUuid();
    // The relay takes output for an ID without a tab, so closing has to clear it even when no tab
    // is found.
    model->outputRelay().record("kept", unknown);
    const QByteArray before = fileBytes();
    testing_support::waitFor(model->close(unknown));
    EXPECT_FALSE(ended.empty());
    EXPECT_EQ(ended.front(), unknown);
    EXPECT_TRUE(model->outputRelay().output(unknown).isEmpty());
    // No tab was removed, so the saved file must stay the same to the byte.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(TerminalsTabs, RemovingAProjectClosesItsTabsInOrderThenDropsItsSetup)
{
    makeModel();
    const QUuid a = openShell(), b = openShell();
    model->setClaudeSetup(ClaudeProjectSetup{false, QStringLiteral("Work"), QStringLiteral("/tmp")}, app.id);
    ASSERT_TRUE(model->claudeSetups().contains(app.id));
    testing_support::waitFor(model->removeProject(app.id));
    EXPECT_EQ(released, (std::vector<QUuid>{a, b}));
    EXPECT_TRUE(model->tabs(app.id).isEmpty());
    EXPECT_FALSE(model->claudeSetups().contains(app.id));
    // The project ID would remain in the file through a tab or a setup that was left behind; this
    // rules out both.
    EXPECT_FALSE(fileBytes().contains(catalogIdText(app.id).toUtf8()));
}

TEST_F(TerminalsTabs, ShutdownSavesOnceStopsEachLiveTabAndThenEverything)
{
    makeModel();
    const QUuid a = openShell(), b = openShell();
    // Opening the tabs already made calls, and the count below is about the shutdown.
    host->calls.clear();
    const QByteArray before = fileBytes();
    testing_support::waitFor(model->shutdown());
    EXPECT_TRUE(model->quitting());
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), QStringLiteral("stop")), 2);
    // The general stop comes after the single ones, as a last sweep over the host.
    EXPECT_EQ(host->calls.back(), "stopAll");
    EXPECT_EQ(model->state(a), TerminalTabState::exited());
    EXPECT_EQ(model->state(b), TerminalTabState::exited());
    EXPECT_EQ(fileBytes(), before) << "the quit keeps the tabs as they stood";
    // The awaited shutdown leaves no task of the model still running.
    EXPECT_EQ(model->ownedTasks().count(), 0u);
}
