#pragma once
#include "OrvaneHarnessCore/ProjectDetails/DependencyManager.h"
#include "OrvaneHarnessCore/ProjectDetails/ManifestRequirement.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// Another project file's package reference for the same dependency.
struct PackageMirror {
    QString objectID;
    QString projectPath;
    PackageRule rule;

    bool operator==(const PackageMirror &) const = default;
};

// One project's declaration of a dependency, for display.
struct PackageDeclaration {
    QString project;
    PackageRule rule;

    bool operator==(const PackageDeclaration &) const = default;
};

// One row of the dependency list.
struct ProjectDependency {
    QString id; // "spm:" + identity, "pod:" + pod name, "carthage:" + name
    DependencyManager manager = DependencyManager::swiftPackage;
    QString name;
    QString identity;
    bool direct = true;
    PackageRule rule;
    std::optional<QString> currentVersion;
    std::optional<PackageVersion> current;
    std::optional<QString> revision;
    std::optional<QString> location;
    QStringList products;
    QStringList usedBy;
    std::optional<QString> objectID;
    std::optional<QString> projectPath;
    QList<PackageMirror> mirrors;
    QList<ManifestRequirement> manifests;

    // Its own declaration (when direct and from a project file), then its mirrors'.
    QList<PackageDeclaration> declarations() const;
    // Its own project-file reference (when it has one) followed by its mirrors.
    QList<PackageMirror> references() const;
    // Worth a release lookup: not pinned to a revision, not a local package, and with a remote
    // address (a pod is found by name on the trunk without one).
    bool isCheckable() const;

    bool operator==(const ProjectDependency &) const = default;
};

// ".../App.xcodeproj/project.pbxproj" → "App".
QString projectName(const QString &projectFile);

} // namespace orvane
