#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvaneHarnessCore/Terminals/TerminalSession.h"

#include <QtCore/QMap>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace orvane {

class OwnedProcessLedger;
class TerminalConversationCapture;

// One project terminal: a command on its own pseudo-terminal, started through the executable's
// "terminal-bootstrap" mode. Output is handed on one chunk at a time, each after the previous one was
// acknowledged, and read ahead meanwhile into a bounded buffer; input goes through a bounded queue,
// written whenever the pseudo-terminal has room; a stop ends the command with all its descendants.
//
// Two serial queues own the state: the I/O queue ("orvane.terminal.io." + id) runs reads, input,
// acknowledgements, the conversation watch, the end of output and completion; the lifecycle queue
// ("orvane.terminal.process." + id) samples descendants, stops and cleans up after the exit. The
// lifecycle queue may wait for the I/O queue, never the reverse.
//
// A stop does what closing a terminal window does: SIGHUP to the command and to the terminal's
// foreground group, so a shell saves its history and ends as it chooses; whatever is left after the
// grace gets SIGTERM, then SIGKILL.
class InteractiveTerminalSession final : public TerminalSession,
                                         public std::enable_shared_from_this<InteractiveTerminalSession> {
public:
    using Timing = TerminalSessionTiming;

    static constexpr qsizetype chunkLimit = 65536;        // per send() and per delivered chunk
    static constexpr qsizetype pendingLimit = 1048576;    // accepted input not yet written
    static constexpr qsizetype aheadLimit = 2 * chunkLimit; // output read but not yet handed on

    // Validates the launch, prepares an agent's capture, spawns the command and returns with it running;
    // no output is delivered before startReading(). Throws HarnessError (or the failing step's error);
    // nothing is left running when it throws.
    static std::shared_ptr<InteractiveTerminalSession>
    create(const TerminalLaunch &request, QMap<QString, QString> environment, const QString &bootstrap, Output output,
           StateReport state, Timing timing = Timing(), TerminalProcesses::Factory processes = TerminalProcesses::live());
    ~InteractiveTerminalSession() override;

    std::optional<ClaudeLaunchSetup> claudeSetup() const override { return m_claudeSetup; }
    void startReading() override;
    QFuture<void> send(const QByteArray &bytes) override;
    QFuture<void> sendWhenRoom(const QByteArray &bytes) override;
    QFuture<void> resize(int columns, int rows) override;
    void requestStop() override;
    QFuture<void> waitUntilFinished() override;
    QFuture<TerminalState> currentState() override;
    // Input accepted but not yet written to the terminal.
    QFuture<qsizetype> pendingInput();
    // Input of sendWhenRoom() still waiting for room in the queue.
    QFuture<qsizetype> waitingInput();
    // Output read but not yet handed on.
    QFuture<qsizetype> outputAhead();

    const QUuid &id() const { return m_id; }
    pid_t pid() const { return m_pid; }
    const TerminalProfile &launchProfile() const { return m_launchProfile; }
    std::optional<QUuid> ledgerGroup() const { return m_ledgerGroup; }

private:
    InteractiveTerminalSession(const TerminalLaunch &request, QMap<QString, QString> environment,
                               const QString &bootstrap, Output output, StateReport state, const Timing &timing,
                               const TerminalProcesses::Factory &processes);
    void begin();

    // I/O queue.
    void readOutput();
    void deliverOutput();
    void acknowledgeOutput(std::uint64_t sequence);
    void armReader();
    void enqueueInput(const QByteArray &bytes);
    bool hasRoomFor(qsizetype size) const;
    void flushInput();
    bool admitWaitingInput();
    void refuseWaitingInput();
    void applyWindowSize(int rows, int columns);
    void watchConversation();
    void refreshConversation();
    void finishStop(const std::optional<QString> &issue);
    void closeOutput();
    void recordExit(int status, const std::optional<QString> &issue);
    void completeIfFinished();
    TerminalState stateSnapshot() const;

    // Lifecycle queue.
    void sampleDescendants();
    void scheduleSample();
    void stop();
    void hangUp();
    void processExited();
    void cleanUpAfterExit(int status);

    QString shortId() const;

    const QUuid m_id;
    const Timing m_timing;
    pid_t m_pid = 0;
    int m_descriptor = -1;
    int m_writeDescriptor = -1; // a dup of the terminal's, watched for room to write
    int m_pidfd = -1;
    std::optional<ClaudeLaunchSetup> m_claudeSetup;
    TerminalProfile m_launchProfile;
    std::unique_ptr<TerminalConversationCapture> m_capture;
    Output m_output;
    StateReport m_state;
    orvane_process_identity m_identity{};
    std::shared_ptr<OwnedProcessLedger> m_ledger;
    std::optional<QUuid> m_ledgerGroup;
    double m_startTime = 0;
    std::unique_ptr<platform::SerialQueue> m_io;
    std::unique_ptr<platform::SerialQueue> m_lifecycle;
    std::uint64_t m_readerToken = 0;
    std::uint64_t m_writerToken = 0;
    std::uint64_t m_exitToken = 0;

    // Lifecycle queue only.
    std::unique_ptr<TerminalProcesses> m_processes;
    bool m_sampling = true;
    bool m_stopping = false;

    // I/O queue only.
    std::optional<TerminalConversation> m_lastConversation;
    bool m_watchingConversation = false;
    bool m_reading = false;
    bool m_paused = false; // a chunk waits for its acknowledgement
    bool m_outputEnded = false;
    QByteArray m_ahead;
    bool m_closed = false;
    std::uint64_t m_sequence = 0;
    QByteArray m_writes;
    qsizetype m_written = 0; // bytes at the front of m_writes already written
    bool m_awaitingRoom = false; // the writer watch is armed
    struct WaitingInput {
        QByteArray bytes;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::deque<WaitingInput> m_waiting;
    qsizetype m_waitingBytes = 0;
    std::optional<int> m_processExit;
    std::optional<QString> m_exitIssue;
    bool m_completed = false;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiters;
};

} // namespace orvane
