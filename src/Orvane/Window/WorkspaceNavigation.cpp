/*
 * Holds which part of the workspace is on view and decides where to go when the user, a run or a
 * project change asks for it. The state is the settings flag, the diagnostics drawer flag and the
 * current section, and changes pass through setters that emit only on a real change. On top of
 * these, followRun brings a run needing attention forward or leaves it pending, switchProject
 * restores a project's section, and forwardWorkbench passes the drawer's state to a remote link.
 * The free functions at the end supply the default test for text editing and record navigation
 * steps.
 */
#include "Orvane/Window/WorkspaceNavigation.h"

#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Remote/RemoteWorkbench.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace orvane {

// The editing test is a replaceable member that starts as the real focus check; followRun also
// accepts it being empty.
WorkspaceNavigation::WorkspaceNavigation(QObject *parent) : QObject(parent), textFieldEditing(focusedTextFieldIsEditing) {}

WorkspaceNavigation::~WorkspaceNavigation() = default;

// The setters share one pattern: an equal value returns early, which also ends feedback between
// listeners, and the field is stored before the signal so that listeners read the new value.
void WorkspaceNavigation::setSettingsOpen(bool open)
{
    if (m_settingsOpen == open) return;
    m_settingsOpen = open;
    Q_EMIT settingsOpenChanged();
}

void WorkspaceNavigation::setSettingsCategory(SettingsCategory category)
{
    if (m_settingsCategory == category) return;
    m_settingsCategory = category;
    Q_EMIT settingsCategoryChanged();
}

void WorkspaceNavigation::setDiagnosticsOpen(bool open)
{
    if (m_diagnosticsOpen == open) return;
    m_diagnosticsOpen = open;
    Q_EMIT diagnosticsOpenChanged();
}

void WorkspaceNavigation::setSection(const WorkbenchSelection &section)
{
    if (m_section == section) return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void WorkspaceNavigation::setPendingAttentionID(const std::optional<QString> &id)
{
    if (m_pendingAttentionID == id) return;
    m_pendingAttentionID = id;
    Q_EMIT pendingAttentionIDChanged();
}

// The number acts as a signal by changing: asking for focus again needs a different value, since
// repeating the last one emits nothing.
void WorkspaceNavigation::setConsoleFocusRequest(int request)
{
    if (m_consoleFocusRequest == request) return;
    m_consoleFocusRequest = request;
    Q_EMIT consoleFocusRequestChanged();
}

// The section is set before the drawer opens, so listeners to diagnosticsOpenChanged already find
// the right one.
void WorkspaceNavigation::show(const WorkbenchSelection &selection)
{
    setSettingsOpen(false);
    setSection(selection);
    setDiagnosticsOpen(true);
}

// Fixed tabs come first and the project's terminals last. The list always has at least the project
// tab, so the modulo in selectAdjacentTab has no zero divisor.
QList<WorkbenchSelection> WorkspaceNavigation::tabOrder(const std::optional<QUuid> &projectID, const AppTerminals &terminals)
{
    QList<WorkbenchSelection> order{WorkbenchSelection::project()};
    for (const DiagnosticsSection section : allDiagnosticsSections) order.append(WorkbenchSelection::diagnostic(section));
    for (const ProjectContentSection section : allProjectContentSections) order.append(WorkbenchSelection::content(section));
    order.append(WorkbenchSelection::crashes());
    order.append(WorkbenchSelection::git());
    for (const ProjectTerminal &tab : terminals.tabs(projectID)) order.append(WorkbenchSelection::terminal(tab.id));
    return order;
}

void WorkspaceNavigation::selectAdjacentTab(int offset, OrvaneAppModel &model, AppTerminals &terminals)
{
    setSettingsOpen(false);
    const QList<WorkbenchSelection> order = tabOrder(model.selectedProjectID(), terminals);
    const qsizetype index = order.indexOf(m_section);
    // The console is the target when the current section is not in the order, for example a
    // terminal that has since been closed.
    WorkbenchSelection target = WorkbenchSelection::console();
    if (index >= 0) {
        const qsizetype count = order.size();
        // The remainder in C++ keeps the sign, so the count is added and the remainder taken
        // again: with 10 tabs, index 0 and offset -1 this gives (-1 + 10) % 10 = 9, the last tab.
        target = order.at(((index + offset) % count + count) % count);
    }
    setSection(target);
    setDiagnosticsOpen(true);
    // Setting the section does not tell the terminals or the debugger about the move, so both are
    // informed here.
    if (const auto tabID = target.terminalID()) terminals.select(*tabID);
    if (target == WorkbenchSelection::debugger()) model.refreshDebugger();
}

void WorkspaceNavigation::copyLogPath(OrvaneAppModel &model)
{
    // The selected run counts only when the user can see it, that is with the diagnostics on view.
    // Otherwise the active run is taken, then the first recent one; if no run is found, nothing is
    // copied.
    const bool drawerShowsDiagnostics = !m_settingsOpen && m_diagnosticsOpen && m_section.kind() == WorkbenchSelection::Kind::diagnostic;
    std::optional<QString> run;
    if (drawerShowsDiagnostics) {
        run = model.selectedSessionID() ? model.selectedSessionID() : model.activeSessionID();
    } else {
        run = model.activeSessionID();
        if (!run && !model.recentRuns().isEmpty()) run = model.recentRuns().first().id;
    }
    if (!run) return;
    model.performArtifactAction(RunArtifactAction::copyPath, *run);
}

// Joins run, state and stop description, so another stop in the same run counts as new when its
// description differs.
QString WorkspaceNavigation::attentionKey(const QString &sessionID, AppRunState state, const std::optional<DebugStop> &stop)
{
    return sessionID + toString(state) + (stop ? stop->description : QString());
}

void WorkspaceNavigation::followRun(OrvaneAppModel &model)
{
    const std::optional<QString> run = model.activeSessionID();
    // Forgetting the handled key lets the same stop ask for attention again after the run has
    // moved on.
    const auto clear = [this] {
        handledAttention.reset();
        setPendingAttentionID(std::nullopt);
    };
    if (!run) return clear();
    const AppRunState state = model.activeState();
    const std::optional<DebugStop> stop = model.runStop();
    const bool fault = stop && stop->isFault;
    if (!DiagnosticsAttention::needsAttention(state, fault)) return clear();

    const QString key = attentionKey(*run, state, stop);
    if (handledAttention == key) return;
    // Stored before the decision below, so an event left pending is not evaluated again on each
    // later call with the same key.
    handledAttention = key;

    const std::optional<QString> selected = model.selectedSessionID();
    // Signs that the user is busy elsewhere: another run selected in the open drawer, the settings
    // open, text being typed, or the drawer on a non-diagnostic section. A closed drawer alone
    // does not count.
    const bool suppressed = (m_diagnosticsOpen && selected && *selected != *run) || m_settingsOpen
                            || (textFieldEditing && textFieldEditing())
                            || (m_diagnosticsOpen && m_section.kind() != WorkbenchSelection::Kind::diagnostic);
    const std::optional<DiagnosticsSection> section = DiagnosticsAttention::section(run, state, fault, suppressed);
    if (!section) {
        setPendingAttentionID(run);
        return;
    }
    // The run is selected before its section is shown, so the drawer does not open on a different
    // run.
    if (selected != run) model.selectSession(run);
    setPendingAttentionID(std::nullopt);
    showDiagnostics(*section);
}

void WorkspaceNavigation::switchProject(const std::optional<QUuid> &from, const std::optional<QUuid> &to, const AppTerminals &terminals,
                                        const AppProjectContent &content)
{
    setPendingAttentionID(std::nullopt);
    handledAttention.reset();
    // Must come before any setSection call below, as m_section still belongs to the project being
    // left.
    if (from) projectSelections.insert(*from, m_section);
    if (!to) {
        setSection(WorkbenchSelection::console());
        return;
    }
    // The first match wins: the section remembered by this object, the stored last tab, the
    // project's selected terminal, then the console. A stored name that is not recognised falls
    // through to the next choice.
    std::optional<WorkbenchSelection> chosen;
    if (const auto remembered = projectSelections.constFind(*to); remembered != projectSelections.cend()) chosen = *remembered;
    if (!chosen) {
        if (const auto stored = content.content(*to); stored && stored->lastTab) {
            if (const auto section = projectContentSectionFromString(*stored->lastTab)) chosen = WorkbenchSelection::content(*section);
        }
    }
    if (!chosen) {
        if (const auto tab = terminals.selected().constFind(*to); tab != terminals.selected().cend()) chosen = WorkbenchSelection::terminal(*tab);
    }
    if (!chosen) chosen = WorkbenchSelection::console();

    // A remembered terminal may have been closed since, so its ID is looked up among the project's
    // present tabs, with the console as the replacement.
    if (const auto tabID = chosen->terminalID()) {
        const QList<ProjectTerminal> tabs = terminals.tabs(to);
        const bool present = std::any_of(tabs.cbegin(), tabs.cend(), [&](const ProjectTerminal &tab) { return tab.id == *tabID; });
        if (!present) chosen = WorkbenchSelection::console();
    }
    setSection(*chosen);
}

void WorkspaceNavigation::forwardWorkbench(const std::shared_ptr<RemoteWorkspaceLink> &link)
{
    if (!link || !link->divertsActions()) return;
    if (!RemoteWorkbenchForward::differs(m_diagnosticsOpen, m_section, echoedWorkbenchOpen, echoedWorkbenchSection)) return;
    // The sent state is recorded before the link is called, so a call arriving back during
    // intercept() finds no difference and does not send it twice.
    echoedWorkbenchOpen = m_diagnosticsOpen;
    echoedWorkbenchSection = m_section;
    const RemoteWorkbenchTab tab(m_section);
    link->intercept(RemoteWorkspaceAction::setWorkbench(m_diagnosticsOpen, tab.name, tab.terminalID));
}

// Read-only fields do not count as editing. The three classes are tested separately because they
// share no base with isReadOnly(); QPlainTextEdit is not a QTextEdit.
bool focusedTextFieldIsEditing()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus) return false;
    if (const auto *line = qobject_cast<QLineEdit *>(focus)) return !line->isReadOnly();
    if (const auto *text = qobject_cast<QTextEdit *>(focus)) return !text->isReadOnly();
    if (const auto *plain = qobject_cast<QPlainTextEdit *>(focus)) return !plain->isReadOnly();
    return false;
}

void noteNavigation(const QString &action, const OrvaneAppModel &model, const WorkspaceNavigation &navigation)
{
    static const tavrin::TavrinLogger log(QStringLiteral("navigation"));
    const auto project = model.selectedProject();
    const QString projectName = project ? project->container.displayName() : QStringLiteral("no project");
    // The settings take precedence over the drawer, and with both closed the run workspace is
    // named. With the settings open on MyApp the monitor gets "Settings · MyApp".
    QString place = QStringLiteral("Run workspace");
    if (navigation.settingsOpen())
        place = QStringLiteral("Settings");
    else if (navigation.diagnosticsOpen())
        place = navigation.section().title();
    ResponsivenessMonitor::shared().note(place + QStringLiteral(" · ") + projectName);
    log.info(action + QStringLiteral("; showing ") + place + QStringLiteral(" for ") + projectName + QStringLiteral("."));
}

} // namespace orvane
