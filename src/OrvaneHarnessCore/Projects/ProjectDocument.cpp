/*
 * Parses one project file into a table of objects and answers where on disk a target's app icon
 * lies. The constructor validates the table, then derives the source root and the child-to-parent
 * map, which the queries read without changing. An icon query takes the icon name from the build
 * settings, turns resource references and synchronised groups into locations through fileURL, and
 * searches those folders. The folders are read at query time, so the same document can give
 * different answers as the disk changes.
 */
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace orvane {

namespace {

const QString resourcesPhase = QStringLiteral("PBXResourcesBuildPhase");
const QString synchronizedRootGroup = QStringLiteral("PBXFileSystemSynchronizedRootGroup");

// A null dictionary, a missing key and a value of another kind all give nothing, so callers can
// pass the result of a lookup straight in without testing it.
std::optional<QString> text(const OpenStepValue *dictionary, const QString &key)
{
    if (!dictionary) return std::nullopt;
    const OpenStepValue *value = dictionary->value(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->string();
}

// A list of texts; any element of another kind makes the whole list missing.
QStringList textList(const OpenStepValue *dictionary, const QString &key)
{
    const OpenStepValue *value = dictionary ? dictionary->value(key) : nullptr;
    if (!value || !value->isArray()) return {};
    QStringList texts;
    for (const OpenStepValue &element : value->array()) {
        if (!element.isString()) return {};
        texts.push_back(element.string());
    }
    return texts;
}

QString nameInPath(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the whole text is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString appendPath(const QString &base, const QString &relative)
{
    // An item without a path adds no segment, and a base of "/" gets no second slash.
    if (relative.isEmpty()) return base;
    return base.endsWith(QLatin1Char('/')) ? base + relative : base + QLatin1Char('/') + relative;
}

QUrl appendPath(const QUrl &base, const QString &relative)
{
    return fileLocation(appendPath(filePath(base), relative));
}

// The visible entries of a folder in a fixed order; empty when it cannot be listed.
QStringList visibleEntries(const QString &folder)
{
    // The filters ask QDir for everything, and the sort is left to the code below; what counts as
    // visible is decided here by the leading dot alone.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    std::sort(names.begin(), names.end(), textLess);
    return names;
}

enum class EntryKind { unreadable, folder, other };

// The entry itself: a symbolic link to a folder is not a folder, so walks never follow links.
EntryKind entryKind(const QString &path)
{
    struct stat info {};
    // Fails, for example, when the entry was removed after its folder was listed.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return EntryKind::unreadable;
    return S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other;
}

// Depth-first through the visible entries below `root`, in name order. `visit` gets each entry's path,
// its components below the root and its kind, and returns whether to enter it. Stops at `limit`
// entries when one is given.
void walk(const QString &root, int limit, const std::function<bool(const QString &, const QStringList &, EntryKind)> &visit)
{
    struct Level {
        QString path;
        QStringList components;
        QStringList names;
        qsizetype next = 0;
    };
    // Holds the folders from the root down to the current one, each with its place in its list, so
    // depth is not bound by the call stack.
    std::vector<Level> stack;
    stack.push_back({root, {}, visibleEntries(root)});
    int count = 0;
    while (!stack.empty()) {
        // This reference points into the vector and is invalid after the push_back at the end of
        // the loop; the path and components are copied out before that.
        Level &level = stack.back();
        if (level.next == level.names.size()) {
            stack.pop_back();
            continue;
        }
        const QString name = level.names.at(level.next++);
        // One count serves the whole walk, not each folder. It is raised before the test, so a
        // limit of 3 visits two entries; 0 means no limit.
        if (limit > 0 && ++count >= limit) return;
        const QString path = appendPath(level.path, name);
        QStringList components = level.components;
        components.push_back(name);
        const EntryKind kind = entryKind(path);
        // The visitor is called for files too, but its answer matters for folders only, so it may
        // return true for anything.
        if (visit(path, components, kind) && kind == EntryKind::folder) {
            QStringList names = visibleEntries(path);
            stack.push_back({path, std::move(components), std::move(names)});
        }
    }
}

// Matches whole names, case included: "build" and "Build" are listed separately, and "BUILD" would
// be entered. The walk tests the folders below its root, so a root that itself has such a name is
// still searched.
bool isExcludedFolder(const QString &name)
{
    static const QStringList excluded{QStringLiteral("build"), QStringLiteral("Build"), QStringLiteral("DerivedData"),
                                      QStringLiteral("Pods"), QStringLiteral("node_modules"), QStringLiteral(".build")};
    return excluded.contains(name);
}

// The walk of a folder reference, a group's folder or a synchronised folder: catalogs and icon
// documents are taken (with the membership that `membershipFor` gives for their components), build
// output, dependencies and other projects are not entered.
QList<ProjectDocument::IconSource> sourcesInFolder(const QString &root, const QString &name,
                                                   const std::function<ProjectDocument::Membership(const QStringList &)> &membershipFor)
{
    QList<ProjectDocument::IconSource> found;
    walk(root, ProjectDocument::walkLimit, [&](const QString &path, const QStringList &components, EntryKind kind) {
        // Links count as other entries, so a link to a catalog is passed over as well.
        if (kind != EntryKind::folder) return false;
        const QString folderName = components.constLast();
        if (isExcludedFolder(folderName)) return false;
        const QString extension = pathExtension(folderName);
        if (extension == QLatin1String("xcodeproj")) return false;
        // A catalog is handed to iconSourcesAt, which does its own walk inside it. Not entering it
        // here keeps its contents from counting towards walkLimit.
        if (extension == QLatin1String("xcassets") || extension == QLatin1String("icon")) {
            found += ProjectDocument::iconSourcesAt(fileLocation(path), name, membershipFor(components));
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

ProjectDocument::ProjectDocument(const QUrl &projectURL)
{
    const QString projectPath = filePath(projectURL);
    const OpenStepValue root = parseOpenStepPlist(platform::readFile(appendPath(projectPath, QStringLiteral("project.pbxproj"))));
    const auto unsupported = [&] {
        return platform::HarnessError(QStringLiteral("Unsupported project metadata in ") + nameInPath(projectPath));
    };
    const OpenStepValue *objects = root.value(QStringLiteral("objects"));
    const auto rootID = text(&root, QStringLiteral("rootObject"));
    if (!objects || !objects->isDictionary() || !rootID) throw unsupported();
    // Checked once here so that later lookups can treat every object as a dictionary.
    for (const QString &key : objects->keys()) {
        if (!objects->value(key)->isDictionary()) throw unsupported();
    }
    // `objects` points into the local `root`, so the table is copied before that goes away. It
    // must also be set before the next two lines, since object() and parentsOf read it.
    m_objects = *objects;
    // An unknown root identifier gives a null object, which sourceRoot accepts: the source root is
    // then the folder holding the project.
    m_directory = sourceRoot(projectPath, object(*rootID));
    m_parents = parentsOf(m_objects);
}

// "/w/App/App.xcodeproj" with a projectDirPath of "src" gives "/w/App/src", and "/w/App" when that
// key is missing. For "/App.xcodeproj" the slash is at 0, so the folder is "/" rather than an
// empty path.
QUrl ProjectDocument::sourceRoot(const QString &projectPath, const OpenStepValue *projectObject)
{
    const qsizetype slash = projectPath.lastIndexOf(QLatin1Char('/'));
    const QString container = slash > 0 ? projectPath.left(slash) : QStringLiteral("/");
    return fileLocation(appendPath(container, text(projectObject, QStringLiteral("projectDirPath")).value_or(QString())));
}

QHash<QString, QString> ProjectDocument::parentsOf(const OpenStepValue &objects)
{
    QHash<QString, QString> parents;
    for (const QString &key : objects.keys()) {
        // insert replaces an earlier entry, so a child listed by two objects keeps the later one
        // in table order as its parent.
        for (const QString &child : textList(objects.value(key), QStringLiteral("children"))) parents.insert(child, key);
    }
    return parents;
}

// The pointer leads into m_objects and must not outlive the document; it is null for an unknown
// identifier.
const OpenStepValue *ProjectDocument::object(const QString &id) const
{
    return m_objects.value(id);
}

std::optional<ProjectDocument::IconSource> ProjectDocument::iconSource(const QString &targetID) const
{
    const QList<IconSource> found = iconSources(targetID);
    // The order of iconSources decides between equals: the first icon document wins, otherwise the
    // first icon set.
    for (const IconSource &source : found) {
        if (source.kind == IconSource::Kind::composer) return source;
    }
    if (found.isEmpty()) return std::nullopt;
    return found.constFirst();
}

// Searches the resources phases first and the synchronised groups second, which ranks their
// results for iconSource. Nothing removes duplicates, so a catalog reached both ways is listed
// twice.
QList<ProjectDocument::IconSource> ProjectDocument::iconSources(const QString &targetID) const
{
    const OpenStepValue *target = object(targetID);
    if (!target) return {};
    const QString name = appIconName(*target);
    QList<IconSource> found;

    for (const QString &phaseID : textList(target, QStringLiteral("buildPhases"))) {
        const OpenStepValue *phase = object(phaseID);
        // A missing "isa" is an empty optional, which equals no text, so such an object is skipped
        // too.
        if (!phase || text(phase, QStringLiteral("isa")) != resourcesPhase) continue;
        for (const QString &buildFileID : textList(phase, QStringLiteral("files"))) {
            const auto reference = text(object(buildFileID), QStringLiteral("fileRef"));
            if (!reference) continue;
            if (const auto location = fileURL(*reference)) found += iconSourcesInResource(*location, name);
        }
    }

    const QStringList groupList = textList(target, QStringLiteral("fileSystemSynchronizedGroups"));
    const QSet<QString> groups(groupList.begin(), groupList.end());
    // Goes through every synchronised group in the table, not just those the target lists, because
    // an exception set in a foreign group can name this target.
    for (const QString &groupID : m_objects.keys()) {
        const OpenStepValue *group = object(groupID);
        if (text(group, QStringLiteral("isa")) != synchronizedRootGroup) continue;
        QSet<QString> exceptions;
        for (const QString &exceptionID : textList(group, QStringLiteral("exceptions"))) {
            const OpenStepValue *set = object(exceptionID);
            // Sets made for other targets are left out, as their paths would reverse this target's
            // membership. Several sets for this target are merged.
            if (!set || text(set, QStringLiteral("target")) != targetID) continue;
            for (const QString &path : textList(set, QStringLiteral("membershipExceptions"))) exceptions.insert(path);
        }
        // An exception can add an item of a group that is not the target's own.
        if (!groups.contains(groupID) && exceptions.isEmpty()) continue;
        if (const auto location = fileURL(groupID)) found += iconSourcesInSynchronizedGroup(*location, name, exceptions, groups, groupID);
    }

    return found;
}

QString ProjectDocument::appIconName(const OpenStepValue &target) const
{
    std::vector<const OpenStepValue *> configurations;
    const auto listID = text(&target, QStringLiteral("buildConfigurationList"));
    const OpenStepValue *list = listID ? object(*listID) : nullptr;
    for (const QString &id : textList(list, QStringLiteral("buildConfigurations"))) {
        if (const OpenStepValue *configuration = object(id)) configurations.push_back(configuration);
    }
    // The stable sort moves "Debug" to the front and keeps the listed order of the rest: Release,
    // Debug, Beta becomes Debug, Release, Beta. If Debug's name is "$(ICON)", Release is asked
    // next.
    std::stable_sort(configurations.begin(), configurations.end(), [](const OpenStepValue *a, const OpenStepValue *b) {
        const auto isDebug = [](const OpenStepValue *configuration) {
            return text(configuration, QStringLiteral("name")) == QLatin1String("Debug");
        };
        return isDebug(a) && !isDebug(b);
    });
    for (const OpenStepValue *configuration : configurations) {
        const OpenStepValue *settings = configuration->value(QStringLiteral("buildSettings"));
        if (!settings || !settings->isDictionary()) continue;
        const auto name = text(settings, QStringLiteral("ASSETCATALOG_COMPILER_APPICON_NAME"));
        // A reference to other build settings is skipped, not expanded.
        if (name && !name->isEmpty() && !name->contains(QLatin1Char('$'))) return *name;
    }
    return QStringLiteral("AppIcon");
}

std::optional<QUrl> ProjectDocument::fileURL(const QString &id) const
{
    return fileURL(m_objects, m_parents, m_directory, id);
}

std::optional<QUrl> ProjectDocument::fileURL(const OpenStepValue &objects, const QHash<QString, QString> &parents, const QUrl &directory,
                                             const QString &id)
{
    // Walk up through the items placed relative to their group until one that is not; the paths met
    // on the way are appended to its location. A chain that comes back to an item has no location.
    QStringList pending;
    // Guards the climb: without it, two groups listing each other as children would loop forever.
    QSet<QString> seen;
    QString current = id;
    std::optional<QUrl> base;
    for (;;) {
        if (seen.contains(current)) return std::nullopt;
        seen.insert(current);
        const OpenStepValue *item = objects.value(current);
        if (!item) return std::nullopt; // only the first item can be unknown: parents are objects
        const auto path = text(item, QStringLiteral("path"));
        // An item without a source tree is treated as relative to its group.
        const QString sourceTree = text(item, QStringLiteral("sourceTree")).value_or(QStringLiteral("<group>"));
        std::optional<QUrl> location;
        if (sourceTree == QLatin1String("<group>")) {
            // A group without a path is still recorded, as an empty text that appendPath later
            // ignores.
            pending.push_back(path.value_or(QString()));
            const auto parent = parents.constFind(current);
            // The top of the chain: an item that no object lists as a child starts at the source
            // root.
            if (parent == parents.constEnd()) {
                base = directory;
                break;
            }
            current = *parent;
            continue;
        }
        if (sourceTree == QLatin1String("<absolute>")) {
            // A relative path here is resolved against the current folder of the process; without
            // a path the location stays empty.
            if (path) location = fileLocation(QDir::current().absoluteFilePath(*path));
        } else if (sourceTree == QLatin1String("SOURCE_ROOT")) {
            location = appendPath(directory, path.value_or(QString()));
        }
        // True only in the first round, when nothing is pending: the item asked for is not
        // relative to a group, so its own location, or the lack of one, is the answer.
        if (current == id) return location;
        // A parent without a location leaves its children at the source root.
        base = location ? *location : directory;
        break;
    }
    // Each way out of the loop by break has set `base`.
    QUrl result = *base;
    // Paths were collected from the item upwards, so they are applied backwards. A file "a.png" in
    // group "Res", inside a group without a path, under "/w" leaves "a.png", "Res", "" and gives
    // "/w/Res/a.png".
    for (auto it = pending.crbegin(); it != pending.crend(); ++it) result = appendPath(result, *it);
    return result;
}

QList<ProjectDocument::IconSource> ProjectDocument::iconSourcesAt(const QUrl &location, const QString &name, const Membership &membership)
{
    const QString path = filePath(location);
    if (nameInPath(path) == name + QStringLiteral(".icon")) {
        // An empty function means that there is no membership to ask about, so the item is taken.
        if (membership && !membership()) return {};
        return {IconSource::composer(location, name)};
    }
    // An icon document of another name ends here as well, with no result.
    if (pathExtension(path) != QLatin1String("xcassets")) return {};
    // Asked once for the catalog as a whole and before the walk, so a catalog outside the target
    // costs no disk access; the sets inside are not asked about one by one.
    if (membership && !membership()) return {};
    const QString setName = name + QStringLiteral(".appiconset");
    std::vector<std::pair<qsizetype, QString>> sets;
    // With a limit of 0 the catalog is searched to its end; walkLimit does not apply inside it.
    walk(path, 0, [&](const QString &entry, const QStringList &components, EntryKind) {
        if (components.constLast() == setName) sets.emplace_back(components.size(), entry);
        return true;
    });
    // "A/AppIcon.appiconset" has depth 2 and goes after "AppIcon.appiconset" with depth 1, even if
    // the walk met it first. Sets of equal depth keep the order of the walk.
    std::stable_sort(sets.begin(), sets.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<IconSource> sources;
    for (const auto &[depth, entry] : sets) sources.push_back(IconSource::iconSet(fileLocation(entry)));
    return sources;
}

QList<ProjectDocument::IconSource> ProjectDocument::iconSourcesInResource(const QUrl &resource, const QString &name)
{
    const QString extension = pathExtension(filePath(resource));
    if (extension == QLatin1String("xcassets") || extension == QLatin1String("icon")) return iconSourcesAt(resource, name);
    // Whatever lies in a folder of the resources phase belongs to the target, hence the empty
    // membership. A plain file, such as an image, has no entries to list and gives nothing.
    return sourcesInFolder(filePath(resource), name, [](const QStringList &) { return Membership(); });
}

QList<ProjectDocument::IconSource> ProjectDocument::iconSourcesInSynchronizedGroup(const QUrl &group, const QString &name,
                                                                                   const QSet<QString> &exceptions,
                                                                                   const QSet<QString> &groups, const QString &groupID)
{
    const auto membershipFor = [&](const QStringList &components) -> Membership {
        // Captures by copy, so the function keeps its own components and sets and stays valid
        // after the walk has moved on. The work of isMember is put off until an item with a
        // fitting name is found.
        return [=] { return isMember(components, exceptions, groups, groupID); };
    };
    const QString path = filePath(group);
    const QString extension = pathExtension(path);
    // A group that is itself a catalog or icon document has no components below it, so its own
    // name is what the exceptions are compared with.
    if (extension == QLatin1String("xcassets") || extension == QLatin1String("icon"))
        return iconSourcesAt(group, name, membershipFor({nameInPath(path)}));
    return sourcesInFolder(path, name, membershipFor);
}

bool ProjectDocument::isMember(const QStringList &components, const QSet<QString> &exceptions, const QSet<QString> &groups,
                               const QString &groupID)
{
    const bool inGroup = groups.contains(groupID);
    // Tries each leading part of the path: for "Res", "Media.xcassets" these are "Res" and
    // "Res/Media.xcassets". If "Res" is an exception, the item is out of a group of the target and
    // in for a foreign one. The first match decides, so listing both paths does not reverse the
    // result twice.
    for (qsizetype k = 1; k <= components.size(); ++k) {
        if (exceptions.contains(components.first(k).join(QLatin1Char('/')))) return !inGroup;
    }
    return inGroup;
}

} // namespace orvane
