// Build configuration objects and their base configuration files.
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectObjects.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/MergeConflictMarkers.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"

#include <QtCore/QFileInfo>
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

// Where a line's comment begins: at its first "//", unless the slashes follow a colon, as in an address
// ("https://…") written as a value.
qsizetype commentStart(const QString &line)
{
    for (qsizetype at = line.indexOf(QLatin1String("//")); at >= 0; at = line.indexOf(QLatin1String("//"), at + 2)) {
        if (at == 0 || line.at(at - 1) != QLatin1Char(':')) return at;
    }
    return -1;
}

// The "=" of an assignment line: the first one outside the conditions after the key ("KEY[sdk=a*] = v").
qsizetype assignmentEquals(const QString &line)
{
    int depth = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('[')) ++depth;
        else if (c == QLatin1Char(']') && depth > 0) --depth;
        else if (c == QLatin1Char('=') && depth == 0) return i;
    }
    return -1;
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
            result.issues = base.issues;
            result.assignments = base.assignments;
        } else {
            QSet<QString> visited;
            based = configurationFile(file, root, 0, visited, nullptr, &result.issues, &result.assignments);
        }
    }
    result.assignments += ownAssignments(projectObjects::entry(object, "buildSettings"));

    // The base file chain lies under the object's own settings: a declared "$(inherited)" takes the
    // chain's value, and only without one the level below's.
    const auto baseValue = [&](const QString &value) {
        return value.contains(targetNameReference) ? QString(value).replace(targetNameReference, targetName) : value;
    };
    result.settings = declared;
    for (auto it = based.constBegin(); it != based.constEnd(); ++it) {
        const auto own = result.settings.find(it.key());
        if (own == result.settings.end()) result.settings.insert(it.key(), baseValue(it.value()));
        else if (refersToInherited(*own, it.key())) *own = withInherited(*own, it.key(), baseValue(it.value()));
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

QList<BuildSettingAssignment> ProjectDetailsReader::ownAssignments(const OpenStepValue *settings)
{
    QList<BuildSettingAssignment> plain;
    QList<BuildSettingAssignment> conditional;
    if (!settings || !settings->isDictionary()) return plain;
    const QHash<QString, QString> values = buildSettings(settings);
    // A dictionary has no order of its own: a value for some SDKs or configurations is the more specific
    // one and lies over the plain value, as in a file where it is written after it.
    for (const QString &key : settings->keys()) {
        const auto value = values.constFind(key);
        if (value == values.constEnd()) continue;
        auto name = BuildSettingAssignment::parseName(trimmedBlanks(key));
        if (!name) continue;
        BuildSettingAssignment assignment{std::move(name->first), std::move(name->second), *value};
        (assignment.conditions.isEmpty() ? plain : conditional).push_back(std::move(assignment));
    }
    return plain + conditional;
}

QHash<QString, QString> ProjectDetailsReader::configurationFile(const QString &file, const QString &root, int depth,
                                                                QSet<QString> &visited, ProjectDetailsReadCache *cache, QStringList *issues,
                                                                QList<BuildSettingAssignment> *assignments)
{
    QHash<QString, QString> table;
    readConfigurationFile(table, assignments, file, root, depth, visited, cache, issues);
    return table;
}

void ProjectDetailsReader::readConfigurationFile(QHash<QString, QString> &table, QList<BuildSettingAssignment> *assignments,
                                                 const QString &file, const QString &root, int depth, QSet<QString> &visited,
                                                 ProjectDetailsReadCache *cache, QStringList *issues)
{
    if (depth > deepestInclude) return;
    const QString path = resolved(file, cache);
    const QString folder = resolved(root, cache);
    if (path != folder && !path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))) return;
    if (visited.contains(path)) return;
    visited.insert(path);

    std::optional<QStringList> read;
    const std::optional<QStringList> *lines = nullptr;
    if (cache) {
        lines = &cache->configurationLines(path);
    } else {
        read = readConfigurationLines(path);
        lines = &read;
    }
    if (!*lines) return;

    // The build refuses a file that a merge left its conflict markers in: nothing of it is taken, not
    // even one side of the conflict.
    for (qsizetype number = 0; number < (*lines)->size(); ++number) {
        const auto marker = mergeConflictMarker((*lines)->at(number));
        if (!marker) continue;
        if (issues) {
            const QString issue = pathText::lastComponent(file) + QStringLiteral(": Line ") + QString::number(number + 1) +
                                  QStringLiteral(" is a merge conflict marker (\u201c") + *marker +
                                  QStringLiteral("\u201d); the build refuses the file, so none of its settings are used.");
            if (!issues->contains(issue)) issues->push_back(issue);
        }
        return;
    }

    const QString including = pathText::deletingLastComponent(file);
    for (const QString &raw : **lines) {
        const qsizetype comment = commentStart(raw);
        const QString line = trimmedBlanks(comment >= 0 ? QStringView(raw).left(comment) : QStringView(raw));
        if (line.startsWith(QLatin1String("#include"))) {
            if (const auto included = includedFile(line, including)) {
                // The build stops at a missing file unless the include is optional ("#include?"); a name
                // with a setting in it is not expanded here, so it may well be there.
                const bool optional = line.startsWith(QLatin1String("#include?"));
                if (!optional && issues && !included->contains(QLatin1String("$(")) && !QFileInfo::exists(*included)) {
                    const qsizetype first = line.indexOf(QLatin1Char('"'));
                    const QString named = line.mid(first + 1, line.lastIndexOf(QLatin1Char('"')) - first - 1);
                    const QString issue = pathText::lastComponent(file) + QStringLiteral(": The included file \u201c") + named +
                                          QStringLiteral("\u201d is missing.");
                    if (!issues->contains(issue)) issues->push_back(issue);
                }
                readConfigurationFile(table, assignments, *included, root, depth + 1, visited, cache, issues);
                continue;
            }
        }
        const qsizetype equals = assignmentEquals(line);
        if (equals < 0) continue;
        const QString key = trimmedBlanks(QStringView(line).left(equals));
        const bool plain = plainKey().match(key).hasMatch();
        auto name = plain || !assignments ? std::nullopt : BuildSettingAssignment::parseName(key);
        if (!plain && !name) continue;
        QString value = trimmedBlanks(QStringView(line).mid(equals + 1));
        // The build tools take a line's closing ";" as the end of the line, not as part of the value.
        if (value.endsWith(QLatin1Char(';'))) value = trimmedBlanks(QStringView(value).chopped(1));
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) value = value.mid(1, value.size() - 2);
        if (assignments) {
            if (name) assignments->push_back({std::move(name->first), std::move(name->second), value});
            else assignments->push_back({key, {}, value});
        }
        // The plain table: settings that hold whatever the configuration and SDK.
        if (!plain) continue;
        // A later assignment builds on the earlier one (of this file or one it included); without one, the
        // level below fills "$(inherited)" (or the setting's own name) in.
        if (const auto before = table.constFind(key); before != table.constEnd() && refersToInherited(value, key))
            value = withInherited(value, key, *before);
        table.insert(key, value);
    }
}

std::optional<QString> ProjectDetailsReader::includedFile(const QString &line, const QString &folder)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || last <= first) return std::nullopt;
    return standardizedPath(folder + QLatin1Char('/') + line.mid(first + 1, last - first - 1));
}

} // namespace orvane
