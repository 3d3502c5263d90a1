#pragma once
// Terminals started by the tests' own bootstrap, the sanitized application.
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"

#include <chrono>

namespace terminaltest {

// A sanitized bootstrap on a busy machine may take longer than a user's computer to start a command.
inline constexpr std::chrono::seconds patientStartLimit{60};

// The live sessions with that much time to start.
inline orvane::TerminalHost::SessionFactory patientSessions(orvane::TerminalSessionTiming timing = {})
{
    timing.startLimit = patientStartLimit;
    return orvane::TerminalHost::liveSessions(timing);
}

} // namespace terminaltest
