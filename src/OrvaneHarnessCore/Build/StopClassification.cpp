/*
 * Sorts debugger stops into a few kinds by an ordered list of tests on the event's reason,
 * description and text. The first match wins, so the order of the tests is part of the result.
 * Missing members read as empty strings and fall through to `other`.
 */
#include "OrvaneHarnessCore/Build/StopClassification.h"

#include "Platform/JsonMember.h"

#include <array>

namespace orvane {

QString toString(StopClassification classification)
{
    switch (classification) {
    case StopClassification::fault: return QStringLiteral("fault");
    case StopClassification::pause: return QStringLiteral("pause");
    case StopClassification::attachment: return QStringLiteral("attachment");
    case StopClassification::breakpoint: return QStringLiteral("breakpoint");
    case StopClassification::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// Compares against toString, so both directions share one spelling; the match is case-sensitive. A
// new kind must be added to this list too.
std::optional<StopClassification> stopClassificationFromString(const QString &raw)
{
    for (auto value : {StopClassification::fault, StopClassification::pause, StopClassification::attachment,
                       StopClassification::breakpoint, StopClassification::other}) {
        if (toString(value) == raw) return value;
    }
    return std::nullopt;
}

StopClassification classifyStop(const nlohmann::json &event, bool pauseRequested)
{
    const QString reason = platform::optionalMember<QString>(event, "reason").value_or(QString());
    const QString description = platform::optionalMember<QString>(event, "description").value_or(QString());
    const QString signalText = (description + QLatin1Char(' ') + platform::optionalMember<QString>(event, "text").value_or(QString())).toUpper();

    // Has to precede the general breakpoint test, which would otherwise claim this crash.
    if (reason == QLatin1String("breakpoint") && description.startsWith(QLatin1String("Fatal error:"))) return StopClassification::fault;
    if (reason == QLatin1String("pause")) return StopClassification::pause;
    // Tested before exceptions and signals: a SIGSTOP without a pending pause request is the
    // attach itself.
    if (signalText.contains(QLatin1String("SIGSTOP"))) return pauseRequested ? StopClassification::pause : StopClassification::attachment;
    if (reason == QLatin1String("exception")) return StopClassification::fault;
    if (reason == QLatin1String("signal")) {
        static constexpr std::array<const char *, 5> faults{"SIGABRT", "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE"};
        for (const char *name : faults) {
            if (signalText.contains(QLatin1String(name))) return StopClassification::fault;
        }
    }
    if (reason == QLatin1String("entry")) return StopClassification::attachment;
    // A substring test, so "function breakpoint" and "data breakpoint" match as well.
    if (reason.contains(QLatin1String("breakpoint"))) return StopClassification::breakpoint;
    return StopClassification::other;
}

} // namespace orvane
