#pragma once
#include "OrvaneHarnessCore/ProjectDetails/BuildConfigurationReference.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// One target of a project file: what it builds, its identity and version settings, signing,
// platforms and configurations.
struct TargetDetails {
    QString id; // the target's object identifier
    QString name;
    QString projectName;
    QString product; // "Application", "Framework", …
    std::optional<QString> bundleIdentifier;
    std::optional<QString> displayName;
    std::optional<QString> marketingVersion;
    std::optional<QString> buildNumber;
    std::optional<QString> swiftVersion;
    std::optional<QString> signing;
    QList<PlatformDeployment> platforms;
    QList<BuildConfigurationReference> configurations;
    QList<BuildConfigurationReference> projectConfigurations;

    // The target's current value of an editable setting: the version settings, or the deployment
    // target of the first platform (other than Mac Catalyst) that the key edits.
    std::optional<QString> settingValue(const QString &key) const;

    bool operator==(const TargetDetails &) const = default;
};

} // namespace orvane
