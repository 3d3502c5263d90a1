#pragma once
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/AgentSessionRecord.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QToolButton>

#include <array>
#include <functional>

class QMenu;

namespace orvane {

class AppTerminals;
class ClaudeSetupSheet;
class OrvaneAppModel;
class TerminalCommandSheet;
class WorkspaceNavigation;

// The "+" beside the drawer's terminal tabs: opens an installed agent (new or one of its saved
// conversations in this project), the login shell or a custom command in the selected project, and
// reaches the project's Claude setup, the agents' installation pages and a new look for installed agents.
class NewTerminalMenu final : public QToolButton {
    Q_OBJECT
public:
    struct InstallPage {
        const char *title;
        const char *address;
    };
    // Every address the menu may open: https only, one page per agent.
    static constexpr std::array<InstallPage, 5> installPages{{
        {"Claude Installation Instructions", "https://docs.anthropic.com/en/docs/claude-code/setup"},
        {"Codex Installation Instructions", "https://github.com/openai/codex#quickstart"},
        {"Grok Installation Instructions", "https://github.com/superagent-ai/grok-cli#installation"},
        {"OpenCode Installation Instructions", "https://opencode.ai/docs/"},
        {"Antigravity Installation Instructions", "https://antigravity.google/download"},
    }};

    NewTerminalMenu(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals &terminals, QWidget *parent = nullptr);
    ~NewTerminalMenu() override;

    QMenu *popup() const { return m_menu; }
    TerminalCommandSheet *commandSheet() const { return m_custom; }
    ClaudeSetupSheet *claudeSheet() const { return m_configuring; }
    // Replaced by tests: opens a page in the default browser.
    std::function<void(const QUrl &)> openURL;

    void openShell();
    void openTerminal(const TerminalProfile &profile);
    void resume(const AgentSessionRecord &record, const TerminalProfile &profile);
    void openCustomCommand();
    void configureClaude();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildIfOpen();
    void refillOpenAgentMenus();
    void fillAgentMenu(QMenu *menu, const AgentInstallation &installation);
    void refreshEnabled();
    void restyle();

    OrvaneAppModel &m_model;
    QPointer<WorkspaceNavigation> m_navigation;
    QPointer<AppTerminals> m_terminals;
    QMenu *m_menu = nullptr;
    QList<QPointer<QMenu>> m_agentMenus;
    QPointer<TerminalCommandSheet> m_custom;
    QPointer<ClaudeSetupSheet> m_configuring;
};

} // namespace orvane
