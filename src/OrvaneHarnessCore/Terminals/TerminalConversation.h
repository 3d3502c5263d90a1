#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// The identity of one agent conversation: its agent, the agent's id for it and its working folder.
struct TerminalConversation {
    TerminalAgent agent = TerminalAgent::claude;
    QString id;
    QUrl directory;

    TerminalConversation() = default;
    // A file URL folder is rebuilt as a folder location from its path, standardised, so that equal
    // folders compare equal; any other URL is kept.
    TerminalConversation(TerminalAgent agent, QString id, const QUrl &directory);

    // The id has the agent's form (a UUID in 36-character text of either case; for OpenCode "ses_" and
    // 1 to 64 ASCII letters and digits) and the folder is a file URL whose path is absolute, holds no
    // NUL and has at most 4,096 bytes of UTF-8.
    bool hasValidID() const;

    bool operator==(const TerminalConversation &) const = default;
};

// {"agent", "id", "directory"}: the folder as its encoded URL text ("file:///a/My%20App/"). Reading
// keeps the URL as written.
void to_json(nlohmann::json &j, const TerminalConversation &conversation);
void from_json(const nlohmann::json &j, TerminalConversation &conversation);

} // namespace orvane
