#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// What kind of debugger stop a "stopped" event reports. Only `fault` makes a stop a fault.
enum class StopClassification { fault, pause, attachment, breakpoint, other };

QString toString(StopClassification classification);
std::optional<StopClassification> stopClassificationFromString(const QString &raw);

// Classifies the body of a "stopped" event; `pauseRequested` is whether a pause is still unanswered.
StopClassification classifyStop(const nlohmann::json &event, bool pauseRequested);

} // namespace orvane
