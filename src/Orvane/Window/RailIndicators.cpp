/*
 * Draws and labels the small marks that tell how a project's run and terminals are doing.
 * Everything that can be shown is fixed at construction: the tooltip and accessible name are built
 * there, and nothing listens for later changes, so a new state needs a new widget. The run mark
 * paints its own dot from the status it keeps, while the two terminal marks centre a ready-made
 * mark through placeMark and take their wording from terminalNames.
 */
#include "Orvane/Window/RailIndicators.h"

#include "Orvane/Components/OvAttentionMark.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>

namespace orvane {

namespace {

// Installs a new layout on the indicator, so it is meant to run once per widget, from the
// constructor.
void placeMark(QWidget *indicator, QWidget *mark)
{
    indicator->setFixedSize(20, 20);
    auto *layout = new QGridLayout(indicator);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mark, 0, 0, Qt::AlignCenter);
    // The whole square is the hit and hover shape.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

QString terminalNames(const QList<ProjectTerminal> &tabs)
{
    QStringList titles;
    for (const ProjectTerminal &tab : tabs) titles << tab.title;
    return QLocale().createSeparatedList(titles);
}

ProjectRunIndicator::ProjectRunIndicator(AppRunStatus status, OvTheme theme, QWidget *parent)
    : QWidget(parent), m_status(std::move(status)), m_theme(theme)
{
    setFixedSize(20, 20);
    setObjectName(QStringLiteral("project-active-run"));
    const QString state = stateText(m_status);
    // The argument was moved into m_status above, so the texts must read the member; the parameter
    // no longer holds a usable status.
    setPlainToolTip(this, state + QStringLiteral(" · ") + m_status.label);
    setAccessibleName(QStringLiteral("Active run, ") + state);
}

// A stop counts only while the run is paused, and m_status.stop is tested before it is read
// because it can be empty.
bool ProjectRunIndicator::showsFault() const
{
    return m_status.state == AppRunState::paused && m_status.stop && m_status.stop->isFault;
}

QColor ProjectRunIndicator::dotColor() const { return showsFault() ? m_theme.fault() : m_theme.success(); }

QString ProjectRunIndicator::stateText(const AppRunStatus &status)
{
    switch (status.state) {
    case AppRunState::building: return QStringLiteral("Building");
    case AppRunState::installing: return QStringLiteral("Installing");
    case AppRunState::attaching: return QStringLiteral("Attaching");
    case AppRunState::running: return QStringLiteral("Running");
    case AppRunState::paused:
        return status.stop && status.stop->isFault ? QStringLiteral("Stopped at a fault") : QStringLiteral("Paused");
    case AppRunState::stopping: return QStringLiteral("Stopping");
    // States without an active phase read as "Preparing" here rather than by their own names.
    case AppRunState::idle:
    case AppRunState::exited:
    case AppRunState::failed: return QStringLiteral("Preparing");
    }
    return QStringLiteral("Preparing");
}

void ProjectRunIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    // An 8 by 8 dot at (6, 6) leaves 6 on each side: 6 + 8 + 6 = 20, the fixed width and height.
    painter.drawEllipse(QRectF(6, 6, 8, 8));
}

ProjectTerminalWorking::ProjectTerminalWorking(QList<ProjectTerminal> tabs, OvTheme theme, QWidget *parent) : QWidget(parent)
{
    placeMark(this, new OvWorkingMark(theme, this));
    setObjectName(QStringLiteral("project-terminal-working"));
    const QString names = terminalNames(tabs);
    // The verb follows the number of tabs: one gives "A is working", two give "A and B are
    // working" in an English locale.
    setPlainToolTip(this, names + (tabs.size() == 1 ? QStringLiteral(" is working") : QStringLiteral(" are working")));
    setAccessibleName(QStringLiteral("Terminal working, ") + names);
}

ProjectTerminalAttention::ProjectTerminalAttention(QList<ProjectTerminal> tabs, OvTheme theme, QWidget *parent) : QWidget(parent)
{
    placeMark(this, new OvAttentionMark(theme, this));
    setObjectName(QStringLiteral("project-terminal-attention"));
    const QString names = terminalNames(tabs);
    setPlainToolTip(this,
                    names + (tabs.size() == 1 ? QStringLiteral(" needs your attention") : QStringLiteral(" need your attention")));
    setAccessibleName(QStringLiteral("Terminal needs attention, ") + names);
}

} // namespace orvane
