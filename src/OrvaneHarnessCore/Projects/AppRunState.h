#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The state of one run, in declaration order.
enum class AppRunState { idle, building, installing, attaching, running, paused, stopping, exited, failed };

// The raw values: "idle" to "failed".
QString toString(AppRunState state);
// The nine raw values exactly (case-sensitive); anything else gives nothing.
std::optional<AppRunState> appRunStateFromString(const QString &text);

// exited and failed: a finished run never changes state again.
bool isFinished(AppRunState state);
// building to paused: the states in which the user may stop the run.
bool isActive(AppRunState state);
bool isRunning(AppRunState state);
bool isPaused(AppRunState state);

void to_json(nlohmann::json &j, AppRunState state);
void from_json(const nlohmann::json &j, AppRunState &state);

} // namespace orvane
