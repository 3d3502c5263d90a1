#pragma once

// The "terminal-conversation" helper mode: an agent's session-start hook in a project terminal.
namespace orvane::TerminalConversationHook {

// Records the agent's conversation for the terminal's capture folder. Returns normally on every
// path, also when nothing is recorded.
void run();

} // namespace orvane::TerminalConversationHook
