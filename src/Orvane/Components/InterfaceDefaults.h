#pragma once
#include "Platform/UserDefaults.h"

namespace orvane {

// The one shared handle on the standard user defaults in which views keep their persisted settings
// ("Orvane.projectRailWidth", "Orvane.projectSettingsWidth", "Orvane.tasksShowCompleted"); made on first
// use and never replaced.
const platform::UserDefaults &interfaceDefaults();

} // namespace orvane
