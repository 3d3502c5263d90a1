#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// A device the system can run on, as the device inventory reports it.
struct AppDevice {
    QString id;   // addresses the device in tool commands and destinations
    QString udid; // the hardware UDID
    QString name;
    QString platform; // "iOS" or "macOS" for the devices this system runs on
    std::optional<QString> operatingSystem;
    bool isPhysical = false;
    std::optional<QString> connectionState;
    std::optional<QString> developerMode;

    // The platform is "macOS".
    bool isMac() const;
    // Physical, and the platform is exactly "iOS" or "macOS".
    bool isSupported() const;

    bool operator==(const AppDevice &) const = default;
};

size_t qHash(const AppDevice &device, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const AppDevice &device);
void from_json(const nlohmann::json &j, AppDevice &device);
// The same with the keys in field order, for files written in encoding order.
void to_json(nlohmann::ordered_json &j, const AppDevice &device);

} // namespace orvane
