// Reading a whole container into one snapshot.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QFile>

#include <algorithm>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Local package manifests are followed through at most this many folders.
constexpr int manifestFolderLimit = 64;

// Whether the folder holds an entry of that name (a dangling link counts).
bool holdsEntry(const QString &folder, const QString &name)
{
    // Any lstat failure counts as absent, a folder without search permission included.
    struct stat info;
    return ::lstat(QFile::encodeName(pathText::appending(folder, name)).constData(), &info) == 0;
}

// Sorts by keys worked out once per element rather than once per comparison.
template <typename T, typename Key, typename Less>
void sortByKey(QList<T> &list, const std::function<Key(const T &)> &keyOf, Less less)
{
    // Pairs each key with its original index, sorts the pairs, then moves the elements out in that
    // order. Each index occurs once, so no element is moved from twice. Equal keys keep their
    // original order.
    std::vector<std::pair<Key, qsizetype>> keyed;
    keyed.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) keyed.emplace_back(keyOf(list[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const auto &entry : keyed) sorted.push_back(std::move(list[entry.second]));
    list = std::move(sorted);
}

// Targets: lower-case names in code-point order, then identifiers.
struct TargetKey {
    QString name;
    QString id;
};

bool targetKeyLess(const TargetKey &a, const TargetKey &b)
{
    // Names arrive here in lower case, so "App" and "app" tie and the identifier decides, which
    // keeps the order the same from read to read.
    if (a.name != b.name) return textLess(a.name, b.name);
    return textLess(a.id, b.id);
}

// Dependencies: the manager's text, direct before indirect, lower-case names, identifiers.
struct DependencyKey {
    QString manager;
    bool direct;
    QString name;
    QString id;
};

bool dependencyKeyLess(const DependencyKey &a, const DependencyKey &b)
{
    if (a.manager != b.manager) return textLess(a.manager, b.manager);
    // Reached when exactly one of the two is direct; returning a's flag puts that one first.
    if (a.direct != b.direct) return a.direct;
    if (a.name != b.name) return textLess(a.name, b.name);
    return textLess(a.id, b.id);
}

} // namespace

// Gives 0 when the folder can be used, otherwise an errno value for the message. stat follows
// links, so a link to a folder passes and a dangling one reports its error. AT_EACCESS asks for
// the effective user, the one that opening files is judged by.
int ProjectDetailsReader::containerAccess(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    // Listing it and opening what it holds.
    return ::faccessat(AT_FDCWD, native.constData(), R_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Builds the snapshot in steps that depend on each other's results. A container that cannot be
// opened, or a failure while collecting its projects, throws; later failures in a project file or
// in the pins become issues, so the rest is still shown. `access` replaces the built-in folder
// check when given.
ProjectDetailsSnapshot ProjectDetailsReader::read(const ProjectContainer &container, const ContainerAccess &access)
{
    const bool workspace = container.kind == ProjectContainer::Kind::workspace;
    const QString containerPath = filePath(container.url);

    // A container that cannot be opened is no empty project: what was read before stays the truth.
    if (const int error = access ? access(containerPath) : containerAccess(containerPath)) {
        // `error` is nonzero here. The message names just the last path component, while the code
        // travels along in the exception.
        throw platform::FileError(QStringLiteral("Could not read “%1”: %2.")
                                      .arg(pathText::lastComponent(containerPath), platform::systemErrorText(error)),
                                  error);
    }

    // 1. The projects, each once, in document order; the walk's failure is the read's.
    QSet<QString> visited;
    // The order found here matters later: the first project supplies the format, and lockfiles are
    // looked for in this order.
    QList<QUrl> locations;
    ProjectInspector::collectContainers(container.url, platform::Cancellation(), visited, locations);
    QStringList projects;
    for (const QUrl &location : locations) projects.push_back(filePath(location));

    ProjectDetailsSnapshot snapshot;
    snapshot.name = pathText::deletingExtension(pathText::lastComponent(containerPath));
    snapshot.containerPath = containerPath;
    snapshot.kind = workspace ? QStringLiteral("Workspace") : QStringLiteral("Project");

    // Lives for this call alone, so the next read sees changed files. The first project is named
    // before the loop because readProject and, at the end, projectFormat share this cache.
    ProjectDetailsReadCache cache;
    if (!projects.isEmpty()) cache.firstProject = projects.first();

    // 2. Project files.
    QList<TargetDetails> targets;
    QList<ProjectDependency> rows;
    for (const QString &project : projects) {
        // A member the workspace names that is not there yet is said by its path; the others are read.
        if (const auto missing = ProjectInspector::missingMember(container, fileLocation(project))) {
            snapshot.issues.push_back(*missing);
            continue;
        }
        try {
            // The contents come back as one value, so a project that throws adds no targets or
            // rows, just the issue recorded below. Issues are added once each, as several projects
            // can report the same one.
            ProjectContents contents = readProject(project, &cache);
            targets += contents.targets;
            rows += contents.dependencies;
            for (const QString &issue : contents.issues)
                if (!snapshot.issues.contains(issue)) snapshot.issues.push_back(issue);
            snapshot.unreadableSettings += contents.unreadableSettings;
        } catch (...) {
            snapshot.issues.push_back(pathText::lastComponent(project) + QStringLiteral(": ") + platform::errorDescription(std::current_exception()));
        }
    }

    // 3. Pins.
    const QString resolvedPath = pathText::appending(containerPath, workspace ? QStringLiteral("xcshareddata/swiftpm/Package.resolved")
                                                                              : QStringLiteral("project.xcworkspace/xcshareddata/swiftpm/Package.resolved"));
    // Recorded before reading, so the snapshot names the path even when reading the pins fails. In
    // that case `pins` stays empty and the merge goes ahead without them.
    snapshot.resolvedPath = resolvedPath;
    QList<ResolvedPin> pins;
    try {
        pins = ResolvedPin::read(resolvedPath);
    } catch (...) {
        snapshot.issues.push_back(QStringLiteral("Package.resolved: ") + platform::errorDescription(std::current_exception()));
    }

    // 4. Requirements in the manifests of local packages.
    QStringList packageFolders;
    for (const ProjectDependency &row : rows) {
        if (row.rule.kind != PackageRule::Kind::local || !row.projectPath) continue;
        const QString &path = row.rule.text;
        // A relative path counts from the folder that holds the project. With
        // "/w/App/App.xcodeproj/project.pbxproj", two steps up give "/w/App", and "../Lib" becomes
        // "/w/App/../Lib"; the ".." stays in the text.
        packageFolders.push_back(path.startsWith(QLatin1Char('/'))
                                     ? path
                                     : pathText::appending(pathText::deletingLastComponent(pathText::deletingLastComponent(*row.projectPath)), path));
    }
    const QHash<QString, QList<ManifestRequirement>> manifestRequirements = PackageManifestText::requirements(packageFolders, manifestFolderLimit);

    // 5. Target names used in more than one project get their project's name.
    QSet<QString> ambiguous;
    // Counts distinct project names, not targets: a name used twice inside one project is left as
    // it is.
    const QHash<QString, QList<TargetDetails>> byName = targetsByName(targets);
    for (auto group = byName.constBegin(); group != byName.constEnd(); ++group) {
        QSet<QString> projectNames;
        for (const TargetDetails &target : group.value()) projectNames.insert(target.projectName);
        if (projectNames.size() >= 2) ambiguous.insert(group.key());
    }
    if (!ambiguous.isEmpty()) {
        // Done before the merge, while each row still stands for the project it was read from. If
        // Shop and Demo both have a target "Tests", users become "Tests (Shop)" and "Tests
        // (Demo)".
        for (ProjectDependency &row : rows) {
            if (!row.projectPath) continue;
            const QString project = projectName(*row.projectPath);
            for (QString &user : row.usedBy) {
                if (ambiguous.contains(user)) user += QStringLiteral(" (") + project + QLatin1Char(')');
            }
        }
    }

    // 6–7. Merge with the pins; remote rows carry the manifests' requirements on them.
    rows = mergeDependencies(rows, pins);
    // Runs on the merged rows and matches by identity; a package that no manifest mentions gets an
    // empty list. Local packages are skipped, since they are where the requirements come from.
    for (ProjectDependency &row : rows) {
        if (row.manager == DependencyManager::swiftPackage && row.rule.kind != PackageRule::Kind::local) {
            row.manifests = manifestRequirements.value(row.identity);
        }
    }

    // 8–9. Lockfiles beside the container, else beside its projects.
    QStringList candidates{pathText::deletingLastComponent(containerPath)};
    // For "/w/App.xcworkspace" holding "/w/ios/App.xcodeproj" the folders are "/w", then "/w/ios".
    // Repeats do no harm, because the search stops at the first hit.
    for (const QString &project : projects) candidates.push_back(pathText::deletingLastComponent(project));
    const auto firstHolding = [&](const QString &name) -> std::optional<QString> {
        for (const QString &folder : candidates) {
            if (holdsEntry(folder, name)) return folder;
        }
        return std::nullopt;
    };
    // The two searches are independent, so the pod and Carthage folders can differ, and either can
    // have no value.
    snapshot.podDirectory = firstHolding(QStringLiteral("Podfile.lock"));
    snapshot.carthageDirectory = firstHolding(QStringLiteral("Cartfile.resolved"));
    // Added after the merge, so these rows are never matched against Swift package pins, and
    // before the sort, so they take their place in the list.
    if (snapshot.podDirectory) rows += podDependencies(*snapshot.podDirectory, &snapshot.issues);
    if (snapshot.carthageDirectory) rows += carthageDependencies(*snapshot.carthageDirectory, &snapshot.issues);

    // 10–13.
    sortByKey<ProjectDependency, DependencyKey>(rows, [](const ProjectDependency &row) {
        return DependencyKey{toString(row.manager), row.direct, row.name.toLower(), row.id};
    }, dependencyKeyLess);
    snapshot.dependencies = std::move(rows);
    // Must come before `targets` is moved into the snapshot below; afterwards the list would no
    // longer hold them.
    snapshot.platforms = projectPlatforms(targets);
    if (!projects.isEmpty()) {
        try {
            snapshot.format = projectFormat(projects.first(), &cache);
        } catch (...) {
            // A format that cannot be read is left without a value and adds no issue; the rest of
            // the snapshot still stands.
            snapshot.format.reset();
        }
    }
    sortByKey<TargetDetails, TargetKey>(targets, [](const TargetDetails &target) { return TargetKey{target.name.toLower(), target.id}; },
                                        targetKeyLess);
    snapshot.targets = std::move(targets);
    return snapshot;
}

} // namespace orvane
