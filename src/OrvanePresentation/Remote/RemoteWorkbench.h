#pragma once
#include "OrvanePresentation/AppModel/WorkbenchValues.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// The wire form of a drawer tab: "console", "debugger", "history", "notes", "tasks", "terminal", "git",
// "crashes" or "project", with the tab identifier for a terminal only.
struct RemoteWorkbenchTab {
    QString name;
    std::optional<QUuid> terminalID;

    RemoteWorkbenchTab(QString name, std::optional<QUuid> terminalID) : name(std::move(name)), terminalID(terminalID) {}
    explicit RemoteWorkbenchTab(const WorkbenchSelection &selection);

    // The selection the tab names; an unknown name is the console, a terminal without an identifier a
    // fresh one that matches no tab.
    WorkbenchSelection selection() const;

    bool operator==(const RemoteWorkbenchTab &) const = default;
};

namespace RemoteWorkbenchForward {

// Whether the drawer state differs from the one last exchanged with the other machine: it does when a
// remembered part is missing or unlike the current one.
bool differs(bool open, const WorkbenchSelection &section, const std::optional<bool> &echoedOpen,
             const std::optional<WorkbenchSelection> &echoedSection);

} // namespace RemoteWorkbenchForward

} // namespace orvane
