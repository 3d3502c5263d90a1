/*
 * Inspects a project or workspace: which projects it reaches, which targets they declare and which
 * schemes can run them. inspectNow drives this: it walks the references, reads targets and scheme
 * files from disk, obtains the scheme names and lets makeInspection join all three. Target ids are
 * the link, since the ids a scheme file yields are looked up among those of the targets read. The
 * names come from xcodebuild and are cached with a fingerprint of the files they depend on; calls
 * of the tool for one cache folder take turns under a file lock. toolScheme shares the walk but
 * ends with the choice of a scheme name.
 */
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"

#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/SchemeReader.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "OrvaneHarnessCore/Projects/WorkspaceReader.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonQt.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

const QString applicationType = QString::fromLatin1(applicationProductType);

// The account name of the effective user; USER is read only when the password database has no
// entry for that user.
QString loginName()
{
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// For the account "dev" this is "xcuserdata/dev.xcuserdatad/xcschemes".
QString perUserSchemeFolder()
{
    return QStringLiteral("xcuserdata/") + loginName() + QStringLiteral(".xcuserdatad/xcschemes");
}

// Shared folder first, then the per-user one; schemeFiles keeps this order in its result.
QStringList schemeFolders(const QString &location)
{
    return {location + QStringLiteral("/xcshareddata/xcschemes"), location + QLatin1Char('/') + perUserSchemeFolder()};
}

// The folder's entries in the order the file system lists them.
QStringList listFolder(const QString &folder)
{
    // A folder that does not exist gives an empty list, so callers need no test of their own.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Gives the shortest text that reads back as the same double; a whole number gets no fraction, so
// 5.0 becomes "5".
QString shortestDouble(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
}

void sortInspectedTexts(QStringList &texts)
{
    std::sort(texts.begin(), texts.end(), textLess);
}

// std::unique removes only equal neighbours, so the sort has to come first. The list is taken by
// value because both steps change it.
QStringList sortedUnique(QStringList texts)
{
    sortInspectedTexts(texts);
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// Errors of reading or parsing go to the caller: makeInspection reports them as an issue,
// pickToolScheme passes over the file. `owner` is the container in which the scheme file was
// found.
std::unique_ptr<SchemeReader> readScheme(const QUrl &file, const QUrl &owner)
{
    auto reader = std::make_unique<SchemeReader>(owner);
    reader->parse(platform::readFile(file.toLocalFile()));
    return reader;
}

} // namespace

// Without a runner the inspector uses SystemCoreToolRunner. `lockRetry` is handed on to the wait
// for the discovery lock.
ProjectInspector::ProjectInspector(Toolchain toolchain, QString cacheRoot, std::shared_ptr<const CoreToolRunning> runner,
                                   std::chrono::milliseconds lockRetry)
    : m_toolchain(std::move(toolchain)), m_cacheRoot(std::move(cacheRoot)),
      m_runner(runner ? std::move(runner) : std::make_shared<SystemCoreToolRunner>()), m_lockRetry(lockRetry)
{
}

platform::CoreWork<ProjectInspection> ProjectInspector::inspect(const ProjectContainer &container, bool refresh,
                                                     platform::Cancellation cancellation) const
{
    // The inspector holds only values, so the body works on its own copy.
    return platform::coreWork(cancellation, [inspector = *this, container, refresh, cancellation] {
        return inspector.inspectNow(container, refresh, cancellation);
    });
}

// Does the inspection on the calling thread. Targets and scheme files are collected before the
// names, because choosing the scheme to pass to the tool needs both.
ProjectInspection ProjectInspector::inspectNow(const ProjectContainer &container, bool refresh,
                                               const platform::Cancellation &cancellation) const
{
    QSet<QString> visited;
    QList<QUrl> projects;
    collectContainers(container.url, cancellation, visited, projects);
    // The members of a workspace that are there are read; one that is not is named, not a failure.
    QList<AppTarget> targets;
    QStringList missing;
    for (const QUrl &project : projects) {
        // readTargets needs the project file, so a workspace member is tested for it first. For a
        // container that is itself a project, missingMember gives nothing and an error in
        // readTargets ends the inspection.
        if (auto issue = missingMember(container, project)) missing.push_back(*issue);
        else targets += readTargets(project);
    }
    QList<SchemeFile> files;
    // A container that is itself a project is in `projects` too, so its scheme files can appear
    // twice. That does no harm: the choice of a scheme takes the first match, and makeInspection
    // removes repeated names.
    for (const QUrl &location : projects + QList<QUrl>{container.url}) files += schemeFiles(location);
    // Ordered by name and then by path, so that pickToolScheme's choice does not depend on the
    // order in which the file system lists files.
    std::stable_sort(files.begin(), files.end(), [](const SchemeFile &a, const SchemeFile &b) {
        if (a.name != b.name) return textLess(a.name, b.name);
        return textLess(a.file.toLocalFile(), b.file.toLocalFile());
    });
    const QStringList names = discoverSchemeNames(container, projects, files, targets, refresh, cancellation);
    ProjectInspection inspection = makeInspection(container, projects, targets, names);
    inspection.issues = missing + inspection.issues;
    return inspection;
}

// Gives the sentence to report when a workspace names a project without a "project.pbxproj", and
// nothing in all other cases.
std::optional<QString> ProjectInspector::missingMember(const ProjectContainer &container, const QUrl &project)
{
    if (container.kind != ProjectContainer::Kind::workspace) return std::nullopt;
    const QString path = filePath(project);
    if (QFileInfo::exists(path + QStringLiteral("/project.pbxproj"))) return std::nullopt;
    const QString folder = QFileInfo(filePath(container.url)).path() + QLatin1Char('/');
    // For the workspace "/w/App.xcworkspace", the member "/w/Lib/Lib.xcodeproj" is named
    // "Lib/Lib.xcodeproj"; a member outside "/w/" keeps its full path.
    const QString named = path.startsWith(folder) ? path.mid(folder.size()) : path;
    return QStringLiteral("The project ") + named + QStringLiteral(" that the workspace names is not there.");
}

// Gives the scheme that discoverSchemeNames would pass to xcodebuild, without running the tool or
// reading the name cache. The walk and the sort must stay the same as in inspectNow, or the two
// could choose different schemes.
std::optional<QString> ProjectInspector::toolScheme(const QUrl &container, const platform::Cancellation &cancellation) const
{
    QSet<QString> visited;
    QList<QUrl> projects;
    collectContainers(container, cancellation, visited, projects);
    QList<AppTarget> targets;
    const ProjectContainer walked(container);
    for (const QUrl &project : projects)
        if (!missingMember(walked, project)) targets += readTargets(project);
    QList<SchemeFile> files;
    for (const QUrl &location : projects + QList<QUrl>{container}) files += schemeFiles(location);
    std::stable_sort(files.begin(), files.end(), [](const SchemeFile &a, const SchemeFile &b) {
        if (a.name != b.name) return textLess(a.name, b.name);
        return textLess(a.file.toLocalFile(), b.file.toLocalFile());
    });
    return pickToolScheme(files, targets);
}

// Walks depth first and appends each project in the order in which the references reach it.
// Callers pass both collections in empty; `visited` is shared by the whole recursion.
void ProjectInspector::collectContainers(const QUrl &location, const platform::Cancellation &cancellation, QSet<QString> &visited,
                                         QList<QUrl> &projects)
{
    cancellation.check();
    const QUrl resolved = standardizedResolvedLocation(location);
    const QString path = filePath(resolved);
    // The key is the resolved path, so a project reached through two references is taken once, and
    // workspaces that refer to each other do not recurse forever.
    if (visited.contains(path)) return;
    visited.insert(path);
    // The 513th distinct path throws, 512 pass. References that are neither projects nor
    // workspaces count as well, because they are recorded before the suffix is tested.
    if (visited.size() >= 513) throw platform::HarnessError(QStringLiteral("Workspace contains more than 512 containers"));
    if (path.endsWith(QLatin1String(".xcodeproj"))) {
        projects.push_back(resolved);
        return;
    }
    if (!path.endsWith(QLatin1String(".xcworkspace"))) return;
    WorkspaceReader reader(resolved);
    // An error here is not caught, so one nested workspace that cannot be read ends the whole
    // walk, whereas a missing project is reported later as an issue.
    reader.parse(platform::readRegularFile(path + QStringLiteral("/contents.xcworkspacedata"), projectMetadataReadLimit));
    for (const QUrl &reference : reader.references()) collectContainers(reference, cancellation, visited, projects);
}

// Follows ids through the "objects" dictionary: "rootObject" leads to "targets", a target to its
// "buildConfigurationList", and that to the named configurations. Damage on the way to the target
// list throws; a damaged target or configuration is left out and the rest is still returned.
QList<AppTarget> ProjectInspector::readTargets(const QUrl &project)
{
    const QString folder = filePath(project);
    const OpenStepValue root = parseOpenStepPlist(platform::readRegularFile(folder + QStringLiteral("/project.pbxproj"), projectFileReadLimit));
    const auto unsupported = [&] {
        return platform::HarnessError(QStringLiteral("Unsupported project metadata in ") + QFileInfo(folder).fileName());
    };
    const OpenStepValue *objects = root.isDictionary() ? root.value(QStringLiteral("objects")) : nullptr;
    const OpenStepValue *rootId = root.isDictionary() ? root.value(QStringLiteral("rootObject")) : nullptr;
    if (!objects || !objects->isDictionary() || !rootId || !rootId->isString()) throw unsupported();
    const OpenStepValue *rootObject = objects->value(rootId->string());
    const OpenStepValue *targetIds = rootObject && rootObject->isDictionary() ? rootObject->value(QStringLiteral("targets")) : nullptr;
    if (!targetIds || !targetIds->isArray()) throw unsupported();
    // All ids are checked before the first is used, so the loop below can call string() on each
    // without a test.
    for (const OpenStepValue &id : targetIds->array()) {
        if (!id.isString()) throw unsupported();
    }

    // A missing dictionary, a missing key and a value that is not text all give nothing, so
    // lookups can be chained without tests in between.
    const auto text = [](const OpenStepValue *dictionary, const char *key) -> std::optional<QString> {
        if (!dictionary || !dictionary->isDictionary()) return std::nullopt;
        const OpenStepValue *value = dictionary->value(QString::fromLatin1(key));
        if (!value || !value->isString()) return std::nullopt;
        return value->string();
    };
    // Looks an id up in "objects"; no id, an unknown id or an entry that is not a dictionary gives
    // null, which text() accepts.
    const auto object = [&](const std::optional<QString> &id) -> const OpenStepValue * {
        if (!id) return nullptr;
        const OpenStepValue *value = objects->value(*id);
        return value && value->isDictionary() ? value : nullptr;
    };

    const QUrl projectURL = standardizedResolvedLocation(project);
    QList<AppTarget> targets;
    for (const OpenStepValue &id : targetIds->array()) {
        const OpenStepValue *entry = object(id.string());
        const auto name = text(entry, "name");
        // An id without an entry, or an entry without a name, is passed over.
        if (!entry || !name) continue;
        QStringList configurations;
        const OpenStepValue *list = object(text(entry, "buildConfigurationList"));
        const OpenStepValue *ids = list ? list->value(QStringLiteral("buildConfigurations")) : nullptr;
        if (ids && ids->isArray()) {
            for (const OpenStepValue &configurationId : ids->array()) {
                if (!configurationId.isString()) continue;
                if (auto configurationName = text(object(configurationId.string()), "name")) configurations.push_back(*configurationName);
            }
        }
        // An entry without a "productType" is recorded as "aggregate", so it is kept in the list
        // of targets with a type of its own.
        targets.push_back(AppTarget(id.string(), projectURL, *name, text(entry, "productType").value_or(QStringLiteral("aggregate")), configurations));
    }
    return targets;
}

QList<SchemeFile> ProjectInspector::schemeFiles(const QUrl &location)
{
    QList<SchemeFile> files;
    const QString path = filePath(location);
    for (const QString &folder : schemeFolders(path)) {
        for (const QString &entry : listFolder(folder)) {
            if (QFileInfo(entry).suffix() != QLatin1String("xcscheme")) continue;
            // completeBaseName cuts only the last suffix: "App.Dev.xcscheme" gives the scheme name
            // "App.Dev".
            files.push_back(SchemeFile{QFileInfo(entry).completeBaseName(), fileLocation(folder + QLatin1Char('/') + entry), location});
        }
    }
    return files;
}

// Makes one scheme for each readable file that bears a listed name, and one generated scheme for a
// name without a file. A file whose name is not in `schemeNames` does not appear in the result.
ProjectInspection ProjectInspector::makeInspection(const ProjectContainer &container, const QList<QUrl> &projects,
                                                   const QList<AppTarget> &targets, const QStringList &schemeNames) const
{
    ProjectInspection inspection;
    inspection.container = container;

    // Every scheme file of the locations, by name, in location order and shared before per-user.
    QStringList locations;
    for (const QUrl &project : projects) locations.push_back(filePath(standardizedResolvedLocation(project)));
    locations.push_back(filePath(container.url));
    // A container that is itself a project is also in `projects`. Without removing the repeated
    // path, each of its scheme files would be entered twice and reported as sharing its name with
    // another.
    locations = sortedUnique(locations);
    std::map<QString, QList<std::pair<QUrl, QUrl>>> table;
    for (const QString &location : locations) {
        for (const SchemeFile &file : schemeFiles(fileLocation(location))) table[file.name].push_back({file.file, fileLocation(location)});
    }

    // The pointers refer into `targets`, which outlives this table and is not changed here; the
    // sort at the end works on a copy.
    QHash<QString, const AppTarget *> targetsById;
    for (const AppTarget &target : targets) targetsById.insert(target.id(), &target);

    for (const QString &name : sortedUnique(schemeNames)) {
        const auto files = table.find(name);
        if (files != table.end()) {
            for (const auto &[file, location] : files->second) {
                std::unique_ptr<SchemeReader> reader;
                try {
                    reader = readScheme(file, location);
                } catch (const std::exception &error) {
                    // An unreadable file costs only its own scheme: the sentence goes to the
                    // issues and the loop continues with the next file.
                    inspection.issues.push_back(QStringLiteral("Cannot inspect scheme %1: %2").arg(name, platform::errorDescription(error)));
                    continue;
                }
                AppScheme scheme;
                // The path identifies the scheme, since several files may bear the same name.
                scheme.id = file.toLocalFile();
                scheme.name = name;
                scheme.sourceURL = file;
                scheme.isGenerated = false;
                scheme.unsupportedReasons = reader->issues();
                // Counts every file of this name, including ones that could not be read. Two
                // projects that each hold "App.xcscheme" give two schemes, both with this reason;
                // reasons mark a scheme but do not remove it.
                if (files->second.size() > 1)
                    scheme.unsupportedReasons.push_back(QStringLiteral("Several scheme files share this name; resolve the scheme name before running"));
                QStringList runnable;
                for (const QString &id : reader->runTargets()) {
                    const AppTarget *target = targetsById.value(id);
                    // Drops ids that belong to no target read here, for instance those of a
                    // missing workspace member, and targets that are not applications.
                    if (target && target->productType == applicationType) runnable.push_back(id);
                }
                if (runnable.size() != 1)
                    scheme.unsupportedReasons.push_back(QStringLiteral("The Run action must identify one standalone application target in this container"));
                scheme.runnableTargetIDs = sortedUnique(runnable);
                scheme.buildTargetIDs = sortedUnique(reader->buildTargets());
                scheme.runConfiguration = reader->configuration();
                scheme.arguments = reader->arguments();
                scheme.environment = reader->environment();
                inspection.schemes.push_back(scheme);
            }
            continue;
        }
        // No file has this name, so the scheme's contents are derived from the application targets
        // that bear the same name.
        QList<const AppTarget *> matching;
        for (const AppTarget &target : targets) {
            if (target.name == name && target.productType == applicationType) matching.push_back(&target);
        }
        AppScheme scheme;
        // For the container "/w/App.xcworkspace" and the name "App" this is
        // "/w/App.xcworkspace#generated:App". The marker tells it apart from the plain file path
        // that other schemes have as id.
        scheme.id = container.url.path() + QStringLiteral("#generated:") + name;
        scheme.name = name;
        scheme.isGenerated = true;
        for (const AppTarget *target : matching) scheme.runnableTargetIDs.push_back(target->id());
        scheme.buildTargetIDs = scheme.runnableTargetIDs;
        // The configuration is set only when the target is unambiguous and really has a "Debug"
        // configuration; otherwise the scheme's default stays.
        if (matching.size() == 1 && matching.first()->configurations.contains(QStringLiteral("Debug")))
            scheme.runConfiguration = QStringLiteral("Debug");
        if (matching.size() != 1)
            scheme.unsupportedReasons.push_back(QStringLiteral("Generated scheme has no unique matching application target"));
        inspection.schemes.push_back(scheme);
    }

    inspection.targets = targets;
    // Sorts the inspection's own copy by name, with the id as tie-break for targets of the same
    // name in different projects.
    std::stable_sort(inspection.targets.begin(), inspection.targets.end(), [](const AppTarget &a, const AppTarget &b) {
        if (a.name != b.name) return textLess(a.name, b.name);
        return textLess(a.id(), b.id());
    });
    return inspection;
}

// Prefers the first file, in the given order, whose build targets are all known here, then the
// first file of any kind. Without files it takes the name of the first application target, and
// without one of those it gives nothing.
std::optional<QString> ProjectInspector::pickToolScheme(const QList<SchemeFile> &files, const QList<AppTarget> &targets)
{
    if (!files.isEmpty()) {
        QSet<QString> known;
        for (const AppTarget &target : targets) known.insert(target.id());
        for (const SchemeFile &file : files) {
            std::unique_ptr<SchemeReader> reader;
            try {
                reader = readScheme(file.file, file.container);
            } catch (const std::exception &) {
                continue;
            }
            const QStringList &built = reader->buildTargets();
            // all_of is true for an empty list, so a scheme that builds nothing would win without
            // the first test.
            if (!built.isEmpty() && std::all_of(built.begin(), built.end(), [&](const QString &id) { return known.contains(id); }))
                return file.name;
        }
        return files.first().name;
    }
    for (const AppTarget &target : targets) {
        if (target.productType == applicationType) return target.name;
    }
    return std::nullopt;
}

// Condenses path, modification time and size of the files that bear on the scheme list; their
// contents are not read. The lines are hashed in the order of `containers`, so callers must pass
// the same order each time to get the same result.
QString ProjectInspector::schemeFingerprint(const QList<QUrl> &containers, const QString &scheme)
{
    QStringList lines{QStringLiteral("1"), scheme};
    const QString perUser = QStringLiteral("xcuserdata/") + loginName() + QStringLiteral(".xcuserdatad/");
    for (const QUrl &location : containers) {
        const QString root = filePath(standardizedResolvedLocation(location));
        QStringList candidates{QStringLiteral("project.pbxproj")};
        // The empty prefix fits a location that is a workspace, the other one the workspace inside
        // a project. Both are tried everywhere, and files that do not apply are recorded as
        // "absent".
        for (const QString &prefix : {QString(), QStringLiteral("project.xcworkspace/")}) {
            candidates << prefix + QStringLiteral("contents.xcworkspacedata") << prefix + QStringLiteral("xcshareddata/WorkspaceSettings.xcsettings")
                       << prefix + perUser + QStringLiteral("WorkspaceSettings.xcsettings");
        }
        for (const QString &folder : {QStringLiteral("xcshareddata/xcschemes"), perUser + QStringLiteral("xcschemes")}) {
            QStringList entries = listFolder(root + QLatin1Char('/') + folder);
            // The lines are not sorted as a whole later, so the listing order must be made stable
            // here.
            sortInspectedTexts(entries);
            for (const QString &entry : entries) candidates.push_back(folder + QLatin1Char('/') + entry);
        }
        for (const QString &candidate : candidates) {
            const QString path = root + QLatin1Char('/') + candidate;
            struct stat info {};
            // A file that is not there still adds a line, so creating it later changes the
            // fingerprint as surely as editing it would.
            QString time = QStringLiteral("absent");
            QString size = QStringLiteral("-1");
            // stat follows links, so a linked file counts with the time and size of its target.
            if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
                // Seconds since 2001-01-01 00:00 UTC, as the fingerprint has always counted them.
                const double since2001 = static_cast<double>(info.st_mtim.tv_sec - 978307200) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
                // A file changed at second 978307201 plus 500000000 nanoseconds gives "1.5".
                time = shortestDouble(since2001);
                size = QString::number(static_cast<qint64>(info.st_size));
            }
            lines.push_back(path + QLatin1Char(' ') + time + QLatin1Char(' ') + size);
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A file that is missing, is not valid JSON, has another fingerprint or holds a name that is not
// text counts as no cache, and the caller asks the tool again. A stored empty list, however, is a
// valid answer.
std::optional<QStringList> ProjectInspector::cachedSchemeNames(const QString &cacheFile, const QString &fingerprint)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const nlohmann::json cache = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!cache.is_object()) return std::nullopt;
    const auto stored = cache.find("fingerprint");
    const auto schemes = cache.find("schemes");
    if (stored == cache.end() || !stored->is_string() || stored->get<std::string>() != fingerprint.toStdString()) return std::nullopt;
    if (schemes == cache.end() || !schemes->is_array()) return std::nullopt;
    QStringList names;
    for (const auto &name : *schemes) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

// Runs `body` while this call holds the lock file in the container's cache folder. The folder is
// created first, because the lock file lies inside it; the file itself is left in place for the
// next call.
void ProjectInspector::withDiscoveryLock(const ContainerCache &cache, const platform::Cancellation &cancellation,
                                         const std::function<void()> &body, std::chrono::milliseconds retry)
{
    ContainerCache::checkVolumeMounted(cache.directory);
    platform::createDirectories(cache.directory);
    const QByteArray lockPath = QFile::encodeName(cache.directory + QStringLiteral("/discovery.lock"));
    // O_CLOEXEC keeps the descriptor out of the programs that `body` starts; a child that
    // inherited it could hold the flock after this process has closed its own.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw platform::HarnessError(QStringLiteral("Cannot create the discovery lock in ") + cache.directory);
    // Closing the descriptor releases the flock, on the normal way out as well as when the wait or
    // `body` throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // flock, not record locks: two threads of one process exclude each other too.
    if (platform::lockWaiting(fd, cancellation, retry) != 0)
        throw platform::HarnessError(QStringLiteral("Cannot lock the discovery cache in ") + cache.directory);
    body();
}

// Gives the names from the cache or from xcodebuild's listing. The scheme files alone are not
// enough when a tool run is possible, since xcodebuild also lists schemes that it generates.
QStringList ProjectInspector::discoverSchemeNames(const ProjectContainer &container, const QList<QUrl> &projects,
                                                  const QList<SchemeFile> &files, const QList<AppTarget> &targets, bool refresh,
                                                  const platform::Cancellation &cancellation) const
{
    QStringList fileNames;
    for (const SchemeFile &file : files) fileNames.push_back(file.name);
    const std::optional<QString> scheme = pickToolScheme(files, targets);
    // Happens only without scheme files and without an application target, so the list returned
    // here is empty and the tool is not run.
    if (!scheme) return fileNames;

    // Taken before the tool runs: if a file changes during the listing, the stored fingerprint no
    // longer matches and the next inspection lists again.
    const QString fingerprint = schemeFingerprint(QList<QUrl>{container.url} + projects, *scheme);
    const ContainerCache cache(container, m_toolchain, m_cacheRoot);
    const QString cacheFile = cache.directory + QStringLiteral("/scheme-names.json");
    // `refresh` skips only the reading of the cache; the new listing is still stored at the end.
    if (!refresh) {
        if (auto cached = cachedSchemeNames(cacheFile, fingerprint)) return *cached;
    }

    ToolInvocation invocation;
    invocation.arguments = QStringList{QStringLiteral("xcodebuild")} + container.buildArguments()
        + QStringList{QStringLiteral("-list"), QStringLiteral("-json"), QStringLiteral("-scheme"), *scheme} + cache.buildArguments(QStringLiteral("list"));
    invocation.directory = QFileInfo(container.url.path()).path();
    invocation.environment = m_toolchain.environment();
    invocation.timeout = 120;
    invocation.retainStdout = true;

    QByteArray output;
    try {
        withDiscoveryLock(
            cache, cancellation, [&] { output = m_runner->run(invocation, cancellation, [](const QString &, const QByteArray &) {}); },
            m_lockRetry);
    } catch (const std::exception &error) {
        // With scheme files present the error goes on unchanged. Without any, the scheme passed
        // was named after a target, so the message first advises sharing a scheme.
        if (!fileNames.isEmpty()) throw;
        throw platform::HarnessError(
            QStringLiteral("Cannot discover generated schemes with an isolated cache. Share a valid Run scheme if automatic schemes are disabled. ")
            + platform::errorDescription(error));
    }

    // Text that is not JSON throws here, unlike in cachedSchemeNames, where it only means that
    // there is no cache.
    const nlohmann::json listing = nlohmann::json::parse(output.toStdString());
    // The listing is nested under the kind of container, as in {"project": {"schemes": ["App"]}}.
    const char *member = container.kind == ProjectContainer::Kind::workspace ? "workspace" : "project";
    const auto notListed = [] { return platform::HarnessError(QStringLiteral("xcodebuild did not return the container's schemes")); };
    if (!listing.is_object() || !listing.contains(member) || !listing.at(member).is_object()) throw notListed();
    const nlohmann::json &body = listing.at(member);
    if (!body.contains("schemes") || !body.at("schemes").is_array()) throw notListed();
    QStringList names;
    for (const auto &name : body.at("schemes")) {
        // A single entry that is not text rejects the whole listing, so no partial list reaches
        // the cache.
        if (!name.is_string()) throw notListed();
        names.push_back(QString::fromStdString(name.get<std::string>()));
    }

    try {
        nlohmann::json stored{{"fingerprint", fingerprint}, {"schemes", names}};
        platform::atomicReplace(cacheFile, platform::writeJson(stored));
    } catch (const std::exception &) {
        // An unwritten cache only costs the next discovery another listing.
    }
    return names;
}

} // namespace orvane
