// The application's first window under a real window manager (openbox) on an X display of the test's
// own: the window manager frames the window only as it maps it, and the frame, title bar included, is
// within the screen and centred there, on a small screen and on a large one.
#include "SecretServiceSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRect>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

namespace {

class WindowManagerPlacementTest : public testing_support::SecretServiceFixture {
protected:
    void TearDown() override
    {
        stop();
        SecretServiceFixture::TearDown();
    }

    void stop()
    {
        if (m_application.state() != QProcess::NotRunning) {
            m_application.terminate();
            if (!m_application.waitForFinished(60'000)) m_application.kill();
            m_application.waitForFinished();
        }
        for (QProcess *process : {&m_manager, &m_display}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished();
        }
    }

    // An X display of the test's own with a screen of `size` ("900x600") and openbox managing it.
    void startDisplay(const QString &size)
    {
        m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(m_display.waitForStarted()) << "Xvfb (scripts/setup installs it)";
        QByteArray number;
        while (!number.contains('\n') && m_display.waitForReadyRead(60'000)) number += m_display.readAllStandardOutput();
        ASSERT_FALSE(number.trimmed().isEmpty());
        m_displayName = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        m_manager.setProcessEnvironment(graphicalEnvironment());
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_manager.waitForStarted()) << "openbox (scripts/setup installs it)";
        // It manages the screen once it names itself on the root window.
        ASSERT_TRUE(lookUntil([&] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains("window id"); }))
            << "openbox did not start";
    }

    QProcessEnvironment graphicalEnvironment() const
    {
        QProcessEnvironment graphical = environment(m_address);
        graphical.insert(QStringLiteral("DISPLAY"), m_displayName);
        graphical.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // A fresh data folder for each screen.
        graphical.insert(QStringLiteral("ORVANE_DATA_ROOT"), path("data") + QLatin1Char('-') + m_displayName.mid(1));
        return graphical;
    }
    QByteArray run(const QString &program, const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(graphicalEnvironment());
        tool.start(program, arguments);
        tool.waitForFinished(-1);
        return tool.readAllStandardOutput();
    }
    // Looks until `done` holds; each look runs another program, so the bound is time, reached only by a
    // broken test.
    template <typename Condition>
    static bool lookUntil(Condition done, int seconds = 60)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > seconds * 1000) return false;
            QThread::msleep(20);
        }
        return true;
    }

    // The frame of the window: its own rectangle on the screen grown by the frame the window manager
    // says it gave it; none before it did.
    std::optional<QRect> frameOf(const QString &window)
    {
        const QString extents = QString::fromLatin1(run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}));
        const QRegularExpressionMatch sides = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
        if (!sides.hasMatch()) return std::nullopt;
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
        const auto field = [&](const char *name) {
            const QRegularExpressionMatch match = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
        };
        const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y"), width = field("Width"), height = field("Height");
        if (!x || !y || !width || !height) return std::nullopt;
        const QMargins frame(sides.captured(1).toInt(), sides.captured(3).toInt(), sides.captured(2).toInt(), sides.captured(4).toInt());
        return QRect(*x, *y, *width, *height).marginsAdded(frame);
    }

    // Launches the application on a fresh data folder; its window, or nothing.
    QString launch()
    {
        m_application.setProcessEnvironment(graphicalEnvironment());
        m_application.setProcessChannelMode(QProcess::MergedChannels);
        m_application.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), {});
        EXPECT_TRUE(m_application.waitForStarted());
        QString window;
        EXPECT_TRUE(lookUntil([&] {
            window = QString::fromLatin1(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                                           QStringLiteral("^Orvane$")}))
                         .section(QLatin1Char('\n'), 0, 0)
                         .trimmed();
            return !window.isEmpty() || m_application.state() == QProcess::NotRunning;
        })) << m_application.readAll().toStdString();
        return window;
    }

    QProcess m_display;
    QString m_displayName;
    QProcess m_manager;
    QProcess m_application;
};

} // namespace

TEST_F(WindowManagerPlacementTest, TheFirstWindowsFrameTitleBarIncludedIsWithinTheScreenAndCentredThere)
{
    struct Case {
        const char *screen;
        QRect area;
    };
    for (const Case &c : {Case{"900x600", QRect(0, 0, 900, 600)}, Case{"1400x900", QRect(0, 0, 1400, 900)}}) {
        SCOPED_TRACE(c.screen);
        startDisplay(QString::fromLatin1(c.screen));
        if (HasFatalFailure()) return;
        const QString window = launch();
        ASSERT_FALSE(window.isEmpty()) << m_application.readAll().toStdString();
        // The window manager framed it as it mapped it; the application places it again with that frame.
        // Centred, within a pixel of rounding.
        const auto centred = [&](const QRect &frame) {
            return std::abs(frame.center().x() - c.area.center().x()) <= 1 && std::abs(frame.center().y() - c.area.center().y()) <= 1;
        };
        std::optional<QRect> frame;
        const bool placed = lookUntil([&] {
            frame = frameOf(window);
            return frame && c.area.contains(*frame) && centred(*frame);
        });
        ASSERT_TRUE(frame) << "no frame";
        EXPECT_TRUE(placed) << "frame at (" << frame->x() << ", " << frame->y() << ") " << frame->width() << "×" << frame->height();
        EXPECT_TRUE(c.area.contains(*frame));
        std::printf("%s: frame at (%d, %d), %d×%d\n", c.screen, frame->x(), frame->y(), frame->width(), frame->height());
        stop();
    }
}
