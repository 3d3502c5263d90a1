/*
 * Runs a tool as a managed process and returns its stdout, or throws with the exit status and the
 * end of its stderr. Each chunk the process delivers is first recorded in a locked collector and
 * then passed to the caller's own callback, if there is one. The result is taken after the wait
 * ends. The configured tool path is shared by all runners and has its own lock.
 */
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"

#include "Platform/HarnessError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <mutex>

namespace orvane {

namespace {

// Collects one run's output under a lock: stdout up to the limit (or nothing), the tail of stderr.
class CoreOutput {
public:
    explicit CoreOutput(bool retain) : m_retain(retain) {}

    void record(const QString &stream, const QByteArray &data)
    {
        std::lock_guard lock(m_lock);
        if (stream == QLatin1String("stdout") && m_retain) {
            // A chunk that would pass the limit is left out whole and the run is marked failed, so
            // a shortened stdout is never returned as a result.
            if (m_stdout.size() + data.size() > SystemCoreToolRunner::stdoutLimit)
                m_failed = true;
            else
                m_stdout.append(data);
        } else if (stream == QLatin1String("stderr")) {
            m_stderr.append(data);
            // Drops the oldest bytes: 8,000 held plus 500 new make 8,500, so the first 308 go.
            if (m_stderr.size() > SystemCoreToolRunner::stderrTail) m_stderr.remove(0, m_stderr.size() - SystemCoreToolRunner::stderrTail);
        }
    }

    bool failed() const
    {
        std::lock_guard lock(m_lock);
        return m_failed;
    }
    QByteArray takeStdout()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_stdout, {});
    }
    QString stderrText() const
    {
        std::lock_guard lock(m_lock);
        // The cut above counts bytes and can split a character; fromUtf8 then puts a replacement
        // character at the start.
        return QString::fromUtf8(m_stderr);
    }

private:
    mutable std::mutex m_lock;
    QByteArray m_stdout;
    QByteArray m_stderr;
    bool m_failed = false;
    const bool m_retain;
};

std::mutex xcrunLock;
QString configuredXcrun;

} // namespace

QString SystemCoreToolRunner::xcrunPath()
{
    {
        std::lock_guard lock(xcrunLock);
        if (!configuredXcrun.isEmpty()) return configuredXcrun;
    }
    const QString system = QStringLiteral("/usr/bin/xcrun");
    if (QFileInfo::exists(system)) return system;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/xcrun");
}

void SystemCoreToolRunner::setXcrunPath(const QString &path)
{
    std::lock_guard lock(xcrunLock);
    configuredXcrun = path;
}

QByteArray SystemCoreToolRunner::run(const ToolInvocation &invocation, const platform::Cancellation &cancellation,
                                     const Output &output) const
{
    cancellation.check();
    // Shared with the callback, so the collector lives as long as either this call or the callback
    // needs it.
    auto collected = std::make_shared<CoreOutput>(invocation.retainStdout);
    auto process = ManagedProcess::start(
        xcrunPath(), invocation.arguments, invocation.directory, invocation.environment,
        [collected, output](const QString &stream, const QByteArray &chunk) {
            collected->record(stream, chunk);
            if (output) output(stream, chunk);
        },
        m_timings);
    // The tool gets no input: a read from its stdin meets the end of file instead of waiting.
    process->closeInput();
    const int status = process->wait(invocation.timeout, cancellation);
    // Checked before the status, so too much output throws even when the tool exits with 0.
    if (collected->failed()) throw platform::HarnessError(QStringLiteral("Tool discovery output exceeds 32 MiB"));
    QByteArray stdoutBytes = collected->takeStdout();
    if (status == 0) return stdoutBytes;
    const QString tool = invocation.arguments.isEmpty() ? QStringLiteral("/usr/bin/xcrun") : invocation.arguments.first();
    // The three texts are filled in by one arg() call, so a "%2" inside the tool's name or stderr
    // stays as it is.
    throw platform::HarnessError(QStringLiteral("%1 exited with status %2: %3").arg(tool, QString::number(status), collected->stderrText()));
}

} // namespace orvane
