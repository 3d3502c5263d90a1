#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// A setting of a target that the pane shows but the read could not evaluate: a name set nowhere, a
// cycle of references, an SDK of no platform.
struct UnreadableSetting {
    QString target;   // the project's and the target's name, "App.xcodeproj: App"
    QString key;      // the setting, "MARKETING_VERSION"
    QString sentence; // "App.xcodeproj: The version of App could not be read: MARKETING_VERSION is “$(APP_VERSION)”."

    bool operator==(const UnreadableSetting &) const = default;
};

// Everything one read of a project container found.
struct ProjectDetailsSnapshot {
    QString name;          // the container's name without extension
    QString containerPath;
    QString kind;          // "Workspace" or "Project"
    std::optional<QString> format;
    QList<TargetDetails> targets;
    QList<PlatformDeployment> platforms;
    QList<ProjectDependency> dependencies;
    QStringList issues;    // one sentence per problem met while reading
    QList<UnreadableSetting> unreadableSettings; // shown settings that could not be evaluated, one per target and sentence
    std::optional<QString> notice; // what the load put right before reading ("An interrupted update was undone.")
    std::optional<QString> resolvedPath;
    std::optional<QString> podDirectory;
    std::optional<QString> carthageDirectory;

    bool operator==(const ProjectDetailsSnapshot &) const = default;
};

} // namespace orvane
