#pragma once
#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvTheme.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdlib>

#include <memory>
#include <ostream>

inline void PrintTo(const QColor &value, std::ostream *out) { *out << value.name(QColor::HexArgb).toStdString(); }

namespace orvane::testing {

// Makes a fixed appearance current for the life of a test.
class ScopedAppearance {
public:
    explicit ScopedAppearance(Appearance::Values values = {}) : m_appearance(values) { Appearance::setCurrent(&m_appearance); }
    ~ScopedAppearance() { Appearance::setCurrent(nullptr); }
    Appearance &appearance() { return m_appearance; }

private:
    Appearance m_appearance;
};

// A shown, active window with a themed page holding `content`.
inline std::unique_ptr<QWidget> showOnPage(QWidget *content, QSize size = {})
{
    auto page = std::make_unique<QWidget>();
    applyPageBackground(page.get());
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(content);
    if (size.isValid()) page->resize(size);
    else page->adjustSize();
    page->move(200, 150); // room around it for pop-ups
    page->show();
    page->activateWindow();
    QCoreApplication::processEvents();
    if (QApplication::activeWindow() != page.get()) QApplication::setActiveWindow(page.get());
    QCoreApplication::processEvents();
    return page;
}

// The widget as drawn on its page (the page's background included).
inline QImage drawn(QWidget *widget)
{
    QWidget *window = widget->window();
    const QImage page = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return page.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

// Mouse input through the window system, as a real pointer gives it: Qt finds the widget under the
// pointer, sends enter and leave itself, and keeps a pressed widget as the receiver until the release.
class Pointer {
public:
    // The first move into a window only tells Qt where the pointer is, without enter events: make it on
    // the window's own margin, so the moves of the test arrive as a pointer coming from outside.
    explicit Pointer(QWidget *anyInWindow) : m_window(anyInWindow->window()) { QTest::mouseMove(handle(), QPoint(1, 1)); }
    ~Pointer()
    {
        if (m_held && m_window) release(m_window, m_last);
    }
    void moveTo(QWidget *widget, QPoint local) { QTest::mouseMove(handle(), to(widget, local)); }
    void press(QWidget *widget, QPoint local)
    {
        m_held = true;
        QTest::mousePress(handle(), Qt::LeftButton, {}, to(widget, local));
    }
    void release(QWidget *widget, QPoint local)
    {
        m_held = false;
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, to(widget, local));
    }

private:
    QWindow *handle() const { return m_window->windowHandle(); }
    QPoint to(QWidget *widget, QPoint local)
    {
        m_last = widget->mapTo(m_window, local);
        return m_last;
    }
    QPointer<QWidget> m_window;
    QPoint m_last;
    bool m_held = false;
};

inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Colours within a small rounding distance.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The application drawn with the design style, as it is when it runs, while this lives; then the style
// and palette it had before, so later tests see the same as without it.
class DesignStyleScope {
public:
    DesignStyleScope() : m_style(QApplication::style()->name()), m_palette(QApplication::palette())
    {
        QApplication::setStyle(new OvStyle);
        QApplication::setPalette(ovPalette(OvTheme::current()));
    }
    ~DesignStyleScope()
    {
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setPalette(m_palette);
    }
    DesignStyleScope(const DesignStyleScope &) = delete;
    DesignStyleScope &operator=(const DesignStyleScope &) = delete;

private:
    QString m_style;
    QPalette m_palette;
};

// The part of `widget` its holders leave in view, in window coordinates.
inline QRect partInView(QWidget *widget)
{
    QWidget *window = widget->window();
    QRect part(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget *holder = widget->parentWidget(); holder && !holder->isWindow(); holder = holder->parentWidget())
        part &= QRect(holder->mapTo(window, QPoint(0, 0)), holder->size());
    return part & window->rect();
}

// Pixels near the accent in the band a focus ring takes around `seen` (window coordinates: 3 points
// out, 3 in), the window drawn as it is.
inline int accentAround(QWidget *window, const QRect &seen)
{
    const QRect band = seen.adjusted(-3, -3, 3, 3) & window->rect();
    const QRect inside = seen.adjusted(3, 3, -3, -3);
    const QImage image = window->grab(band).toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor accent = OvTheme::current().accent();
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (inside.contains(band.topLeft() + QPoint(int(x / ratio), int(y / ratio)))) continue;
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) + std::abs(pixel.blue() - accent.blue()) < 40) ++found;
        }
    return found;
}

} // namespace orvane::testing
