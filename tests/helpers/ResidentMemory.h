#pragma once
// The process's resident memory as the kernel reports it in /proc/self/status, its peak since a reset
// (writing 5 to /proc/self/clear_refs sets the peak to what is resident now), and a way to run one test
// again in a process of its own whose allocator gives freed memory back at once: AddressSanitizer keeps
// what a program frees resident for a while, so in a sanitized build a measure of resident memory would
// count that quarantine too.
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <chrono>
#include <optional>
#include <utility>

namespace testing_support {

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"), in bytes.
inline std::optional<qint64> processStatusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(field + ':')) continue;
        bool ok = false;
        const qint64 kilobytes = line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong(&ok);
        if (ok) return kilobytes * 1024;
    }
    return std::nullopt;
}

inline bool resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// How far the peak of resident memory rose above what was resident when this was made.
class ResidentGrowth {
public:
    ResidentGrowth() : m_ready(resetResidentPeak()), m_start(processStatusBytes("VmRSS")) {}
    bool ready() const { return m_ready && m_start.has_value(); }
    qint64 grown() const
    {
        const std::optional<qint64> peak = processStatusBytes("VmHWM");
        return peak && m_start ? *peak - *m_start : -1;
    }

private:
    bool m_ready;
    std::optional<qint64> m_start;
};

inline constexpr const char *runningAloneVariable = "ORVANE_TEST_RUNS_ALONE";

// Whether this process is the one runTestAlone started.
inline bool runsAlone() { return qEnvironmentVariableIsSet(runningAloneVariable); }

// Runs the test named `test` ("Suite.Name") of this program in a process of its own; whether it ran and
// passed, and what it printed.
inline std::pair<bool, QString> runTestAlone(const QString &test, std::chrono::milliseconds limit = std::chrono::minutes(5))
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(runningAloneVariable), QStringLiteral("1"));
    // A sharded run hands its shard to children too: the one test would be filtered out of the wrong shard.
    for (const char *sharding : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(sharding));
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    if (!child.waitForFinished(int(limit.count()))) {
        child.kill();
        child.waitForFinished();
        return {false, QString::fromLocal8Bit(child.readAll()) + QStringLiteral("\n(stopped: it ran too long)")};
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains(QStringLiteral("[  PASSED  ] 1 test.")) && !output.contains(QStringLiteral("[  SKIPPED ]"));
    return {passed, output};
}

} // namespace testing_support
