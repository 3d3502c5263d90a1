/*
 * Runs one command on a pseudo-terminal and carries its output, input, size, conversation and exit
 * state. Two serial queues divide the work: m_io handles the descriptor, the buffers and the
 * reported state, while m_lifecycle samples processes, stops them and collects the exit. Output is
 * read ahead into m_ahead and handed over one acknowledged chunk at a time, starting only after
 * startReading; input passes through a bounded queue into the terminal. The session completes once
 * its output is closed and its exit is recorded, in either order. m_lifecycle may wait on m_io
 * with sync, so work on m_io must not wait on m_lifecycle.
 */
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/OwnedBuildProcesses.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/Pidfd.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"
#include "OrvaneHarnessCore/Terminals/TerminalLog.h"
#include "OrvaneHarnessCore/Terminals/TerminalReadiness.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace orvane {

namespace {

const QString terminalRole = QStringLiteral("terminal");

class LiveProcesses final : public TerminalProcesses {
public:
    // The terminal's child leads its own session (the pseudo-terminal's): whatever the command starts
    // stays in it unless it calls setsid itself, also once its parent has exited.
    LiveProcesses(pid_t pid, const TerminalSessionTiming &timing)
        : m_tree(pid, timing.stopRound, timing.stopPoll), m_sharedAge(timing.sampleInterval / 2)
    {
        // The first known identity is taken as the session's leader, so this has to run before
        // anything else can be added to the tree.
        m_tree.followSession(m_tree.known().front());
    }
    // Every terminal samples on the same period: they share one reading of /proc per half period instead
    // of each reading all of it (64 printing terminals did little else). A stop reads afresh.
    void collectDescendants() override { m_tree.collectDescendants(*ProcessTable::recent(m_sharedAge)); }
    void stopAll() override { m_tree.stopAll(); }
    std::vector<orvane_process_identity> known() const override { return m_tree.known(); }

private:
    OwnedBuildProcesses m_tree;
    std::chrono::milliseconds m_sharedAge;
};

// A variable the child can receive as written: a name without "=" or NUL, a value without NUL (text
// decoded from a shell's output can carry either).
bool passable(const QString &name, const QString &value)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.contains(QChar(0))
        && !value.contains(QChar(0));
}

// Gives a future that has already finished with a HarnessError, so callers meet a refused argument
// in the same way as a failure on the queue.
template <typename T>
QFuture<T> failed(const QString &message)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(platform::HarnessError(message)));
    promise.finish();
    return promise.future();
}

// Undoes a spawn when the launch fails later. Waiting after SIGKILL collects the exit status, so
// no zombie stays behind. The caller's descriptor variable is not reset here.
void killAndReap(pid_t pid, int descriptor)
{
    ::kill(pid, SIGKILL);
    orvane_wait_exit(pid);
    ::close(descriptor);
}

} // namespace

TerminalProcesses::Factory TerminalProcesses::live()
{
    return [](pid_t pid, const TerminalSessionTiming &timing) -> std::unique_ptr<TerminalProcesses> {
        return std::make_unique<LiveProcesses>(pid, timing);
    };
}

// Construction has two steps because begin() calls weak_from_this and shared_from_this, which work
// only once a shared_ptr owns the object. An exception from either step reaches the caller and no
// session is returned.
std::shared_ptr<InteractiveTerminalSession>
InteractiveTerminalSession::create(const TerminalLaunch &request, QMap<QString, QString> environment,
                                   const QString &bootstrap, Output output, StateReport state, Timing timing,
                                   TerminalProcesses::Factory processes)
{
    std::shared_ptr<InteractiveTerminalSession> session(new InteractiveTerminalSession(
        request, std::move(environment), bootstrap, std::move(output), std::move(state), timing, processes));
    session->begin();
    return session;
}

InteractiveTerminalSession::InteractiveTerminalSession(const TerminalLaunch &request,
                                                       QMap<QString, QString> environment, const QString &bootstrap,
                                                       Output output, StateReport state, const Timing &timing,
                                                       const TerminalProcesses::Factory &processes)
    : m_id(request.id), m_timing(timing), m_output(std::move(output)), m_state(std::move(state))
{
    m_ledger = OwnedProcessLedger::shared();
    // Checked before the environment is changed or a process is started.
    request.validate();

    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(request.profile);
    if (agent && *agent == TerminalAgent::claude) {
        // A setup given with the request changes the child's environment. Without one the
        // environment stays as it is, and the setup is only derived from it so that state reports
        // can name the folder in use.
        if (request.claudeSetup) {
            request.claudeSetup->apply(environment);
            m_claudeSetup = request.claudeSetup;
        } else {
            m_claudeSetup = ClaudeLaunchSetup::fromEnvironment(environment, request.directory);
        }
    }

    if (!agent) {
        if (request.conversation)
            throw platform::HarnessError(
                QStringLiteral("This command does not support automatic conversation resume."));
        m_launchProfile = request.profile;
    } else {
        m_capture = std::make_unique<TerminalConversationCapture>(*agent, TerminalConversationCapture::temporaryDirectory());
        TerminalLaunch prepared = request;
        // Runs after the Claude folder has been applied, so the capture prepares against the
        // environment with that folder in it.
        prepared.profile = m_capture->prepare(request, environment, bootstrap);
        // The profile has been replaced since the first check, so the request is validated again
        // before its executable and arguments are used.
        prepared.validate();
        m_launchProfile = prepared.profile;
    }

    const QString label = request.id.toString(QUuid::WithoutBraces).toUpper();
    m_io = std::make_unique<platform::SerialQueue>(QStringLiteral("orvane.terminal.io.") + label);
    m_lifecycle = std::make_unique<platform::SerialQueue>(QStringLiteral("orvane.terminal.process.") + label);

    // Everything reaches the child as argv, envp and the spawn's folder; no shell reads it.
    std::vector<QByteArray> arguments;
    // The bootstrap program is both the file to start and argv[0]. For /bin/bash with the argument
    // -l, the child gets the bootstrap path, "terminal-bootstrap", "/bin/bash" and "-l".
    arguments.push_back(QFile::encodeName(bootstrap));
    arguments.push_back(QByteArrayLiteral("terminal-bootstrap"));
    arguments.push_back(QFile::encodeName(m_launchProfile.executable));
    for (const QString &argument : std::as_const(m_launchProfile.arguments)) arguments.push_back(argument.toUtf8());
    std::vector<QByteArray> variables;
    for (auto entry = environment.constBegin(); entry != environment.constEnd(); ++entry) {
        // An entry that cannot be passed on is left out; it does not make the launch fail.
        if (!passable(entry.key(), entry.value())) continue;
        variables.push_back(entry.key().toUtf8() + '=' + entry.value().toUtf8());
    }
    // QMap orders by UTF-16; the child sees the entries sorted by their bytes.
    std::sort(variables.begin(), variables.end(), [](const QByteArray &a, const QByteArray &b) {
        // Only the names are compared. On whole entries "A-B=1" would sort before "A=2", because
        // '-' is a lower byte than '='; by name, "A" comes before "A-B".
        return a.left(a.indexOf('=')) < b.left(b.indexOf('='));
    });
    // These pointers refer to the bytes inside `arguments` and `variables`, so neither vector may
    // change until the spawn has returned. Both arrays end with a null pointer, as exec requires.
    std::vector<char *> argv;
    for (QByteArray &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(filePath(request.directory));

    const int spawned = orvane_spawn_pty_within(argv.front(), argv.data(), envp.data(), folder.constData(),
                                                static_cast<uint16_t>(request.columns), static_cast<uint16_t>(request.rows),
                                                int(m_timing.startLimit.count()), &m_pid, &m_descriptor);
    if (spawned != 0)
        throw platform::HarnessError(QStringLiteral("Cannot start ") + m_launchProfile.name + QStringLiteral(": ")
                                     + platform::systemErrorText(spawned));

    // From here on the constructor has a live child. The destructor does not run when a
    // constructor throws, so each failure below must kill the child and close the descriptors
    // itself.
    if (const int identified = orvane_process_identify(m_pid, &m_identity); identified != 0) {
        killAndReap(m_pid, m_descriptor);
        throw platform::HarnessError(QStringLiteral("Cannot identify the terminal process (")
                                     + QString::number(identified) + QStringLiteral(")."));
    }
    m_pidfd = pidfdOpen(m_pid);
    if (m_pidfd < 0) {
        // Saved first, because the calls in killAndReap can overwrite errno.
        const int error = errno;
        killAndReap(m_pid, m_descriptor);
        throw platform::HarnessError(QStringLiteral("Cannot start ") + m_launchProfile.name + QStringLiteral(": ")
                                     + platform::systemErrorText(error));
    }
    try {
        m_processes = processes(m_pid, m_timing);
    } catch (...) {
        ::close(m_pidfd);
        killAndReap(m_pid, m_descriptor);
        throw;
    }
    // The session goes into the ledger with the child, so the next launch's reaper finds a job started
    // before any sample could list it.
    if (m_ledger) m_ledgerGroup = m_ledger->registerProcess(m_identity, terminalRole, OwnedProcessLedger::Leads::session);

    QString line = QStringLiteral("Started terminal ") + shortId() + QLatin1Char(' ') + request.profile.name
        + QStringLiteral(" (pid ") + QString::number(m_pid) + QStringLiteral(") in ") + filePath(request.directory)
        + QStringLiteral("; ") + QString::number(request.columns) + QLatin1Char('x') + QString::number(request.rows);
    if (request.conversation) line += QStringLiteral("; resuming a conversation");
    terminalLogger().info(line + QLatin1Char('.'));
}

// Registers the watches for reading, writing and exit, then starts the periodic work. The reader
// and writer are added unarmed: reading waits for startReading, and writing is watched only after
// the terminal has refused bytes.
void InteractiveTerminalSession::begin()
{
    const std::weak_ptr<InteractiveTerminalSession> weak = weak_from_this();
    TerminalReadiness &readiness = TerminalReadiness::shared();
    // The callback only passes the work to m_io, where the buffers are used. It holds the session
    // weakly at both hops, so neither the registration nor a queued read keeps a dropped session
    // alive.
    int watched = readiness.add(m_descriptor, false, [weak] {
        if (const auto session = weak.lock()) session->m_io->async([weak] {
            if (const auto session = weak.lock()) session->readOutput();
        });
    }, &m_readerToken);
    if (watched == 0) {
        // epoll takes one watch per descriptor, so room to write is watched on a duplicate.
        m_writeDescriptor = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
        watched = m_writeDescriptor < 0 ? errno : readiness.add(m_writeDescriptor, false, [weak] {
            if (const auto session = weak.lock()) session->m_io->async([weak] {
                if (const auto session = weak.lock()) {
                    // Cleared before flushing, so that a terminal which fills up again can arm the
                    // watch again.
                    session->m_awaitingRoom = false;
                    session->flushInput();
                }
            });
        }, &m_writerToken, TerminalReadiness::Interest::output);
    }
    // The exit watcher holds the session until the child has exited and been cleaned up after.
    const std::shared_ptr<InteractiveTerminalSession> self = shared_from_this();
    // Tried only when both earlier watches succeeded; otherwise it takes over their error. When
    // this one fails, just the reader and writer are left to remove.
    const int exitWatched = watched != 0 ? watched : readiness.add(m_pidfd, true, [self] {
        self->m_lifecycle->async([self] { self->processExited(); });
    }, &m_exitToken);
    if (watched != 0 || exitWatched != 0) {
        // Without readiness the terminal could never be read, written or end: stop it before anyone sees it.
        if (m_readerToken != 0) readiness.remove(m_readerToken);
        // Watches go before their descriptors are closed, and tokens and descriptors are reset
        // because the destructor still runs for this object and would otherwise release them a
        // second time.
        if (m_writerToken != 0) readiness.remove(m_writerToken);
        m_readerToken = 0;
        m_writerToken = 0;
        if (m_writeDescriptor >= 0) ::close(m_writeDescriptor);
        m_writeDescriptor = -1;
        // A failure here is passed over because the launch error is what gets reported, and
        // killAndReap below still ends the root process.
        try {
            m_processes->collectDescendants();
            m_processes->stopAll();
        } catch (const std::exception &) {
        }
        ::close(m_pidfd);
        m_pidfd = -1;
        killAndReap(m_pid, m_descriptor);
        m_descriptor = -1;
        if (m_ledger && m_ledgerGroup) m_ledger->remove(*m_ledgerGroup);
        throw platform::HarnessError(QStringLiteral("Cannot start ") + m_launchProfile.name + QStringLiteral(": ")
                                     + platform::systemErrorText(watched != 0 ? watched : exitWatched));
    }
    m_startTime = systemUptime();
    // The first sample is taken at once, without waiting for an interval, so that early children
    // are recorded soon; scheduleSample then continues the chain.
    m_lifecycle->async([weak] {
        if (const auto session = weak.lock()) {
            session->sampleDescendants();
            session->scheduleSample();
        }
    });
    if (m_capture) {
        m_io->async([weak] {
            if (const auto session = weak.lock()) {
                // Set on m_io because watchConversation and completeIfFinished use the flag there
                // too.
                session->m_watchingConversation = true;
                session->watchConversation();
            }
        });
    }
}

InteractiveTerminalSession::~InteractiveTerminalSession()
{
    // Normally completion has removed the reader and closed the descriptor already.
    if (m_readerToken != 0) TerminalReadiness::shared().remove(m_readerToken);
    if (m_writerToken != 0) TerminalReadiness::shared().remove(m_writerToken);
    if (m_descriptor >= 0) ::close(m_descriptor);
    if (m_writeDescriptor >= 0) ::close(m_writeDescriptor);
    if (m_pidfd >= 0) ::close(m_pidfd);
}

QString InteractiveTerminalSession::shortId() const
{
    return m_id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

// Output

void InteractiveTerminalSession::startReading()
{
    // A second call, or one after closing, does nothing. The conversation is refreshed first so
    // that the initial state includes it, and that state is reported before the reader is armed,
    // so it precedes the first chunk.
    m_io->async([self = shared_from_this()] {
        if (self->m_reading || self->m_closed) return;
        self->m_lastConversation = self->m_capture ? self->m_capture->refresh() : std::nullopt;
        self->m_reading = true;
        self->m_state(self->stateSnapshot());
        self->armReader();
    });
}

void InteractiveTerminalSession::armReader()
{
    // Arming is asked for anew by each readOutput pass that wants more. The token is 0 once
    // closeOutput has removed the watch.
    if (m_readerToken != 0) TerminalReadiness::shared().arm(m_readerToken);
}

void InteractiveTerminalSession::readOutput()
{
    // Runs on m_io after a readiness event, an acknowledgement or the recorded exit. Before
    // startReading it leaves the output in the terminal.
    if (m_closed || !m_reading) return;
    // Reads on while a chunk waits for its acknowledgement, so the command is not held up by the hand-over;
    // a full buffer stops reading and the command blocks in its write.
    int error = 0;
    if (!m_outputEnded) {
        // The buffer is stretched to its limit so that read can write straight into it, then cut
        // back to what arrived: 1,000 bytes held and 300 read leave 1,300.
        qsizetype used = m_ahead.size();
        m_ahead.resize(aheadLimit);
        while (used < aheadLimit) {
            const ssize_t n = ::read(m_descriptor, m_ahead.data() + used, size_t(aheadLimit - used));
            if (n > 0) {
                used += n;
                continue;
            }
            if (n == 0) {
                m_outputEnded = true;
                break;
            }
            if (errno == EINTR) continue;
            // The terminal is empty for now but not at its end, so the loop stops and the reader
            // can be armed again.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // On Linux a pseudo-terminal's master reports EIO once no process holds the other side
            // open, so this is a normal end of output.
            if (errno == EIO) {
                m_outputEnded = true;
                break;
            }
            error = errno;
            break;
        }
        m_ahead.truncate(used);
        // Other errors end the output only once the exit is recorded. Before that the session
        // stays open and can try again at the next event.
        if (error != 0 && m_processExit) m_outputEnded = true;
    }
    if (!m_paused && !m_ahead.isEmpty()) deliverOutput();
    // While a chunk is unacknowledged the close is put off, and acknowledgeOutput comes back here.
    // With two and a half chunks left at the end, three are delivered, and the third
    // acknowledgement finds the buffer empty and closes.
    if (m_outputEnded) {
        // What came before the end goes out first.
        if (!m_paused) closeOutput();
        return;
    }
    // A full buffer leaves the reader unarmed. The next acknowledgement takes a chunk out and
    // reading resumes from there.
    if (m_ahead.size() < aheadLimit) armReader();
}

void InteractiveTerminalSession::deliverOutput()
{
    // One chunk gathers what was read, up to the limit; a copy of its own size, so a consumer that keeps
    // it holds no more than that, and the buffer is read into again.
    const qsizetype size = std::min(m_ahead.size(), chunkLimit);
    const QByteArray chunk = m_ahead.left(size);
    m_ahead.remove(0, size);
    // The number ties an acknowledgement to its chunk, and m_paused is set before the hand-over so
    // that no second chunk goes out until this one is acknowledged.
    m_sequence += 1;
    m_paused = true;
    const std::uint64_t sequence = m_sequence;
    const std::weak_ptr<InteractiveTerminalSession> weak = weak_from_this();
    // The acknowledgement may come from another thread, so it moves to m_io before touching state.
    // It holds the session weakly: a consumer that keeps the callback does not keep the terminal.
    m_output(chunk, sequence, [weak, sequence] {
        if (const auto session = weak.lock())
            session->m_io->async([weak, sequence] {
                if (const auto session = weak.lock()) session->acknowledgeOutput(sequence);
            });
    });
}

void InteractiveTerminalSession::acknowledgeOutput(std::uint64_t sequence)
{
    // Makes repeated and late acknowledgements harmless. If chunk 7 is acknowledged twice, the
    // second call finds either no chunk outstanding or number 8 and is ignored.
    if (!m_paused || m_closed || sequence != m_sequence) return;
    m_paused = false;
    // Reads at once what is ready (after the exit there may be no further readiness event) and hands on
    // the next chunk; waits for readiness only when nothing is.
    readOutput();
}

// Gives the bytes read but not yet handed to the consumer. A chunk awaiting its acknowledgement
// has already left this buffer and is not counted.
QFuture<qsizetype> InteractiveTerminalSession::outputAhead()
{
    auto promise = std::make_shared<QPromise<qsizetype>>();
    promise->start();
    QFuture<qsizetype> future = promise->future();
    m_io->async([self = shared_from_this(), promise] {
        promise->addResult(self->m_ahead.size());
        promise->finish();
    });
    return future;
}

// Input

QFuture<void> InteractiveTerminalSession::send(const QByteArray &bytes)
{
    // Checked on the calling thread, before anything is queued. After that the future finishes
    // when the bytes are accepted into the input queue, which may be before the terminal has taken
    // them.
    if (bytes.size() > chunkLimit) return failed<void>(QStringLiteral("Terminal input exceeds the chunk limit."));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    m_io->async([self = shared_from_this(), bytes, promise] {
        try {
            self->enqueueInput(bytes);
        } catch (...) {
            // The error travels through the future instead of leaving the queue's task; finish()
            // follows in both cases, so the caller does not wait forever.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Like send, but a full queue makes the input wait instead of failing. The future then stays open
// until the bytes are admitted or refused.
QFuture<void> InteractiveTerminalSession::sendWhenRoom(const QByteArray &bytes)
{
    if (bytes.size() > chunkLimit) return failed<void>(QStringLiteral("Terminal input exceeds the chunk limit."));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    m_io->async([self = shared_from_this(), bytes, promise] {
        // A closed or exited terminal skips the wait: enqueueInput then throws and the caller
        // learns of it at once, instead of waiting for room that will not come.
        if (!self->m_closed && !self->m_processExit && !self->hasRoomFor(bytes.size())) {
            // Taken once the pseudo-terminal has drained enough of the queue; see admitWaitingInput().
            self->m_waiting.push_back(WaitingInput{bytes, promise});
            self->m_waitingBytes += bytes.size();
            return;
        }
        try {
            self->enqueueInput(bytes);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QFuture<qsizetype> InteractiveTerminalSession::pendingInput()
{
    auto promise = std::make_shared<QPromise<qsizetype>>();
    promise->start();
    QFuture<qsizetype> future = promise->future();
    m_io->async([self = shared_from_this(), promise] {
        // m_writes can still begin with bytes that are already written, so those are subtracted.
        // Input waiting for admission is counted by waitingInput instead.
        promise->addResult(self->m_writes.size() - self->m_written);
        promise->finish();
    });
    return future;
}

QFuture<qsizetype> InteractiveTerminalSession::waitingInput()
{
    auto promise = std::make_shared<QPromise<qsizetype>>();
    promise->start();
    QFuture<qsizetype> future = promise->future();
    m_io->async([self = shared_from_this(), promise] {
        promise->addResult(self->m_waitingBytes);
        promise->finish();
    });
    return future;
}

// Compares only unwritten bytes with the limit: with 10,000 bytes in m_writes, 4,000 of them
// written, adding 500 counts as 6,500.
bool InteractiveTerminalSession::hasRoomFor(qsizetype size) const
{
    // Input waiting for room goes first, so nothing overtakes it.
    return m_waiting.empty() && m_writes.size() - m_written + size <= pendingLimit;
}

void InteractiveTerminalSession::enqueueInput(const QByteArray &bytes)
{
    if (m_closed || m_processExit) throw platform::HarnessError(QStringLiteral("The terminal has exited."));
    if (!hasRoomFor(bytes.size()))
        throw platform::HarnessError(QStringLiteral("Terminal input is full. Wait before pasting more text."));
    // Comes after the checks, so even empty input fails on a terminal that has exited.
    if (bytes.isEmpty()) return;
    // The written part is dropped here, when new bytes are appended, and not after each partial
    // write, which would move the remaining bytes every time.
    if (m_written > 0) {
        m_writes.remove(0, m_written);
        m_written = 0;
    }
    m_writes += bytes;
    flushInput();
}

// Writes until the queue is empty or the terminal refuses more. Each time the queue empties,
// waiting input is admitted and written in turn, so the outer loop ends when nothing more was
// taken in.
void InteractiveTerminalSession::flushInput()
{
    if (m_closed) return;
    do {
        while (m_written < m_writes.size()) {
            const ssize_t n = ::write(m_descriptor, m_writes.constData() + m_written, size_t(m_writes.size() - m_written));
            if (n > 0) {
                m_written += n;
                continue;
            }
            // A write that takes nothing without an error counts as EIO; otherwise the loop would
            // repeat it without end.
            const int error = n < 0 ? errno : EIO;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // The writer watch calls again once the terminal has room.
                if (!m_awaitingRoom) {
                    m_awaitingRoom = true;
                    TerminalReadiness::shared().arm(m_writerToken);
                }
                // Writes before the refusal may have freed room in the queue, even though the
                // terminal itself is full. The armed watch sends what is admitted here.
                admitWaitingInput();
                return;
            }
            terminalLogger().warning(QStringLiteral("Terminal ") + shortId() + QStringLiteral(" input write failed: ")
                                     + platform::systemErrorText(error) + QStringLiteral("; stopping it."));
            // The recorded issue makes the final phase failed. The queued bytes are dropped,
            // senders still waiting are refused, and the stop runs later on m_lifecycle.
            m_exitIssue = QStringLiteral("The terminal input closed.");
            m_writes.clear();
            m_written = 0;
            refuseWaitingInput();
            requestStop();
            return;
        }
        m_writes.clear();
        m_written = 0;
    } while (admitWaitingInput());
}

// Moves waiting input into the queue while it fits, in order; true when any was taken.
bool InteractiveTerminalSession::admitWaitingInput()
{
    bool admitted = false;
    // Tests the size directly because hasRoomFor is false while anything waits. A large entry at
    // the front holds back smaller ones behind it, which keeps the input in order.
    while (!m_waiting.empty() && m_writes.size() - m_written + m_waiting.front().bytes.size() <= pendingLimit) {
        WaitingInput next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= next.bytes.size();
        if (m_written > 0) {
            m_writes.remove(0, m_written);
            m_written = 0;
        }
        m_writes += next.bytes;
        // Admission to the queue completes the sender's future, as it does for input that never
        // had to wait.
        next.promise->finish();
        admitted = true;
    }
    return admitted;
}

void InteractiveTerminalSession::refuseWaitingInput()
{
    // The list is taken out and the count reset before any promise is finished, so code reacting
    // to a promise finds no stale entries. The clear() is needed because a moved-from deque has no
    // guaranteed content.
    std::deque<WaitingInput> waiting = std::move(m_waiting);
    m_waiting.clear();
    m_waitingBytes = 0;
    for (WaitingInput &input : waiting) {
        input.promise->setException(std::make_exception_ptr(platform::HarnessError(QStringLiteral("The terminal has exited."))));
        input.promise->finish();
    }
}

QFuture<void> InteractiveTerminalSession::resize(int columns, int rows)
{
    if (columns < 2 || columns > 1000 || rows < 1 || rows > 1000)
        return failed<void>(QStringLiteral("Invalid terminal size."));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    m_io->async([self = shared_from_this(), columns, rows, promise] {
        try {
            self->applyWindowSize(rows, columns);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void InteractiveTerminalSession::applyWindowSize(int rows, int columns)
{
    // Resizing a closed terminal succeeds without effect; the descriptor is -1 by then.
    if (m_closed) return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // On success the kernel sends SIGWINCH to the terminal's foreground group if the size changed,
    // which is how a running program learns to redraw.
    if (::ioctl(m_descriptor, TIOCSWINSZ, &size) != 0)
        throw platform::HarnessError(QStringLiteral("Cannot resize the terminal: ") + platform::systemErrorText(errno));
}

// Conversation and state

void InteractiveTerminalSession::watchConversation()
{
    // Completion clears the flag and so ends the chain. The next run is scheduled after the
    // refresh, so the interval lies between refreshes.
    if (!m_watchingConversation) return;
    refreshConversation();
    const std::weak_ptr<InteractiveTerminalSession> weak = weak_from_this();
    m_io->asyncAfter(m_timing.conversationInterval, [weak] {
        if (const auto session = weak.lock()) session->watchConversation();
    });
}

void InteractiveTerminalSession::refreshConversation()
{
    if (!m_capture) return;
    const std::optional<TerminalConversation> current = m_capture->refresh();
    // An empty result does not erase a conversation found earlier, and an unchanged one causes no
    // report.
    if (!current || current == m_lastConversation) return;
    m_lastConversation = current;
    // Nothing is reported before startReading has sent the initial state. Completion sets
    // m_completed before its own refresh, so a late change appears in the final report alone.
    if (m_reading && !m_completed) m_state(stateSnapshot());
}

QFuture<TerminalState> InteractiveTerminalSession::currentState()
{
    auto promise = std::make_shared<QPromise<TerminalState>>();
    promise->start();
    QFuture<TerminalState> future = promise->future();
    m_io->async([self = shared_from_this(), promise] {
        // Brings the conversation up to date first; a change found here also goes to the state
        // callback before the future gets its result.
        self->refreshConversation();
        promise->addResult(self->stateSnapshot());
        promise->finish();
    });
    return future;
}

TerminalState InteractiveTerminalSession::stateSnapshot() const
{
    TerminalState state;
    state.id = m_id;
    // Stays running until completion, so an exit code can already be present while output is still
    // being drained. A non-zero code alone is not a failure: status 1 without an issue gives
    // exited with exit code 1.
    state.phase = !m_completed ? TerminalState::Phase::running
                               : (m_exitIssue ? TerminalState::Phase::failed : TerminalState::Phase::exited);
    if (m_processExit) state.exitCode = *m_processExit;
    state.message = m_exitIssue;
    state.conversation = m_lastConversation;
    if (m_capture && !m_lastConversation) state.resumeNotice = m_capture->agent().resumeNotice();
    state.claudeSetup = m_claudeSetup;
    return state;
}

// Descendants and stop

void InteractiveTerminalSession::scheduleSample()
{
    const std::weak_ptr<InteractiveTerminalSession> weak = weak_from_this();
    m_lifecycle->asyncAfter(m_timing.sampleInterval, [weak] {
        const auto session = weak.lock();
        // stop and cleanUpAfterExit clear m_sampling on this same queue, so a run already
        // scheduled ends here and schedules no other.
        if (!session || !session->m_sampling) return;
        session->sampleDescendants();
        session->scheduleSample();
    });
}

void InteractiveTerminalSession::sampleDescendants()
{
    if (!m_sampling || !m_processes) return;
    try {
        m_processes->collectDescendants();
    } catch (const std::exception &) {
        return; // the next run tries again
    }
    // Reached only after a successful sample, so a failed one leaves the ledger's previous list in
    // place.
    if (m_ledger && m_ledgerGroup) m_ledger->update(*m_ledgerGroup, m_processes->known(), terminalRole);
}

void InteractiveTerminalSession::requestStop()
{
    // Returns at once. The stop must run on m_lifecycle because it sleeps and waits for m_io; run
    // on m_io itself, that wait would never end. The task holds the session until the stop is
    // done.
    m_lifecycle->async([self = shared_from_this()] { self->stop(); });
}

void InteractiveTerminalSession::stop()
{
    // Later requests, for instance after both a user's stop and a failed write, find the first
    // one's flag and do nothing.
    if (m_stopping) return;
    m_stopping = true;
    terminalLogger().info(QStringLiteral("Stopping terminal ") + shortId() + QLatin1Char(' ') + m_launchProfile.name
                          + QStringLiteral(" (pid ") + QString::number(m_pid) + QStringLiteral(")."));
    m_sampling = false;
    // Keeps a conversation the agent reported just before the stop.
    m_io->sync([this] { refreshConversation(); });
    const double started = systemUptime();
    std::optional<QString> issue;
    try {
        if (m_processes) {
            // Listed before the hang-up, because children of a process that exits get a new parent
            // and could no longer be found through the old one. stopAll then deals with what
            // outlives the grace period.
            m_processes->collectDescendants();
            hangUp();
            m_processes->stopAll();
        }
        terminalLogger().info(QStringLiteral("Stopped terminal ") + shortId() + QStringLiteral(" in ")
                              + DiagnosticLogDetails::seconds(systemUptime() - started) + QLatin1Char('.'));
    } catch (const std::exception &error) {
        terminalLogger().warning(QStringLiteral("Terminal ") + shortId()
                                 + QStringLiteral(" stop could not clean up descendants: ")
                                 + DiagnosticLogDetails::errorSummary(error)
                                 + QStringLiteral("; sending SIGKILL to its root."));
        // Even when the descendants could not be handled, the root must end: its exit triggers the
        // exit watch, without which the session would not complete.
        orvane_process_signal(SIGKILL, m_identity);
        issue = platform::errorDescription(error);
    }
    // Closes the output only after the processes were dealt with. The exit itself is collected by
    // processExited, which waits behind this stop on the same queue.
    m_io->async([self = shared_from_this(), issue] { self->finishStop(issue); });
}

void InteractiveTerminalSession::hangUp()
{
    // The terminal's foreground group (a job the shell runs), if it still belongs to this session.
    pid_t group = -1;
    // Asked on m_io because closeOutput closes the descriptor there; a direct call could use a
    // number that has just been closed or reused.
    m_io->sync([&] {
        if (m_descriptor >= 0) group = ::tcgetpgrp(m_descriptor);
    });
    // SIGCONT follows so that a stopped process wakes up and can act on the hang-up.
    orvane_process_signal(SIGHUP, m_identity);
    orvane_process_signal(SIGCONT, m_identity);
    // A negative id signals the whole group. The root's own group is left out, and getsid confirms
    // that the group's leader is still in the session led by the child.
    if (group > 0 && group != m_pid && ::getsid(group) == m_pid) {
        ::kill(-group, SIGHUP);
        ::kill(-group, SIGCONT);
    }
    // Measured on uptime, so changing the wall clock neither shortens nor extends the grace
    // period. The loop returns early when no known process is running.
    const double deadline = systemUptime() + std::chrono::duration<double>(m_timing.hangupGrace).count();
    for (;;) {
        const std::vector<orvane_process_identity> known = m_processes->known();
        const bool running = std::any_of(known.begin(), known.end(), [](const orvane_process_identity &identity) {
            return orvane_process_matches(identity) != 0;
        });
        if (!running || systemUptime() >= deadline) return;
        std::this_thread::sleep_for(m_timing.stopPoll);
        // Picks up processes started during the grace period, such as a shell's exit commands, so
        // that they are waited for and later stopped too.
        m_processes->collectDescendants();
    }
}

void InteractiveTerminalSession::finishStop(const std::optional<QString> &issue)
{
    // Replaces the issue only when the stop had one, so the reason recorded by a failed write
    // survives a stop that went well.
    if (issue) m_exitIssue = issue;
    closeOutput();
}

// Reached at the end of output and from a stop. Only the first call releases anything, but each
// one checks for completion. After a stop, output not yet handed over is discarded.
void InteractiveTerminalSession::closeOutput()
{
    if (!m_closed) {
        m_closed = true;
        m_awaitingRoom = false;
        m_writes.clear();
        m_written = 0;
        refuseWaitingInput();
        m_paused = false;
        m_ahead.clear();
        // Lets a session stopped before startReading still report a conversation found between
        // closing and completion.
        m_reading = true;
        // The watches are removed before the descriptors are closed, since a closed number can be
        // given to another file at once. The tokens are then zeroed for armReader and the
        // destructor.
        if (m_readerToken != 0) TerminalReadiness::shared().remove(m_readerToken);
        if (m_writerToken != 0) TerminalReadiness::shared().remove(m_writerToken);
        m_readerToken = 0;
        m_writerToken = 0;
        ::close(m_descriptor);
        if (m_writeDescriptor >= 0) ::close(m_writeDescriptor);
        m_descriptor = -1;
        m_writeDescriptor = -1;
    }
    completeIfFinished();
}

// Exit

void InteractiveTerminalSession::processExited()
{
    // The pidfd said the child has ended: this returns at once.
    const int status = orvane_wait_exit(m_pid);
    // Removing the watch also drops its callback, which holds a shared pointer to the session and
    // would otherwise keep it alive.
    if (m_exitToken != 0) TerminalReadiness::shared().remove(m_exitToken);
    m_exitToken = 0;
    terminalLogger().info(QStringLiteral("Terminal ") + shortId() + QLatin1Char(' ') + m_launchProfile.name
                          + QStringLiteral(" (pid ") + QString::number(m_pid) + QStringLiteral(") exited with status ")
                          + QString::number(status) + QStringLiteral(" after ")
                          + DiagnosticLogDetails::seconds(systemUptime() - m_startTime) + QLatin1Char('.'));
    cleanUpAfterExit(status);
}

void InteractiveTerminalSession::cleanUpAfterExit(int status)
{
    m_sampling = false;
    std::optional<QString> issue;
    try {
        // Background jobs the command left behind.
        if (m_processes) m_processes->stopAll();
        // Follows stopAll, so the record is dropped only when that returned without an exception.
        if (m_ledger && m_ledgerGroup) m_ledger->remove(*m_ledgerGroup);
    } catch (const std::exception &error) {
        // The ledger group stays, so a later launch's reaper can find the leftovers.
        terminalLogger().warning(QStringLiteral("Terminal ") + shortId() + QStringLiteral(" cleanup failed: ")
                                 + DiagnosticLogDetails::errorSummary(error) + QLatin1Char('.'));
        issue = platform::errorDescription(error);
    }
    m_io->async([self = shared_from_this(), status, issue] { self->recordExit(status, issue); });
}

void InteractiveTerminalSession::recordExit(int status, const std::optional<QString> &issue)
{
    // From here enqueueInput refuses new input, and a read error other than EIO counts as the end
    // of output.
    m_processExit = status;
    if (issue) m_exitIssue = issue;
    refuseWaitingInput(); // the process that would have read it is gone
    // If a stop has closed the output, the exit was the last missing part. If output is being
    // read, the rest is drained and readOutput closes. If reading has not begun, the output stays
    // in the terminal until startReading.
    if (m_closed)
        completeIfFinished();
    else if (m_reading)
        readOutput(); // drains what the child wrote before it exited
}

void InteractiveTerminalSession::completeIfFinished()
{
    // Called both when the output closes and when the exit is recorded; whichever comes second
    // passes this test, and m_completed keeps the final report to one.
    if (!m_closed || !m_processExit || m_completed) return;
    m_completed = true;
    m_watchingConversation = false;
    refreshConversation();
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    // The final state is reported before the waiters are released, so code that waits for the end
    // runs after the report.
    m_state(stateSnapshot());
    std::vector<std::shared_ptr<QPromise<void>>> waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto &waiter : waiters) waiter->finish();
}

QFuture<void> InteractiveTerminalSession::waitUntilFinished()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Joins the list on the queue where completion happens, so a waiter is either added before the
    // end and released by it, or sees m_completed and finishes at once.
    m_io->async([self = shared_from_this(), promise] {
        if (self->m_completed)
            promise->finish();
        else
            self->m_waiters.push_back(promise);
    });
    return future;
}

} // namespace orvane
