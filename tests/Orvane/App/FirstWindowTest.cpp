// The first window on the screen it opens on. The offscreen platform's screen is set when the program
// starts, so each screen is a child process of this program, given its screen by the platform's own
// configuration file.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Window/ContentView.h"

#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>

using namespace orvane;
using namespace app_testing;

namespace {

// Links the two tests: the parent sets it to a size such as "900x600" in the child's environment,
// and the child parses it back. In an ordinary run it is unset and OpensWithinItsScreen skips.
constexpr auto firstWindowScreenVariable = "ORVANE_TEST_FIRST_WINDOW_SCREEN";

class FirstWindowTest : public AppTest {};

} // namespace

TEST_F(FirstWindowTest, OnA900By600ScreenTheFirstWindowFitsItAndOnALargeOneOpensAtItsDefaultSize)
{
    for (const QSize screen : {QSize(900, 600), QSize(1400, 900)}) {
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        SCOPED_TRACE(size.toStdString());
        const QString configuration = base() + QStringLiteral("/screen-") + size + QStringLiteral(".json");
        // The doubled inner braces make "screens" an array holding one object. A ratio of 1 with
        // equal DPI values keeps logical pixels equal to the given width and height, which the
        // child compares exactly.
        const nlohmann::json screens = {{"screens",
                                         {{{"name", "Screen"}, {"x", 0}, {"y", 0}, {"width", screen.width()}, {"height", screen.height()},
                                           {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}}}}};
        writeFile(configuration, QByteArray::fromStdString(screens.dump()));
        const ChildTestRun run = runChildTest(QStringLiteral("FirstWindowTest.OpensWithinItsScreen"),
                                              {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + configuration},
                                               {QString::fromLatin1(firstWindowScreenVariable), size}});
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.status, 0) << run.output.toStdString();
        // Exit status 0 is not enough: a skipped test also exits with 0, but then the summary
        // counts 0 passed tests.
        EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
    }
}

// In the child: the window on the Sample, on the screen its parent gave it.
TEST_F(FirstWindowTest, OpensWithinItsScreen)
{
    const QString given = qEnvironmentVariable(firstWindowScreenVariable);
    if (given.isEmpty()) GTEST_SKIP() << "runs in a child process on a screen of its own";
    // "900x600" splits at the x into 900 and 600. A part that is no number becomes 0, and the
    // geometry assertion below then fails.
    const QSize screenSize(given.section(QLatin1Char('x'), 0, 0).toInt(), given.section(QLatin1Char('x'), 1, 1).toInt());
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    MainWindow *window = app.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); })) << "the Sample is read and can run";
    // Lets posted layout and resize events arrive before anything is measured.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    const QRect available = window->screen()->availableGeometry();
    ASSERT_EQ(available, QRect(QPoint(0, 0), screenSize)) << "the screen the platform was given";
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Centres are whole pixels, so an odd remainder may fall on either side: an 801-wide frame on
    // a 900-wide screen has 99 to share, and its centre lands on 449 or 450.
    EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
    // boundedTo takes the smaller width and height, so this holds only when the screen, grown by a
    // pixel on each side (900×600 counts as 902×602), covers the default in both directions.
    if (available.size().grownBy(QMargins(1, 1, 1, 1)).boundedTo(MainWindow::defaultSize) == MainWindow::defaultSize)
        EXPECT_EQ(window->size(), MainWindow::defaultSize) << "a screen with room opens it at its default size";
    // At its least, framed, it fits a 900×600 screen, whatever the content asks for; and it goes that far.
    const QSize framing = frame.size() - window->size();
    // The larger of the set minimum and the layout's own, in each direction. The 900×600 limit is
    // checked on the large screen too.
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    EXPECT_LE(least.width() + framing.width(), 900) << least.width();
    EXPECT_LE(least.height() + framing.height(), 600) << least.height();
    window->resize(least);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), least);
    // Back to the size it opened at, so the buttons are checked there and not at the minimum.
    window->resize(frame.size() - framing);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    // What a person reaches first is on the screen, whole.
    for (const char *name : {"build-run-button", "settings-button", "open-history-button", "toggle-diagnostics-button"}) {
        SCOPED_TRACE(name);
        auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        // isVisible stays true for a button pushed past an edge, so its rectangle is checked
        // against both the screen and the window.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(onScreen)) << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())));
    }
    quitModels();
}
