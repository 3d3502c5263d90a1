#pragma once
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/Projects/CatalogSelection.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The user's persisted preferences ("preferences.json"): written compactly, keys in field order.
struct AppPreferences {
    QString developerDirectory = DeveloperFolder::defaultLocation();
    bool allowProvisioningUpdates = false;
    double fontSize = 12.0;
    bool wrapConsole = false;
    std::optional<QUuid> selectedProjectID;
    QMap<QString, CatalogSelection> selectionsByTarget;
    std::optional<QString> derivedDataLocation;

    bool operator==(const AppPreferences &) const = default;
};

// Missing or null keys take their defaults and unknown keys are ignored; a key holding a value of the
// wrong type (a text font size, a selected project that is no UUID) fails the whole read.
void to_json(nlohmann::ordered_json &j, const AppPreferences &preferences);
void from_json(const nlohmann::ordered_json &j, AppPreferences &preferences);

} // namespace orvane
