#pragma once
// The application's logger lives in a layer above this one. What the platform layer has to report
// goes through a hook that the logger's module installs; until then, or without one, it goes to the
// system log.
#include <QtCore/QString>

#include <functional>
#include <source_location>

namespace platform {

// Receives a warning: the logger category ("files"), the message and where it was raised.
using LogHook = std::function<void(const QString &category, const QString &message, const std::source_location &site)>;

// Installs the hook (an empty one restores the system log); thread-safe.
void setLogHook(LogHook hook);

// Reports a warning of the platform layer; never throws.
void logWarning(const QString &category, const QString &message,
                const std::source_location &site = std::source_location::current()) noexcept;

} // namespace platform
