#pragma once
#include "Orvane/Settings/SettingsCategory.h"
#include "OrvaneHarnessCore/Projects/DebugStop.h"
#include "OrvanePresentation/AppModel/WorkbenchValues.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AppProjectContent;
class AppTerminals;
class OrvaneAppModel;

// The navigation state of the main window: the settings overlay and its category, the diagnostics
// drawer and its tab, the tab each project showed last, and the failed or faulted run still waiting for
// the user. It holds nothing else; its decisions read the models it is given. GUI thread only.
class WorkspaceNavigation final : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceNavigation(QObject *parent = nullptr);
    ~WorkspaceNavigation() override;

    // Published state; each setter announces a change only.
    bool settingsOpen() const { return m_settingsOpen; }
    SettingsCategory settingsCategory() const { return m_settingsCategory; }
    bool diagnosticsOpen() const { return m_diagnosticsOpen; }
    const WorkbenchSelection &section() const { return m_section; }
    const std::optional<QString> &pendingAttentionID() const { return m_pendingAttentionID; }
    int consoleFocusRequest() const { return m_consoleFocusRequest; }
    void setSettingsOpen(bool open);
    void setSettingsCategory(SettingsCategory category);
    void setDiagnosticsOpen(bool open);
    void setSection(const WorkbenchSelection &section);
    void setPendingAttentionID(const std::optional<QString> &id);
    void setConsoleFocusRequest(int request);

    // Not published.
    bool followsRemoteWorkbench = false; // this window mirrors another machine
    std::optional<bool> echoedWorkbenchOpen;
    std::optional<WorkbenchSelection> echoedWorkbenchSection;
    std::optional<QString> handledAttention;
    QHash<QUuid, WorkbenchSelection> projectSelections;

    // Whether the user is typing in a text field; by default the focus widget is an editable line
    // edit, text edit or plain text edit.
    std::function<bool()> textFieldEditing;

    // The show family: closes the settings, selects the tab, opens the drawer, in this order.
    void show(const WorkbenchSelection &selection);
    void showDiagnostics(DiagnosticsSection section) { show(WorkbenchSelection::diagnostic(section)); }
    void showContent(ProjectContentSection section) { show(WorkbenchSelection::content(section)); }
    void showTerminal(const QUuid &tabID) { show(WorkbenchSelection::terminal(tabID)); }
    void showGit() { show(WorkbenchSelection::git()); }
    void showCrashes() { show(WorkbenchSelection::crashes()); }
    void showProject() { show(WorkbenchSelection::project()); }

    // "Previous Panel Tab" (−1) and "Next Panel Tab" (+1).
    void selectAdjacentTab(int offset, OrvaneAppModel &model, AppTerminals &terminals);
    // "Copy Log Path".
    void copyLogPath(OrvaneAppModel &model);
    // Brings the console forward for a failed run and the debugger for a run paused at a fault, once per
    // state and stop, unless the user is busy elsewhere.
    void followRun(OrvaneAppModel &model);
    // Remembers the tab of the project left and restores the tab of the project chosen.
    void switchProject(const std::optional<QUuid> &from, const std::optional<QUuid> &to, const AppTerminals &terminals,
                       const AppProjectContent &content);
    // Offers the drawer state to the machine this window controls when it differs from the last exchanged.
    void forwardWorkbench(const std::shared_ptr<RemoteWorkspaceLink> &link);

    // The fixed tab order, then the selected project's terminal tabs.
    static QList<WorkbenchSelection> tabOrder(const std::optional<QUuid> &projectID, const AppTerminals &terminals);
    // Session identifier, state name and the stop's description.
    static QString attentionKey(const QString &sessionID, AppRunState state, const std::optional<DebugStop> &stop);

Q_SIGNALS:
    void settingsOpenChanged();
    void settingsCategoryChanged();
    void diagnosticsOpenChanged();
    void sectionChanged();
    void pendingAttentionIDChanged();
    void consoleFocusRequestChanged();

private:
    bool m_settingsOpen = false;
    SettingsCategory m_settingsCategory = SettingsCategory::account;
    bool m_diagnosticsOpen = false;
    WorkbenchSelection m_section = WorkbenchSelection::console();
    std::optional<QString> m_pendingAttentionID;
    int m_consoleFocusRequest = 0;
};

// The focus widget is an editable QLineEdit, QTextEdit or QPlainTextEdit.
bool focusedTextFieldIsEditing();

// Logs a navigation step in the category "navigation" and hands the place to the responsiveness
// monitor as its context.
void noteNavigation(const QString &action, const OrvaneAppModel &model, const WorkspaceNavigation &navigation);

} // namespace orvane
