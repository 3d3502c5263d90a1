#pragma once
// The manifests of the local packages a container reaches, as the project details reader walks them:
// an update edits no other manifest and no lockfile beside any other.
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"

#include <QtCore/QSet>
#include <QtCore/QString>

namespace orvane {

struct ProjectContainer;

namespace LocalPackageManifests {

// The keys of the manifests that declare a requirement, through the container's projects and the
// local packages they reach. Throws what the container walk throws.
QSet<QString> reached(const ProjectContainer &container);
// The key a manifest path is compared by: its folder with links resolved, then its name.
QString key(const QString &manifestPath);

} // namespace LocalPackageManifests

// syncLocalLockfiles over a known set of reached manifests, writing with `write`.
QStringList syncLocalLockfilesBeside(const PackageUpdatePlan &plan, const QString &root, const QSet<QString> &reachedManifests,
                                     const ProjectDetailsService::Writer &write);

} // namespace orvane
