#pragma once
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalState.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The periods of a terminal session; tests shorten them.
struct TerminalSessionTiming {
    std::chrono::milliseconds sampleInterval{250};       // descendant sampling
    std::chrono::milliseconds conversationInterval{200}; // conversation watch
    std::chrono::milliseconds hangupGrace{1500};         // a stop's wait after SIGHUP, before SIGTERM
    std::chrono::milliseconds stopRound{1500};           // each signal round of a stop
    std::chrono::milliseconds stopPoll{50};              // checks within a round
    std::chrono::milliseconds startLimit{10000};         // the bootstrap's time to start the command
};

// The processes of one terminal: its child and every descendant found so far. Every call throws
// ProcessCleanupError; calls are serialised by the session.
class TerminalProcesses {
public:
    using Factory = std::function<std::unique_ptr<TerminalProcesses>(pid_t pid, const TerminalSessionTiming &timing)>;

    virtual ~TerminalProcesses() = default;
    virtual void collectDescendants() = 0;
    // SIGTERM round, then SIGKILL round.
    virtual void stopAll() = 0;
    virtual std::vector<orvane_process_identity> known() const = 0;

    // The process tree of OwnedBuildProcesses with the timing's rounds.
    static Factory live();
};

// What the terminal host uses of a running terminal.
class TerminalSession {
public:
    // Called once the chunk has been consumed, from any thread; the session hands on no further chunk until then.
    using Acknowledge = std::function<void()>;
    using Output = std::function<void(const QByteArray &chunk, std::uint64_t sequence, const Acknowledge &acknowledge)>;
    using StateReport = std::function<void(const TerminalState &state)>;

    virtual ~TerminalSession() = default;

    virtual std::optional<ClaudeLaunchSetup> claudeSetup() const = 0;
    // Starts delivering output and reports the current state once.
    virtual void startReading() = 0;
    // Takes the bytes into the input queue, or fails when the queue has no room for them.
    virtual QFuture<void> send(const QByteArray &bytes) = 0;
    // The same, but waits for room (in order with other waiting input) instead of failing when full.
    virtual QFuture<void> sendWhenRoom(const QByteArray &bytes) = 0;
    virtual QFuture<void> resize(int columns, int rows) = 0;
    // Returns at once; any number of calls stop the terminal once.
    virtual void requestStop() = 0;
    // Fulfilled once the output has ended and the exit is known; never fails.
    virtual QFuture<void> waitUntilFinished() = 0;
    virtual QFuture<TerminalState> currentState() = 0;
};

} // namespace orvane
