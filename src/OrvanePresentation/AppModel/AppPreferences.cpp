/*
 * Converts the preferences to and from JSON objects whose keys keep their insertion order. Writing
 * leaves out unset optional fields, and reading treats such gaps as unset, so a written value
 * reads back the same. Reading fills a separate value first and hands it over only when every key
 * has been accepted.
 */
#include "OrvanePresentation/AppModel/AppPreferences.h"

#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "Platform/JsonQt.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The pointer returned leads into the given object and is valid only as long as that object is
// unchanged.
const OrderedJson *member(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Keys in the order the selection's fields are declared, absent ones left out.
OrderedJson selectionJson(const CatalogSelection &selection)
{
    OrderedJson j = OrderedJson::object();
    if (selection.targetID) j["targetID"] = *selection.targetID;
    if (selection.schemeID) j["schemeID"] = *selection.schemeID;
    if (selection.configuration) j["configuration"] = *selection.configuration;
    if (selection.deviceID) j["deviceID"] = *selection.deviceID;
    return j;
}

// Goes through text because the target is the library's default JSON type, a different type from
// the ordered one. Key order is lost on the way, which does not matter for fields looked up by
// name.
CatalogSelection selectionFromJson(const OrderedJson &j)
{
    return nlohmann::json::parse(j.dump()).get<CatalogSelection>();
}

} // namespace

void to_json(OrderedJson &j, const AppPreferences &preferences)
{
    j = OrderedJson::object();
    j["developerDirectory"] = preferences.developerDirectory;
    j["allowProvisioningUpdates"] = preferences.allowProvisioningUpdates;
    j["fontSize"] = preferences.fontSize;
    j["wrapConsole"] = preferences.wrapConsole;
    if (preferences.selectedProjectID) j["selectedProjectID"] = catalogIdText(*preferences.selectedProjectID);
    OrderedJson selections = OrderedJson::object();
    // QMap iterates in ascending key order, so equal preferences give the same text whatever the
    // order of insertion. An empty map is still written, as an empty object.
    for (auto it = preferences.selectionsByTarget.cbegin(); it != preferences.selectionsByTarget.cend(); ++it)
        selections[it.key().toStdString()] = selectionJson(it.value());
    j["selectionsByTarget"] = std::move(selections);
    if (preferences.derivedDataLocation) j["derivedDataLocation"] = *preferences.derivedDataLocation;
}

void from_json(const OrderedJson &j, AppPreferences &preferences)
{
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(j.type_name()), &j);
    // Starts from the defaults, not from the caller's values: without a "fontSize" key the result
    // is 12.0 even if the caller's object held 15.
    AppPreferences read;
    if (const OrderedJson *value = member(j, "developerDirectory")) read.developerDirectory = value->get<QString>();
    if (const OrderedJson *value = member(j, "allowProvisioningUpdates")) read.allowProvisioningUpdates = value->get<bool>();
    if (const OrderedJson *value = member(j, "fontSize")) {
        // Whole numbers pass too: 12 is read as 12.0, while the text "12" is refused.
        if (!value->is_number()) throw nlohmann::json::type_error::create(302, "fontSize must be a number", value);
        read.fontSize = value->get<double>();
    }
    if (const OrderedJson *value = member(j, "wrapConsole")) read.wrapConsole = value->get<bool>();
    if (const OrderedJson *value = member(j, "selectedProjectID")) {
        const std::optional<QUuid> id = catalogIdFromText(value->get<QString>());
        if (!id) throw nlohmann::json::other_error::create(501, "selectedProjectID is not a UUID", value);
        read.selectedProjectID = *id;
    }
    if (const OrderedJson *value = member(j, "selectionsByTarget")) {
        if (!value->is_object()) throw nlohmann::json::type_error::create(302, "selectionsByTarget must be an object", value);
        for (auto it = value->begin(); it != value->end(); ++it)
            read.selectionsByTarget.insert(QString::fromStdString(it.key()), selectionFromJson(it.value()));
    }
    if (const OrderedJson *value = member(j, "derivedDataLocation")) read.derivedDataLocation = value->get<QString>();
    // The only write to the caller's object. A throw from any key above leaves it as it was.
    preferences = std::move(read);
}

} // namespace orvane
