/*
 * Finds the build setting that holds a platform's deployment target by looking its name up in a
 * fixed table. The member form refuses Mac Catalyst before asking the static form, which answers
 * for it with the iOS setting; callers must choose the one that fits.
 */
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"

#include <QtCore/QHash>

namespace orvane {

namespace {

const QString macCatalyst = QStringLiteral("Mac Catalyst");

} // namespace

std::optional<QString> PlatformDeployment::settingKey() const
{
    if (platform == macCatalyst) return std::nullopt;
    return settingKey(platform);
}

std::optional<QString> PlatformDeployment::settingKey(const QString &platform)
{
    // Built once, on first use; a function-local static is initialised safely across threads.
    static const QHash<QString, QString> keys = {
        {QStringLiteral("macOS"), QStringLiteral("MACOSX_DEPLOYMENT_TARGET")},
        {QStringLiteral("iOS"), QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET")},
        {QStringLiteral("tvOS"), QStringLiteral("TVOS_DEPLOYMENT_TARGET")},
        {QStringLiteral("watchOS"), QStringLiteral("WATCHOS_DEPLOYMENT_TARGET")},
        {QStringLiteral("visionOS"), QStringLiteral("XROS_DEPLOYMENT_TARGET")},
        {QStringLiteral("DriverKit"), QStringLiteral("DRIVERKIT_DEPLOYMENT_TARGET")},
    };
    // The lookup is exact and case-sensitive; a name that is not in the table gives an empty
    // string, turned into no value below.
    const QString key = keys.value(platform == macCatalyst ? QStringLiteral("iOS") : platform);
    if (key.isEmpty()) return std::nullopt;
    return key;
}

} // namespace orvane
