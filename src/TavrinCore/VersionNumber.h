#pragma once
#include <QtCore/QString>

#include <array>
#include <optional>

namespace tavrin::VersionNumber {

// major, minor, patch; arrays compare from the left, as versions do.
using Components = std::array<qint64, 3>;

// One to three dot-separated components of 1 to 9 ASCII digits; missing ones read as 0.
std::optional<Components> components(const QString &text);

// Whether the running version is newer than production; with no production version, true.
// Absent when either version cannot be read.
std::optional<bool> isPrerelease(const QString &appVersion, const std::optional<QString> &productionVersion);
// Whether the running version is older than the minimum; with no minimum, false.
// Absent when either version cannot be read.
std::optional<bool> isDeprecated(const QString &appVersion, const std::optional<QString> &minimumVersion);

} // namespace tavrin::VersionNumber
