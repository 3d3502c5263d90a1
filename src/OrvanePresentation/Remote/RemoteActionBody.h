#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvanePresentation/Remote/RemoteGitArguments.h"
#include "OrvanePresentation/Remote/RemoteTerminal.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace orvane {

// The arguments of an action message; every field optional, an empty object when none is set.
struct RemoteActionBody {
    std::optional<QUuid> projectID;
    std::optional<QString> value;
    std::optional<RemoteGitArguments> git;
    std::optional<ProjectContent> content;
    std::optional<RemoteTerminalRequest> terminal;
    std::optional<QUuid> tab;
    std::optional<std::int64_t> columns;
    std::optional<std::int64_t> rows;
    std::optional<ClaudeProjectSetup> claude;
    std::optional<bool> enabled;

    bool operator==(const RemoteActionBody &) const = default;
};

} // namespace orvane
