// The pane's states, its refreshes, repository creation and an interrupted merge.
#include "GitPaneFixture.h"

#include "Orvane/Components/OvWorkingMark.h"

namespace {

using namespace git_pane_fixture;

TEST_F(GitPaneTest, WithoutAProjectItAsksForOneAndReadsNothing)
{
    openPane({});
    // Without a selected project `selectedID` would dereference an empty optional, so this test
    // must not call `shown` or `read` and looks at `git->states()` instead.
    ASSERT_FALSE(model->selectedProject().has_value());
    EXPECT_EQ(statePage(), QStringLiteral("git-message"));
    EXPECT_EQ(text(QStringLiteral("git-message-title")), QStringLiteral("Select a project"));
    EXPECT_EQ(text(QStringLiteral("git-message-detail")), QStringLiteral("Git follows the repository that contains the selected project."));
    EXPECT_FALSE(seen(QStringLiteral("git-operation-banner")));
    EXPECT_FALSE(seen(QStringLiteral("git-output")));
    EXPECT_FALSE(child<OvButton>(QStringLiteral("git-refresh"))->isEnabled());
    // Gives a read that was queued by mistake the chance to start before the check that no state
    // exists.
    QCoreApplication::processEvents();
    EXPECT_TRUE(git->states().isEmpty()) << "nothing is read";
    EXPECT_EQ(titles(pane->actionsMenu()), QStringList{QStringLiteral("Open Project Terminal")});
    EXPECT_FALSE(pane->actionsMenu().first().enabled);
}

TEST_F(GitPaneTest, AFirstReadShowsTheSpinnerThenTheLayout)
{
    const QString app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    openPane({app});
    // Nothing has waited for the read yet, so these checks see the pane before its first snapshot.
    EXPECT_TRUE(shown().refreshing) << "showing the pane reads at once";
    EXPECT_EQ(statePage(), QStringLiteral("git-reading"));
    EXPECT_TRUE(seen(QStringLiteral("git-reading-text")));
    EXPECT_EQ(text(QStringLiteral("git-reading-text")), QStringLiteral("Reading repository…"));
    // Searches only the current page, so a working mark elsewhere in the pane cannot satisfy the
    // check.
    EXPECT_TRUE(pane->findChild<QStackedWidget *>(QStringLiteral("git-state-area"))->currentWidget()->findChild<OvWorkingMark *>()->isVisibleTo(pane))
        << "the working mark turns beside it";
    ASSERT_TRUE(read());
    EXPECT_EQ(statePage(), QStringLiteral("git-repository"));
    EXPECT_EQ(shown().snapshot->root, folder(QStringLiteral("App")));

    // A snapshot exists now, so this read keeps the repository page and shows only the small
    // refresh spinner. `refreshing` is set within the call, which keeps the `read` below from
    // returning too early.
    git->refresh(*model->selectedProject(), true);
    EXPECT_TRUE(shown().refreshing);
    EXPECT_EQ(statePage(), QStringLiteral("git-repository")) << "a later read leaves the layout";
    EXPECT_TRUE(seen(QStringLiteral("git-refresh-spinner")));
    ASSERT_TRUE(read());
    EXPECT_FALSE(seen(QStringLiteral("git-refresh-spinner")));
}

TEST_F(GitPaneTest, TheTimerReadsOnlyWhileTheWindowIsActiveAndActivationReads)
{
    const QString app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    // Must come before `openPane`, which copies the interval into the model's timing.
    refreshInterval = 30ms;
    openPane({app});
    ASSERT_TRUE(read());
    const auto checked = [&] { return shown().checked.value_or(QDateTime()); };
    QDateTime last = checked();
    ASSERT_TRUE(spinUntil([&] { return checked() > last; })) << "the timer reads while active";

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(spinUntil([&] { return !pane->window()->isActiveWindow(); }));
    // A read begun while the window was active may still finish and move the check time. It has to
    // end before `last` is taken, or the comparison below would blame the timer for it.
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing; }));
    last = checked();
    const auto started = std::chrono::steady_clock::now();
    // Keeps the event loop running for 300 ms, ten intervals of 30 ms, so that a timer still
    // reading would show itself. A plain sleep would hold the timer back and prove nothing.
    spinUntil([&] { return std::chrono::steady_clock::now() - started > 300ms; });
    EXPECT_EQ(checked(), last) << "no periodic read while inactive";

    QApplication::setActiveWindow(pane->window());
    EXPECT_TRUE(spinUntil([&] { return checked() > last; })) << "becoming active reads";
}

TEST_F(GitPaneTest, OutsideARepositoryItOffersToCreateOne)
{
    const QString app = container(QStringLiteral("Plain"));
    openPane({app});
    // A folder without a repository still yields a snapshot, so `read` succeeds here too and the
    // page tells the two cases apart.
    ASSERT_TRUE(read());
    EXPECT_EQ(statePage(), QStringLiteral("git-no-repository"));
    EXPECT_EQ(text(QStringLiteral("git-no-repository-title")), QStringLiteral("This project has no Git repository"));
    EXPECT_FALSE(seen(QStringLiteral("git-fetch"))) << "only the branch menu, Refresh and the actions menu";
    EXPECT_TRUE(seen(QStringLiteral("git-refresh")));

    auto *create = child<OvButton>(QStringLiteral("git-create-repository"));
    EXPECT_EQ(create->text(), QStringLiteral("Create Git Repository…"));
    QTest::mouseClick(create, Qt::LeftButton);
    // The click returns while the alert is open, so the test can inspect it and press its buttons.
    // The ASSERT guards the uses of the pointer below.
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), QStringLiteral("Create Repository"));
    EXPECT_EQ(alert()->informativeText(),
              QStringLiteral("Create a Git repository in ") + folder(QStringLiteral("Plain")) + QStringLiteral("? Existing files will remain unstaged."));
    // Creating a repository loses nothing, so no button may have the destructive role, unlike the
    // confirmation for aborting a merge.
    for (QAbstractButton *button : alert()->buttons())
        EXPECT_NE(alert()->buttonRole(button), QMessageBox::DestructiveRole) << button->text().toStdString();
    EXPECT_EQ(alert()->buttonRole(alertButton(QStringLiteral("git-confirmation-cancel"))), QMessageBox::RejectRole);

    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    // Confirming clears the question and opens the output at once, before the operation has
    // finished.
    EXPECT_FALSE(pane->confirmation().has_value());
    EXPECT_TRUE(pane->outputOpen());
    // Waits for the operation and then for the read that follows it; the page changes only when
    // that read finds the new repository.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("Plain")) + QStringLiteral("/.git")));
    EXPECT_EQ(statePage(), QStringLiteral("git-repository"));
    EXPECT_TRUE(seen(QStringLiteral("git-output")));
    EXPECT_TRUE(text(QStringLiteral("git-output-text")).contains(QStringLiteral("Initialized empty Git repository")));
}

TEST_F(GitPaneTest, AMergeWithTwoConflictsCanOnlyBeAborted)
{
    const QString app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    repos.stopMergeOnTwoConflicts(folder(QStringLiteral("App")));
    openPane({app});
    ASSERT_TRUE(read());
    ASSERT_TRUE(seen(QStringLiteral("git-operation-banner")));
    EXPECT_EQ(text(QStringLiteral("git-operation-text")), QStringLiteral("Merge in progress · 2 conflicts"));
    // Continuing stays disabled while conflicts remain, and the branch menu is disabled during the
    // merge as well, which leaves Abort.
    EXPECT_FALSE(child<OvButton>(QStringLiteral("git-continue"))->isEnabled());
    EXPECT_TRUE(child<OvButton>(QStringLiteral("git-abort"))->isEnabled());
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("git-branch"))->isEnabled());

    QTest::mouseClick(child<OvButton>(QStringLiteral("git-abort")), Qt::LeftButton);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), QStringLiteral("Abort"));
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("Abort the merge in this repository? Changes made while resolving conflicts can be lost."));
    QPushButton *confirm = alertButton(QStringLiteral("git-confirmation-confirm"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Abort"));
    EXPECT_EQ(alert()->buttonRole(confirm), QMessageBox::DestructiveRole);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(settled());
    // Git keeps MERGE_HEAD while a merge is in progress, so its absence shows on disk that the
    // abort really ran, whatever the pane displays.
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("App")) + QStringLiteral("/.git/MERGE_HEAD")));
    EXPECT_FALSE(seen(QStringLiteral("git-operation-banner")));
    EXPECT_EQ(shown().issue, std::nullopt);
}

TEST_F(GitPaneTest, CancellingTheAlertChangesNothingAndTheIssueCanBeDismissed)
{
    const QString app = container(QStringLiteral("Plain"));
    openPane({app});
    ASSERT_TRUE(read());
    // Opens the same question as the button does, without going through the click.
    pane->confirmCreateRepository();
    ASSERT_TRUE(alert());
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-cancel")), Qt::LeftButton);
    EXPECT_FALSE(pane->confirmation().has_value());
    EXPECT_FALSE(pane->outputOpen());
    // Lets an operation that was queued despite the cancel start, so that the two checks below
    // would notice it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown().operation.has_value());
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Plain")) + QStringLiteral("/.git")));

    // Puts the issue straight into the state, so no Git command has to fail. The tags in it test
    // that text from Git is shown literally; a label that detects rich text would render them.
    git->updateState(selectedID(), [](GitProjectState &s) { s.issue = QStringLiteral("<b>Something</b> failed"); });
    ASSERT_TRUE(seen(QStringLiteral("git-issue")));
    auto *notice = child<OvNotice>(QStringLiteral("git-issue"));
    EXPECT_EQ(notice->text(), QStringLiteral("<b>Something</b> failed"));
    EXPECT_EQ(notice->textLabel()->textFormat(), Qt::PlainText);
    // Dismissing must clear the issue in the model's state, not merely hide the notice.
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(shown().issue, std::nullopt);
}

} // namespace
