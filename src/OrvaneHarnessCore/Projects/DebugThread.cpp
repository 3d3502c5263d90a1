/*
 * Hashes debugged threads and converts them to and from JSON; both fields are required when
 * reading.
 */
#include "OrvaneHarnessCore/Projects/DebugThread.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

// The name counts as well as the id, so a renamed thread is a different key.
size_t qHash(const DebugThread &thread, size_t seed) noexcept
{
    return qHashMulti(seed, thread.id, thread.name);
}

void to_json(nlohmann::json &j, const DebugThread &thread)
{
    j = Json::object();
    j["id"] = thread.id;
    j["name"] = thread.name;
}

void from_json(const nlohmann::json &j, DebugThread &thread)
{
    DebugThread read;
    read.id = requiredInteger(j, "id");
    read.name = requiredText(j, "name");
    thread = std::move(read);
}

} // namespace orvane
