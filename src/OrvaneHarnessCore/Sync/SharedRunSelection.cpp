/*
 * Compares run selections by canonical text equivalence and converts them to and from a JSON
 * object of three texts.
 */
#include "OrvaneHarnessCore/Sync/SharedRunSelection.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

namespace {

bool canonicallyEqual(const QString &a, const QString &b)
{
    // Equal texts skip the normalization; "é" as U+00E9 and as "e" with U+0301 meet in the same
    // decomposed form.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace

bool SharedRunSelection::operator==(const SharedRunSelection &other) const
{
    return canonicallyEqual(target, other.target) && canonicallyEqual(scheme, other.scheme) &&
           canonicallyEqual(configuration, other.configuration);
}

void to_json(nlohmann::json &j, const SharedRunSelection &selection)
{
    j = nlohmann::json::object();
    j["target"] = selection.target;
    j["scheme"] = selection.scheme;
    j["configuration"] = selection.configuration;
}

void from_json(const nlohmann::json &j, SharedRunSelection &selection)
{
    using namespace modeljson;
    // Filled apart and moved over last, so a member that throws leaves the caller's selection as
    // it was.
    SharedRunSelection read;
    read.target = requiredText(j, "target");
    read.scheme = requiredText(j, "scheme");
    read.configuration = requiredText(j, "configuration");
    selection = std::move(read);
}

} // namespace orvane
