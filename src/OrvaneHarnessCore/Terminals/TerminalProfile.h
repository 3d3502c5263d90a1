#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// The command of a terminal tab.
struct TerminalProfile {
    QString id;         // "shell", an agent's raw value, or "custom-" + an identifier
    QString name;       // display name
    QString executable; // an absolute path once found, else the bare command name
    QStringList arguments;

    // The login-shell profile: id "shell", name "Shell", arguments ["-l"], and the shell of the real
    // user's password entry; "/bin/bash" when there is none (when executable), else "/bin/sh".
    static TerminalProfile shell();

    // For an agent profile, the same profile without the arguments that select a conversation;
    // any other profile unchanged.
    TerminalProfile forNewConversation() const;

    bool operator==(const TerminalProfile &) const = default;
};

// All four keys are required when reading; unknown keys are ignored.
void to_json(nlohmann::json &j, const TerminalProfile &profile);
void from_json(const nlohmann::json &j, TerminalProfile &profile);

} // namespace orvane
