/*
 * Writes and reads the remembered selection as a JSON object. No text is compared with the project
 * it belongs to, so callers must expect a choice that matches nothing there.
 */
#include "OrvaneHarnessCore/Projects/CatalogSelection.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const CatalogSelection &selection)
{
    j = Json::object();
    putOptional(j, "targetID", selection.targetID);
    putOptional(j, "schemeID", selection.schemeID);
    putOptional(j, "configuration", selection.configuration);
    putOptional(j, "deviceID", selection.deviceID);
}

void from_json(const nlohmann::json &j, CatalogSelection &selection)
{
    // Starts from an empty selection, so a value the caller already held does not survive when its
    // key is missing.
    CatalogSelection read;
    read.targetID = optionalText(j, "targetID");
    read.schemeID = optionalText(j, "schemeID");
    read.configuration = optionalText(j, "configuration");
    read.deviceID = optionalText(j, "deviceID");
    selection = std::move(read);
}

} // namespace orvane
