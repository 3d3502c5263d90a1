// Build configuration objects and their base configuration files.
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectObjects.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"

#include <QtCore/QRegularExpression>

namespace orvane {

namespace {

// Base configuration chains hold at most six files (depths 0 to 5).
constexpr int deepestInclude = 5;

const QString targetNameReference = QStringLiteral("$(TARGET_NAME)");

const QRegularExpression &plainKey()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return pattern;
}

QString resolved(const QString &path, ProjectDetailsReadCache *cache)
{
    return cache ? cache->resolvedPath(path) : standardizedResolvedPath(path);
}

// Where an object of the project file lies, as its groups place it.
std::optional<QUrl> objectLocation(const QString &id, const OpenStepValue &objects, const QString &project, ProjectDetailsReadCache *cache)
{
    if (cache) {
        const ProjectDetailsReadCache::FileTree &tree = cache->fileTree(project, objects);
        return ProjectDocument::fileURL(objects, tree.parents, tree.directory, id);
    }
    const ProjectDetailsReadCache::FileTree tree = projectFileTree(project, objects);
    return ProjectDocument::fileURL(objects, tree.parents, tree.directory, id);
}

// The base configuration file of a configuration object. Xcode keeps base files in groups: a file
// reference's path is relative to its group's folder, which may itself be relative to its own group,
// to the source root or absolute. Newer project files name instead a group or a synchronised folder
// (the anchor) and the file's path below it.
std::optional<QUrl> baseFileLocation(const OpenStepValue *configuration, const OpenStepValue &objects, const QString &project,
                                     ProjectDetailsReadCache *cache)
{
    if (const auto reference = projectObjects::text(configuration, "baseConfigurationReference")) {
        if (!projectObjects::text(projectObjects::object(objects, *reference), "path")) return std::nullopt;
        return objectLocation(*reference, objects, project, cache);
    }
    const auto anchor = projectObjects::text(configuration, "baseConfigurationReferenceAnchor");
    const auto relative = projectObjects::text(configuration, "baseConfigurationReferenceRelativePath");
    if (!anchor || !relative || relative->isEmpty()) return std::nullopt;
    const auto isa = projectObjects::text(projectObjects::object(objects, *anchor), "isa");
    if (isa != QLatin1String("PBXFileSystemSynchronizedRootGroup") && isa != QLatin1String("PBXGroup")) return std::nullopt;
    const std::optional<QUrl> folder = objectLocation(*anchor, objects, project, cache);
    if (!folder) return std::nullopt;
    return fileLocation(pathText::appending(filePath(*folder), *relative));
}

} // namespace

std::optional<BuildConfigurationSettings> ProjectDetailsReader::configuration(const QString &id, const OpenStepValue &objects,
                                                                               const QString &project, const QString &targetName,
                                                                               const QString &projectPath,
                                                                               ProjectDetailsReadCache *cache)
{
    const OpenStepValue *object = projectObjects::object(objects, id);
    if (!object) return std::nullopt;
    const auto name = projectObjects::text(object, "name");
    if (!name) return std::nullopt;

    BuildConfigurationSettings result;
    result.name = *name;
    const QHash<QString, QString> declared = buildSettings(projectObjects::entry(object, "buildSettings"));
    QHash<QString, QString> based;
    std::optional<QSet<QString>> basedKeys;
    if (const std::optional<QUrl> location = baseFileLocation(object, objects, project, cache)) {
        // Only a file inside the folder that holds the ".xcodeproj" is read (configurationFile checks).
        const QString root = pathText::deletingLastComponent(project);
        const QString file = filePath(*location);
        if (cache) {
            const ProjectDetailsReadCache::BaseSettings &base = cache->baseSettings(file, root);
            based = base.settings;
            basedKeys = base.keys;
        } else {
            QSet<QString> visited;
            based = configurationFile(file, root, 0, visited);
        }
    }

    result.settings = declared;
    for (auto it = based.constBegin(); it != based.constEnd(); ++it) {
        if (declared.contains(it.key())) continue;
        if (it.value().contains(targetNameReference)) {
            QString value = it.value();
            result.settings.insert(it.key(), value.replace(targetNameReference, targetName));
        } else {
            result.settings.insert(it.key(), it.value());
        }
    }
    result.reference.objectID = id;
    result.reference.projectPath = projectPath;
    result.reference.name = *name;
    for (auto it = declared.constBegin(); it != declared.constEnd(); ++it) result.reference.declared.insert(it.key());
    if (basedKeys) {
        result.reference.based = *basedKeys;
    } else {
        for (auto it = based.constBegin(); it != based.constEnd(); ++it) result.reference.based.insert(it.key());
    }
    return result;
}

QHash<QString, QString> ProjectDetailsReader::buildSettings(const OpenStepValue *settings)
{
    QHash<QString, QString> result;
    if (!settings || !settings->isDictionary()) return result;
    for (const QString &key : settings->keys()) {
        const OpenStepValue &value = *settings->value(key);
        if (value.isString()) {
            result.insert(key, value.string());
        } else if (value.isArray()) {
            QStringList parts;
            bool allText = true;
            for (const OpenStepValue &element : value.array()) {
                if (!element.isString()) {
                    allText = false;
                    break;
                }
                parts.push_back(element.string());
            }
            if (allText) result.insert(key, parts.join(QLatin1Char(' ')));
        }
    }
    return result;
}

QHash<QString, QString> ProjectDetailsReader::configurationFile(const QString &file, const QString &root, int depth,
                                                                QSet<QString> &visited, ProjectDetailsReadCache *cache)
{
    QHash<QString, QString> table;
    if (depth > deepestInclude) return table;
    const QString path = resolved(file, cache);
    const QString folder = resolved(root, cache);
    if (path != folder && !path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))) return table;
    if (visited.contains(path)) return table;
    visited.insert(path);

    std::optional<QStringList> read;
    const std::optional<QStringList> *lines = nullptr;
    if (cache) {
        lines = &cache->configurationLines(path);
    } else {
        read = readConfigurationLines(path);
        lines = &read;
    }
    if (!*lines) return table;

    const QString including = pathText::deletingLastComponent(file);
    for (const QString &raw : **lines) {
        const qsizetype comment = raw.indexOf(QLatin1String("//"));
        const QString line = trimmedBlanks(comment >= 0 ? raw.left(comment) : raw);
        if (line.startsWith(QLatin1String("#include"))) {
            if (const auto included = includedFile(line, including)) {
                const QHash<QString, QString> nested = configurationFile(*included, root, depth + 1, visited, cache);
                for (auto it = nested.constBegin(); it != nested.constEnd(); ++it) table.insert(it.key(), it.value());
                continue;
            }
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = trimmedBlanks(line.left(equals));
        QString value = trimmedBlanks(line.mid(equals + 1));
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) value = value.mid(1, value.size() - 2);
        if (!plainKey().match(key).hasMatch()) continue;
        table.insert(key, value);
    }
    return table;
}

std::optional<QString> ProjectDetailsReader::includedFile(const QString &line, const QString &folder)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || last <= first) return std::nullopt;
    return standardizedPath(folder + QLatin1Char('/') + line.mid(first + 1, last - first - 1));
}

} // namespace orvane
