/*
 * Answers questions about one dependency row from its own fields and its mirrors, without reading
 * any file.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"

#include "OrvaneHarnessCore/ProjectDetails/PathText.h"

namespace orvane {

bool ProjectDependency::isCheckable() const
{
    // The rule decides first: a revision or local package is not checkable even when it has a
    // location.
    if (rule.kind == PackageRule::Kind::revision || rule.kind == PackageRule::Kind::local) return false;
    return (location && !location->isEmpty()) || manager == DependencyManager::cocoaPods;
}

QList<PackageDeclaration> ProjectDependency::declarations() const
{
    QList<PackageDeclaration> list;
    if (direct && projectPath) list.push_back({projectName(*projectPath), rule});
    for (const PackageMirror &mirror : mirrors) list.push_back({projectName(mirror.projectPath), mirror.rule});
    return list;
}

QList<PackageMirror> ProjectDependency::references() const
{
    QList<PackageMirror> list;
    // Unlike declarations(), this ignores `direct`: what counts is having an object to point at.
    if (objectID && projectPath) list.push_back({*objectID, *projectPath, rule});
    list.append(mirrors);
    return list;
}

QString projectName(const QString &projectFile)
{
    // "/x/App.xcodeproj/project.pbxproj" becomes "/x/App.xcodeproj", then "/x/App", then "App".
    return pathText::lastComponent(pathText::deletingExtension(pathText::deletingLastComponent(projectFile)));
}

} // namespace orvane
