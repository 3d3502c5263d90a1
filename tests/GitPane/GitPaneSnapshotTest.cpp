// Pictures of the pane for a person to look at, written only when ORVANE_UI_SNAPSHOT_DIR names a folder.
#include "GitPaneFixture.h"

#include "Orvane/Components/DesignStyle.h"

#include <QtWidgets/QPlainTextEdit>

namespace {

using namespace git_pane_fixture;

TEST_F(GitPaneTest, SnapshotsOfADiffInBothAppearances)
{
    const QString target = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    // Skips before any project or repository is made, so an ordinary run spends nothing on
    // pictures.
    if (target.isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    // As the application does: the Fusion style with the theme's palette.
    applyDesignStyle(*qApp);
    const QString app = container(QStringLiteral("App"));
    // Written before `commitAll`, so this text is the committed side of the diff. The second
    // write, after the push, replaces one line and adds another without staging them.
    repos.write(folder(QStringLiteral("App/README.md")), "# Sample\n\nA small app.\n\nBuild it with the stand-in tools.\n");
    commitAll(QStringLiteral("App"));
    const QString remote = repos.bareRemote(QStringLiteral("origin.git"));
    gitIn(QStringLiteral("App"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    // Pushing with -u gives main an upstream, so the pane is pictured with a tracked branch.
    gitIn(QStringLiteral("App"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("main")});
    repos.write(folder(QStringLiteral("App/README.md")), "# Sample\n\nA small app that shows a window.\n\nBuild it with the stand-in tools.\nRun it from Orvane.\n");
    openPane({app});
    ASSERT_TRUE(read());
    git->select(GitSelection::file(QStringLiteral("README.md"), false), *model->selectedProject());
    // A false `diffLoading` alone does not show that a diff arrived, so the wait also needs a
    // `diffIdentity`.
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading && shown().diffIdentity; }));
    pane->setOutputOpen(false);
    // Saving a picture does not create missing folders.
    QDir().mkpath(target);
    for (const bool dark : {true, false}) {
        m_appearance.appearance().set(Appearance::Values{dark, false, true});
        // Lets the events posted by the change of appearance run before the window is grabbed.
        QCoreApplication::processEvents();
        const QString path = target + (dark ? QStringLiteral("/git-pane-dark.png") : QStringLiteral("/git-pane-light.png"));
        EXPECT_TRUE(pane->window()->grab().save(path)) << path.toStdString();
    }
}

} // namespace

namespace git_pane_snapshot_lists {

using namespace git_pane_fixture;

// Pictures two sections in both appearances, four files in all: the changes of a stopped merge
// with a filled comment field, then a searched history with a commit selected.
TEST_F(GitPaneTest, SnapshotsOfTheListsHistoryAndComposer)
{
    const QString target = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    applyDesignStyle(*qApp);
    const QString app = container(QStringLiteral("App"));
    commitAll(QStringLiteral("App"));
    repos.stopMergeOnTwoConflicts(folder(QStringLiteral("App")));
    repos.write(folder(QStringLiteral("App/Sources/Notes/notes.txt")), "notes\n");
    repos.write(folder(QStringLiteral("App/staged.txt")), "staged\n");
    // Staged before the pane opens, so its first read already finds a staged file, an untracked
    // one and the two conflicts.
    gitIn(QStringLiteral("App"), {QStringLiteral("add"), QStringLiteral("staged.txt")});
    openPane({app});
    ASSERT_TRUE(read());
    const CatalogEntry project = *model->selectedProject();
    // The flag names the side of the list: false for the unstaged b.txt, true for staged.txt.
    git->togglePick(QStringLiteral("b.txt"), false, project.id);
    git->togglePick(QStringLiteral("staged.txt"), true, project.id);
    git->select(GitSelection::file(QStringLiteral("a.txt"), false), project);
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading && shown().diffIdentity; }));
    pane->commentField()->setPlainText(QStringLiteral("Merge feature\n\nKeeps both sides."));
    pane->setOutputOpen(false);
    QDir().mkpath(target);
    // Writes a dark and a light picture for a name: "changes" becomes git-changes-dark.png and
    // git-changes-light.png.
    const auto shoot = [&](const QString &name) {
        for (const bool dark : {true, false}) {
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            QCoreApplication::processEvents();
            const QString path = target + QStringLiteral("/git-") + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            EXPECT_TRUE(pane->window()->grab().save(path)) << path.toStdString();
        }
    };
    shoot(QStringLiteral("changes"));
    pane->setSection(QStringLiteral("History"));
    // Sets the query in the state instead of typing it; the model still starts the search from
    // this change after its usual pause.
    git->updateState(project.id, [](GitProjectState &s) { s.historyQuery = QStringLiteral("Add"); });
    // The search runs after its pause (its request is recorded as it is sent, however quickly it is
    // answered); then a commit is shown.
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(requests->cbegin(), requests->cend(), [](const GitRequest &request) { return request.historyQuery == QLatin1String("Add"); });
    }));
    // This wait means something only once the search was sent. During the pause nothing is
    // refreshing and the old snapshot is present, so `read` would return at once with the
    // unfiltered commits.
    ASSERT_TRUE(read());
    ASSERT_FALSE(shown().snapshot->commits.isEmpty());
    git->select(GitSelection::commitOf(shown().snapshot->commits.first().id), project);
    // Also checks the kind of selection, because a.txt was selected before and its diff had
    // already finished loading.
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading && shown().selection && shown().selection->isCommit(); }));
    shoot(QStringLiteral("history"));
}

} // namespace git_pane_snapshot_lists
