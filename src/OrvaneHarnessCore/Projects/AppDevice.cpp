/*
 * Answers what kind of device this is and converts it to and from JSON, either with sorted keys or
 * in the order of the assignments. Optional texts are left out of the ordered form when they have
 * no value. The functions for AppDestination build on these, and its ordered reader comes back to
 * the plain reader here.
 */
#include "OrvaneHarnessCore/Projects/AppDevice.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

bool AppDevice::isMac() const
{
    return platform == QLatin1String("macOS");
}

bool AppDevice::isSupported() const
{
    // The comparison is exact and case-sensitive: "iPadOS" or "ios" is not supported, and neither
    // is a simulator, which is not physical.
    return isPhysical && (platform == QLatin1String("iOS") || platform == QLatin1String("macOS"));
}

size_t qHash(const AppDevice &device, size_t seed) noexcept
{
    // Each optional adds its presence and its value, which keeps a missing text apart from an
    // empty one.
    return qHashMulti(seed, device.id, device.udid, device.name, device.platform, device.operatingSystem.has_value(),
                      device.operatingSystem.value_or(QString()), device.isPhysical, device.connectionState.has_value(),
                      device.connectionState.value_or(QString()), device.developerMode.has_value(), device.developerMode.value_or(QString()));
}

void to_json(nlohmann::json &j, const AppDevice &device)
{
    j = Json::object();
    j["id"] = device.id;
    j["udid"] = device.udid;
    j["name"] = device.name;
    j["platform"] = device.platform;
    putOptional(j, "operatingSystem", device.operatingSystem);
    j["isPhysical"] = device.isPhysical;
    putOptional(j, "connectionState", device.connectionState);
    putOptional(j, "developerMode", device.developerMode);
}

void from_json(const nlohmann::json &j, AppDevice &device)
{
    // The device is replaced only once every field has been read, so a failed read does not leave
    // it half updated.
    AppDevice read;
    read.id = requiredText(j, "id");
    read.udid = requiredText(j, "udid");
    read.name = requiredText(j, "name");
    read.platform = requiredText(j, "platform");
    read.operatingSystem = optionalText(j, "operatingSystem");
    read.isPhysical = requiredBool(j, "isPhysical");
    read.connectionState = optionalText(j, "connectionState");
    read.developerMode = optionalText(j, "developerMode");
    device = std::move(read);
}

void to_json(nlohmann::ordered_json &j, const AppDevice &device)
{
    j = nlohmann::ordered_json::object();
    j["id"] = device.id;
    j["udid"] = device.udid;
    j["name"] = device.name;
    j["platform"] = device.platform;
    if (device.operatingSystem) j["operatingSystem"] = *device.operatingSystem;
    j["isPhysical"] = device.isPhysical;
    if (device.connectionState) j["connectionState"] = *device.connectionState;
    if (device.developerMode) j["developerMode"] = *device.developerMode;
}

} // namespace orvane
