#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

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
    std::optional<QString> notice; // what the load put right before reading ("An interrupted update was undone.")
    std::optional<QString> resolvedPath;
    std::optional<QString> podDirectory;
    std::optional<QString> carthageDirectory;

    bool operator==(const ProjectDetailsSnapshot &) const = default;
};

} // namespace orvane
