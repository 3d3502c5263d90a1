/*
 * Makes targets with a resolved project location, derives their identity text, and converts them
 * to and from JSON. The identity is computed rather than stored, so it appears in neither the JSON
 * nor the hash.
 */
#include "OrvaneHarnessCore/Projects/AppTarget.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

using namespace modeljson;

AppTarget::AppTarget(QString identifier, const QUrl &projectURL, QString name, QString productType, QStringList configurations)
    : identifier(std::move(identifier)),
      projectURL(standardizedResolvedLocation(projectURL)),
      name(std::move(name)),
      productType(std::move(productType)),
      configurations(std::move(configurations))
{
}

// With no links on the way, project /w/App.xcodeproj and identifier 1A give "/w/App.xcodeproj#1A".
QString AppTarget::id() const
{
    return standardizedResolvedPath(projectURL.toLocalFile()) + QLatin1Char('#') + identifier;
}

bool AppTarget::isApplication() const
{
    return productType == QLatin1String(applicationProductType);
}

// Covers the stored fields, as equality does, and never touches the disk; two targets with the
// same id() but different names are still different keys.
size_t qHash(const AppTarget &target, size_t seed) noexcept
{
    return qHashMulti(seed, target.identifier, target.projectURL, target.name, target.productType, target.configurations);
}

void to_json(nlohmann::json &j, const AppTarget &target)
{
    j = Json::object();
    j["identifier"] = target.identifier;
    j["projectURL"] = locationJson(target.projectURL);
    j["name"] = target.name;
    j["productType"] = target.productType;
    j["configurations"] = target.configurations;
}

void from_json(const nlohmann::json &j, AppTarget &target)
{
    AppTarget read;
    read.identifier = requiredText(j, "identifier");
    // The fields are set directly, so the constructor's own resolving step does not run on this
    // path.
    read.projectURL = requiredLocation(j, "projectURL");
    read.name = requiredText(j, "name");
    read.productType = requiredText(j, "productType");
    read.configurations = requiredTextList(j, "configurations");
    target = std::move(read);
}

} // namespace orvane
