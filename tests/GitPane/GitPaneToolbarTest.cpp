// The toolbar and the menus against real remotes, and the review area.
#include "GitPaneFixture.h"

namespace {

using namespace git_pane_fixture;

// Drives the toolbar, its menus, the confirmation alerts and the review area over real
// repositories, so an expectation reads either a widget or what Git left on disk. A test prepares
// a project, opens the pane on it and waits for the first read. Later changes made through gitIn
// or repos happen behind the pane's back, and refreshNow has to follow before widgets or the
// snapshot are compared, unless a stale view is the point. Operations started by a click are
// awaited with settled and diffs with spinUntil, since both finish after the call that starts
// them.
class GitPaneToolbarTest : public GitPaneTest {
protected:
    // App on main, with the bare remote `origin`.
    void openWithRemote()
    {
        // The commit and the remote come before openPane, so the first read already finds both.
        // Nothing is pushed here: main has no upstream and origin has no branches until a test
        // adds them.
        app = container(QStringLiteral("App"));
        commitAll(QStringLiteral("App"));
        remote = repos.bareRemote(QStringLiteral("origin.git"));
        gitIn(QStringLiteral("App"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
        openPane({app});
        // ASSERT_TRUE returns from this helper only. A failed read is recorded as a failure, but
        // the calling test still goes on.
        ASSERT_TRUE(read());
    }
    QString app, remote;
};

// The title follows the upstream: Publish while main has none, Push once the first push has set
// one. The tooltip names origin/main even before that branch exists on the remote.
TEST_F(GitPaneToolbarTest, PublishThenPushAndTheCounts)
{
    openWithRemote();
    auto *push = child<OvButton>(QStringLiteral("git-push"));
    EXPECT_EQ(push->text(), QStringLiteral("Publish"));
    EXPECT_TRUE(push->isEnabled());
    EXPECT_EQ(push->toolTip(), QStringLiteral("Push HEAD to origin/main"));
    // Without an upstream there is nothing to count against. The label then shows zeros and is not
    // left empty, although main holds a commit the remote does not have.
    EXPECT_EQ(text(QStringLiteral("git-counts")), QStringLiteral("↑0  ↓0"));
    EXPECT_EQ(child<QComboBox>(QStringLiteral("git-remote"))->currentText(), QStringLiteral("origin"));

    QTest::mouseClick(push, Qt::LeftButton);
    // Checked before settled, so the output has to open when the push starts and not when it ends.
    EXPECT_TRUE(pane->outputOpen());
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    EXPECT_EQ(push->text(), QStringLiteral("Push"));

    // Committed outside the pane, so the counts move only with refreshNow: one commit ahead of the
    // published main, none behind.
    repos.commitFile(folder(QStringLiteral("App")), QStringLiteral("more.txt"), "more\n", QStringLiteral("More"));
    refreshNow();
    EXPECT_EQ(text(QStringLiteral("git-counts")), QStringLiteral("↑1  ↓0"));
}

// A repository without remotes still gives the picker one entry, so the count is 1 and not 0.
// Remove Remote… is missing from the menu altogether, whereas fetch, pull and push stay in the
// toolbar and are disabled.
TEST_F(GitPaneToolbarTest, WithoutRemotesOnlyNoRemoteAndNothingToFetch)
{
    app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    openPane({app});
    ASSERT_TRUE(read());
    auto *picker = child<QComboBox>(QStringLiteral("git-remote"));
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("No remote"));
    EXPECT_EQ(picker->maximumWidth(), 120);
    EXPECT_FALSE(child<OvButton>(QStringLiteral("git-fetch"))->isEnabled());
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("git-pull"))->isEnabled());
    EXPECT_FALSE(child<OvButton>(QStringLiteral("git-push"))->isEnabled());
    EXPECT_FALSE(option(pane->actionsMenu(), QStringLiteral("Remove Remote…")).has_value());
}

// The form is filled half by the pane and half by the test: the name is preset, and the remote's
// location is typed into messageField, which this form uses for it.
TEST_F(GitPaneToolbarTest, AddRemoteOpensWithOriginFilledIn)
{
    app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    openPane({app});
    ASSERT_TRUE(read());
    remote = repos.bareRemote(QStringLiteral("origin.git"));
    const std::optional<OvMenuOption> add = option(pane->actionsMenu(), QStringLiteral("Add Remote…"));
    ASSERT_TRUE(add.has_value());
    // The option carries its own action, so the entry can be run without opening a menu.
    add->action();
    ASSERT_TRUE(pane->sheet());
    EXPECT_EQ(pane->sheet()->nameField()->text(), QStringLiteral("origin"));
    QTest::keyClicks(pane->sheet()->messageField(), remote);
    QTest::mouseClick(pane->sheet()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    // Exactly one request means the click did not submit twice. Its remote name is the preset
    // text, which the test never touched, and the snapshot then shows that Git has the remote
    // without an explicit refreshNow.
    ASSERT_EQ(sent(GitOperation::addRemote).size(), 1);
    EXPECT_EQ(sent(GitOperation::addRemote).first().remote, QStringLiteral("origin"));
    EXPECT_EQ(shown().snapshot->remotes, QStringList{QStringLiteral("origin")});
}

// Reads the branch button and its menu twice, on main and with a detached HEAD. The checked-out
// branch stays listed but cannot be chosen.
TEST_F(GitPaneToolbarTest, TheBranchMenuTitlesAndEntries)
{
    openWithRemote();
    auto *branch = child<QToolButton>(QStringLiteral("git-branch"));
    EXPECT_EQ(branch->text(), QStringLiteral("main"));
    EXPECT_EQ(branch->accessibleName(), QStringLiteral("Git branch"));
    gitIn(QStringLiteral("App"), {QStringLiteral("branch"), QStringLiteral("feature")});
    refreshNow();
    const QList<OvMenuOption> menu = pane->branchMenu();
    // feature stands before main although main is checked out. No heading for remote branches
    // appears, because origin has been neither pushed to nor fetched from.
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("New Branch…"), QStringLiteral("Local branches"), QStringLiteral("feature"), QStringLiteral("main ✓")}));
    EXPECT_FALSE(option(menu, QStringLiteral("main ✓"))->enabled);
    EXPECT_TRUE(option(menu, QStringLiteral("feature"))->enabled);

    QTest::mouseClick(branch, Qt::LeftButton);
    ASSERT_TRUE(pane->shownMenu());
    EXPECT_TRUE(pane->shownMenu()->isVisible());
    pane->shownMenu()->close();

    // Taken before detaching. Detaching moves HEAD off the branch but not to another commit, so
    // the button must show the first eight characters of this same id.
    const QString head = shown().snapshot->head.value();
    gitIn(QStringLiteral("App"), {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach")});
    refreshNow();
    EXPECT_EQ(branch->text(), QStringLiteral("Detached · ") + head.left(8));
    // Pull and push need a branch to work on. Fetch only updates what is known of the remote, so
    // it stays enabled.
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("git-pull"))->isEnabled());
    EXPECT_FALSE(child<OvButton>(QStringLiteral("git-push"))->isEnabled());
    EXPECT_TRUE(child<OvButton>(QStringLiteral("git-fetch"))->isEnabled());
    // With no branch checked out, main can be deleted as well; while it is checked out it is left
    // out of this list.
    EXPECT_EQ(titles(pane->deletableBranches()), (QStringList{QStringLiteral("feature"), QStringLiteral("main")}));
}

// With remotes named origin and origin/mirror, the name origin/mirror/topic can be split in two
// ways. Cutting at the first slash would give the branch mirror/topic of origin; the configured
// remote names have to decide, which leaves topic.
TEST_F(GitPaneToolbarTest, ARemoteBranchUnderANestedRemoteOpensASwitchForm)
{
    openWithRemote();
    const QString mirror = repos.bareRemote(QStringLiteral("mirror.git"));
    gitIn(QStringLiteral("App"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin/mirror"), mirror});
    // main:topic creates the branch on the mirror alone. No local topic exists, so the form has a
    // new local name to propose.
    gitIn(QStringLiteral("App"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin/mirror"), QStringLiteral("main:topic")});
    gitIn(QStringLiteral("App"), {QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin/mirror")});
    refreshNow();
    const std::optional<OvMenuOption> topic = option(pane->branchMenu(), QStringLiteral("origin/mirror/topic"));
    ASSERT_TRUE(topic.has_value()) << titles(pane->branchMenu()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(option(pane->branchMenu(), QStringLiteral("Remote branches")).has_value());
    // Choosing a remote branch starts nothing yet. It fills a form with the full reference as the
    // source and topic as the local name, and the output stays closed.
    topic->action();
    ASSERT_TRUE(pane->form().has_value());
    EXPECT_EQ(pane->form()->request.operation, GitOperation::switchBranch);
    EXPECT_EQ(pane->form()->request.reference, QStringLiteral("refs/remotes/origin/mirror/topic"));
    EXPECT_EQ(pane->form()->request.branch, QStringLiteral("topic"));
    ASSERT_TRUE(pane->sheet());
    EXPECT_EQ(pane->sheet()->nameField()->text(), QStringLiteral("topic"));
    EXPECT_FALSE(pane->outputOpen());
}

TEST_F(GitPaneToolbarTest, TheConfirmationsOfTheActionsMenuWordForWord)
{
    openWithRemote();
    gitIn(QStringLiteral("App"), {QStringLiteral("branch"), QStringLiteral("old-work")});
    refreshNow();
    const QList<OvMenuOption> deletable = pane->deletableBranches();
    // main is checked out and therefore not offered, so first() below is sure to be old-work.
    ASSERT_EQ(titles(deletable), QStringList{QStringLiteral("old-work")});
    deletable.first().action();
    ASSERT_TRUE(pane->confirmation().has_value());
    EXPECT_EQ(pane->confirmation()->detail, QStringLiteral("Delete local branch old-work? Git will refuse if it is not fully merged."));
    // The full reference leaves no doubt that a branch is meant, even if a tag had the same name.
    EXPECT_EQ(pane->confirmation()->request.reference, QStringLiteral("refs/heads/old-work"));
    EXPECT_EQ(alert()->text(), QStringLiteral("Delete Branch"));
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    // old-work points at the same commit as main. It counts as fully merged, Git agrees to delete
    // it, and main alone remains.
    EXPECT_EQ(shown().snapshot->branches.size(), 1);

    const std::optional<OvMenuOption> remove = option(pane->actionsMenu(), QStringLiteral("Remove Remote…"));
    ASSERT_TRUE(remove.has_value());
    // With origin as the one remote, the entry leads straight to its confirmation. This alert is
    // read but not answered, so origin stays configured.
    remove->action();
    EXPECT_EQ(pane->confirmation()->detail,
              QStringLiteral("Remove the local configuration and tracking references for origin? The remote server will remain unchanged."));
    EXPECT_EQ(alert()->text(), QStringLiteral("Remove Remote"));
    EXPECT_EQ(alert()->buttonRole(alertButton(QStringLiteral("git-confirmation-confirm"))), QMessageBox::DestructiveRole);
}

// The push target comes from the upstream and not from the local name: dev tracks origin/main, so
// its commit has to arrive in main on the remote.
TEST_F(GitPaneToolbarTest, ALocalBranchTrackingMainPushesToMain)
{
    openWithRemote();
    // Publishing main first creates origin/main, which the switch below needs as the upstream of
    // dev.
    gitIn(QStringLiteral("App"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("main")});
    gitIn(QStringLiteral("App"), {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("dev"), QStringLiteral("--track"),
                                  QStringLiteral("origin/main")});
    repos.commitFile(folder(QStringLiteral("App")), QStringLiteral("dev.txt"), "dev\n", QStringLiteral("Dev work"));
    refreshNow();
    EXPECT_EQ(pane->targetBranch(), QStringLiteral("main"));
    EXPECT_EQ(child<OvButton>(QStringLiteral("git-push"))->toolTip(), QStringLiteral("Push HEAD to origin/main"));
    QTest::mouseClick(child<OvButton>(QStringLiteral("git-push")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    // Looks into the bare repository itself. Equal ids prove that the new commit reached main
    // there, which the pane's own state could not show.
    EXPECT_EQ(repos.head(remote, QStringLiteral("refs/heads/main")), repos.head(folder(QStringLiteral("App"))));
}

// Two projects in one repository share its index and references, so an operation of one has to
// block the controls of the other. Cancel and the spinner appear only for the project the
// operation belongs to.
TEST_F(GitPaneToolbarTest, AnOperationOfAnotherProjectOfTheRepositoryDisablesTheControls)
{
    const QString one = container(QStringLiteral("Repo/One"));
    const QString two = container(QStringLiteral("Repo/Two"));
    repos.write(folder(QStringLiteral("Repo/One/notes.txt")), "one\n");
    commitAll(QStringLiteral("Repo"));
    remote = repos.bareRemote(QStringLiteral("origin.git"));
    gitIn(QStringLiteral("Repo"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    // Changed after the commit, so One has an unstaged file and Discard something to act on.
    repos.write(folder(QStringLiteral("Repo/One/notes.txt")), "changed\n");
    openPane({one, two});
    ASSERT_TRUE(read());
    // The path counts from the repository's root, Repo, and not from the project folder. The
    // enabled Discard below is the contrast for the loop further down, where the same button must
    // be disabled by the operation and not by a missing diff.
    git->select(GitSelection::file(QStringLiteral("One/notes.txt"), false), *model->selectedProject());
    ASSERT_TRUE(spinUntil([&] { return shown().diffIdentity.has_value(); }));
    EXPECT_TRUE(child<OvButton>(QStringLiteral("git-discard"))->isEnabled());

    const CatalogEntry second = entry(two);
    // Two is not selected, so its state is read by an explicit refresh. Waiting until refreshing
    // is false as well keeps that read from mixing with the operation published next.
    git->refresh(second, true);
    ASSERT_TRUE(spinUntil([&] { return git->state(second.id).snapshot.has_value() && !git->state(second.id).refreshing; }));
    // The other project's operation as the model publishes it.
    git->updateState(second.id, [](GitProjectState &s) { s.operation = GitOperation::fetch; });
    // One runs nothing itself, yet all of these are disabled. Refresh stays visible here and no
    // Cancel appears, as there is nothing of its own to cancel.
    for (const char *name : {"git-remote", "git-fetch", "git-pull", "git-push", "git-refresh", "git-discard"})
        EXPECT_FALSE(child(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(seen(QStringLiteral("git-cancel")));
    EXPECT_TRUE(seen(QStringLiteral("git-refresh")));

    // Seen from Two, the same state looks different: Cancel and the spinner are shown and Refresh
    // is hidden.
    select(second.id);
    showPane();
    EXPECT_TRUE(seen(QStringLiteral("git-cancel")));
    EXPECT_TRUE(seen(QStringLiteral("git-operation-spinner")));
    EXPECT_FALSE(seen(QStringLiteral("git-refresh")));
    EXPECT_EQ(child(QStringLiteral("git-operation-spinner"))->toolTip(), QStringLiteral("Fetch…"));
    // The operation was set by hand with no Git process behind it, so it is also reset by hand
    // before the fixture is torn down.
    git->updateState(second.id, [](GitProjectState &s) { s.operation.reset(); });
}

TEST_F(GitPaneToolbarTest, TheReviewTitlesAndDiscard)
{
    openWithRemote();
    // The steps up to refreshNow leave two kinds of change: notes.txt differs from the index
    // without being staged, and staged.txt is new and entirely staged. Each is selected in turn
    // below.
    repos.write(folder(QStringLiteral("App/notes.txt")), "first\n");
    commitAll(QStringLiteral("App"), QStringLiteral("Add notes"));
    repos.write(folder(QStringLiteral("App/notes.txt")), "second\n");
    repos.write(folder(QStringLiteral("App/staged.txt")), "staged\n");
    gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("staged.txt")});
    refreshNow();
    EXPECT_EQ(pane->reviewTitle(), QStringLiteral("Diff"));
    EXPECT_EQ(text(QStringLiteral("git-review-message-title")), QStringLiteral("Review your changes"));
    const CatalogEntry project = *model->selectedProject();

    git->select(GitSelection::file(QStringLiteral("staged.txt"), true), project);
    // The title follows the selection at once, before the diff is waited for.
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("git-review-title"))->fullText(), QStringLiteral("Staged · staged.txt"));
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading; }));
    // Waiting for the diff first makes this meaningful: a staged file gets no Discard even after
    // loading, unlike notes.txt below.
    EXPECT_FALSE(seen(QStringLiteral("git-discard")));

    git->select(GitSelection::file(QStringLiteral("notes.txt"), false), project);
    EXPECT_EQ(pane->reviewTitle(), QStringLiteral("Working Tree · notes.txt"));
    EXPECT_FALSE(seen(QStringLiteral("git-discard"))) << "not before the diff loaded";
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading; }));
    EXPECT_TRUE(seen(QStringLiteral("git-discard")));
    EXPECT_TRUE(pane->diffView()->text().contains(QStringLiteral("+second")));
    EXPECT_TRUE(seen(QStringLiteral("git-diff")));

    // Changed after the preview: refused, and the file is kept.
    repos.write(folder(QStringLiteral("App/notes.txt")), "third\n");
    // The confirmation still opens although the preview is out of date. The refusal comes only
    // after confirming, as an issue.
    QTest::mouseClick(child<OvButton>(QStringLiteral("git-discard")), Qt::LeftButton);
    EXPECT_EQ(pane->confirmation()->detail,
              QStringLiteral("Discard unstaged changes to notes.txt? Git will restore this file from the index. Staged changes remain."));
    EXPECT_EQ(alert()->text(), QStringLiteral("Discard Unstaged Changes"));
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, QStringLiteral("The file changed since the preview. Review the new diff before discarding it."));
    EXPECT_EQ(repos.read(folder(QStringLiteral("App/notes.txt"))), QByteArray("third\n"));

    // Selecting the file again replaces the stale preview with one of the third text, so the same
    // discard now goes through.
    git->select(GitSelection::file(QStringLiteral("notes.txt"), false), project);
    ASSERT_TRUE(spinUntil([&] { return shown().diffIdentity.has_value(); }));
    pane->confirmDiscard();
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    // The text is first and not second: neither edit was staged, so the index still holds the
    // committed version, and Discard restores from the index.
    EXPECT_EQ(repos.read(folder(QStringLiteral("App/notes.txt"))), QByteArray("first\n"));

    const GitCommit latest = shown().snapshot->commits.first();
    git->select(GitSelection::commitOf(latest.id), project);
    EXPECT_EQ(pane->reviewTitle(), latest.shortID + QStringLiteral(" · Add notes"));
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading; }));
    // An id that matches no listed commit has no subject to show. The title falls back to its
    // first twelve characters, so these twenty become 0123456789ab, while abc below is shorter and
    // stays whole. The selection is written into the state directly, as no such commit exists.
    git->updateState(selectedID(), [](GitProjectState &s) { s.selection = GitSelection::commitOf(QStringLiteral("0123456789abcdef0123")); });
    EXPECT_EQ(pane->reviewTitle(), QStringLiteral("Commit 0123456789ab"));
    git->updateState(selectedID(), [](GitProjectState &s) { s.selection = GitSelection::commitOf(QStringLiteral("abc")); });
    EXPECT_EQ(pane->reviewTitle(), QStringLiteral("Commit abc"));
}

// A staged rename touches two paths. Undoing it has to bring back the old file and remove the new
// one, while an unrelated change beside them survives.
TEST_F(GitPaneToolbarTest, DiscardOnAStagedRenameUndoesIt)
{
    openWithRemote();
    repos.write(folder(QStringLiteral("App/notes.txt")), "first\n");
    repos.write(folder(QStringLiteral("App/beside.txt")), "beside\n");
    commitAll(QStringLiteral("App"), QStringLiteral("Add notes"));
    // git mv stages the rename, and the write that follows adds an unstaged edit on top. Both
    // kinds of change are thus there to be dropped.
    gitIn(QStringLiteral("App"), {QStringLiteral("mv"), QStringLiteral("notes.txt"), QStringLiteral("moved.txt")});
    repos.write(folder(QStringLiteral("App/moved.txt")), "first, edited\n");
    repos.write(folder(QStringLiteral("App/beside.txt")), "beside, changed\n");
    refreshNow();
    git->select(GitSelection::file(QStringLiteral("moved.txt"), false), *model->selectedProject());
    ASSERT_TRUE(spinUntil([&] { return shown().diffIdentity.has_value(); }));
    ASSERT_TRUE(seen(QStringLiteral("git-discard")));
    QTest::mouseClick(child<OvButton>(QStringLiteral("git-discard")), Qt::LeftButton);
    EXPECT_EQ(pane->confirmation()->detail,
              QStringLiteral("Undo the rename of notes.txt to moved.txt? Git will restore notes.txt as it is in the last commit and remove "
                             "moved.txt, with its staged and unstaged changes."));
    // Both ends of the rename are sent, the new path first. With one of them alone the rename
    // would be only half undone.
    EXPECT_EQ(pane->confirmation()->request.paths, (QStringList{QStringLiteral("moved.txt"), QStringLiteral("notes.txt")}));
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    EXPECT_EQ(repos.read(folder(QStringLiteral("App/notes.txt"))), QByteArray("first\n"));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("App/moved.txt"))));
    // beside.txt was modified before the discard and is not among the request's paths, so its edit
    // must remain and be the only change left.
    EXPECT_EQ(repos.read(folder(QStringLiteral("App/beside.txt"))), QByteArray("beside, changed\n"));
    EXPECT_EQ(git_testing::pathsOf(shown().snapshot->changes), QStringList{QStringLiteral("beside.txt")});
}

TEST_F(GitPaneToolbarTest, ALargeDiffIsMarkedTruncated)
{
    openWithRemote();
    repos.write(folder(QStringLiteral("App/big.txt")), "small\n");
    commitAll(QStringLiteral("App"), QStringLiteral("Add big"));
    QByteArray large;
    // Each line has 66 bytes, so the file grows to 792,000 bytes, and the diff is larger still
    // because every added line gets a prefix.
    for (int i = 0; i < 12000; ++i) large += "a line of text that makes this diff larger than its preview limit\n";
    repos.write(folder(QStringLiteral("App/big.txt")), large);
    refreshNow();
    // Hidden while no file is selected, so its later appearance is due to this diff.
    EXPECT_FALSE(seen(QStringLiteral("git-truncated")));
    git->select(GitSelection::file(QStringLiteral("big.txt"), false), *model->selectedProject());
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading; }));
    EXPECT_TRUE(shown().diffTruncated);
    EXPECT_TRUE(seen(QStringLiteral("git-truncated")));
    EXPECT_EQ(text(QStringLiteral("git-truncated")), QStringLiteral("Preview truncated"));
}

} // namespace
