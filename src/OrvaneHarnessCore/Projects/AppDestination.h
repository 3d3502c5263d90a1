#pragma once
#include "OrvaneHarnessCore/Projects/AppDevice.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One run destination offered for a scheme, possibly with the reason it cannot be used now.
struct AppDestination {
    QString id; // the device identifier the build tool reports
    QString name;
    QString platform;
    std::optional<AppDevice> device; // the matching device of the inventory
    std::optional<QString> unavailableReason;

    // No unavailable reason and a supported device.
    bool isRunnable() const;

    bool operator==(const AppDestination &) const = default;
};

size_t qHash(const AppDestination &destination, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const AppDestination &destination);
void from_json(const nlohmann::json &j, AppDestination &destination);
// The same with the keys in field order, for files written in encoding order.
void to_json(nlohmann::ordered_json &j, const AppDestination &destination);
void from_json(const nlohmann::ordered_json &j, AppDestination &destination);

} // namespace orvane
