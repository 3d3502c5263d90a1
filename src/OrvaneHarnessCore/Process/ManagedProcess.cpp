#include "OrvaneHarnessCore/Process/ManagedProcess.h"

#include "OrvaneHarnessCore/CoreConstants.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/OwnedBuildProcesses.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Process/SpawnThread.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include "OrvaneHarnessCore/Process/Pidfd.h"
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace orvane {

namespace {

// Each child blocks two threads for its whole life (the reader of both streams, the exit wait), so they
// get a pool of their own that never runs short the way the core work pool could.
QThreadPool *processPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2 * 512);
        p->setObjectName(QStringLiteral("managed-process-io"));
        return p;
    }();
    return pool;
}

void ignoreBrokenPipes()
{
    // Writing to a child that has exited must fail with EPIPE, never end the application.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The shortest decimal that reads back exactly, with at least one fractional digit ("30.0", "0.5").
QString shortestDecimal(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// The process whose output handler this thread is running, if any.
thread_local const ManagedProcess *deliveringFor = nullptr;

std::vector<char *> toVector(std::vector<QByteArray> &bytes)
{
    std::vector<char *> vector;
    vector.reserve(bytes.size() + 1);
    for (QByteArray &b : bytes) vector.push_back(b.data());
    vector.push_back(nullptr);
    return vector;
}

} // namespace

ManagedProcess::ManagedProcess(QString role, Output output, StopTimings timings)
    : m_role(std::move(role)), m_timings(timings), m_output(std::move(output))
{
}

ManagedProcess::~ManagedProcess()
{
    if (m_input >= 0) ::close(m_input);
    if (m_inputWake >= 0) ::close(m_inputWake);
}

std::shared_ptr<ManagedProcess> ManagedProcess::start(const QString &executable, const QStringList &arguments,
                                                      const QString &directory, const QMap<QString, QString> &environment,
                                                      Output output, StopTimings timings, Ownership ownership)
{
    ignoreBrokenPipes();
    const auto &log = core::processLogger();
    auto ledger = OwnedProcessLedger::shared();
    const double started = systemUptime();

    const QString fileName = QFileInfo(executable).fileName();
    const bool throughXcrun = fileName == QLatin1String("xcrun") && !arguments.isEmpty();
    const QString role = throughXcrun ? arguments.first() : fileName;

    std::shared_ptr<ManagedProcess> process(new ManagedProcess(role, std::move(output), timings));
    process->m_ledger = ledger;
    process->m_started = started;
    process->m_interruptsBuild = role == QLatin1String("xcodebuild");

    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(size_t(arguments.size()) + 1);
    argumentBytes.push_back(executable.toUtf8());
    for (const QString &argument : arguments) argumentBytes.push_back(argument.toUtf8());
    auto argv = toVector(argumentBytes);
    // Only this instance's own marker ever reaches a child: one inherited from elsewhere is dropped.
    const QLatin1String markerName(OwnedProcessLedger::markerName);
    std::vector<QByteArray> environmentBytes;
    environmentBytes.reserve(size_t(environment.size()) + 1);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.key() == markerName) continue;
        environmentBytes.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
    }
    const bool marked = ownership == Ownership::marked && ledger;
    // A recorded child carries the marker too: it ends with the application, and what it started, no
    // longer below any recorded process then, is still found by it.
    if (ledger) environmentBytes.push_back(OwnedProcessLedger::markerEntry(ledger->owner()));
    auto envp = toVector(environmentBytes);
    const QByteArray executableBytes = executable.toUtf8();
    const QByteArray directoryBytes = directory.toUtf8();

    pid_t pid = 0;
    int input = -1, stdoutFd = -1, stderrFd = -1;
    process->m_inputWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int e = process->m_inputWake < 0 ? errno : 0;
    // From the spawn thread: the child is told to end with the thread that starts it.
    if (e == 0)
        SpawnThread::run([&] {
            e = orvane_spawn(executableBytes.constData(), argv.data(), envp.data(), directoryBytes.constData(), &pid, &input, &stdoutFd,
                             &stderrFd);
        });
    if (e != 0) {
        QString reason = platform::systemErrorText(e);
        // The spawn reports a working folder that is gone as a missing file: name the folder instead.
        if ((e == ENOENT || e == ENOTDIR) && !directory.isEmpty() && !QFileInfo(directory).isDir())
            reason = QStringLiteral("the folder “%1” does not exist").arg(directory);
        log.error(QStringLiteral("Cannot start %1: %2; directory=%3.").arg(fileName, reason, directory));
        throw platform::HarnessError(QStringLiteral("Cannot start %1: %2").arg(executable, reason));
    }
    process->m_pid = pid;
    process->m_quiet = role == QLatin1String("git");
    if (!process->m_quiet) {
        const QStringList summarized = fileName == QLatin1String("xcrun") ? arguments.mid(1) : arguments;
        log.debug(QStringLiteral("Started %1 (pid %2) in %3.").arg(commandSummary(role, summarized), QString::number(pid), directory));
    }
    if (ledger && !marked) process->m_ledgerGroup = ledger->registerProcess(pid, role);
    if (process->m_interruptsBuild) {
        try {
            process->m_buildProcesses = std::make_unique<OwnedBuildProcesses>(pid);
        } catch (const ProcessCleanupError &failure) {
            process->m_cleanupFailure = failure.description();
        }
    }
    // Writes wait in poll, never in write(), so closing the input can always end them.
    if (const int flags = ::fcntl(input, F_GETFL); flags >= 0) ::fcntl(input, F_SETFL, flags | O_NONBLOCK);
    process->m_input = input;

    platform::startMarked(processPool(), [process, stdoutFd, stderrFd] { process->readStreams(stdoutFd, stderrFd); });
    platform::startMarked(processPool(), [process] { process->waitForExit(); });
    return process;
}

void ManagedProcess::readStreams(int stdoutFd, int stderrFd)
{
    // Both streams on one thread: a child's output is read with one hand-over less, which counted for
    // the many short-lived tools. Not zeroed: most children write a few lines, and clearing 64 KiB was a
    // measurable part of starting one.
    constexpr std::size_t bufferSize = 65536;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    static const QString names[2] = {QStringLiteral("stdout"), QStringLiteral("stderr")};
    pollfd streams[2] = {{stdoutFd, POLLIN, 0}, {stderrFd, POLLIN, 0}};
    qint64 totals[2] = {0, 0};
    const auto end = [&](int stream) {
        ::close(streams[stream].fd);
        streams[stream].fd = -1; // poll leaves it out from here on
        std::lock_guard lock(m_lock);
        (stream == 0 ? m_stdoutBytes : m_stderrBytes) = totals[stream];
        --m_readers;
        logExitIfDone();
        m_changed.notify_all();
    };
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            for (int stream = 0; stream < 2; ++stream)
                if (streams[stream].fd >= 0) end(stream);
            break;
        }
        for (int stream = 0; stream < 2; ++stream) {
            if (streams[stream].fd < 0 || streams[stream].revents == 0) continue;
            const ssize_t n = ::read(streams[stream].fd, buffer.get(), bufferSize);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                totals[stream] += n;
                deliver(names[stream], QByteArray(buffer.get(), n));
                continue;
            }
            end(stream);
        }
    }
    reapIfDue();
}

void ManagedProcess::deliver(const QString &stream, const QByteArray &chunk)
{
    {
        std::lock_guard lock(m_outputLock);
        if (m_outputDetached || !m_output) return; // read on to the end, but to nobody
        ++m_outputCalls;
    }
    struct Done {
        ManagedProcess *process;
        const ManagedProcess *outer = std::exchange(deliveringFor, process);
        ~Done()
        {
            deliveringFor = outer;
            std::lock_guard lock(process->m_outputLock);
            if (--process->m_outputCalls == 0) process->m_outputIdle.notify_all();
        }
    } done{this};
    // Detaching waits for this call, so the handler cannot change while it runs.
    m_output(stream, chunk);
}

void ManagedProcess::endOutput() noexcept
{
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, m_timings.outputGrace, [this] { return m_readers == 0; });
    }
    Output released; // its captures end here, outside the lock
    std::unique_lock lock(m_outputLock);
    m_outputDetached = true;
    // From inside its own handler the call in flight is the caller itself.
    if (deliveringFor == this) return;
    m_outputIdle.wait(lock, [this] { return m_outputCalls == 0; });
    released = std::exchange(m_output, nullptr);
    lock.unlock();
}

void ManagedProcess::waitForExit()
{
    const int status = orvane_await_exit(m_pid);
    const bool waitFailed = status < 0;
    if (waitFailed) {
        // The wait failed (someone else reaped it, or the kernel refused): the child is not taken as
        // ended until it really has, so stop() can still reach it meanwhile.
        const int pidfd = pidfdOpen(m_pid);
        if (pidfd >= 0) {
            pollfd exited{pidfd, POLLIN, 0};
            while (::poll(&exited, 1, -1) < 0 && errno == EINTR) {
            }
            ::close(pidfd);
        }
    }
    if (m_ledger && m_ledgerGroup) m_ledger->remove(*m_ledgerGroup);
    {
        std::lock_guard lock(m_lock);
        m_status = status;
        logExitIfDone();
        m_changed.notify_all();
    }
    std::lock_guard stopLock(m_stopLock);
    if (waitFailed) m_reaped = true; // not ours to reap, nor its number ours to signal
    reapIfDueLocked();
}

void ManagedProcess::reapIfDue()
{
    std::lock_guard stopLock(m_stopLock);
    reapIfDueLocked();
}

void ManagedProcess::reapIfDueLocked()
{
    if (m_reaped) return;
    {
        std::lock_guard lock(m_lock);
        if (!m_status || (m_readers != 0 && !m_stopSequenceEnded)) return;
    }
    orvane_wait_exit(m_pid); // returns at once: the child has ended
    m_reaped = true;
}

void ManagedProcess::signalGroup(int signal)
{
    // Once reaped, the group id may belong to someone else.
    if (!m_reaped) ::kill(-m_pid, signal);
}

void ManagedProcess::logExitIfDone()
{
    if (m_quiet || m_exitLogged || !m_status || m_readers != 0) return;
    m_exitLogged = true;
    namespace details = DiagnosticLogDetails;
    core::processLogger().debug(QStringLiteral("%1 (pid %2) exited with status %3 after %4; %5 of output, %6 of errors.")
                                    .arg(m_role, QString::number(m_pid), QString::number(*m_status),
                                         details::seconds(systemUptime() - m_started), details::byteCount(m_stdoutBytes),
                                         details::byteCount(m_stderrBytes)));
}

std::optional<int> ManagedProcess::exitStatus() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

int ManagedProcess::runningReaders() const
{
    std::lock_guard lock(m_lock);
    return m_readers;
}

bool ManagedProcess::hasFinished() const
{
    std::lock_guard lock(m_lock);
    return finishedLocked();
}

std::optional<QString> ManagedProcess::cleanupFailure()
{
    std::lock_guard lock(m_stopLock);
    return m_cleanupFailure;
}

int ManagedProcess::wait(double timeout, std::optional<platform::Cancellation> cancellation)
{
    const auto &log = core::processLogger();
    const double deadline = systemUptime() + timeout;
    double nextScan = 0;

    // Wake the wait at once when the flag is cancelled instead of at the next slice.
    platform::Cancellation::HandlerId handler = 0;
    if (cancellation) {
        handler = cancellation->onCancel([this] {
            std::lock_guard lock(m_lock);
            m_changed.notify_all();
        });
    }
    struct Unlink {
        std::optional<platform::Cancellation> &flag;
        platform::Cancellation::HandlerId id;
        ~Unlink()
        {
            if (flag) flag->removeHandler(id);
        }
    } unlink{cancellation, handler};
    // However the wait ends, no handler runs after it.
    struct EndOutput {
        ManagedProcess *process;
        ~EndOutput() { process->endOutput(); }
    } endOutput{this};

    for (;;) {
        std::optional<int> finishedStatus;
        {
            std::lock_guard lock(m_lock);
            if (finishedLocked()) finishedStatus = m_status;
        }
        if (finishedStatus) {
            if (*finishedStatus == 0) return 0;
            std::lock_guard lock(m_stopLock);
            if (m_cleanupFailure) throw ProcessCleanupError(*m_cleanupFailure);
            if (m_buildProcesses) {
                m_buildProcesses->collectDescendants();
                m_buildProcesses->stopAll();
            }
            return *finishedStatus;
        }
        if (cancellation && cancellation->isCancelled()) {
            log.info(QStringLiteral("Cancelled %1 (pid %2) after %3.")
                         .arg(m_role, QString::number(m_pid), DiagnosticLogDetails::seconds(systemUptime() - m_started)));
            stop();
            if (auto failure = cleanupFailure()) throw ProcessCleanupError(*failure);
            throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        }
        if (systemUptime() >= deadline) {
            log.warning(QStringLiteral("%1 (pid %2) timed out after %3; stopping it.")
                            .arg(m_role, QString::number(m_pid), DiagnosticLogDetails::seconds(timeout)));
            stop();
            if (auto failure = cleanupFailure()) throw ProcessCleanupError(*failure);
            throw platform::HarnessError(QStringLiteral("Process timed out after %1 seconds").arg(shortestDecimal(timeout)));
        }
        if (systemUptime() >= nextScan) {
            std::unique_lock stopLock(m_stopLock);
            if (m_buildProcesses) {
                std::vector<orvane_process_identity> known;
                try {
                    m_buildProcesses->collectDescendants();
                    known = m_buildProcesses->known();
                } catch (const ProcessCleanupError &failure) {
                    stopLock.unlock();
                    stop();
                    throw ProcessCleanupError(failure.description());
                }
                stopLock.unlock();
                if (!hasFinished() && m_ledger && m_ledgerGroup) m_ledger->update(*m_ledgerGroup, known, m_role);
                nextScan = systemUptime() + 0.1;
            }
        }
        std::unique_lock lock(m_lock);
        if (!finishedLocked()) m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void ManagedProcess::write(const QByteArray &bytes)
{
    const auto closed = [] { return platform::HarnessError(QStringLiteral("Process input is closed")); };
    const auto failure = [this](int e) {
        return platform::HarnessError(QStringLiteral("Cannot write to %1: %2").arg(m_role, platform::systemErrorText(e)));
    };
    std::lock_guard lock(m_inputLock);
    if (m_input < 0 || m_inputClosing) throw closed();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_input, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The child has not read what it was given yet: wait for room or for closeInput().
            pollfd ready[2] = {{m_input, POLLOUT, 0}, {m_inputWake, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR) throw failure(errno);
            if (m_inputClosing) throw closed();
            continue;
        }
        if (n < 0) throw failure(errno);
        data += n;
        left -= n;
    }
}

void ManagedProcess::closeInput()
{
    // Wakes a write waiting for room first, so its lock is free at once.
    if (!m_inputClosing.exchange(true) && m_inputWake >= 0) {
        const std::uint64_t one = 1;
        while (::write(m_inputWake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    std::lock_guard lock(m_inputLock);
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

bool ManagedProcess::pollUntilFinished(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_lock);
    while (!finishedLocked()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        m_changed.wait_for(lock, m_timings.poll);
    }
    return true;
}

void ManagedProcess::stop()
{
    std::lock_guard stopLock(m_stopLock);
    closeInput();
    if (hasFinished()) return;
    if (m_buildProcesses) {
        try {
            m_buildProcesses->collectDescendants();
        } catch (const ProcessCleanupError &failure) {
            m_cleanupFailure = failure.description();
        }
    }
    bool finished = false;
    if (m_interruptsBuild) {
        signalGroup(SIGINT);
        finished = pollUntilFinished(m_timings.interruptGrace);
    }
    if (!finished) {
        signalGroup(SIGTERM);
        if (!pollUntilFinished(m_timings.terminateGrace)) {
            signalGroup(SIGKILL);
            pollUntilFinished(m_timings.killGrace);
        }
    }
    if (m_buildProcesses) {
        try {
            m_buildProcesses->stopAll();
        } catch (const ProcessCleanupError &failure) {
            m_cleanupFailure = failure.description();
        }
    }
    // The group has had every signal it gets; the child may be reaped now.
    m_stopSequenceEnded = true;
    reapIfDueLocked();
}

QString ManagedProcess::commandSummary(const QString &role, const QStringList &arguments)
{
    QStringList words{role};
    if (role == QLatin1String("xcodebuild")) {
        static const QStringList actions = {
            QStringLiteral("-resolvePackageDependencies"), QStringLiteral("-list"), QStringLiteral("-showdestinations"),
            QStringLiteral("-showBuildSettings"), QStringLiteral("-showsdks"), QStringLiteral("-version"),
            QStringLiteral("-exportArchive"), QStringLiteral("build"), QStringLiteral("test"), QStringLiteral("build-for-testing"),
            QStringLiteral("test-without-building"), QStringLiteral("archive"), QStringLiteral("clean"), QStringLiteral("analyze"),
            QStringLiteral("docbuild")};
        for (const QString &argument : arguments) {
            if (actions.contains(argument)) words.push_back(argument);
        }
        for (const char *flag : {"-workspace", "-project", "-scheme", "-destination"}) {
            const qsizetype at = arguments.indexOf(QLatin1String(flag));
            if (at < 0 || at + 1 >= arguments.size()) continue;
            QString value = arguments.at(at + 1);
            if (!qstrcmp(flag, "-workspace") || !qstrcmp(flag, "-project")) value = value.section(QLatin1Char('/'), -1);
            words << QString::fromLatin1(flag) << value;
        }
        return words.join(QLatin1Char(' '));
    }
    int leading = 0;
    if (role == QLatin1String("devicectl") || role == QLatin1String("simctl") || role == QLatin1String("swift"))
        leading = 3;
    else if (role == QLatin1String("pod") || role == QLatin1String("carthage"))
        leading = 1;
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9-]{0,30}$"));
    for (const QString &argument : arguments) {
        if (words.size() > leading) break;
        if (argument.startsWith(QLatin1Char('-')) || !word.match(argument).hasMatch()) break;
        words.push_back(argument);
    }
    return words.join(QLatin1Char(' '));
}

void BoundedOutput::append(const QByteArray &chunk)
{
    std::lock_guard lock(m_lock);
    const qsizetype room = limit - m_data.size();
    if (room > 0) m_data.append(chunk.left(room));
}

QString BoundedOutput::text() const
{
    std::lock_guard lock(m_lock);
    return QString::fromUtf8(m_data);
}

QByteArray BoundedOutput::data() const
{
    std::lock_guard lock(m_lock);
    return m_data;
}

} // namespace orvane
