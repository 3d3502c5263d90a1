#pragma once
#include <QtCore/QString>

#include <optional>

namespace orvane {

// One platform a target runs on and the deployment target it asks for.
struct PlatformDeployment {
    QString platform; // "macOS", "iOS", "tvOS", "watchOS", "visionOS", "DriverKit" or "Mac Catalyst"
    QString version;  // as written; the lowest one when configurations differ
    std::optional<QString> note; // device families of iOS, or the per-configuration values when they differ
    bool uniform = true;

    // The build setting that edits this row; none for "Mac Catalyst", whose value is iOS's setting read
    // with the macOS SDK.
    std::optional<QString> settingKey() const;
    // The deployment-target setting of a platform; "Mac Catalyst" answers with iOS's.
    static std::optional<QString> settingKey(const QString &platform);

    bool operator==(const PlatformDeployment &) const = default;
};

} // namespace orvane
