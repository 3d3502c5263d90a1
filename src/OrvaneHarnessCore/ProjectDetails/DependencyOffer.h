#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/RemoteReleases.h"

#include <QtCore/QString>

#include <optional>

namespace orvane {

// What can be offered for one dependency after a release lookup, and why an offer is held back.
// All fields empty: nothing to offer.
struct DependencyOffer {
    std::optional<PackageVersion> update; // newest acceptable release in the base version's major series
    std::optional<PackageVersion> major;  // newest release of a higher major series
    std::optional<QString> branchRevision; // a followed branch's new head
    std::optional<QString> failure;        // the release lookup's failure
    std::optional<QString> held;           // why an offered version cannot be installed

    DependencyOffer() = default;
    // From the dependency's rule, current version and revision; `held` stays empty.
    DependencyOffer(const ProjectDependency &dependency, const RemoteReleases &releases);

    // This offer without the versions that another declaration of the same dependency (a mirror in
    // another project file, a manifest) excludes and that cannot be rewritten; the first such names why.
    DependencyOffer holdReason(const ProjectDependency &dependency) const;

    bool operator==(const DependencyOffer &) const = default;
};

} // namespace orvane
