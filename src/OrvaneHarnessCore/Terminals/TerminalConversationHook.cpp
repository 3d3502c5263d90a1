#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"

namespace orvane::TerminalConversationHook {

// Conversation capture is not part of this build yet: the hook records nothing and returns.
void run() {}

} // namespace orvane::TerminalConversationHook
