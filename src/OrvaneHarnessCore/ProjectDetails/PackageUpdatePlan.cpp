/*
 * Turns the selected dependencies and the versions offered for them into one update plan, without
 * touching any file. Pods and Carthage dependencies are listed by name, while Swift packages yield
 * field edits, identities to remove and a request to resolve. The edits come from each rule's
 * editFields, so a plan can ask for resolution with no edits at all.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"

#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <algorithm>

namespace orvane {

namespace {

void sortTexts(QStringList &texts)
{
    std::stable_sort(texts.begin(), texts.end(), textLess);
}

// An empty `to` means the resulting version is not known in advance.
PackageUpdatePlan::Request request(const ProjectDependency &dependency, std::optional<QString> to)
{
    return {dependency.id, dependency.name, dependency.identity, dependency.currentVersion, std::move(to)};
}

} // namespace

PackageUpdatePlan PackageUpdatePlan::make(const ProjectDetailsSnapshot &snapshot, const QSet<QString> &ids, const QSet<QString> &majors,
                                          bool floatGraph, const QHash<QString, DependencyOffer> &offers)
{
    PackageUpdatePlan plan;
    for (const ProjectDependency &dependency : snapshot.dependencies) {
        if (!ids.contains(dependency.id)) continue;
        // An id without an offer gets a default-constructed one, so the lookup itself cannot fail.
        const DependencyOffer offer = offers.value(dependency.id);
        // A dependency marked for a major update does not fall back to the ordinary update when no
        // major one is offered.
        const std::optional<PackageVersion> target = majors.contains(dependency.id) ? offer.major : offer.update;
        switch (dependency.manager) {
        case DependencyManager::cocoaPods:
        case DependencyManager::carthage:
            if (target) {
                (dependency.manager == DependencyManager::cocoaPods ? plan.pods : plan.carthage).push_back(dependency.name);
                plan.requests.push_back(request(dependency, target->description()));
            }
            break;
        case DependencyManager::swiftPackage: {
            const PackageRule::Kind kind = dependency.rule.kind;
            // Rules fixed to a revision or a local path are skipped even when selected, before any
            // offer is considered.
            if (kind == PackageRule::Kind::revision || kind == PackageRule::Kind::local) break;
            if (target) {
                // Each project reference and manifest may state its own rule for the same package,
                // so each is checked against the target separately, and those that already admit
                // it add no edit.
                for (const PackageMirror &reference : dependency.references()) {
                    const auto fields = reference.rule.editFields(*target);
                    if (fields && !fields->isEmpty()) plan.edits.push_back({reference.projectPath, reference.objectID, *fields});
                }
                for (const ManifestRequirement &manifest : dependency.manifests) {
                    const auto fields = manifest.rule.editFields(*target);
                    if (fields && !fields->isEmpty()) {
                        plan.manifestEdits.push_back({manifest.manifestPath, manifest.owner, dependency.identity, *fields});
                    }
                }
                // Done even without edits: with "1.2.0 up to next major" and target 1.5.0 the rule
                // stays as it is, and only a new resolution can move the package.
                plan.removeIdentities.push_back(dependency.identity);
                plan.requests.push_back(request(dependency, target->description()));
                plan.needsResolve = true;
            } else if (offer.branchRevision) {
                plan.removeIdentities.push_back(dependency.identity);
                plan.requests.push_back(request(dependency, offer.branchRevision->left(8)));
                // Covers a direct package that has neither a current version nor a revision: it is
                // resolved for the first time, with no target to name.
                plan.needsResolve = true;
            } else if (!dependency.current && !dependency.revision && dependency.direct) {
                plan.removeIdentities.push_back(dependency.identity);
                plan.requests.push_back(request(dependency, std::nullopt));
                plan.needsResolve = true;
            }
            break;
        }
        }
    }
    // Floating adds every Swift package that has a version or revision, selected or not, but only
    // when something selected already calls for resolution. On its own the flag changes nothing.
    if (floatGraph && plan.needsResolve) {
        for (const ProjectDependency &dependency : snapshot.dependencies) {
            if (dependency.manager == DependencyManager::swiftPackage && (dependency.revision || dependency.current)) {
                plan.removeIdentities.push_back(dependency.identity);
            }
        }
    }
    // Selected packages can be added a second time by the floating step, so repeats are dropped
    // before sorting. Requests and edits are not sorted and keep the snapshot's order.
    plan.removeIdentities.removeDuplicates();
    sortTexts(plan.removeIdentities);
    sortTexts(plan.pods);
    sortTexts(plan.carthage);
    plan.containerPath = snapshot.containerPath;
    plan.containerKind = snapshot.kind;
    plan.resolvedPath = snapshot.resolvedPath;
    plan.podDirectory = snapshot.podDirectory;
    plan.carthageDirectory = snapshot.carthageDirectory;
    return plan;
}

} // namespace orvane
