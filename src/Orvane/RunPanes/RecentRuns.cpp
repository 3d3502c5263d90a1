/*
 * Lists the recent runs held by the model as rows on a rounded plate, or shows a line of text when
 * there are none. Each recentRunsChanged makes rebuild() replace all the rows; keyboard focus is
 * carried over by object name, and m_keysReturnTo bridges the gap until the new row is visible.
 * Clicking a row makes its run the selected one and then shows the console, while the heading's
 * button leads to the project's history. Colours outside the rows follow the theme through
 * restyle().
 */
#include "Orvane/RunPanes/RecentRuns.h"

#include "Orvane/Components/KeyboardFocusFrame.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/RunPanes/RunHistoryRow.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace recent_runs_detail {

// The rounded plate the rows stand on.
class RecentRunsPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), 12, theme.surface());
        strokeRounded(painter, QRectF(rect()), 12, withOpacity(theme.border(), 0.65), 1);
    }
};

} // namespace recent_runs_detail

RecentRuns::RecentRuns(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation)
{
    setObjectName(QStringLiteral("recent-runs"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_history = new OvButton(QStringLiteral("Project history"), OvActionRole::quiet, true, this);
    m_history->setSymbol(QStringLiteral("arrow.right"));
    m_history->setObjectName(QStringLiteral("project-history-button"));
    connect(m_history, &QAbstractButton::clicked, this, [this] {
        // The scope goes first, so the reload is asked for the project and not for the scope
        // chosen before.
        m_model.setHistoryScope(HistoryScope::project);
        m_model.reloadHistory();
        m_navigation.showDiagnostics(DiagnosticsSection::history);
    });
    column->addWidget(new OvSectionHeading(QStringLiteral("Recent runs"), m_history, this));

    m_list = new recent_runs_detail::RecentRunsPlate(this);
    m_list->setObjectName(QStringLiteral("recent-runs-list"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("recent-runs-empty"));
    auto *emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(0, 24, 0, 24);
    emptyRow->setSpacing(12);
    emptyRow->addWidget(new OvSymbolView(QStringLiteral("clock.arrow.circlepath"), 13, [](const OvTheme &theme) { return theme.secondary(); }, m_empty));
    m_emptyText = inspection_text::plainLabel(QString::fromUtf8(emptyText), OvTheme::bodyFont(), m_empty);
    emptyRow->addWidget(m_emptyText);
    emptyRow->addStretch(1);
    column->addWidget(m_empty);
    column->addStretch(1);

    connect(&m_model, &OrvaneAppModel::recentRunsChanged, this, &RecentRuns::rebuild);
    rebuild();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

void RecentRuns::rebuild()
{
    // The keys stay on the control they were on, made again under its name.
    QWidget *focused = QApplication::focusWidget();
    QString kept = focused && m_list->isAncestorOf(focused) ? focused->objectName() : QString();
    // Taken before the rows go, so that hiding them does not pass the keys on to the next control.
    if (!kept.isEmpty()) focused->clearFocus();
    else if (!focused) kept = m_keysReturnTo;
    // Three cases: focus inside the list keeps that control's name, no focus at all carries on a
    // name still waiting, and focus elsewhere leaves this empty, so the keys are not pulled back
    // from where the user went.
    m_keysReturnTo = kept;
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so the
    // widget is fetched and discarded first.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        inspection_text::discard(item->widget());
        delete item;
    }
    m_rows.clear();
    const QList<ConsoleSessionSummary> &runs = m_model.recentRuns();
    for (const ConsoleSessionSummary &session : runs) {
        if (!m_rows.isEmpty())
            m_listLayout->addWidget(new inspection_text::Rule([] { return withOpacity(OvTheme::current().border(), 0.45); }, separatorInset, m_list));
        // A copy, because the click handler outlives the loop's reference to the session.
        const QString id = session.id;
        // The "recent" context goes into the object names of the row and its buttons, such as
        // inspect-recent-session-42 for run 42. The same run gets the same names again, which the
        // focus lookup below relies on.
        auto *row = new RunHistoryRow(m_model, session, false, QStringLiteral("recent"), false, [this, id] { open(id); }, m_list);
        m_listLayout->addWidget(row);
        m_rows.push_back(row);
    }
    m_list->setVisible(!runs.isEmpty());
    m_empty->setVisible(runs.isEmpty());
    // Once the new rows are shown.
    if (!kept.isEmpty()) {
        QTimer::singleShot(0, m_list, [this, kept] {
            auto *again = m_list->findChild<QWidget *>(kept);
            // Not shown yet: a row of a list made again meanwhile, whose own turn comes after.
            if (again && !again->isVisible()) return;
            // Only when nothing has the keys, so a control focused meanwhile keeps them.
            if (again && !QApplication::focusWidget()) again->setFocus(KeyboardFocusFrame::handBackReason());
            // A later rebuild may have stored another name, which its own call still needs. The
            // name of a run gone from the list is dropped here too.
            if (m_keysReturnTo == kept) m_keysReturnTo.clear();
        });
    }
}

void RecentRuns::restyle()
{
    inspection_text::setForeground(m_emptyText, OvTheme::current().secondary());
    // The plate reads the theme while painting, so a repaint is enough; the rows follow the
    // appearance themselves.
    m_list->update();
}

void RecentRuns::open(const QString &sessionID)
{
    // Reopening the selected run keeps the console's page and position.
    if (m_model.selectedSessionID() != sessionID) m_model.selectSession(sessionID);
    m_navigation.setPendingAttentionID(std::nullopt);
    m_navigation.showDiagnostics(DiagnosticsSection::console);
}

} // namespace orvane
