#pragma once
// Where the run operations' log lines say they come from: the operation the user asked for, whichever
// helper writes the line.
#include "Platform/Characters.h"
#include "TavrinCore/TavrinLogger.h"

#include <source_location>

namespace orvane::runlog {

inline tavrin::LogSite site(const char *function, const std::source_location &location = std::source_location::current())
{
    tavrin::LogSite logSite(location);
    logSite.function = QString::fromLatin1(function);
    return logSite;
}

// A run's short name in log lines: the first 8 characters of its identifier.
inline QString shortID(const QString &runID) { return platform::leadingCharacters(runID, 8); }

} // namespace orvane::runlog
