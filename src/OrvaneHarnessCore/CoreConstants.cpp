/*
 * Builds the core's queues and loggers from fixed names: makeQueue returns a new queue on each
 * call, while processLogger shares one logger made on first use.
 */
#include "OrvaneHarnessCore/CoreConstants.h"

#include "TavrinCore/TavrinLogger.h"

namespace orvane::core {

std::unique_ptr<platform::SerialQueue> makeQueue(const QueueDescriptor &descriptor)
{
    return std::make_unique<platform::SerialQueue>(QString::fromUtf8(descriptor.label), descriptor.quality);
}

const tavrin::TavrinLogger &processLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("process"));
    return logger;
}

tavrin::TavrinLogger makePerformanceLogger()
{
    return tavrin::TavrinLogger(QStringLiteral("performance"));
}

} // namespace orvane::core
