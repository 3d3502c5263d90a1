#pragma once
#include "OrvaneHarnessCore/Projects/AppRunState.h"
#include "OrvaneHarnessCore/Projects/DebugStop.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One change of a run, as the run streams it. It has no equality.
struct RunSessionUpdate {
    AppRunState state = AppRunState::idle; // after the change
    QString sessionID;                     // the run identifier, also its evidence folder's name
    QUrl directory;                        // the run's evidence folder
    std::optional<DebugStop> stop;         // present while paused at a stop
    std::optional<QString> message;        // only for the change that brings it; never carried over
};

void to_json(nlohmann::json &j, const RunSessionUpdate &update);
void from_json(const nlohmann::json &j, RunSessionUpdate &update);

} // namespace orvane
