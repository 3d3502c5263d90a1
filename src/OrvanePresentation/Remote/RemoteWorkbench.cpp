#include "OrvanePresentation/Remote/RemoteWorkbench.h"

namespace orvane {

namespace {

QString wireTabName(const WorkbenchSelection &selection)
{
    switch (selection.kind()) {
    case WorkbenchSelection::Kind::diagnostic:
        switch (*selection.diagnosticsSection()) {
        case DiagnosticsSection::console: return QStringLiteral("console");
        case DiagnosticsSection::debugger: return QStringLiteral("debugger");
        case DiagnosticsSection::history: return QStringLiteral("history");
        }
        break;
    case WorkbenchSelection::Kind::content:
        return *selection.contentSection() == ProjectContentSection::notes ? QStringLiteral("notes") : QStringLiteral("tasks");
    case WorkbenchSelection::Kind::terminal: return QStringLiteral("terminal");
    case WorkbenchSelection::Kind::git: return QStringLiteral("git");
    case WorkbenchSelection::Kind::crashes: return QStringLiteral("crashes");
    case WorkbenchSelection::Kind::project: return QStringLiteral("project");
    }
    return QStringLiteral("console");
}

} // namespace

RemoteWorkbenchTab::RemoteWorkbenchTab(const WorkbenchSelection &selection)
    : name(wireTabName(selection)), terminalID(selection.terminalID())
{
}

bool RemoteWorkbenchForward::differs(bool open, const WorkbenchSelection &section, const std::optional<bool> &echoedOpen,
                                     const std::optional<WorkbenchSelection> &echoedSection)
{
    return !echoedOpen || *echoedOpen != open || !echoedSection || !(*echoedSection == section);
}

} // namespace orvane

namespace orvane {

WorkbenchSelection RemoteWorkbenchTab::selection() const
{
    if (name == QLatin1String("debugger")) return WorkbenchSelection::diagnostic(DiagnosticsSection::debugger);
    if (name == QLatin1String("history")) return WorkbenchSelection::diagnostic(DiagnosticsSection::history);
    if (name == QLatin1String("notes")) return WorkbenchSelection::content(ProjectContentSection::notes);
    if (name == QLatin1String("tasks")) return WorkbenchSelection::content(ProjectContentSection::tasks);
    if (name == QLatin1String("git")) return WorkbenchSelection::git();
    if (name == QLatin1String("crashes")) return WorkbenchSelection::crashes();
    if (name == QLatin1String("project")) return WorkbenchSelection::project();
    if (name == QLatin1String("terminal")) return WorkbenchSelection::terminal(terminalID.value_or(QUuid::createUuid()));
    return WorkbenchSelection::diagnostic(DiagnosticsSection::console);
}

} // namespace orvane
