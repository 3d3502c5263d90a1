// The Git pane in the window's drawer, on a real repository: at the drawer's default height in a
// 1400×900 window it shows five change rows or more; in a 900×600 window its change list, diff and
// composer keep their room.
#include "GitPaneFixture.h"

#include "Orvane/Components/OvTabButton.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

namespace git_drawer_test {

using namespace git_pane_fixture;

class GitDrawerTest : public GitPaneTest {
protected:
    void SetUp() override
    {
        GitPaneTest::SetUp();
        app = container(QStringLiteral("App"));
        for (int i = 1; i <= 9; ++i) repos.write(file(QStringLiteral("Note%1.txt").arg(i)), "note\n");
        commitAll(QStringLiteral("App"));
        // One staged edit, then edits, removals and new files in the working tree: two sections.
        repos.write(file(QStringLiteral("Note1.txt")), "edited\n");
        gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("Note1.txt")});
        for (int i = 2; i <= 9; ++i) {
            if (i % 3 == 0)
                QFile::remove(file(QStringLiteral("Note%1.txt").arg(i)));
            else
                repos.write(file(QStringLiteral("Note%1.txt").arg(i)), "edited\n");
        }
        repos.write(file(QStringLiteral("New.txt")), "new\n");
    }
    QString file(const QString &relative) const { return folder(QStringLiteral("App/") + relative); }

    // The model, the Git model and the window of `size`, its menu bar holding the five menus, with the
    // drawer opened on Git by the mouse.
    ContentView &openOnGit(QSize size)
    {
        openModel({app});
        AppGit::Timing timing;
        timing.paneRefreshInterval = refreshInterval;
        timing.historySearchDelay = historySearchDelay;
        const QMap<QString, QString> environment = repos.environment();
        git = std::make_unique<AppGit>(GitServices::production([environment] { return fixedEnvironment(environment); }), timing);
        ContentView &view = showWindow(size, git.get());
        addApplicationMenus(size);
        openDrawerOn(view, QStringLiteral("git-tab"));
        DiagnosticsWorkbench &drawer = *view.workbench();
        EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
        pane = qobject_cast<GitPane *>(drawer.pane());
        EXPECT_NE(pane, nullptr);
        EXPECT_TRUE(read());
        EXPECT_TRUE(spinUntil([&] { return list() && list()->model()->rowCount() >= 11; }));
        // The filled pane lays itself out over a few turns; the drawer follows what it needs.
        EXPECT_TRUE(spinUntil([&] { return view.drawer()->height() == int(view.shownDrawerHeight()); }));
        QCoreApplication::processEvents();
        return view;
    }
    GitChangeListView *list() const { return pane ? pane->changeList() : nullptr; }
    // The rows of the list that lie whole in its viewport, by kind.
    int wholeRows(GitChangeItem::Kind kind) const
    {
        int whole = 0;
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            const QModelIndex index = list()->model()->index(row, 0);
            if (GitChangeItem::Kind(index.data(GitListRoles::kind).toInt()) != kind) continue;
            if (list()->viewport()->rect().contains(list()->visualRect(index))) ++whole;
        }
        return whole;
    }
    static bool wholly(QWidget *widget) { return window_fixture::wholly(widget); }

    QString app;
};

TEST_F(GitDrawerTest, AtItsDefaultHeightIn1400By900TheDrawerShowsFiveChangeRows)
{
    ContentView &view = openOnGit(QSize(1400, 900));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(view.diagnosticsHeight(), ContentView::initialDrawerHeight); // as it opens, not dragged
    EXPECT_FALSE(view.headerScrolls());
    EXPECT_TRUE(wholly(view.drawer()));
    EXPECT_GE(wholeRows(GitChangeItem::Kind::row), 5) << "list viewport " << list()->viewport()->height();
}

TEST_F(GitDrawerTest, In900By600TheChangeListDiffAndComposerKeepTheirRoom)
{
    ContentView &view = openOnGit(QSize(900, 600));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(wholly(view.drawer())) << "drawer " << view.drawer()->height() << " of " << view.height() << ", launch bar "
                                       << view.launchBarSlot()->height() << ", main area " << view.mainArea()->height();
    // Three file rows of the list, section headings not counted.
    EXPECT_GE(wholeRows(GitChangeItem::Kind::row), 3) << "list viewport " << list()->viewport()->height();
    EXPECT_TRUE(wholly(list()));
    // The review (the diff, or its message until a file is chosen) beside it as tall as the list, and
    // the composer whole below them.
    QWidget *review = pane->findChild<QWidget *>(QStringLiteral("git-review"));
    EXPECT_TRUE(wholly(review));
    EXPECT_GE(review->height(), list()->height());
    // What the drawer leaves of the main area shows the launch bar whole, the header scrolled away.
    QWidget *bar = view.launchBarSlot()->layout()->itemAt(0)->widget();
    ASSERT_TRUE(spinUntil([&] { return wholly(bar); })) << "main area " << view.mainArea()->height() << ", launch bar " << bar->height();
    EXPECT_FALSE(wholly(view.header()));
    const QModelIndex firstRow = list()->model()->index(1, 0);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->regionRect(firstRow, GitChangeRegion::main).center());
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading && pane->diffView()->isVisible(); }));
    // The drawer is laid out again once the diff shows, on a later turn of the event loop.
    auto *comment = pane->findChild<QPlainTextEdit *>(QStringLiteral("git-commit-message"));
    QWidget *commit = pane->findChild<QWidget *>(QStringLiteral("git-commit"));
    EXPECT_TRUE(spinUntil([&] { return wholly(pane->diffView()) && wholly(comment) && wholly(commit); }))
        << "diff " << wholly(pane->diffView()) << ", comment " << wholly(comment) << ", commit " << wholly(commit);
    EXPECT_GE(pane->diffView()->height(), list()->height() - 40);
    // The main area scrolls instead.
    EXPECT_TRUE(view.headerScrolls());
}

} // namespace git_drawer_test
