/*
 * Gathers the manifests that the local packages of a container's projects lead to, as a set of
 * comparison keys. `reached` walks the container into project locations, turns the local package
 * rows of each project into folders, and lets `PackageManifestText::requirements` follow path
 * dependencies from there. Paths enter the set through `key`, so a path has to go through `key` as
 * well before it is looked up.
 */
#include "OrvaneHarnessCore/ProjectDetails/LocalPackageManifests.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "Platform/Cancellation.h"

namespace orvane::LocalPackageManifests {

QSet<QString> reached(const ProjectContainer &container)
{
    QSet<QString> visited;
    QList<QUrl> locations;
    ProjectInspector::collectContainers(container.url, platform::Cancellation(), visited, locations);
    QStringList folders;
    for (const QUrl &location : locations) {
        ProjectDetailsReader::ProjectContents contents;
        try {
            contents = ProjectDetailsReader::readProject(filePath(location));
        } catch (...) {
            // A project that cannot be read adds no folders; the others still count.
            continue;
        }
        for (const ProjectDependency &row : contents.dependencies) {
            if (row.rule.kind != PackageRule::Kind::local || !row.projectPath) continue;
            const QString &path = row.rule.text;
            // A relative path counts from two levels above projectPath: "/a/b/c" with "../Kit"
            // gives "/a/../Kit".
            folders.push_back(path.startsWith(QLatin1Char('/'))
                                  ? path
                                  : pathText::appending(pathText::deletingLastComponent(pathText::deletingLastComponent(*row.projectPath)), path));
        }
    }
    QSet<QString> manifests;
    const auto found = PackageManifestText::requirements(folders, 64);
    for (auto requirements = found.cbegin(); requirements != found.cend(); ++requirements) {
        // A manifest that declares nothing but path dependencies has no requirement here, so its
        // key is not in the set.
        for (const ManifestRequirement &requirement : requirements.value()) manifests.insert(key(requirement.manifestPath));
    }
    return manifests;
}

QString key(const QString &manifestPath)
{
    return pathText::appending(standardizedResolvedPath(pathText::deletingLastComponent(manifestPath)), pathText::lastComponent(manifestPath));
}

} // namespace orvane::LocalPackageManifests
