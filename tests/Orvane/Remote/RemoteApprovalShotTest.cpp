// A picture of the approval alert over the application's window, for a person to look at: taken only when
// ORVANE_SHOT_DIR names a folder, under a real X server (xvfb-run with QT_QPA_PLATFORM=xcb); dark with
// ORVANE_SHOT_DARK=1.
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Remote/RemoteApprovalPrompt.h"
#include "Orvane/Window/WindowFixture.h"

#include <QtGui/QScreen>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace window_fixture;

namespace {

QCoro::Task<> askStudio(orvane::RemoteApprovalPrompt &prompt, std::optional<orvane::RemoteApprovalPrompt::Result> *answer)
{
    *answer = co_await prompt.ask(QStringLiteral("Studio"), QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809"));
}

} // namespace

TEST_F(WindowTest, TheApprovalAlertOverTheWindowCanBePictured)
{
    const QString folder = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "ORVANE_SHOT_DIR names no folder";
    const bool dark = qEnvironmentVariable("ORVANE_SHOT_DARK") == QLatin1String("1");
    {
        m_appearance.appearance().set(Appearance::Values{dark, false, true});
        orvane::applyDesignStyle(*qApp);
        openModel({sampleCopy(dark ? QStringLiteral("dark") : QStringLiteral("light"))});
        showWindow(QSize(1400, 860));
        window().move(0, 0);
        orvane::RemoteApprovalPrompt prompt({}, [this] { return &window(); });
        std::optional<orvane::RemoteApprovalPrompt::Result> answer;
        QCoro::Task<> asking = askStudio(prompt, &answer);
        ASSERT_TRUE(testing_support::spinUntil([&] { return prompt.alert() && prompt.alert()->isVisible(); }));
        // Let the window and the sheet paint.
        for (int turn = 0; turn < 100; ++turn) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(screen.save(QDir(folder).filePath(dark ? QStringLiteral("approval-dark.png") : QStringLiteral("approval-light.png"))));
        QTest::mouseClick(prompt.alert()->findChild<QPushButton *>(QStringLiteral("remote-approval-deny")), Qt::LeftButton);
        ASSERT_TRUE(testing_support::spinUntil([&] { return answer.has_value(); }));
    }
}
