#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"

#include <QtCore/QString>

namespace orvane {

// A requirement that a package manifest places on a dependency.
struct ManifestRequirement {
    QString manifestPath;
    QString owner; // the package folder's name
    PackageRule rule;

    bool operator==(const ManifestRequirement &) const = default;
};

} // namespace orvane
