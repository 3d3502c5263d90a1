/*
 * Builds and recolours widgets for panes that show text from elsewhere. Labels start in
 * plainLabel, colour goes through a widget's own palette so other roles keep their values, and
 * Rule asks for its colour again at each paint.
 */
#include "Orvane/RunPanes/InspectionText.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace orvane::inspection_text {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *selectableLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Both text roles are set because widgets differ in which one they draw with; QLabel uses
// WindowText by default.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Null is accepted and does nothing.
void discard(QWidget *widget)
{
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void setBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

Rule::Rule(std::function<QColor()> color, int inset, QWidget *parent) : QWidget(parent), m_color(std::move(color)), m_inset(inset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followAppearance(this);
}

// The width stops at zero when the widget is narrower than the inset: width 10 with inset 16 fills
// nothing.
void Rule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(m_inset, 0, std::max(0, width() - m_inset), 1), m_color());
}

} // namespace orvane::inspection_text
