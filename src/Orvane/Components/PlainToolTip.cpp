/*
 * Shows a widget's tooltip as literal text. Setting one stores the plain text on the widget and
 * installs an event filter shared by the widgets set up this way. The filter answers the tooltip
 * event itself, with escaped markup built from the text the widget holds at that moment.
 */
#include "Orvane/Components/PlainToolTip.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

namespace orvane {

namespace {

class ToolTipEscaper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = widget->toolTip();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTipMarkup(text), widget, QRect(), widget->toolTipDuration());
        }
        // Consumes the event for empty text too; if passed on, the widget's own handler would show
        // the unescaped text.
        return true;
    }
};

ToolTipEscaper *escaper()
{
    static ToolTipEscaper *shared = new ToolTipEscaper(QCoreApplication::instance());
    return shared;
}

} // namespace

QString plainToolTipMarkup(const QString &text)
{
    // The conversion wraps even an empty text in a paragraph, so empty must return early to stay
    // empty.
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(text);
    // Installing the same filter object again does not make it run twice.
    widget->installEventFilter(escaper());
}

} // namespace orvane
