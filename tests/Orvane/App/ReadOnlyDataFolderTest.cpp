// A data folder that cannot be written: the application opens what it holds, shows its projects and says
// once what is wrong and where. The folder is unwritable for real: a read-only bind of itself in a mount
// namespace of the child process's own, which root meets too (another user's folder where the test is
// not root).
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Components/OvNotice.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include <QtCore/QDirIterator>
#include <QtWidgets/QLabel>

#include <sys/stat.h>

using namespace orvane;
using namespace app_testing;

namespace {

constexpr auto readOnlyRootVariable = "ORVANE_TEST_READ_ONLY_DATA_ROOT";
constexpr auto readOnlyReasonVariable = "ORVANE_TEST_READ_ONLY_REASON";

class ReadOnlyDataFolderTest : public AppTest {};

// Every entry under the folder with its size and change time: what a write would change.
QStringList folderState(const QString &folder)
{
    QStringList state;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        state.push_back(QStringLiteral("%1 %2 %3.%4").arg(path).arg(info.st_size).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec));
    }
    state.sort();
    return state;
}

} // namespace

TEST_F(ReadOnlyDataFolderTest, AReadOnlyDataFolderShowsItsProjectsAndSaysWhatIsWrongOnce)
{
    // A folder an earlier launch left: the Sample listed, its preferences, a console index.
    seedCatalog();
    const QStringList before = folderState(root());
    QStringList wrapper = testing_support::mountNamespaceWrapper({root()});
    QString reason = QStringLiteral("read-only file system");
    if (::geteuid() != 0) {
        // Not root: the folder of another user is one this user may not write either.
        ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0555), 0);
        reason = QStringLiteral("permission denied");
        wrapper.clear();
    } else {
        ASSERT_FALSE(wrapper.isEmpty()) << "unshare is missing";
    }
    const ChildTestRun run = runChildTest(QStringLiteral("ReadOnlyDataFolderTest.OpensWhatTheFolderHolds"),
                                          {{QString::fromLatin1(readOnlyRootVariable), root()}, {QString::fromLatin1(readOnlyReasonVariable), reason}},
                                          wrapper);
    ::chmod(QFile::encodeName(root()).constData(), 0700);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
    EXPECT_EQ(folderState(root()), before) << "nothing in the folder changed";
}

// In the child: the application on the unwritable folder its parent names.
TEST_F(ReadOnlyDataFolderTest, OpensWhatTheFolderHolds)
{
    const QString data = qEnvironmentVariable(readOnlyRootVariable);
    if (data.isEmpty()) GTEST_SKIP() << "runs in a child process whose data folder cannot be written";
    const QString reason = qEnvironmentVariable(readOnlyReasonVariable);
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, {}, data);
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().ready() || app.model().dataUnavailable(); }));
    ASSERT_TRUE(app.model().ready()) << app.model().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(app.model().dataFolderUnwritable(), std::optional(reason));
    EXPECT_EQ(app.model().errorMessage(), std::nullopt);

    // Its projects, listed and selected as the folder has them.
    ASSERT_EQ(app.model().projects().size(), 1);
    const CatalogEntry project = app.model().projects().first();
    ContentView *view = app.content();
    ASSERT_NE(view, nullptr);
    QWidget *row = view->rail()->row(project.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("project-name"))->text(), QStringLiteral("Sample"));
    ASSERT_TRUE(spinUntil([&] { return app.model().selectedProjectID() == project.id; }));
    EXPECT_FALSE(view->emptyState() && view->emptyState()->isVisible()) << "no \"Add your first project\"";
    EXPECT_FALSE(view->errorNotice() && view->errorNotice()->isVisible());

    // The sentence, once, in the window.
    const QString sentence = QStringLiteral("Orvane's data folder \u201C") + QDir::cleanPath(data) + QStringLiteral("\u201D cannot be written: ") + reason +
                             QStringLiteral(". Changes will not be kept.");
    auto *notice = qobject_cast<OvNotice *>(view->banner()->notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), sentence);
    int shown = 0;
    for (QLabel *label : app.window()->findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("cannot be written"))) ++shown;
    EXPECT_EQ(shown, 1);

    // What the user changes lasts the session, and nothing says it was kept: no second notice, no error.
    app.model().setFontSize(app.model().fontSize() + 2);
    app.model().setWrapConsole(!app.model().wrapConsole());
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.model().errorMessage(), std::nullopt);
    EXPECT_EQ(notice->text(), sentence);
    quitModels();
}
