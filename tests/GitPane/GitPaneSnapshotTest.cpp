// Pictures of the pane for a person to look at, written only when ORVANE_UI_SNAPSHOT_DIR names a folder.
#include "GitPaneFixture.h"

#include "Orvane/Components/DesignStyle.h"

namespace {

using namespace git_pane_fixture;

TEST_F(GitPaneTest, SnapshotsOfADiffInBothAppearances)
{
    const QString target = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    // As the application does: the Fusion style with the theme's palette.
    applyDesignStyle(*qApp);
    const QString app = container(QStringLiteral("App"));
    repos.write(folder(QStringLiteral("App/README.md")), "# Sample\n\nA small app.\n\nBuild it with the stand-in tools.\n");
    commitAll(QStringLiteral("App"));
    const QString remote = repos.bareRemote(QStringLiteral("origin.git"));
    gitIn(QStringLiteral("App"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    gitIn(QStringLiteral("App"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("main")});
    repos.write(folder(QStringLiteral("App/README.md")), "# Sample\n\nA small app that shows a window.\n\nBuild it with the stand-in tools.\nRun it from Orvane.\n");
    openPane({app});
    ASSERT_TRUE(read());
    git->select(GitSelection::file(QStringLiteral("README.md"), false), *model->selectedProject());
    ASSERT_TRUE(spinUntil([&] { return !shown().diffLoading && shown().diffIdentity; }));
    pane->setOutputOpen(false);
    QDir().mkpath(target);
    for (const bool dark : {true, false}) {
        m_appearance.appearance().set(Appearance::Values{dark, false, true});
        QCoreApplication::processEvents();
        const QString path = target + (dark ? QStringLiteral("/git-pane-dark.png") : QStringLiteral("/git-pane-light.png"));
        EXPECT_TRUE(pane->window()->grab().save(path)) << path.toStdString();
    }
}

} // namespace
