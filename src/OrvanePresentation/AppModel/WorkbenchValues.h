#pragma once
#include "OrvaneHarnessCore/Projects/AppRunState.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <array>
#include <optional>
#include <variant>

namespace orvane {

// The drawer's tabs about runs; the raw value is also the title.
enum class DiagnosticsSection { console, debugger, history };

inline constexpr std::array<DiagnosticsSection, 3> allDiagnosticsSections{DiagnosticsSection::console, DiagnosticsSection::debugger,
                                                                         DiagnosticsSection::history};

// "Console", "Debugger", "History".
QString toString(DiagnosticsSection section);
inline QString title(DiagnosticsSection section) { return toString(section); }
// Exactly the three raw values (case-sensitive); anything else gives nothing.
std::optional<DiagnosticsSection> diagnosticsSectionFromString(const QString &text);

inline size_t qHash(DiagnosticsSection section, size_t seed = 0) noexcept { return qHash(toString(section), seed); }

// The drawer's tabs about the project's own content; the raw value is also the title.
enum class ProjectContentSection { notes, tasks };

inline constexpr std::array<ProjectContentSection, 2> allProjectContentSections{ProjectContentSection::notes, ProjectContentSection::tasks};

// "Notes", "Tasks".
QString toString(ProjectContentSection section);
inline QString title(ProjectContentSection section) { return toString(section); }
// Exactly the two raw values (case-sensitive); anything else gives nothing.
std::optional<ProjectContentSection> projectContentSectionFromString(const QString &text);

inline size_t qHash(ProjectContentSection section, size_t seed = 0) noexcept { return qHash(toString(section), seed); }

// The one tab the drawer shows.
class WorkbenchSelection {
public:
    struct Diagnostic {
        DiagnosticsSection section;
        bool operator==(const Diagnostic &) const = default;
    };
    struct Content {
        ProjectContentSection section;
        bool operator==(const Content &) const = default;
    };
    struct Terminal {
        QUuid id;
        bool operator==(const Terminal &) const = default;
    };
    struct Git {
        bool operator==(const Git &) const = default;
    };
    struct Crashes {
        bool operator==(const Crashes &) const = default;
    };
    struct Project {
        bool operator==(const Project &) const = default;
    };

    // In the order of the cases of Payload.
    enum class Kind { diagnostic, content, terminal, git, crashes, project };
    using Payload = std::variant<Diagnostic, Content, Terminal, Git, Crashes, Project>;

    static WorkbenchSelection diagnostic(DiagnosticsSection section) { return WorkbenchSelection(Diagnostic{section}); }
    static WorkbenchSelection content(ProjectContentSection section) { return WorkbenchSelection(Content{section}); }
    static WorkbenchSelection terminal(const QUuid &id) { return WorkbenchSelection(Terminal{id}); }
    static WorkbenchSelection git() { return WorkbenchSelection(Git{}); }
    static WorkbenchSelection crashes() { return WorkbenchSelection(Crashes{}); }
    static WorkbenchSelection project() { return WorkbenchSelection(Project{}); }

    // The three diagnostic tabs, made once.
    static const WorkbenchSelection &console();
    static const WorkbenchSelection &debugger();
    static const WorkbenchSelection &history();

    Kind kind() const { return Kind(m_payload.index()); }
    const Payload &payload() const { return m_payload; }
    std::optional<DiagnosticsSection> diagnosticsSection() const;
    std::optional<ProjectContentSection> contentSection() const;
    std::optional<QUuid> terminalID() const;

    // The section's title; "Terminal " and the first 8 characters of the upper-case identifier; "Git",
    // "Crashes", "Project".
    QString title() const;
    bool isTerminal() const { return kind() == Kind::terminal; }
    bool isContent() const { return kind() == Kind::content; }
    bool isOutsideDiagnostics() const { return kind() != Kind::diagnostic; }

    bool operator==(const WorkbenchSelection &) const = default;

private:
    explicit WorkbenchSelection(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload;
};

// When a run asks for the user's attention in the drawer.
namespace DiagnosticsAttention {

// The section to bring forward for the active run: the console for a failed run, the debugger for a
// run paused at a fault; nothing without an active run or when the caller suppresses it.
std::optional<DiagnosticsSection> section(const std::optional<QString> &sessionID, AppRunState state, bool stopIsFault, bool suppressed);
// Failed, or paused at a fault.
bool needsAttention(AppRunState state, bool stopIsFault);

} // namespace DiagnosticsAttention

} // namespace orvane
