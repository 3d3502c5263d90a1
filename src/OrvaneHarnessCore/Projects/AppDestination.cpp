/*
 * Decides whether a destination can be run, hashes it, and converts it to and from JSON. The
 * device part is passed on to the functions for AppDevice. Plain nlohmann::json sorts its keys by
 * name, so a second writer fills an ordered_json in the sequence of its assignments, while both
 * readers end in the same plain one.
 */
#include "OrvaneHarnessCore/Projects/AppDestination.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

bool AppDestination::isRunnable() const
{
    return !unavailableReason && device && device->isSupported();
}

size_t qHash(const AppDestination &destination, size_t seed) noexcept
{
    // Presence is hashed beside the value, so a missing reason and an empty one, which compare
    // unequal, feed different input to the hash.
    seed = qHashMulti(seed, destination.id, destination.name, destination.platform, destination.device.has_value());
    if (destination.device) seed = qHash(*destination.device, seed);
    return qHashMulti(seed, destination.unavailableReason.has_value(), destination.unavailableReason.value_or(QString()));
}

void to_json(nlohmann::json &j, const AppDestination &destination)
{
    j = Json::object();
    j["id"] = destination.id;
    j["name"] = destination.name;
    j["platform"] = destination.platform;
    if (destination.device) j["device"] = *destination.device;
    putOptional(j, "unavailableReason", destination.unavailableReason);
}

void from_json(const nlohmann::json &j, AppDestination &destination)
{
    // Filled separately and moved over at the end, so an error part way leaves the caller's
    // destination unchanged.
    AppDestination read;
    read.id = requiredText(j, "id");
    read.name = requiredText(j, "name");
    read.platform = requiredText(j, "platform");
    if (const Json *device = optionalValue(j, "device")) read.device = device->get<AppDevice>();
    read.unavailableReason = optionalText(j, "unavailableReason");
    destination = std::move(read);
}

void to_json(nlohmann::ordered_json &j, const AppDestination &destination)
{
    j = nlohmann::ordered_json::object();
    j["id"] = destination.id;
    j["name"] = destination.name;
    j["platform"] = destination.platform;
    if (destination.device) j["device"] = *destination.device;
    if (destination.unavailableReason) j["unavailableReason"] = *destination.unavailableReason;
}

void from_json(const nlohmann::ordered_json &j, AppDestination &destination)
{
    // Reading does not depend on key order.
    destination = Json::parse(j.dump()).get<AppDestination>();
}

} // namespace orvane
