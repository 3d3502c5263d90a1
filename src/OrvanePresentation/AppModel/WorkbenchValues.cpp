/*
 * Converts the drawer's tab values to and from text, describes the selected tab and decides which
 * diagnostics tab a run brings forward. The parsers walk the arrays of sections and compare
 * through toString(), so a section is read back only if it has both a case in the switch and a
 * place in its array. A selection keeps its data in one variant: the typed accessors ask which
 * alternative is held, while title() branches on kind(), which is the variant's index.
 */
#include "OrvanePresentation/AppModel/WorkbenchValues.h"

namespace orvane {

QString toString(DiagnosticsSection section)
{
    switch (section) {
    case DiagnosticsSection::console: return QStringLiteral("Console");
    case DiagnosticsSection::debugger: return QStringLiteral("Debugger");
    case DiagnosticsSection::history: return QStringLiteral("History");
    }
    // Reached only by a value that is none of the enumerators; the result is then a null string.
    return {};
}

std::optional<DiagnosticsSection> diagnosticsSectionFromString(const QString &text)
{
    for (const DiagnosticsSection section : allDiagnosticsSections) {
        if (toString(section) == text) return section;
    }
    return std::nullopt;
}

QString toString(ProjectContentSection section)
{
    switch (section) {
    case ProjectContentSection::notes: return QStringLiteral("Notes");
    case ProjectContentSection::tasks: return QStringLiteral("Tasks");
    }
    return {};
}

std::optional<ProjectContentSection> projectContentSectionFromString(const QString &text)
{
    for (const ProjectContentSection section : allProjectContentSections) {
        if (toString(section) == text) return section;
    }
    return std::nullopt;
}

const WorkbenchSelection &WorkbenchSelection::console()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const WorkbenchSelection selection = diagnostic(DiagnosticsSection::console);
    return selection;
}

const WorkbenchSelection &WorkbenchSelection::debugger()
{
    static const WorkbenchSelection selection = diagnostic(DiagnosticsSection::debugger);
    return selection;
}

const WorkbenchSelection &WorkbenchSelection::history()
{
    static const WorkbenchSelection selection = diagnostic(DiagnosticsSection::history);
    return selection;
}

std::optional<DiagnosticsSection> WorkbenchSelection::diagnosticsSection() const
{
    // get_if gives a null pointer for another alternative, where std::get would throw.
    if (const auto *diagnostic = std::get_if<Diagnostic>(&m_payload)) return diagnostic->section;
    return std::nullopt;
}

std::optional<ProjectContentSection> WorkbenchSelection::contentSection() const
{
    if (const auto *content = std::get_if<Content>(&m_payload)) return content->section;
    return std::nullopt;
}

std::optional<QUuid> WorkbenchSelection::terminalID() const
{
    if (const auto *terminal = std::get_if<Terminal>(&m_payload)) return terminal->id;
    return std::nullopt;
}

QString WorkbenchSelection::title() const
{
    switch (kind()) {
    // The qualifier is needed: inside this member an unqualified title would find only the member
    // function and hide the free overloads. std::get throws if the kind and the alternative
    // disagree, so Kind must keep the order of Payload.
    case Kind::diagnostic: return orvane::title(std::get<Diagnostic>(m_payload).section);
    case Kind::content: return orvane::title(std::get<Content>(m_payload).section);
    case Kind::terminal:
        // Without braces the first 8 characters are the whole first group of hex digits:
        // 3f2a9c10-… becomes "Terminal 3F2A9C10".
        return QStringLiteral("Terminal ") + std::get<Terminal>(m_payload).id.toString(QUuid::WithoutBraces).toUpper().left(8);
    case Kind::git: return QStringLiteral("Git");
    case Kind::crashes: return QStringLiteral("Crashes");
    case Kind::project: return QStringLiteral("Project");
    }
    return {};
}

namespace DiagnosticsAttention {

std::optional<DiagnosticsSection> section(const std::optional<QString> &sessionID, AppRunState state, bool stopIsFault, bool suppressed)
{
    if (!sessionID || suppressed) return std::nullopt;
    if (state == AppRunState::failed) return DiagnosticsSection::console;
    // A pause that is no fault, such as an ordinary breakpoint, falls through to nothing.
    if (state == AppRunState::paused && stopIsFault) return DiagnosticsSection::debugger;
    return std::nullopt;
}

bool needsAttention(AppRunState state, bool stopIsFault)
{
    // The same two conditions that section() maps to a tab, without its checks for a session and
    // for suppression; a change to one usually concerns the other.
    return state == AppRunState::failed || (state == AppRunState::paused && stopIsFault);
}

} // namespace DiagnosticsAttention

} // namespace orvane
