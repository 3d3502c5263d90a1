/*
 * Turns a location into a project identity, and that identity into a name, build arguments and
 * JSON. The constructor resolves the path and derives the kind from it; the other members work
 * from the stored url and kind without deriving them again. Reading JSON goes round that
 * constructor and takes both values as written, so there the kind need not match the extension.
 */
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFileInfo>

namespace orvane {

using namespace modeljson;

QString toString(ProjectContainerKind kind)
{
    switch (kind) {
    case ProjectContainerKind::project: return QStringLiteral("project");
    case ProjectContainerKind::workspace: return QStringLiteral("workspace");
    }
    return {};
}

std::optional<ProjectContainerKind> projectContainerKindFromString(const QString &text)
{
    // Searches by toString so that both directions share one spelling. A new kind must be added to
    // this list too, or its text is read as unknown.
    for (ProjectContainerKind kind : {ProjectContainerKind::project, ProjectContainerKind::workspace}) {
        if (toString(kind) == text) return kind;
    }
    return std::nullopt;
}

void to_json(nlohmann::json &j, ProjectContainerKind kind)
{
    j = toString(kind);
}

void from_json(const nlohmann::json &j, ProjectContainerKind &kind)
{
    const auto value = projectContainerKindFromString(j.get<QString>());
    // The dereference below relies on failUnknownValue not returning.
    if (!value) failUnknownValue(j, "ProjectContainer.Kind");
    kind = *value;
}

ProjectContainer::ProjectContainer(const QUrl &location)
{
    const QString path = standardizedResolvedPath(location.toLocalFile());
    // Taken from the resolved path, so a link is judged by what it points to, not by its own name.
    const QString extension = pathExtension(path);
    if (extension == QLatin1String("xcodeproj")) {
        kind = Kind::project;
    } else if (extension == QLatin1String("xcworkspace")) {
        kind = Kind::workspace;
    } else {
        throw platform::HarnessError(QStringLiteral("Select an .xcodeproj or .xcworkspace container"));
    }
    url = fileLocation(path);
}

QString ProjectContainer::id() const
{
    return filePath(url);
}

QString ProjectContainer::displayName() const
{
    const QString path = filePath(url);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "App.xcodeproj" gives "App"; a name whose last dot comes first, such as ".xcodeproj", stays
    // whole instead of becoming empty.
    return dot > 0 ? name.left(dot) : name;
}

QStringList ProjectContainer::buildArguments() const
{
    return {kind == Kind::project ? QStringLiteral("-project") : QStringLiteral("-workspace"), filePath(url)};
}

bool ProjectContainer::holdsProject() const
{
    const QString folder = filePath(url);
    if (!QFileInfo(folder).isDir()) return false;
    return QFileInfo(folder + (kind == Kind::project ? QStringLiteral("/project.pbxproj") : QStringLiteral("/contents.xcworkspacedata"))).isFile();
}

size_t qHash(const ProjectContainer &container, size_t seed) noexcept
{
    // Hashes the same two fields that equality compares, so equal containers hash alike.
    return qHashMulti(seed, container.url, toString(container.kind));
}

void to_json(nlohmann::json &j, const ProjectContainer &container)
{
    j = Json::object();
    j["url"] = locationJson(container.url);
    j["kind"] = container.kind;
}

void from_json(const nlohmann::json &j, ProjectContainer &container)
{
    // Filled separately so that a missing or wrong key throws before the caller's container is
    // touched.
    ProjectContainer read;
    read.url = requiredLocation(j, "url");
    read.kind = j.at("kind").get<ProjectContainerKind>();
    container = std::move(read);
}

} // namespace orvane
