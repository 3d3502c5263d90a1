// The commit composer, the stash list, the status line and the view picker, on real repositories.
#include "GitPaneFixture.h"

#include "Orvane/Components/OvSegmentedControl.h"

#include <QtWidgets/QPlainTextEdit>

namespace git_composer_stashes_test {

using namespace git_pane_fixture;

// Drives the Git pane against real repositories built with git commands, then compares its labels,
// buttons and requests with what git itself reports. A test first prepares the repository, then
// opens the pane and waits for a read, because the checks look at the state that read produced.
// From there it acts through the widgets and waits for the pane to settle before asking git for
// the result. The project state behind `shown()` carries the draft, section, snapshot and output,
// so several tests check both that state and the widget showing it.
class GitComposerTest : public GitPaneTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since `container` and `repos` come from it. The
        // commit gives every test a HEAD to merge, stash and compare against.
        GitPaneTest::SetUp();
        app = container(QStringLiteral("App"));
        repos.write(file(QStringLiteral("README.md")), "hello\n");
        commitAll(QStringLiteral("App"));
    }
    QString file(const QString &relative) const { return folder(QStringLiteral("App/") + relative); }
    void open()
    {
        openPane({app});
        // A fatal assertion in a helper returns from the helper only, so a failed read is recorded
        // here while the calling test runs on.
        ASSERT_TRUE(read());
    }
    void stageNotes()
    {
        // Call this before `open()`, so the pane's first read already finds one staged file.
        repos.write(file(QStringLiteral("notes.txt")), "notes\n");
        gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("notes.txt")});
    }
    void type(const QString &comment) { pane->commentField()->setPlainText(comment); }
    QString summary() const { return text(QStringLiteral("git-commit-summary")); }
    OvButton *commitButton() const { return pane->commitButton(); }
    void ctrlReturn()
    {
        // The key goes to the comment field rather than the button, so the shortcut is exercised
        // even while the button is disabled.
        pane->commentField()->setFocus();
        QTest::keyClick(pane->commentField(), Qt::Key_Return, Qt::ControlModifier);
    }
    QString lastSubject() { return QString::fromUtf8(gitIn(QStringLiteral("App"), {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")})).trimmed(); }
    QStringList stashIDs()
    {
        // Git lists the newest stash first, so an ID's position in this list is also its number in
        // `stash@{n}`. The hash stays the same when later stashes shift that number.
        return QString::fromUtf8(gitIn(QStringLiteral("App"), {QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%H")}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Returns null when the list has no row for this stash, and callers dereference the result
    // directly.
    QWidget *stashRow(const QString &id) const { return pane->findChild<QWidget *>(QStringLiteral("git-stash-") + id); }
    QString app;
};

TEST_F(GitComposerTest, ConflictsBlockTheCommitWithTheirOwnTexts)
{
    repos.stopMergeOnTwoConflicts(folder(QStringLiteral("App")));
    open();
    // With a comment present, the conflicts are the only thing left that can keep the button
    // disabled.
    type(QStringLiteral("Merge feature"));
    EXPECT_EQ(summary(), QStringLiteral("Resolve conflicts before committing"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("git-commit-summary"))->palette().color(QPalette::WindowText), OvTheme::current().warning());
    EXPECT_EQ(commitButton()->toolTip(), QStringLiteral("Resolve conflicts before committing."));
    EXPECT_FALSE(commitButton()->isEnabled());
}

TEST_F(GitComposerTest, TheStatusTitleAndHelpFollowTheStagedFilesTheMergeAndTheComment)
{
    enum class Prepare { oneStaged, mergeResolved, nothing };
    struct Case {
        const char *name;
        Prepare prepare;
        QString comment, summary, title, hint;
        bool enabled;
    };
    const QString ready = QStringLiteral("Commit the staged files. Unstaged changes stay in the working tree. Ctrl+Return");
    const QString noComment = QStringLiteral("Add a commit comment. Ctrl+Return commits when the comment and staged files are ready.");
    // The first case shows that a comment of spaces and line breaks counts as missing, although
    // the draft still keeps it exactly as typed. The two merge cases differ only in the comment,
    // and that alone switches the hint and enables the button. The last one has a comment but
    // nothing staged, so the hint asks for files instead.
    const QList<Case> cases = {
        {"one staged, blank comment", Prepare::oneStaged, QStringLiteral("  \n \n"), QStringLiteral("1 file staged"), QStringLiteral("Commit 1 File"),
         noComment, false},
        {"merge ready", Prepare::mergeResolved, QString(), QStringLiteral("Ready to commit the merge"), QStringLiteral("Commit Merge"), noComment, false},
        {"merge with comment", Prepare::mergeResolved, QStringLiteral("Merge feature"), QStringLiteral("Ready to commit the merge"),
         QStringLiteral("Commit Merge"), ready, true},
        {"nothing staged", Prepare::nothing, QStringLiteral("Notes"), QStringLiteral("Stage files to include them"), QStringLiteral("Commit"),
         QStringLiteral("Stage one or more files. The commit includes staged files only."), false},
    };
    // Each case gets its own repository, all prepared before the pane opens. Index i therefore
    // links a case to its container in the second loop.
    QStringList containers;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QString name = QStringLiteral("Case%1").arg(i);
        containers.push_back(container(name));
        commitAll(name);
        if (cases[i].prepare == Prepare::oneStaged) {
            repos.write(folder(name + QStringLiteral("/notes.txt")), "notes\n");
            gitIn(name, {QStringLiteral("add"), QStringLiteral("notes.txt")});
        }
        if (cases[i].prepare == Prepare::mergeResolved) {
            // Every conflict resolved with our side: nothing differs from HEAD.
            repos.stopMergeOnTwoConflicts(folder(name));
            // `--ours` only rewrites the files in the working tree; the paths stay unmerged until
            // the `add` below marks them resolved. The index then equals HEAD, so a count of
            // staged files would be zero, yet the merge can still be committed.
            gitIn(name, {QStringLiteral("checkout"), QStringLiteral("--ours"), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
            gitIn(name, {QStringLiteral("add"), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        }
    }
    openPane(containers);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // The selection has to change before the pane is shown and read, otherwise the text typed
        // below would land in the previous project's draft.
        select(entry(containers[i]).id);
        showPane();
        ASSERT_TRUE(read());
        type(c.comment);
        EXPECT_EQ(shown().draft, c.comment);
        EXPECT_EQ(summary(), c.summary);
        EXPECT_EQ(commitButton()->text(), c.title);
        EXPECT_EQ(commitButton()->toolTip(), c.hint);
        EXPECT_EQ(commitButton()->isEnabled(), c.enabled);
    }
}

TEST_F(GitComposerTest, CtrlReturnCommitsTheDraftAsTypedAndEmptiesIt)
{
    stageNotes();
    open();
    // A file is staged but there is no comment yet, so this press must not send a request.
    ctrlReturn();
    EXPECT_TRUE(sent(GitOperation::commit).isEmpty()) << "disabled without a comment";
    // The leading line breaks tell the two checks apart: the request must carry them unchanged,
    // while git drops them when it stores the commit, leaving "Add notes" as the subject.
    const QString comment = QStringLiteral("\n\nAdd notes\n\nWhy they help.");
    type(comment);
    ASSERT_TRUE(commitButton()->isEnabled());
    ctrlReturn();
    ASSERT_TRUE(settled());
    ASSERT_EQ(sent(GitOperation::commit).size(), 1);
    EXPECT_EQ(sent(GitOperation::commit).first().message, comment);
    EXPECT_EQ(lastSubject(), QStringLiteral("Add notes"));
    // Both the stored draft and the field are checked, since emptying one does not prove that the
    // other was emptied.
    EXPECT_EQ(shown().draft, QString());
    EXPECT_EQ(pane->commentField()->toPlainText(), QString());
}

TEST_F(GitComposerTest, CtrlReturnDoesNothingWhileTheAlertOrTheSheetIsOpen)
{
    stageNotes();
    open();
    type(QStringLiteral("Add notes"));
    // Everything needed for a commit is in place, so the open alert is the only reason for the
    // disabled button. That it is enabled again after Cancel confirms this.
    pane->confirmCreateRepository();
    ASSERT_TRUE(alert());
    EXPECT_FALSE(commitButton()->isEnabled());
    ctrlReturn();
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-cancel")), Qt::LeftButton);
    // The confirmation is cleared on a later turn of the event loop, so the test waits for it
    // before looking at the button.
    ASSERT_TRUE(spinUntil([&] { return !pane->confirmation(); }));
    EXPECT_TRUE(commitButton()->isEnabled());

    pane->openForm(GitOperation::stash, QString(), QString());
    ASSERT_TRUE(pane->sheet());
    EXPECT_FALSE(commitButton()->isEnabled());
    ctrlReturn();
    pane->sheet()->reject();
    ASSERT_TRUE(spinUntil([&] { return !pane->form(); }));
    // One check covers both key presses, the one under the alert and the one under the sheet. The
    // unchanged subject confirms it from git's side.
    EXPECT_TRUE(sent(GitOperation::commit).isEmpty());
    EXPECT_EQ(lastSubject(), QStringLiteral("Initial commit"));
}

TEST_F(GitComposerTest, StashesApplyKeepsTheStashAndDeleteDropsTheOneAskedFor)
{
    open();
    pane->setSection(QStringLiteral("Stashes"));
    EXPECT_TRUE(seen(QStringLiteral("git-stashes")));
    EXPECT_EQ(text(QStringLiteral("git-stashes-empty")), QStringLiteral("No saved stashes."));
    // Each push puts README.md back to its committed text, so every round has a fresh edit to
    // stash. Newest first, `ids[0]` is "three", `ids[1]` is "two" and `ids[2]` is "one".
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        repos.write(file(QStringLiteral("README.md")), name.toUtf8() + "\n");
        gitIn(QStringLiteral("App"), {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"), name});
    }
    // The stashes were made with git directly, so the pane has to read again before it has rows
    // for them.
    refreshNow();
    const QStringList ids = stashIDs();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("git-stashes-empty")), nullptr);

    QTest::mouseClick(stashRow(ids[0])->findChild<OvButton *>(QStringLiteral("git-stash-apply")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    // An apply leaves the list as it was, where a pop would have removed `ids[0]`. The file now
    // reads "three", which also gives the fourth stash below a change to save.
    EXPECT_EQ(stashIDs(), ids);
    EXPECT_EQ(repos.read(file(QStringLiteral("README.md"))), "three\n");
    EXPECT_EQ(shown().snapshot->stashes.size(), 3);

    auto *remove = stashRow(ids[2])->findChild<OvButton *>(QStringLiteral("git-stash-delete"));
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Delete stash"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), QStringLiteral("Delete Stash"));
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("Delete stash@{2}? This removes the saved stash. Applied working-tree changes remain."));
    // Another stash before the answer: the one asked for is now stash@{3}.
    gitIn(QStringLiteral("App"), {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("four")});
    // The order is now four, three, two, one. Dropping by the `stash@{2}` named in the alert would
    // delete "two", so the request has to identify the stash by its hash.
    ASSERT_EQ(stashIDs().indexOf(ids[2]), 3);
    QTest::mouseClick(alertButton(QStringLiteral("git-confirmation-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown().issue, std::nullopt);
    const QStringList left = stashIDs();
    // Three stashes plus "four" minus the dropped one leaves three, so the count alone would not
    // show which one went; the checks below do.
    EXPECT_EQ(left.size(), 3);
    EXPECT_FALSE(left.contains(ids[2]));
    EXPECT_TRUE(left.contains(ids[0]) && left.contains(ids[1]));
    EXPECT_EQ(sent(GitOperation::dropStash).last().reference, ids[2]);
}

TEST_F(GitComposerTest, TheStatusLineWithoutAProject)
{
    openPane({});
    auto *folderText = child<ElidedLabel>(QStringLiteral("git-status-folder"));
    EXPECT_EQ(folderText->fullText(), QStringLiteral("Git"));
    EXPECT_EQ(folderText->toolTip(), QStringLiteral("Project folder"));
    for (const QString &name : {QStringLiteral("git-status-operation"), QStringLiteral("git-result-toggle"), QStringLiteral("git-status-checked")})
        EXPECT_FALSE(seen(name)) << name.toStdString();
    for (OvSegmentButton *segment : pane->viewPicker()->segments()) EXPECT_EQ(segment->choice().count, std::nullopt);
    // With no project selected, choosing another view must not create a state for one.
    QTest::mouseClick(pane->viewPicker()->segments()[1], Qt::LeftButton);
    EXPECT_TRUE(git->states().isEmpty());
}

TEST_F(GitComposerTest, TheStatusLineTrailingItemAndThePickerCounts)
{
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) repos.write(file(name), "x\n");
    open();
    // The folder text is compared with the root from the snapshot, not with the path the test
    // built.
    const QString root = *shown().snapshot->root;
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("git-status-folder"))->fullText(), root);
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("git-status-folder"))->toolTip(), root);
    ASSERT_TRUE(shown().checked.has_value());
    // The expected time comes from the stored moment and not from the clock, so a minute passing
    // during the test cannot make it fail.
    EXPECT_EQ(text(QStringLiteral("git-status-checked")),
              QStringLiteral("Checked ") + QLocale::system().toString(shown().checked->toLocalTime().time(), QLocale::ShortFormat));
    const QList<OvSegmentButton *> segments = pane->viewPicker()->segments();
    // The three untracked files give the first segment its count. No count and a count of zero are
    // different values: the second segment has none, the third has 0.
    EXPECT_EQ(segments[0]->choice().count, 3);
    EXPECT_EQ(segments[1]->choice().count, std::nullopt);
    EXPECT_EQ(segments[2]->choice().count, 0);

    // Setting the state directly holds the operation in progress without running git. The status
    // line shows one trailing item at a time: the running operation comes before the result, and
    // the result before the time of the last check.
    git->updateState(selectedID(), [](GitProjectState &s) {
        s.operation = GitOperation::fetch;
        s.output = QStringLiteral("Fetched.");
    });
    EXPECT_TRUE(seen(QStringLiteral("git-status-operation")));
    EXPECT_EQ(text(QStringLiteral("git-status-operation")), QStringLiteral("Fetch…"));
    EXPECT_FALSE(seen(QStringLiteral("git-result-toggle")));
    EXPECT_FALSE(seen(QStringLiteral("git-status-checked")));

    // Only the operation is cleared. The output stays, so the result button takes the place, not
    // the checked time.
    git->updateState(selectedID(), [](GitProjectState &s) { s.operation.reset(); });
    auto *toggle = child<QToolButton>(QStringLiteral("git-result-toggle"));
    EXPECT_TRUE(seen(QStringLiteral("git-result-toggle")));
    EXPECT_FALSE(seen(QStringLiteral("git-status-checked")));
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Result"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(pane->outputOpen());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Result"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(pane->outputOpen());
}

TEST_F(GitComposerTest, TheSectionIsKeptPerProject)
{
    const QString other = container(QStringLiteral("Other"));
    commitAll(QStringLiteral("Other"));
    openPane({app, other});
    ASSERT_TRUE(read());
    QTest::mouseClick(pane->viewPicker()->segments()[1], Qt::LeftButton);
    EXPECT_EQ(shown().section, QStringLiteral("History"));
    EXPECT_TRUE(seen(QStringLiteral("git-history")));
    // The ID is kept so the test can come back to the first project after the selection has moved
    // on.
    const QUuid first = selectedID();
    select(entry(other).id);
    showPane();
    ASSERT_TRUE(read());
    // The second project starts on its own default, so the choice of History did not carry over.
    EXPECT_EQ(pane->viewPicker()->selection(), QStringLiteral("Changes"));
    EXPECT_TRUE(seen(QStringLiteral("git-change-list")));
    select(first);
    showPane();
    EXPECT_EQ(pane->viewPicker()->selection(), QStringLiteral("History"));
    EXPECT_TRUE(seen(QStringLiteral("git-history")));
}

} // namespace git_composer_stashes_test
