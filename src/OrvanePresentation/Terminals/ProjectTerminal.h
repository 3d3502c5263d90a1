#pragma once
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace orvane {

// A saved terminal tab of a project.
struct ProjectTerminal {
    QUuid id;
    QUuid projectID;
    QString title;
    TerminalProfile profile;
    QUrl directory;
    std::optional<TerminalConversation> conversation;
    std::optional<bool> restoreOnLaunch; // true: resumed at the next launch
    std::optional<ClaudeLaunchSetup> claudeSetup; // the setup it was last started with

    bool operator==(const ProjectTerminal &) const = default;
};

// The tab object of "terminals.json" and of the workspace snapshot: absent optionals are left out,
// null reads as absent, ids are upper-case UUID texts (read in either case), folders absolute URLs.
void to_json(nlohmann::json &j, const ProjectTerminal &tab);
void from_json(const nlohmann::json &j, ProjectTerminal &tab);

// A tab's state as the terminals model holds it.
class TerminalTabState {
public:
    struct Exited {
        std::optional<int> code;
        bool operator==(const Exited &) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed &) const = default;
    };
    struct Stopped {
        bool operator==(const Stopped &) const = default;
    };
    struct Starting {
        bool operator==(const Starting &) const = default;
    };
    struct Running {
        bool operator==(const Running &) const = default;
    };
    struct Stopping {
        bool operator==(const Stopping &) const = default;
    };

    enum class Kind { exited, failed, stopped, starting, running, stopping };
    using Payload = std::variant<Exited, Failed, Stopped, Starting, Running, Stopping>;

    static TerminalTabState exited(std::optional<int> code = std::nullopt) { return TerminalTabState(Exited{code}); }
    static TerminalTabState failed(QString message) { return TerminalTabState(Failed{std::move(message)}); }
    static TerminalTabState stopped() { return TerminalTabState(Stopped{}); }
    static TerminalTabState starting() { return TerminalTabState(Starting{}); }
    static TerminalTabState running() { return TerminalTabState(Running{}); }
    static TerminalTabState stopping() { return TerminalTabState(Stopping{}); }

    Kind kind() const { return Kind(m_payload.index()); }
    const Payload &payload() const { return m_payload; }
    // The process of the tab is alive: starting, running or stopping.
    bool isLive() const { return kind() == Kind::starting || kind() == Kind::running || kind() == Kind::stopping; }
    // "Stopped", "Starting…", "Running", "Stopping…", "Exited", "Exited (code)", "Unavailable".
    QString label() const;
    // The message of a failed state; none for every other state.
    std::optional<QString> failureMessage() const
    {
        if (const auto *failure = std::get_if<Failed>(&m_payload)) return failure->message;
        return std::nullopt;
    }

    bool operator==(const TerminalTabState &) const = default;

private:
    explicit TerminalTabState(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

} // namespace orvane
