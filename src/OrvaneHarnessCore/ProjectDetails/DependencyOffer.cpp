/*
 * Works out in two steps which versions a dependency can move to. The constructor picks candidates
 * from the looked-up releases using the dependency's own rule and state; holdReason then returns a
 * copy without those that another declaration blocks. The constructor does not look at mirrors or
 * manifests, so a caller that needs them respected has to call holdReason as well.
 */
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"

#include "OrvaneHarnessCore/ProjectDetails/PathText.h"

#include <QtCore/QList>

namespace orvane {

namespace {

// The first of equal versions stays.
void keepGreatest(std::optional<PackageVersion> &kept, const PackageVersion &candidate)
{
    if (!kept || *kept < candidate) kept = candidate;
}

// Another place that states a requirement for the same dependency. The message opens the text
// stored in `held` and the reason closes it, with the refused version in between.
struct Declaration {
    PackageRule rule;
    QString message;
    QString reason;
};

} // namespace

DependencyOffer::DependencyOffer(const ProjectDependency &dependency, const RemoteReleases &releases)
{
    const PackageRule &rule = dependency.rule;
    // A failure ends the work only when the lookup brought nothing; with partial results it is
    // reported beside whatever can still be offered.
    if (releases.failure && releases.versions.isEmpty() && !releases.branchRevision) {
        failure = releases.failure;
        return;
    }
    switch (rule.kind) {
    case PackageRule::Kind::revision:
    case PackageRule::Kind::local:
        return;
    case PackageRule::Kind::branch:
        if (releases.branchRevision) {
            // A dependency without a revision compares as empty text, so a non-empty head counts
            // as new. Letter case in the hash does not matter.
            const QString resolved = dependency.revision.value_or(QString());
            if (releases.branchRevision->compare(resolved, Qt::CaseInsensitive) != 0) branchRevision = releases.branchRevision;
        } else {
            failure = releases.failure;
        }
        return;
    default:
        break;
    }

    const std::optional<PackageVersion> &current = dependency.current;
    // Only a resolved version filters out older and equal releases below. When the base comes from
    // the rule, a release equal to it can still be offered.
    const std::optional<PackageVersion> base = current ? current : rule.version();
    failure = releases.failure;
    if (!base) return;
    const bool prereleaseBase = !base->prerelease.isEmpty();
    QList<PackageVersion> candidates;
    for (const PackageVersion &version : releases.versions) {
        // From 2.1.0, 2.2.0-beta is passed over; from 2.2.0-beta.1, 2.2.0-beta.2 is a candidate.
        if (!version.prerelease.isEmpty() && !prereleaseBase) continue;
        if (current && !(*current < version)) continue;
        candidates.push_back(version);
    }
    for (const PackageVersion &version : candidates) {
        if (version.major == base->major) keepGreatest(update, version);
    }
    // With 1.4.0 installed and 1.3.0, 1.5.2, 2.0.0 and 3.0.0-beta released, the update is 1.5.2
    // and the major offer 2.0.0. Prereleases are refused here even when the base is one.
    for (const PackageVersion &version : candidates) {
        if (version.prerelease.isEmpty() && version.major > base->major && version != update) keepGreatest(major, version);
    }
}

DependencyOffer DependencyOffer::holdReason(const ProjectDependency &dependency) const
{
    QList<Declaration> declarations;
    for (const PackageMirror &mirror : dependency.mirrors) {
        declarations.push_back({mirror.rule,
                                QStringLiteral("The ") + projectName(mirror.projectPath) + QStringLiteral(" project requires ")
                                    + mirror.rule.requirementText(),
                                QStringLiteral("Orvane changes only version requirements.")});
    }
    for (const ManifestRequirement &manifest : dependency.manifests) {
        declarations.push_back({manifest.rule,
                                manifest.owner + QStringLiteral("'s ") + pathText::lastComponent(manifest.manifestPath)
                                    + QStringLiteral(" requires ") + manifest.rule.requirementText(),
                                QStringLiteral("Orvane changes only a requirement written as a version literal.")});
    }

    DependencyOffer offer = *this;
    QList<PackageVersion> candidates;
    if (update) candidates.push_back(*update);
    if (major) candidates.push_back(*major);
    for (const PackageVersion &candidate : candidates) {
        for (const Declaration &declaration : declarations) {
            if (declaration.rule.admits(candidate)) continue;
            const auto fields = declaration.rule.editFields(candidate);
            // A declaration that excludes the version is no obstacle if it can be edited to fit;
            // no fields, or an empty set, means it cannot.
            if (fields && !fields->isEmpty()) continue;
            // Compares with this object's own update, which stays set while the copy loses its
            // versions.
            if (update && candidate == *update) {
                offer.update.reset();
            } else {
                offer.major.reset();
            }
            // The update is tested before the major version and mirrors before manifests, so that
            // order decides whose text is kept.
            if (!offer.held) {
                offer.held = declaration.message + QStringLiteral(", so ") + candidate.description() + QStringLiteral(" cannot be installed. ")
                    + declaration.reason;
            }
            break;
        }
    }
    return offer;
}

} // namespace orvane
