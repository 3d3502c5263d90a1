#pragma once
#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvTheme.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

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

} // namespace orvane::testing
