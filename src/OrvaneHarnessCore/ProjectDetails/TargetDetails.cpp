/*
 * Resolves a build setting key to the target's stored value, trying three fixed version keys
 * before the platforms in list order.
 */
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"

namespace orvane {

std::optional<QString> TargetDetails::settingValue(const QString &key) const
{
    // A matching version key returns even when its field is unset, so empty can mean either unset
    // or unknown key.
    if (key == QLatin1String("MARKETING_VERSION")) return marketingVersion;
    if (key == QLatin1String("CURRENT_PROJECT_VERSION")) return buildNumber;
    if (key == QLatin1String("SWIFT_VERSION")) return swiftVersion;
    for (const PlatformDeployment &deployment : platforms) {
        // Skipped before keys are compared, so this entry never supplies the version, even when
        // listed first.
        if (deployment.platform == QLatin1String("Mac Catalyst")) continue;
        if (PlatformDeployment::settingKey(deployment.platform) == key) return deployment.version;
    }
    return std::nullopt;
}

} // namespace orvane
