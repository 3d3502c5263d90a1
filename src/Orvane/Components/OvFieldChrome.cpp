#include "Orvane/Components/OvFieldChrome.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

namespace orvane {

OvFieldChrome::OvFieldChrome(QLineEdit *field, QWidget *parent) : QWidget(parent), m_field(field)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    m_field->setParent(this);
    m_field->setFrame(false);
    m_field->setFont(OvTheme::bodyFont());
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(m_field);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(m_field);
    m_field->installEventFilter(this);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

bool OvFieldChrome::ringShown() const
{
    return m_field->hasFocus() && m_field->isEnabled();
}

void OvFieldChrome::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.text());
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.secondary());
    palette.setColor(QPalette::PlaceholderText, theme.secondary());
    palette.setColor(QPalette::Highlight, withOpacity(theme.accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, theme.text());
    m_field->setPalette(palette);
}

bool OvFieldChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
                               event->type() == QEvent::EnabledChange)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void OvFieldChrome::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    fillRounded(painter, rect(), 8, theme.canvas());
    const bool ring = ringShown();
    strokeRounded(painter, rect(), 8, ring ? theme.accent() : theme.border(), ring ? 2 : 1);
}

} // namespace orvane
