// The change lists, picks, the selection bar and opening files, on real repositories.
#include "GitPaneFixture.h"

#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/GitPane/GitSelectionBar.h"

namespace git_change_lists_test {

using namespace git_pane_fixture;

// The platform layer that opens and reveals files, recording instead of acting.
struct RecordingDesktop final : RevealDesktop {
    QStringList opened;
    QStringList shown;
    // Answers true at once, before returning, so a test can check the lists right after triggering
    // a menu action. The URIs are stored as given.
    void showItems(const QStringList &uris, const QString &, std::function<void(bool)> answered) override
    {
        shown += uris;
        answered(true);
    }
    bool openUrl(const QUrl &url) override
    {
        // Stores a local path, whereas shown holds URIs, so the two lists are compared with
        // differently built values.
        opened.push_back(url.toLocalFile());
        return true;
    }
};

// Gives each test a repository named App with everything committed, so the lists show only what
// the test itself changes. A test writes files or runs git first, then calls open, and calls
// refreshNow after later changes made behind the pane's back.
class GitChangeListsTest : public GitPaneTest {
protected:
    void SetUp() override
    {
        GitPaneTest::SetUp();
        app = container(QStringLiteral("App"));
        commitAll(QStringLiteral("App"));
    }
    QString file(const QString &relative) const { return folder(QStringLiteral("App/") + relative); }
    // Helpers that use ASSERT macros must return void. A failure there leaves the helper, not the
    // test that called it.
    void open()
    {
        openPane({app});
        ASSERT_TRUE(read());
    }
    GitChangeListView *list() const { return pane->changeList(); }
    QModelIndex item(const QString &identifier) const { return list()->find(identifier); }
    // Clicks the middle of one region of a row, found by any identifier the row answers to. A null
    // rectangle means that the row doesn't offer the region, which fails here instead of clicking
    // at a meaningless point.
    void click(const QString &identifier, GitChangeRegion region, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = item(identifier);
        ASSERT_TRUE(index.isValid()) << identifier.toStdString();
        // Scrolling comes first because the rectangle is used in viewport coordinates, and moving
        // the list afterwards would make it stale.
        list()->scrollTo(index);
        const QRect rect = list()->regionRect(index, region);
        ASSERT_FALSE(rect.isNull()) << identifier.toStdString();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    // Reads the one identifier each row reports as its own. find also accepts others: the staged
    // header reports git-header-staged but is found as git-unstage-all too.
    QStringList shownOrder() const
    {
        QStringList ids;
        for (int row = 0; row < list()->model()->rowCount(); ++row) ids.push_back(list()->model()->index(row, 0).data(GitListRoles::identifier).toString());
        return ids;
    }
    // Asks git itself what is in the index, independent of what the pane shows. The result has one
    // path per line with a closing newline, and is empty when nothing is staged.
    QString staged() { return QString::fromUtf8(gitIn(QStringLiteral("App"), {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")})); }
    bool diffShows(const GitSelection &selection)
    {
        // Waits for both conditions, since the selection can already be the new one while its diff
        // is still loading.
        return spinUntil([&] { return shown().selection == selection && !shown().diffLoading; });
    }
    // Two staged files and `working` untracked ones.
    void stagedAndWorking(int working)
    {
        repos.write(file(QStringLiteral("s1.txt")), "one\n");
        repos.write(file(QStringLiteral("s2.txt")), "two\n");
        gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("s1.txt"), QStringLiteral("s2.txt")});
        for (int i = 1; i <= working; ++i) repos.write(file(QStringLiteral("w%1.txt").arg(i)), "new\n");
    }
    QString app;
};

// Without conflicts the staged section leads, even when it is empty; a merge stopped on conflicts
// puts the working tree first. The test reads order, labels and enabled buttons in both states.
TEST_F(GitChangeListsTest, StagedFirstThenWorkingTreeFirstOnceAConflictExists)
{
    repos.write(file(QStringLiteral("notes.txt")), "notes\n");
    open();
    // The empty staged list still takes two rows, its header and a placeholder, so one untracked
    // file gives four rows in all.
    EXPECT_EQ(shownOrder(), (QStringList{QStringLiteral("git-header-staged"), QStringLiteral("git-empty-staged"), QStringLiteral("git-header-working"),
                                         QStringLiteral("git-file-working-notes.txt")}));
    const QModelIndex stagedHeader = item(QStringLiteral("git-unstage-all"));
    EXPECT_EQ(stagedHeader.data().toString(), QStringLiteral("Staged · 0"));
    EXPECT_TRUE(list()->regionRect(stagedHeader, GitChangeRegion::selectAll).isNull()) << "a placeholder instead of the toggle";
    EXPECT_FALSE(list()->regionEnabled(stagedHeader, GitChangeRegion::stageAll));
    EXPECT_EQ(item(QStringLiteral("git-empty-staged")).data().toString(), QStringLiteral("No staged changes"));
    const QModelIndex working = item(QStringLiteral("git-stage-all"));
    EXPECT_TRUE(list()->regionEnabled(working, GitChangeRegion::stageAll));
    EXPECT_EQ(list()->regionHelp(working, GitChangeRegion::stageAll), QStringLiteral("Stage every working-tree change"));
    const QModelIndex notes = item(QStringLiteral("git-file-working-notes.txt"));
    EXPECT_EQ(GitChangeRow::letter(list()->listModel()->item(notes.row()).change, false), QStringLiteral("?"));
    EXPECT_TRUE(list()->regionHelp(notes, GitChangeRegion::main).startsWith(QStringLiteral("New: notes.txt\nClick to select. Ctrl-click toggles.")));

    repos.stopMergeOnTwoConflicts(folder(QStringLiteral("App")));
    // The merge was run directly through git, so the pane has to read the repository again before
    // its rows are checked.
    refreshNow();
    const QStringList order = shownOrder();
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.first(), QStringLiteral("git-header-working"));
    EXPECT_LT(order.indexOf(QStringLiteral("git-file-working-a.txt")), order.indexOf(QStringLiteral("git-header-staged")));
    const QModelIndex stageAll = item(QStringLiteral("git-stage-all"));
    // Staging everything at once is off while conflicts remain, but the single row keeps its own
    // stage action under a different wording.
    EXPECT_FALSE(list()->regionEnabled(stageAll, GitChangeRegion::stageAll));
    EXPECT_EQ(list()->regionHelp(stageAll, GitChangeRegion::stageAll), QStringLiteral("Stage resolved files individually while conflicts remain."));
    const QModelIndex conflicted = item(QStringLiteral("git-file-working-a.txt"));
    const GitChange change = list()->listModel()->item(conflicted.row()).change;
    EXPECT_EQ(GitChangeRow::letter(change, false), QStringLiteral("!"));
    EXPECT_EQ(GitChangeRow::colourName(change, false), QStringLiteral("fault"));
    EXPECT_EQ(list()->regionHelp(conflicted, GitChangeRegion::stage), QStringLiteral("Stage resolved file"));
    EXPECT_EQ(list()->contextMenu(conflicted).first().title, QStringLiteral("Stage Resolved File"));
    // The pick order follows the sections as shown, so the conflicted working-tree file now comes
    // before anything staged.
    EXPECT_EQ(pane->pickOrder().first(), (GitFilePick{QStringLiteral("a.txt"), false}));
}

// Covers the stage button of a row in both directions. On a staged row the same region unstages.
TEST_F(GitChangeListsTest, TheRowButtonStagesAndAStagedRenameUnstagesBothPaths)
{
    repos.write(file(QStringLiteral("README.md")), "changed\n");
    open();
    click(QStringLiteral("git-file-working-README.md"), GitChangeRegion::stage);
    EXPECT_TRUE(pane->outputOpen());
    ASSERT_TRUE(settled());
    EXPECT_EQ(staged(), QStringLiteral("README.md\n"));
    EXPECT_EQ(sent(GitOperation::stage).last().paths, QStringList{QStringLiteral("README.md")});

    // Committing first leaves the rename as the only change, so the later check for an empty index
    // depends on it alone.
    gitIn(QStringLiteral("App"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Readme")});
    gitIn(QStringLiteral("App"), {QStringLiteral("mv"), QStringLiteral("README.md"), QStringLiteral("GUIDE.md")});
    refreshNow();
    const QModelIndex renamed = item(QStringLiteral("git-file-staged-GUIDE.md"));
    ASSERT_TRUE(renamed.isValid());
    EXPECT_TRUE(list()->regionHelp(renamed, GitChangeRegion::main).startsWith(QStringLiteral("Renamed: README.md → GUIDE.md")));
    click(QStringLiteral("git-file-staged-GUIDE.md"), GitChangeRegion::stage);
    ASSERT_TRUE(settled());
    // A staged rename is an added path and a removed one. Unstaging GUIDE.md alone would leave the
    // removal of README.md in the index, and staged() would not be empty.
    EXPECT_EQ(sent(GitOperation::unstage).last().paths, (QStringList{QStringLiteral("GUIDE.md"), QStringLiteral("README.md")}));
    EXPECT_EQ(staged(), QString());
}

// Writing, adding and writing again leaves "staged" in the index and "working" on disk, so
// README.md is listed twice. Identifiers therefore carry the list's name as well as the path.
TEST_F(GitChangeListsTest, APathInBothListsHasAnIdentifierInEach)
{
    repos.write(file(QStringLiteral("README.md")), "staged\n");
    gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("README.md")});
    repos.write(file(QStringLiteral("README.md")), "working\n");
    open();
    for (const QString &id : {QStringLiteral("git-file-working-README.md"), QStringLiteral("git-file-staged-README.md"),
                             QStringLiteral("git-pick-working-README.md"), QStringLiteral("git-pick-staged-README.md")})
        EXPECT_TRUE(item(id).isValid()) << id.toStdString();
    EXPECT_NE(item(QStringLiteral("git-file-working-README.md")), item(QStringLiteral("git-file-staged-README.md")));
    // Picked in one list and not the other.
    click(QStringLiteral("git-file-staged-README.md"), GitChangeRegion::pick);
    EXPECT_TRUE(item(QStringLiteral("git-file-staged-README.md")).data(GitListRoles::picked).toBool());
    EXPECT_FALSE(item(QStringLiteral("git-file-working-README.md")).data(GitListRoles::picked).toBool());
}

// The plain click on s1 sets the start of the range, and the Shift-click on w1 ends it. The range
// runs s1, s2, w1 across the working-tree header, and w2 below it stays out.
TEST_F(GitChangeListsTest, ShiftPicksARangeAcrossBothListsAndCtrlUnpickKeepsTheDiff)
{
    stagedAndWorking(2);
    open();
    click(QStringLiteral("git-file-staged-s1.txt"), GitChangeRegion::main);
    ASSERT_TRUE(diffShows(GitSelection::file(QStringLiteral("s1.txt"), true)));
    click(QStringLiteral("git-file-working-w1.txt"), GitChangeRegion::main, Qt::ShiftModifier);
    // A pick is a path together with its staged flag, true for the staged list, so the same path
    // can be picked in each list separately.
    EXPECT_EQ(shown().picks, (QSet<GitFilePick>{{QStringLiteral("s1.txt"), true}, {QStringLiteral("s2.txt"), true}, {QStringLiteral("w1.txt"), false}}));
    ASSERT_TRUE(diffShows(GitSelection::file(QStringLiteral("w1.txt"), false)));
    EXPECT_TRUE(shown().diff.contains(QStringLiteral("w1.txt")));

    // Ctrl-click on a picked row takes it out of the picks but leaves it selected, so its diff
    // stays on show.
    click(QStringLiteral("git-file-working-w1.txt"), GitChangeRegion::main, Qt::ControlModifier);
    EXPECT_FALSE(shown().picks.contains({QStringLiteral("w1.txt"), false}));
    EXPECT_EQ(shown().selection, GitSelection::file(QStringLiteral("w1.txt"), false));
    EXPECT_TRUE(shown().diff.contains(QStringLiteral("w1.txt")));
}

// Two of five working files are picked, plus one staged file that must not be affected. The first
// click on the partly selected toggle picks all five, and the second clears them.
TEST_F(GitChangeListsTest, TheSelectAllToggleReadsPartlySelectedAndPicksTheWholeList)
{
    stagedAndWorking(5);
    open();
    click(QStringLiteral("git-file-staged-s1.txt"), GitChangeRegion::pick);
    click(QStringLiteral("git-file-working-w2.txt"), GitChangeRegion::pick);
    click(QStringLiteral("git-file-working-w4.txt"), GitChangeRegion::pick);
    QModelIndex header = item(QStringLiteral("git-select-all-working"));
    EXPECT_EQ(list()->regionValue(header, GitChangeRegion::selectAll), QStringLiteral("Partly selected"));
    EXPECT_EQ(list()->selectAllIcon(list()->listModel()->item(header.row())), QStringLiteral("minus.circle.fill"));
    EXPECT_EQ(list()->regionName(header, GitChangeRegion::selectAll), QStringLiteral("Select every file in Working Tree"));
    click(QStringLiteral("git-select-all-working"), GitChangeRegion::selectAll);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(shown().picks.contains({QStringLiteral("w%1.txt").arg(i), false})) << i;
    // Looked up again because a QModelIndex is not meant to be kept across changes to the model.
    header = item(QStringLiteral("git-select-all-working"));
    EXPECT_EQ(list()->regionValue(header, GitChangeRegion::selectAll), QStringLiteral("All selected"));
    click(QStringLiteral("git-select-all-working"), GitChangeRegion::selectAll);
    // Only the working tree's picks are gone; s1 in the staged list survives, so the toggle acts
    // on its own list.
    EXPECT_EQ(shown().picks, (QSet<GitFilePick>{{QStringLiteral("s1.txt"), true}}));
}

// With two staged picks and one working pick, the bar counts three in all, while each button
// counts just the files it can act on: one to stage, two to unstage.
TEST_F(GitChangeListsTest, TheSelectionBarCountsArrangesAndStagesThePicks)
{
    stagedAndWorking(1);
    open();
    click(QStringLiteral("git-file-staged-s1.txt"), GitChangeRegion::pick);
    click(QStringLiteral("git-file-staged-s2.txt"), GitChangeRegion::pick);
    click(QStringLiteral("git-file-working-w1.txt"), GitChangeRegion::pick);
    GitSelectionBar *bar = pane->selectionBar();
    ASSERT_TRUE(bar->isVisibleTo(pane));
    EXPECT_EQ(bar->count()->text(), QStringLiteral("3 selected"));
    EXPECT_EQ(bar->stageButton()->toolTip(), QStringLiteral("Stage 1 selected file"));
    EXPECT_EQ(bar->unstageButton()->toolTip(), QStringLiteral("Unstage 2 selected files"));

    QList<GitSelectionBar::Arrangement> seen;
    // Narrows the bar in steps of 5 pixels and notes an arrangement only when it changes. The
    // final list thus proves both the order and that no arrangement comes back after it was left.
    for (int width = 700; width >= 120; width -= 5) {
        bar->resize(width, bar->height());
        if (seen.isEmpty() || seen.last() != bar->arrangement()) seen.push_back(bar->arrangement());
        if (bar->arrangement() == GitSelectionBar::Arrangement::full) {
            EXPECT_EQ(bar->stageButton()->text(), QStringLiteral("Stage"));
            // The full form adds a number for two files, while the stage button with its single
            // file reads plain "Stage".
            EXPECT_EQ(bar->unstageButton()->text(), QStringLiteral("Unstage 2"));
        } else {
            EXPECT_EQ(bar->unstageButton()->text(), QStringLiteral("Unstage"));
        }
        // In two rows the button must sit below the middle of the count text. Otherwise it shares
        // a line with the clear button, give or take a pixel of rounding.
        if (bar->arrangement() == GitSelectionBar::Arrangement::twoRows)
            EXPECT_GT(bar->stageButton()->y(), bar->count()->y() + bar->count()->height() / 2);
        else
            EXPECT_LT(std::abs(bar->stageButton()->geometry().center().y() - bar->clearButton()->geometry().center().y()), 2);
    }
    EXPECT_EQ(seen, (QList<GitSelectionBar::Arrangement>{GitSelectionBar::Arrangement::full, GitSelectionBar::Arrangement::short_,
                                                          GitSelectionBar::Arrangement::twoRows}));

    // Worked out before the click, because staging changes the snapshot and picks it is read from.
    const QStringList expected = GitFilePicks::paths(shown().snapshot->changes, shown().picks, false);
    QTest::mouseClick(bar->stageButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent(GitOperation::stage).last().paths, expected);
    // Pins the computed list to a known value, so the comparison above can't pass on two equally
    // wrong lists.
    EXPECT_EQ(expected, QStringList{QStringLiteral("w1.txt")});
    EXPECT_EQ(staged(), QStringLiteral("s1.txt\ns2.txt\nw1.txt\n"));

    click(QStringLiteral("git-file-staged-s1.txt"), GitChangeRegion::pick);
    ASSERT_TRUE(bar->isVisibleTo(pane));
    pane->setSection(QStringLiteral("Stashes"));
    // Leaving the Changes section hides the bar without dropping the pick, so it is back as soon
    // as the section is.
    EXPECT_FALSE(bar->isVisibleTo(pane));
    pane->setSection(QStringLiteral("Changes"));
    EXPECT_TRUE(bar->isVisibleTo(pane));
}

// Runs Open File on four kinds of file. Only the plain text file is opened; the desktop entry, the
// script and the link leading out of the repository are revealed in the file manager instead.
TEST_F(GitChangeListsTest, OpenFileHandsOverOnlyPlainFilesInsideTheRepository)
{
    QTemporaryDir outside;
    repos.write(outside.filePath(QStringLiteral("secret.txt")), "outside\n");
    repos.write(file(QStringLiteral("notes.txt")), "notes\n");
    repos.write(file(QStringLiteral("launcher.desktop")), "[Desktop Entry]\nExec=sh\n");
    repos.writeScript(file(QStringLiteral("run.sh")), "echo hi\n");
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")), file(QStringLiteral("away.txt"))));
    open();
    auto desktop = std::make_shared<RecordingDesktop>();
    // From here on, the menu actions reach the recorder instead of the real desktop, so nothing is
    // launched.
    pane->setReveal(FileReveal(desktop));
    const QString root = *shown().snapshot->root;
    struct Case {
        QString path;
        bool opens;
    };
    for (const Case &c : {Case{QStringLiteral("notes.txt"), true}, Case{QStringLiteral("launcher.desktop"), false},
                          Case{QStringLiteral("run.sh"), false}, Case{QStringLiteral("away.txt"), false}}) {
        // Cleared for each case, so both lists hold only what this one menu action did.
        desktop->opened.clear();
        desktop->shown.clear();
        const QList<OvMenuOption> menu = list()->contextMenu(item(QStringLiteral("git-file-working-") + c.path));
        // The entries are used by position, 2 to open and 3 to reveal, so the size is asserted
        // before indexing.
        ASSERT_EQ(menu.size(), 4) << c.path.toStdString();
        EXPECT_EQ(menu[2].title, QStringLiteral("Open File"));
        menu[2].action();
        const QString path = root + QLatin1Char('/') + c.path;
        // Exactly one of the two lists may be filled: a path in opened, or an item URI in shown.
        EXPECT_EQ(desktop->opened, c.opens ? QStringList{path} : QStringList()) << c.path.toStdString();
        EXPECT_EQ(desktop->shown, c.opens ? QStringList() : QStringList{FileReveal::itemUri(path)}) << c.path.toStdString();
    }
    desktop->shown.clear();
    const QList<OvMenuOption> menu = list()->contextMenu(item(QStringLiteral("git-file-working-notes.txt")));
    EXPECT_EQ(menu[3].title, QStringLiteral("Reveal in File Manager"));
    menu[3].action();
    EXPECT_EQ(desktop->shown, QStringList{FileReveal::itemUri(root + QStringLiteral("/notes.txt"))});
}

// Puts a very long list into the state directly, with no files on disk, and checks that the pane's
// widget count stays the same.
TEST_F(GitChangeListsTest, TwentyThousandChangesAddNoWidgets)
{
    open();
    const qsizetype widgets = pane->findChildren<QWidget *>().size();
    // Copying the current snapshot keeps its other fields, such as the root, and replaces only the
    // changes.
    GitSnapshot large = *shown().snapshot;
    large.changes.clear();
    // Numbers are padded to five digits, f00000 to f19999, so sorting by text and by number agree
    // on which file is last.
    for (int i = 0; i < 20000; ++i) large.changes.push_back(GitChange::make(QStringLiteral("many/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("."), QStringLiteral("."), true));
    git->updateState(selectedID(), [&large](GitProjectState &s) { s.snapshot = large; });
    QCoreApplication::processEvents();
    // The three extra rows are the staged header, its empty placeholder and the working-tree
    // header.
    EXPECT_EQ(list()->model()->rowCount(), 20000 + 3);
    EXPECT_EQ(pane->viewPicker()->segments().first()->choice().count, 20000);
    // The rows are laid out in batches; the last one comes into view once they are all placed.
    const QModelIndex last = item(QStringLiteral("git-file-working-many/f19999.txt"));
    // Scrolls again on every try, because the bottom moves further down with each batch that is
    // laid out.
    EXPECT_TRUE(spinUntil([&] {
        list()->scrollToBottom();
        return list()->viewport()->rect().intersects(list()->visualRect(last));
    }));
    EXPECT_EQ(pane->findChildren<QWidget *>().size(), widgets);
}

} // namespace git_change_lists_test
