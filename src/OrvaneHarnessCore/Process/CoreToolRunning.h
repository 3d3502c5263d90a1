#pragma once
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "Platform/Cancellation.h"

#include <QtCore/QByteArray>

#include <functional>

namespace orvane {

// Runs one developer tool and gives back its standard output; blocking.
class CoreToolRunning {
public:
    using Output = std::function<void(const QString &stream, const QByteArray &chunk)>;
    virtual ~CoreToolRunning() = default;
    virtual QByteArray run(const ToolInvocation &invocation, const platform::Cancellation &cancellation, const Output &output) const = 0;
};

} // namespace orvane
