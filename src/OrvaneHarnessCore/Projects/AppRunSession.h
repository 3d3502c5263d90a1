#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"
#include "OrvaneHarnessCore/Projects/AppRunState.h"
#include "OrvaneHarnessCore/Projects/DebugFrame.h"
#include "OrvaneHarnessCore/Projects/DebugScope.h"
#include "OrvaneHarnessCore/Projects/DebugThread.h"
#include "OrvaneHarnessCore/Projects/DebugVariable.h"
#include "OrvaneHarnessCore/Projects/RunSessionUpdate.h"
#include "Platform/AsyncStream.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvane {

// One reader's view of a run's updates, and the run's side that hands every update to all its readers.
using RunSessionUpdateStream = platform::AsyncStream<RunSessionUpdate>;
using RunSessionUpdates = platform::BroadcastStream<RunSessionUpdate>;

// One Build and Run, shared by the application model, the debugger model and the run's own queue.
// Every requirement may be called from any thread. Failures are HarnessError sentences.
class AppRunSession {
public:
    // A reader's unread updates beyond this many are dropped, oldest first.
    static constexpr std::size_t updateBufferLimit = 64;
    // A debugger page asks for 1 to this many frames or variables, from a non-negative index.
    static constexpr std::int64_t maximumPageSize = 256;
    // Debugger operations waiting beyond this many fail at once.
    static constexpr std::size_t maximumPendingDebuggerOperations = 128;
    // An evaluated command holds at most this many UTF-8 bytes.
    static constexpr std::size_t maximumExpressionBytes = 65536;

    // The stream an implementation yields its updates into: each reader keeps its newest unread updates.
    static RunSessionUpdates makeUpdateStream() { return RunSessionUpdates(updateBufferLimit); }

    virtual ~AppRunSession() = default;

    // Fixed when the run is made.
    virtual const AppRunRequest &request() const = 0;
    virtual QString id() const = 0;
    virtual QUrl directory() const = 0;
    // First an idle update; the last reports the finished state, then the stream finishes. Each call
    // gives a reader of its own (the application model and the debugger model each read every update);
    // it starts with the newest updates already yielded.
    virtual RunSessionUpdateStream updates() const = 0;

    // Snapshots, readable at any time, also after the run finished.
    virtual AppRunState state() const = 0;
    virtual std::optional<std::int32_t> macProcessID() const = 0;
    virtual SessionArtifacts artifacts() const = 0;
    virtual ConsoleTranscriptStatus transcriptStatus() const = 0;

    // Starts the work in the background and returns at once; a second start fails.
    virtual void start() = 0;
    // Asks the run to stop; never fails. A run never started is finished at once.
    virtual void stop() = 0;
    // stop() then waitUntilFinished(); never fails.
    virtual QCoro::Task<> stopAndWait() = 0;
    // Resumes when the run has finished; never fails.
    virtual QCoro::Task<> waitUntilFinished() = 0;

    // Debugger operations, carried out one at a time in the order asked.
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> continueExecution() = 0;
    virtual QCoro::Task<QList<DebugThread>> threads() = 0;
    virtual QCoro::Task<QList<DebugFrame>> stackTrace(std::int64_t threadID, std::int64_t startFrame, std::int64_t levels) = 0;
    virtual QCoro::Task<QList<DebugScope>> scopes(std::int64_t frameID) = 0;
    virtual QCoro::Task<QList<DebugVariable>> variables(std::int64_t reference, std::int64_t start, std::int64_t count) = 0;
    // One debugger command, in the given frame or without one; returns its output text.
    virtual QCoro::Task<QString> evaluate(QString expression, std::optional<std::int64_t> frameID) = 0;
};

} // namespace orvane
