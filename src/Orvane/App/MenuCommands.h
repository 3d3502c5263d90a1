#pragma once
#include "Orvane/App/MenuCommandState.h"
#include "Platform/Bundle.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;

namespace orvane {

class AboutDialog;
class NoteTextView;
class AppTerminals;
class AppUpdates;
class OrvaneAppModel;
class WorkspaceNavigation;
struct TerminalProfile;

// The menu bar of the main window: File, Edit, View, Run and Help. Every item only calls an operation of the
// navigation, the effective model and terminals or the updates; the enabled states are recomputed
// whenever an observed object announces a change. Holds no state of its own beyond its actions.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    struct Context {
        // The window's own navigation and the application's updates.
        WorkspaceNavigation *navigation = nullptr;
        AppUpdates *updates = nullptr;
        // The effective model and terminals: a mirror's while the window mirrors another machine.
        std::function<OrvaneAppModel *()> model;
        std::function<AppTerminals *()> terminals;
        // Shows, raises and activates the window "main".
        std::function<void()> openMainWindow;
        std::function<void()> quit;
        // The window's undo stack, whose steps Edit > Undo and Redo name ("Undo Add Note").
        QUndoStack *undoStack = nullptr;
        // What "About Orvane" shows.
        std::function<platform::Bundle()> bundle = &platform::Bundle::main;
    };

    MenuCommands(QMenuBar *bar, Context context, QObject *parent = nullptr);
    ~MenuCommands() override;

    QAction *action(MenuCommand command) const { return m_actions.value(command); }
    QMenu *agentMenu() const { return m_agentMenu; }
    // Edit > Undo and Redo, named after the step they take.
    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }

    // What the enabled states depend on, read now.
    MenuCommandState state() const;
    // Every parameterless change signal of `object` refreshes the enabled states.
    void observe(QObject *object);

public Q_SLOTS:
    void refresh();
    // Edit > Undo and Redo: the focused note view's steps, else the window's stack.
    void refreshUndo();
    // The agent submenu from the effective terminals' installations.
    void rebuildAgentMenu();

private:
    QAction *add(QMenu *menu, MenuCommand command, std::function<void()> action);
    void openSettings();
    void openTerminal(const TerminalProfile &profile);
    // One dialog at a time: choosing the item again brings the open one forward.
    void showAbout();

    Context m_context;
    QMenuBar *m_bar = nullptr;
    QPointer<AboutDialog> m_about;
    QMap<MenuCommand, QAction *> m_actions;
    QMenu *m_agentMenu = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    // The note view whose steps Undo and Redo take (held as a QObject: it may be in its destructor).
    QPointer<QObject> m_undoView;
    QList<QPointer<QObject>> m_observed;
};

} // namespace orvane
