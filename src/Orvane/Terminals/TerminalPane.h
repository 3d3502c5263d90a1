#pragma once
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <optional>

#include <QtWidgets/QFileDialog>
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class AgentTerminalController;
class AgentTerminalView;
class AppTerminals;
class ClaudeSetupSheet;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class OvStatusBadge;
class TerminalCommandSheet;
class TerminalViewRegistry;

// One project terminal tab in the drawer: the header (folder, Claude setup, status, Start, Resume or
// Stop, the options menu), the failure or resume notice, and the tab's terminal view. It owns no
// terminal: the registry keeps the controller and its view, the terminals model does the work.
class TerminalPane final : public QWidget {
    Q_OBJECT
public:
    TerminalPane(const ProjectTerminal &tab, OrvaneAppModel &model, AppTerminals &terminals, TerminalViewRegistry &registry,
                 QWidget *parent = nullptr);
    ~TerminalPane() override;

    const QUuid &tabID() const { return m_tab.id; }
    // The tab as the terminals model holds it now.
    const ProjectTerminal &tab() const { return m_tab; }
    AgentTerminalController &controller() const { return *m_controller; }

    QLabel *folderLabel() const { return m_folder; }
    // The note beside the folder naming the chord that gives the window the keyboard back.
    QLabel *keyboardNote() const { return m_keyboardNote; }
    // The whole path the folder label stands for.
    QString folderText() const;
    OvStatusBadge *claudeBadge() const { return m_claudeBadge; }
    OvStatusBadge *statusBadge() const { return m_status; }
    OvButton *actionButton() const { return m_action; }
    QToolButton *optionsButton() const { return m_options; }
    QMenu *optionsMenu() const { return m_menu; }
    OvNotice *failureNotice() const { return m_failure; }
    OvNotice *resumeNotice() const { return m_resume; }
    AgentTerminalView *terminalArea() const { return m_area; }
    TerminalCommandSheet *commandSheet() const { return m_editing; }
    ClaudeSetupSheet *claudeSheet() const { return m_configuring; }
    QFileDialog *pathPanel() const { return m_pathPanel; }

    // The options menu's actions.
    void startNewConversation();
    void editCommand();
    void configureClaude();
    void pasteFilePath();
    // The end of "Paste File Path…": the chosen path into the terminal, quoted for a shell.
    void pasteChosenPath(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void restyle();
    void rebuildMenu();
    void act();
    void start(bool newConversation);
    std::optional<CatalogEntry> project() const;

    ProjectTerminal m_tab;
    OrvaneAppModel &m_model;
    QPointer<AppTerminals> m_terminals;
    QPointer<AgentTerminalController> m_controller;

    QLabel *m_folder = nullptr;
    QLabel *m_keyboardNote = nullptr;
    OvStatusBadge *m_claudeBadge = nullptr;
    OvStatusBadge *m_status = nullptr;
    OvButton *m_action = nullptr;
    QToolButton *m_options = nullptr;
    QMenu *m_menu = nullptr;
    QWidget *m_notices = nullptr;
    QVBoxLayout *m_noticeLayout = nullptr;
    OvNotice *m_failure = nullptr;
    OvNotice *m_resume = nullptr;
    QString m_noticeShown; // "failed:" or "resume:" and its text
    AgentTerminalView *m_area = nullptr;
    QPointer<TerminalCommandSheet> m_editing;
    QPointer<ClaudeSetupSheet> m_configuring;
    QPointer<QFileDialog> m_pathPanel;
    bool m_subscribed = false;
};

} // namespace orvane
