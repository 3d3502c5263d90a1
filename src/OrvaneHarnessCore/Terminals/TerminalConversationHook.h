#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// The "terminal-conversation" helper mode, an agent's session-start hook in a project terminal, and
// the hooks that run it.
namespace orvane::TerminalConversationHook {

// Records the agent's conversation for the terminal's capture folder: reads the capture variables
// and the hook's JSON payload on standard input and writes "conversation.json". Prints nothing and
// returns normally on every path; runs before any Qt object exists.
void run();

// The conversation a hook payload reports for the agent, or nothing.
std::optional<TerminalConversation> conversation(const QByteArray &payload, TerminalAgent agent);

// Compact JSON with sorted keys and "/" unescaped; a bare value is allowed. Throws the writer's
// UserError for a value without a JSON form.
QString jsonText(const nlohmann::json &value);

// The one shell line of the hook: runs the helper at `helperPath` (quoted as one word) in
// "terminal-conversation" mode, only inside a captured terminal.
QString hookCommand(const QString &helperPath);
// {"hooks":[{"type":"command","command":…,"timeout":3}]}
nlohmann::json hookGroup(const QString &command);

// Makes the Grok hook file at `path` hold the system's hook; refuses a file that is not the system's.
// Throws HarnessError, the parse error for a file that is not JSON, or a file error.
void installGrokHook(const QString &path, const nlohmann::json &group);
// Makes Antigravity's hooks file at `path` hold the "orvane-conversation" entry with `command`, other
// entries kept. The first rewrite of an existing file keeps its bytes beside it in
// "hooks.json.orvane-backup". Throws HarnessError or a file error.
void installAntigravityHook(const QString &path, const QString &command);

} // namespace orvane::TerminalConversationHook
