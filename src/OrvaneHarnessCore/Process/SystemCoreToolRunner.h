#pragma once
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"

namespace orvane {

// The real tool runner: xcrun as a managed process, stdout kept up to 32 MiB, the last 8 KiB of stderr
// for the failure text.
class SystemCoreToolRunner : public CoreToolRunning {
public:
    static constexpr qsizetype stdoutLimit = 33'554'432;
    static constexpr qsizetype stderrTail = 8'192;

    explicit SystemCoreToolRunner(ManagedProcess::StopTimings timings = ManagedProcess::StopTimings()) : m_timings(timings) {}

    QByteArray run(const ToolInvocation &invocation, const platform::Cancellation &cancellation, const Output &output) const override;

    // The stop escalation of every tool run, a build's interrupt grace included.
    const ManagedProcess::StopTimings &timings() const { return m_timings; }

    // The xcrun every tool run starts: the configured path; else /usr/bin/xcrun when it exists; else the
    // stand-in installed next to the running executable.
    static QString xcrunPath();
    static void setXcrunPath(const QString &path);

private:
    ManagedProcess::StopTimings m_timings;
};

} // namespace orvane
