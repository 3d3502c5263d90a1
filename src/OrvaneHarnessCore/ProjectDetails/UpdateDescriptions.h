#pragma once
// The texts with which a dependency update reports what it will do and what it did. Pure: they read
// no file and never fail.
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The pins of a "Package.resolved" as far as change texts need them.
struct PinSummary {
    QMap<QString, QString> pins; // lower-case identity → state text
    std::optional<QString> originHash;

    bool operator==(const PinSummary &) const = default;
};

// The version, else the branch, else the first 8 characters of the revision, else "?".
QString pinStateText(const nlohmann::json &state);
PinSummary pinSummary(const std::optional<QByteArray> &bytes);
// "has 3 pins (was 2); changed alpha 1.0.0 → 1.1.0; added beta 2.0.0; origin hash … → …"
QString pinChangesText(const std::optional<QByteArray> &before, const std::optional<QByteArray> &after);
// "minimumVersion 1.2.0 → 1.3.0, kind upToNextMinorVersion → upToNextMajorVersion"
QString fieldChangesText(const QList<PackageUpdatePlanField> &fields);
// A failed tool's output for one line: from the first "error:" line, at most 12 lines joined by
// " | ", address credentials removed, at most 1,200 characters.
QString outputSummary(const QString &output);

} // namespace orvane
