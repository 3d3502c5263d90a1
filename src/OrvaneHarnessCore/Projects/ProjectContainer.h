#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

enum class ProjectContainerKind { project, workspace };

// "project", "workspace"
QString toString(ProjectContainerKind kind);
// The raw values exactly (case-sensitive); anything else gives nothing.
std::optional<ProjectContainerKind> projectContainerKindFromString(const QString &text);

void to_json(nlohmann::json &j, ProjectContainerKind kind);
void from_json(const nlohmann::json &j, ProjectContainerKind &kind);

// The .xcodeproj or .xcworkspace a project is opened from: the identity of a project everywhere.
struct ProjectContainer {
    using Kind = ProjectContainerKind;

    QUrl url; // standardized, symbolic links resolved
    Kind kind = Kind::project;

    ProjectContainer() = default;
    // Standardizes and resolves `location` and takes the kind from its extension (case-sensitive).
    // Throws HarnessError for any other extension. The container need not exist.
    explicit ProjectContainer(const QUrl &location);

    // The plain path of `url`; lists of projects are keyed by it.
    QString id() const;
    // The last path component without its extension.
    QString displayName() const;
    // "-project" or "-workspace", then the path.
    QStringList buildArguments() const;
    // Whether there is a project at `url`: a folder holding the file that makes it one ("project.pbxproj"
    // of a project, "contents.xcworkspacedata" of a workspace). An empty folder, or a plain file of such
    // a name, is none.
    bool holdsProject() const;

    bool operator==(const ProjectContainer &) const = default;
};

size_t qHash(const ProjectContainer &container, size_t seed = 0) noexcept;

// Reading stores what was written: nothing is re-checked or resolved.
void to_json(nlohmann::json &j, const ProjectContainer &container);
void from_json(const nlohmann::json &j, ProjectContainer &container);

} // namespace orvane
