/*
 * Wraps a text editor in a drawn frame. Each constructor sets the layout margins and strips the
 * frame from its own kind of editor, then calls the shared adopt(), which takes the editor in as a
 * child, styles it and starts watching its events. Focus and enabled changes seen by the event
 * filter only request a repaint; paintEvent() then works out the ring afresh from the editor's
 * state.
 */
#include "Orvane/Components/OvFieldChrome.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace orvane {

OvFieldChrome::OvFieldChrome(QLineEdit *field, QWidget *parent) : QWidget(parent), m_field(field), m_editor(field)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    m_field->setFrame(false);
    adopt();
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

OvFieldChrome::OvFieldChrome(QPlainTextEdit *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 8, 6, 8);
    editor->setFrameShape(QFrame::NoFrame);
    editor->viewport()->setAutoFillBackground(false);
    adopt();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OvFieldChrome::adopt()
{
    // Works on the layout the constructor has just installed, so that must exist before adopt() is
    // called.
    layout()->setSpacing(0);
    m_editor->setParent(this);
    m_editor->setFont(OvTheme::bodyFont());
    m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout()->addWidget(m_editor);
    // Focus given to the frame goes on to the editor, so ringShown() asks the editor and not the
    // frame.
    setFocusProxy(m_editor);
    m_editor->installEventFilter(this);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

bool OvFieldChrome::ringShown() const
{
    return m_editor->hasFocus() && m_editor->isEnabled();
}

void OvFieldChrome::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.text());
    // The line above sets Text in all colour groups, so the disabled colour must come after it or
    // be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.secondary());
    palette.setColor(QPalette::PlaceholderText, theme.secondary());
    palette.setColor(QPalette::Highlight, withOpacity(theme.accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, theme.text());
    m_editor->setPalette(palette);
}

bool OvFieldChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
                               event->type() == QEvent::EnabledChange)) {
        // Focus events go to the editor, so the frame has to ask for its own repaint here; the
        // event still reaches the editor.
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
