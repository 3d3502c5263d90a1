#pragma once
#include "Platform/SerialQueue.h"

#include <QtCore/QString>

#include <cstdint>

namespace tavrin {
class TavrinLogger;
}

// Fixed initial values of the core's objects that several owners rely on, kept in one place so every
// owner creates them alike. Each queue is created by its owner, one per owning object.
namespace orvane::core {

struct QueueDescriptor {
    const char *label;
    platform::SerialQueue::QualityOfService quality;
};

inline constexpr QueueDescriptor diagnosticLoggingQueue{"com.zembra.Orvane.diagnostic-logging", platform::SerialQueue::QualityOfService::utility};
inline constexpr QueueDescriptor processLedgerQueue{"dev.orvane.process-ledger", platform::SerialQueue::QualityOfService::utility};
inline constexpr QueueDescriptor responsivenessQueue{"com.zembra.Orvane.responsiveness", platform::SerialQueue::QualityOfService::utility};
inline constexpr QueueDescriptor runSessionQueue{"dev.orvane.run-session", platform::SerialQueue::QualityOfService::userInitiated};
inline constexpr QueueDescriptor sentryCallbackQueue{"com.zembra.Orvane.SentryCallback", platform::SerialQueue::QualityOfService::unspecified};
inline constexpr QueueDescriptor outputTerminalQueue{"dev.orvane.output-terminal", platform::SerialQueue::QualityOfService::unspecified};

// Makes the owner's queue from its descriptor.
std::unique_ptr<platform::SerialQueue> makeQueue(const QueueDescriptor &descriptor);

// The process-wide logger shared by every managed process (category "process").
const tavrin::TavrinLogger &processLogger();
// The logger of the responsiveness monitor (category "performance"), one per owner.
tavrin::TavrinLogger makePerformanceLogger();

inline constexpr std::int64_t consoleIndexMaximumRecordBytes = 8'388'608;
inline constexpr int managedProcessReaders = 2;
inline constexpr double reaperGraceSeconds = 2.0;
inline constexpr int runSessionNoLeaseFD = -1;
inline constexpr const char *projectNoteDefaultTitle = "Untitled note";
inline constexpr const char *projectTaskListDefaultTitle = "Tasks";
inline constexpr const char *responsivenessDefaultContext = "launch";
// Day names of the diagnostic log files: fixed format, POSIX locale, GMT.
inline constexpr const char *diagnosticDayFormat = "yyyy-MM-dd";

} // namespace orvane::core
