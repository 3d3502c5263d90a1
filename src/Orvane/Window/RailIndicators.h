#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/AppModel/AppRunStatus.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

namespace orvane {

// The marks at the trailing end of a project's row, each in a 20 by 20 square with a tooltip in full
// words; each is one accessibility element whose drawing is hidden.
class ProjectRunIndicator final : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    ProjectRunIndicator(AppRunStatus status, OvTheme theme, QWidget *parent = nullptr);

    const AppRunStatus &status() const { return m_status; }
    bool showsFault() const;
    QColor dotColor() const;

    // "Building" … "Stopping", "Running", "Stopped at a fault", "Paused", else "Preparing".
    static QString stateText(const AppRunStatus &status);

    QSize sizeHint() const override { return QSize(20, 20); }
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppRunStatus m_status;
    OvTheme m_theme;
};

class ProjectTerminalWorking final : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    ProjectTerminalWorking(QList<ProjectTerminal> tabs, OvTheme theme, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(20, 20); }
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
};

class ProjectTerminalAttention final : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    ProjectTerminalAttention(QList<ProjectTerminal> tabs, OvTheme theme, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(20, 20); }
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
};

// The tabs' titles in order, joined as a list in the user's locale ("A, B, and C" in English).
QString terminalNames(const QList<ProjectTerminal> &tabs);

} // namespace orvane
