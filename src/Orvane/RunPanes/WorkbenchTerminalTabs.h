#pragma once
#include "OrvanePresentation/AppModel/WorkbenchValues.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace orvane {

class AppTerminals;
class OrvaneAppModel;
class NewTerminalMenu;
class OvButton;
class OvTabButton;
class WorkspaceNavigation;

// The project terminals of the selected project in the drawer's tab strip: one tab each, with its
// marks, a close button and a context menu, and a menu of all of them once there are three. The
// selected tab is kept scrolled into view. The terminals model owns the tabs; this only reads it and
// calls it.
class WorkbenchTerminalTabs final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr int narrowestRow = 80;
    static constexpr int widestTab = 180;

    WorkbenchTerminalTabs(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals *terminals, QWidget *parent = nullptr);
    ~WorkbenchTerminalTabs() override;

    // The title, " · " and the status, the working and attention notes, then the folder on a line of its own.
    static QString tooltip(const ProjectTerminal &tab, const TerminalTabState &state, bool working, bool attention);
    struct MenuLabel {
        QString text;
        QString symbol; // empty: plain text
        bool operator==(const MenuLabel &) const = default;
    };
    static MenuLabel menuLabel(const QString &title, bool working, bool attention);
    // Where the drawer goes once a tab is closed: only a drawer still on that tab moves, to the project's
    // selected tab, else to the console.
    static std::optional<WorkbenchSelection> selectionAfterClose(const WorkbenchSelection &current, const QUuid &closed,
                                                                 const std::optional<QUuid> &selectedOfProject);
    static constexpr auto liveCloseNote =
        "This stops the running terminal and its owned commands. Agent conversations remain available.";

    // The close flow: asks first while the tab's terminal is live, then closes it in a task of the terminals model.
    void closeTab(const QUuid &tabID);
    void renameTab(const QUuid &tabID);

    QScrollArea *row() const { return m_row; }
    QToolButton *allTerminalsButton() const { return m_allButton; }
    NewTerminalMenu *newTerminalButton() const { return m_newTerminal; }
    OvTabButton *tabButton(const QUuid &tabID) const;
    OvButton *closeButton(const QUuid &tabID) const;
    QWidget *tabItem(const QUuid &tabID) const;
    QList<ProjectTerminal> shownTabs() const;
    // The menu's rows as they would be offered now.
    QList<MenuLabel> allTerminalsMenu() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshMarks();
    void followSection();
    void showSelected();
    void hideCutItems();
    void showAllTerminalsMenu();
    void showContextMenu(const QUuid &tabID, const QPoint &global);
    std::optional<ProjectTerminal> tab(const QUuid &tabID) const;

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    QPointer<AppTerminals> m_terminals;
    QScrollArea *m_row = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QToolButton *m_allButton = nullptr;
    NewTerminalMenu *m_newTerminal = nullptr;
    QList<ProjectTerminal> m_shown;
    struct Item {
        QWidget *item = nullptr;
        OvTabButton *button = nullptr;
        OvButton *close = nullptr;
    };
    QHash<QUuid, Item> m_items;
};

} // namespace orvane
