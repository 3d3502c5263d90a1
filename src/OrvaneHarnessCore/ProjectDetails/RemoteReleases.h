#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// What a release lookup found for one dependency.
struct RemoteReleases {
    QList<PackageVersion> versions;
    std::optional<QString> branchRevision; // the head of the required branch
    std::optional<QString> failure;        // why the lookup failed, one sentence

    bool operator==(const RemoteReleases &) const = default;
};

} // namespace orvane
