#pragma once
// The application's logger lives in a layer above this one. What the platform layer has to report
// goes through a hook that the logger's module installs; until then, or without one, it goes to the
// system log.
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <source_location>

namespace platform {

enum class LogSeverity { warning, error };

// Receives a report: its severity, the logger category ("files"), the message, the error it concerns
// (may be empty) and where it was raised.
using LogHook = std::function<void(LogSeverity severity, const QString &category, const QString &message,
                                   const std::exception_ptr &error, const std::source_location &site)>;

// Installs the hook (an empty one restores the system log); thread-safe.
void setLogHook(LogHook hook);

// Reports a warning of the platform layer; never throws.
void logWarning(const QString &category, const QString &message,
                const std::source_location &site = std::source_location::current()) noexcept;
// Reports a failure no caller can receive (an exception that escaped background work); never throws.
void logError(const QString &category, const QString &message, const std::exception_ptr &error,
              const std::source_location &site = std::source_location::current()) noexcept;

} // namespace platform
