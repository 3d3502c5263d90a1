#pragma once
// A tool runner that records every invocation and answers from a script: for tests of the exact
// command lines, without running anything.
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "Platform/Cancellation.h"

#include <functional>
#include <mutex>
#include <vector>

namespace testing_support {

class RecordingRunner : public orvane::CoreToolRunning {
public:
    // Gets each invocation (and may write output or throw); returns its standard output.
    using Script = std::function<QByteArray(const orvane::ToolInvocation &, const Output &)>;

    explicit RecordingRunner(Script script) : m_script(std::move(script)) {}

    QByteArray run(const orvane::ToolInvocation &invocation, const platform::Cancellation &cancellation, const Output &output) const override
    {
        cancellation.check();
        {
            std::lock_guard lock(m_lock);
            m_invocations.push_back(invocation);
        }
        return m_script(invocation, output);
    }

    std::vector<orvane::ToolInvocation> invocations() const
    {
        std::lock_guard lock(m_lock);
        return m_invocations;
    }

private:
    Script m_script;
    mutable std::mutex m_lock;
    mutable std::vector<orvane::ToolInvocation> m_invocations;
};

} // namespace testing_support
