#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// What the discovery found for one command.
struct AgentInstallation {
    TerminalProfile profile;
    std::optional<QString> version; // the first 160 characters of the trimmed version output
    std::optional<QString> issue;   // a problem to show beside the command
    bool available = false;         // found and can be offered

    // The identity in lists.
    const QString &id() const { return profile.id; }

    bool operator==(const AgentInstallation &) const = default;
};

// "version" and "issue" are left out when absent and may be missing when read.
void to_json(nlohmann::json &j, const AgentInstallation &installation);
void from_json(const nlohmann::json &j, AgentInstallation &installation);

} // namespace orvane
