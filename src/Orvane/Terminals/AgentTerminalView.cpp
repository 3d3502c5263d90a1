/*
 * Hosts the controller's view inside a padded pane, gives it the keyboard whenever the pane is
 * shown, and recolours both when the appearance changes.
 */
#include "Orvane/Terminals/AgentTerminalView.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"

#include <QtWidgets/QVBoxLayout>

namespace orvane {

AgentTerminalView::AgentTerminalView(AgentTerminalController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_view(&controller.view())
{
    setObjectName(QStringLiteral("terminal-pane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    // The destructor of an earlier pane hides the view explicitly, and such a widget does not
    // reappear with its new parent.
    m_view->show();
    applyPalette();
    connect(&Appearance::current(), &Appearance::changed, this, &AgentTerminalView::applyPalette);
    setAutoFillBackground(true);
}

AgentTerminalView::~AgentTerminalView()
{
    // The view is its controller's: it leaves with its screen, not with this pane.
    if (m_view) {
        if (m_view->hasFocus()) m_view->clearFocus();
        m_view->hide();
        // Adding the view to the layout made it a child of this pane. Still attached, it would be
        // deleted here and again by the controller's unique_ptr.
        m_view->setParent(nullptr);
    }
}

void AgentTerminalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A terminal shown is typed into.
    if (m_view) m_view->setFocus(Qt::OtherFocusReason);
}

void AgentTerminalView::applyPalette()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.surface());
    setPalette(palette);
    if (m_controller) m_controller->applyPalette(theme.palette());
}

} // namespace orvane
