#pragma once
#include <QtCore/QString>

namespace orvane {

// One requirement field to change, named as the project file spells it: "version", "minimumVersion",
// "maximumVersion" or "kind". Known in plans as PackageUpdatePlan::Field.
struct PackageUpdatePlanField {
    QString key;
    QString from;
    QString to;

    bool operator==(const PackageUpdatePlanField &) const = default;
};

} // namespace orvane
