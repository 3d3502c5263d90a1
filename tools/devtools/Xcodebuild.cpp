/*
 * Answers xcodebuild command lines by reading real project, workspace and scheme files, and makes
 * small app bundles with the system C compiler. The entry point at the end picks one action by its
 * flag. Listing goes straight to the project reader, while the settings and build actions first
 * turn the arguments into a request and resolve it to one settings map per target. The build takes
 * its paths from that same map, so a product lands where the settings answer says it will. Helpers
 * report trouble by throwing, and the entry point turns that into an error line and an exit
 * status.
 */
#include "StandIn.h"

#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/WorkspaceReader.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <sys/wait.h>
#include <unistd.h>
#include <pwd.h>

namespace standin {

namespace {

// An unreadable file throws instead of giving empty bytes, so a missing project ends the action
// with status 66 and does not pass for a project without targets.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// The password entry of the effective user comes first; USER is the fallback for an account that
// has no entry.
QString loginName()
{
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// Shared schemes come before the user's own, and each folder is sorted by name, so the order does
// not depend on the file system. A folder that does not exist adds nothing. Only the last suffix
// is cut: "My.App.xcscheme" gives "My.App".
QStringList schemeFileNames(const QString &container)
{
    QStringList names;
    for (const QString &folder : {container + QStringLiteral("/xcshareddata/xcschemes"),
                                  container + QStringLiteral("/xcuserdata/") + loginName() + QStringLiteral(".xcuserdatad/xcschemes")}) {
        const QStringList entries = QDir(folder).entryList({QStringLiteral("*.xcscheme")}, QDir::Files, QDir::Name);
        for (const QString &entry : entries) names.push_back(QFileInfo(entry).completeBaseName());
    }
    return names;
}

// The configurations are gathered over all targets, each name once, in the order they are first
// met.
struct ProjectListing {
    QStringList targets;
    QStringList configurations;
};

// A project file is a flat table of objects that refer to each other by id, so each step here
// reads an id and looks it up in "objects": root object, targets, configuration list,
// configurations. A broken link drops just what hangs on it; with no target array the listing is
// empty.
ProjectListing listProject(const QString &project)
{
    const orvane::OpenStepValue root = orvane::parseOpenStepPlist(readFile(project + QStringLiteral("/project.pbxproj")));
    ProjectListing listing;
    const orvane::OpenStepValue *objects = root.value(QStringLiteral("objects"));
    const orvane::OpenStepValue *rootId = root.value(QStringLiteral("rootObject"));
    if (!objects || !rootId || !rootId->isString()) return listing;
    const orvane::OpenStepValue *rootObject = objects->value(rootId->string());
    const orvane::OpenStepValue *targets = rootObject ? rootObject->value(QStringLiteral("targets")) : nullptr;
    if (!targets || !targets->isArray()) return listing;
    for (const orvane::OpenStepValue &id : targets->array()) {
        const orvane::OpenStepValue *target = id.isString() ? objects->value(id.string()) : nullptr;
        const orvane::OpenStepValue *name = target ? target->value(QStringLiteral("name")) : nullptr;
        if (name && name->isString()) listing.targets.push_back(name->string());
        const orvane::OpenStepValue *listId = target ? target->value(QStringLiteral("buildConfigurationList")) : nullptr;
        const orvane::OpenStepValue *list = listId && listId->isString() ? objects->value(listId->string()) : nullptr;
        const orvane::OpenStepValue *configurations = list ? list->value(QStringLiteral("buildConfigurations")) : nullptr;
        if (configurations && configurations->isArray()) {
            for (const orvane::OpenStepValue &configurationId : configurations->array()) {
                const orvane::OpenStepValue *configuration = configurationId.isString() ? objects->value(configurationId.string()) : nullptr;
                const orvane::OpenStepValue *configurationName = configuration ? configuration->value(QStringLiteral("name")) : nullptr;
                // Targets usually repeat the same configurations: two targets with Debug and
                // Release each still give two names, not four.
                if (configurationName && configurationName->isString() && !listing.configurations.contains(configurationName->string()))
                    listing.configurations.push_back(configurationName->string());
            }
        }
    }
    return listing;
}

struct TargetDetails {
    QString name;
    QString productType;
    // Stays empty when the target has no configuration of the requested name.
    QMap<QString, QString> settings; // the configuration's own build settings, as written
};

// Accepts a null id and gives null for it, as for an id that is not a string, so callers can pass
// the result of a lookup straight in and test once at the end.
const orvane::OpenStepValue *objectNamed(const orvane::OpenStepValue &objects, const orvane::OpenStepValue *id)
{
    return id && id->isString() ? objects.value(id->string()) : nullptr;
}

// The targets of a project with the build settings of one configuration.
QList<TargetDetails> projectTargets(const QString &project, const QString &configuration)
{
    const orvane::OpenStepValue root = orvane::parseOpenStepPlist(readFile(project + QStringLiteral("/project.pbxproj")));
    QList<TargetDetails> result;
    const orvane::OpenStepValue *objects = root.value(QStringLiteral("objects"));
    if (!objects) return result;
    const orvane::OpenStepValue *rootObject = objectNamed(*objects, root.value(QStringLiteral("rootObject")));
    const orvane::OpenStepValue *targets = rootObject ? rootObject->value(QStringLiteral("targets")) : nullptr;
    if (!targets) return result;
    for (const orvane::OpenStepValue &id : targets->array()) {
        const orvane::OpenStepValue *target = objectNamed(*objects, &id);
        if (!target) continue;
        TargetDetails details;
        if (const auto *name = target->value(QStringLiteral("name"))) details.name = name->string();
        if (const auto *type = target->value(QStringLiteral("productType"))) details.productType = type->string();
        const orvane::OpenStepValue *list = objectNamed(*objects, target->value(QStringLiteral("buildConfigurationList")));
        const orvane::OpenStepValue *configurations = list ? list->value(QStringLiteral("buildConfigurations")) : nullptr;
        // A target without a configuration list loops over an empty vector and is still reported,
        // with its name and type.
        for (const orvane::OpenStepValue &configurationId : configurations ? configurations->array() : std::vector<orvane::OpenStepValue>()) {
            const orvane::OpenStepValue *entry = objectNamed(*objects, &configurationId);
            const orvane::OpenStepValue *entryName = entry ? entry->value(QStringLiteral("name")) : nullptr;
            // Configuration names are compared exactly, case included. When none matches, the
            // target is kept with empty settings, and its product name later falls back to the
            // target name.
            if (!entryName || entryName->string() != configuration) continue;
            if (const auto *settings = entry->value(QStringLiteral("buildSettings"))) {
                for (const QString &key : settings->keys()) details.settings.insert(key, settings->value(key)->string());
            }
        }
        result.push_back(details);
    }
    return result;
}

// Scheme files first, then one automatic scheme per target that has no file of its name.
QStringList schemesOf(const QString &container, const QStringList &targets)
{
    // With a scheme file "App" and targets "App" and "Tool", the result is "App", "Tool": the file
    // stands for the target of its name and no second "App" is added.
    QStringList schemes = schemeFileNames(container);
    for (const QString &target : targets) {
        if (!schemes.contains(target)) schemes.push_back(target);
    }
    return schemes;
}

// The projects a workspace names, in its order, and those of them that are not there (as the workspace
// names them, from its folder).
struct WorkspaceMembers {
    QStringList present;
    QStringList missing;
};

// Throws when the workspace's own contents file cannot be read, but a member project that is
// absent is only recorded. The callers decide what that means: the listing warns, while resolving
// settings fails only if a wanted target was not found.
WorkspaceMembers workspaceMembers(const QString &workspace)
{
    orvane::WorkspaceReader reader(QUrl::fromLocalFile(workspace));
    reader.parse(readFile(workspace + QStringLiteral("/contents.xcworkspacedata")));
    WorkspaceMembers members;
    // For a workspace at /w/All.xcworkspace this is "/w/", so an absent /w/Lib/Lib.xcodeproj is
    // recorded as "Lib/Lib.xcodeproj". A member outside that folder keeps its full path.
    const QString folder = QFileInfo(workspace).path() + QLatin1Char('/');
    for (const QUrl &reference : reader.references()) {
        const QString path = reference.toLocalFile();
        if (!path.endsWith(QLatin1String(".xcodeproj"))) continue;
        // Presence is judged by the project.pbxproj inside, not by the folder: a bare .xcodeproj
        // folder counts as missing, since reading it later would throw.
        if (QFileInfo::exists(path + QStringLiteral("/project.pbxproj"))) members.present.push_back(path);
        else members.missing.push_back(path.startsWith(folder) ? path.mid(folder.size()) : path);
    }
    return members;
}

// Begins as an explicit array so that an empty list is printed as [] and not as null.
nlohmann::json toJson(const QStringList &texts)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &t : texts) array.push_back(t.toStdString());
    return array;
}

// If both flags are given, -project wins. With neither, the result is a usage error with status
// 64.
int list(const Call &call)
{
    const QString project = argumentAfter(call.arguments, QStringLiteral("-project"));
    const QString workspace = argumentAfter(call.arguments, QStringLiteral("-workspace"));
    nlohmann::json answer;
    if (!project.isEmpty()) {
        const ProjectListing listing = listProject(project);
        answer["project"] = {{"name", QFileInfo(project).completeBaseName().toStdString()},
                             {"targets", toJson(listing.targets)},
                             {"configurations", toJson(listing.configurations)},
                             {"schemes", toJson(schemesOf(project, listing.targets))}};
    } else if (!workspace.isEmpty()) {
        // Links are resolved before members are looked up, so the member paths start from the real
        // folder. The name in the answer still comes from the path as given.
        const QString resolved = QFileInfo(workspace).canonicalFilePath();
        const WorkspaceMembers members = workspaceMembers(resolved);
        // The workspace's own schemes lead the list, and those of the present members follow in
        // workspace order. A scheme name that several projects share is listed once.
        QStringList schemes = schemeFileNames(resolved);
        // A member that is not there lists nothing: the others' schemes are listed all the same.
        for (const QString &missing : members.missing)
            writeErr("xcodebuild: warning: The project " + missing.toUtf8() + " that the workspace names is not there; its schemes are not listed.\n");
        for (const QString &path : members.present) {
            for (const QString &scheme : schemesOf(path, listProject(path).targets)) {
                if (!schemes.contains(scheme)) schemes.push_back(scheme);
            }
        }
        answer["workspace"] = {{"name", QFileInfo(workspace).completeBaseName().toStdString()}, {"schemes", toJson(schemes)}};
    } else {
        writeErr("xcodebuild: error: -list needs -project or -workspace\n");
        return 64;
    }
    // The JSON is alone on standard output; the warnings above go to standard error, so a caller
    // can parse the output as it is.
    writeOut(QByteArray::fromStdString(answer.dump(2)) + "\n");
    return 0;
}

// What the settings, build and destination actions need from the command line. The initial values
// here hold when the matching flag is absent.
struct BuildRequest {
    QString container; // the -project or -workspace path as given
    bool workspace = false;
    QString scheme;
    QString configuration = QStringLiteral("Debug");
    QString platform = QStringLiteral("macOS"); // from -destination platform=...
    QString derivedData;
    // The NAME=value arguments; when a name is given twice, the later value stays.
    QMap<QString, QString> overrides;
};

// Throws when the container or the scheme is missing, so code that receives a request can rely on
// both being non-empty. -project is preferred, and -workspace is read only without it.
BuildRequest readRequest(const Call &call)
{
    BuildRequest request;
    request.container = argumentAfter(call.arguments, QStringLiteral("-project"));
    if (request.container.isEmpty()) {
        request.container = argumentAfter(call.arguments, QStringLiteral("-workspace"));
        request.workspace = true;
    }
    if (request.container.isEmpty()) throw std::runtime_error("-project or -workspace is required");
    request.scheme = argumentAfter(call.arguments, QStringLiteral("-scheme"));
    if (request.scheme.isEmpty()) throw std::runtime_error("-scheme is required");
    if (const QString configuration = argumentAfter(call.arguments, QStringLiteral("-configuration")); !configuration.isEmpty())
        request.configuration = configuration;
    // "platform=iOS,id=123" splits into two parts and sets the platform to "iOS"; 9 is the length
    // of "platform=". A destination without a platform part leaves macOS in place.
    for (const QString &part : argumentAfter(call.arguments, QStringLiteral("-destination")).split(QLatin1Char(','))) {
        if (part.startsWith(QLatin1String("platform="))) request.platform = part.mid(9);
    }
    request.derivedData = argumentAfter(call.arguments, QStringLiteral("-derivedDataPath"));
    if (request.derivedData.isEmpty()) request.derivedData = QDir::homePath() + QStringLiteral("/Library/Developer/Xcode/DerivedData");
    // The pattern must match the whole argument and the name cannot start with a dash, so flags
    // such as -scheme are passed over. The value may be empty or hold line breaks and further
    // equals signs: "FLAGS=-DX=1" gives FLAGS the value "-DX=1".
    static const QRegularExpression assignment(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    for (const QString &argument : call.arguments) {
        const auto match = assignment.match(argument);
        if (match.hasMatch()) request.overrides.insert(match.captured(1), match.captured(2));
    }
    return request;
}

// The target names a scheme file builds, or none when there is no such file.
QStringList schemeBlueprints(const QString &container, const QString &scheme)
{
    for (const QString &folder : {container + QStringLiteral("/xcshareddata/xcschemes"),
                                  container + QStringLiteral("/xcuserdata/") + loginName() + QStringLiteral(".xcuserdatad/xcschemes")}) {
        QFile file(folder + QLatin1Char('/') + scheme + QStringLiteral(".xcscheme"));
        // The first file that opens decides, and the shared folder is tried first; a user scheme
        // of the same name is then not read.
        if (!file.open(QIODevice::ReadOnly)) continue;
        QXmlStreamReader xml(&file);
        QStringList names;
        bool inBuild = false;
        // Reading also stops at malformed XML, since the reader then reports its end; the names
        // found up to there are returned.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"BuildActionEntry") inBuild = true;
            if (xml.isEndElement() && xml.name() == u"BuildActionEntry") inBuild = false;
            // References outside a build entry are ignored, because the launch and profile
            // sections of a scheme name targets too, without that making them part of the build.
            if (inBuild && xml.isStartElement() && xml.name() == u"BuildableReference")
                names.push_back(xml.attributes().value(QStringLiteral("BlueprintName")).toString());
        }
        return names;
    }
    return {};
}

// One target to build, with its final settings. The project path is kept beside them because the
// build finds the sources from it.
struct SettingsEntry {
    QString project;
    QMap<QString, QString> settings;
};

// Expands this one variable in its two spellings; any other reference stays in the text as
// written.
QString expandTargetName(QString value, const QString &targetName)
{
    value.replace(QStringLiteral("$(TARGET_NAME)"), targetName);
    value.replace(QStringLiteral("${TARGET_NAME}"), targetName);
    return value;
}

// Works in three steps: find which targets the scheme builds, collect those targets from the
// projects with their settings, then check that absent workspace members did not hide one. The
// entries follow project order and then target order, not the order in the scheme.
QList<SettingsEntry> resolveSettings(const BuildRequest &request)
{
    QStringList projects;
    QStringList missing;
    QStringList blueprints;
    if (request.workspace) {
        const QString resolved = QFileInfo(request.container).canonicalFilePath();
        WorkspaceMembers members = workspaceMembers(resolved);
        projects = std::move(members.present);
        missing = std::move(members.missing);
        blueprints = schemeBlueprints(resolved, request.scheme);
    } else {
        projects.push_back(request.container);
    }
    for (const QString &project : projects) {
        // The workspace's own scheme file has precedence; after that, the first project whose file
        // names targets decides, and later projects are not asked.
        if (blueprints.isEmpty()) blueprints = schemeBlueprints(project, request.scheme);
    }
    // Without a scheme file the scheme is taken as an automatic one, which builds the target of
    // the same name. This matches the names that the listing adds for targets without a file.
    if (blueprints.isEmpty()) blueprints.push_back(request.scheme);

    // Any platform other than macOS gets the iphoneos folder names and the flat bundle layout.
    const bool mac = request.platform == QLatin1String("macOS");
    QList<SettingsEntry> entries;
    for (const QString &project : projects) {
        for (const TargetDetails &target : projectTargets(project, request.configuration)) {
            if (!blueprints.contains(target.name)) continue;
            QMap<QString, QString> settings;
            const QString productName = expandTargetName(target.settings.value(QStringLiteral("PRODUCT_NAME"), target.name), target.name);
            // With derived data in /d and configuration Debug, this is /d/Build/Products/Debug for
            // the Mac and /d/Build/Products/Debug-iphoneos otherwise.
            const QString productsDir = request.derivedData + QStringLiteral("/Build/Products/") + request.configuration
                + (mac ? QString() : QStringLiteral("-iphoneos"));
            // Insertion replaces an existing key, so the order sets the precedence: the project's
            // own values first, the computed ones over them, the command line last.
            for (auto it = target.settings.constBegin(); it != target.settings.constEnd(); ++it)
                settings.insert(it.key(), expandTargetName(it.value(), target.name));
            settings.insert(QStringLiteral("TARGET_NAME"), target.name);
            settings.insert(QStringLiteral("PROJECT_NAME"), QFileInfo(project).completeBaseName());
            settings.insert(QStringLiteral("PROJECT_FILE_PATH"), project);
            settings.insert(QStringLiteral("PROJECT_DIR"), QFileInfo(project).path());
            settings.insert(QStringLiteral("SRCROOT"), QFileInfo(project).path());
            settings.insert(QStringLiteral("CONFIGURATION"), request.configuration);
            settings.insert(QStringLiteral("PRODUCT_NAME"), productName);
            settings.insert(QStringLiteral("PRODUCT_TYPE"), target.productType);
            settings.insert(QStringLiteral("PLATFORM_NAME"), mac ? QStringLiteral("macosx") : QStringLiteral("iphoneos"));
            settings.insert(QStringLiteral("BUILT_PRODUCTS_DIR"), productsDir);
            settings.insert(QStringLiteral("TARGET_BUILD_DIR"), productsDir);
            settings.insert(QStringLiteral("EXECUTABLE_NAME"), productName);
            settings.insert(QStringLiteral("WRAPPER_NAME"), productName + QStringLiteral(".app"));
            settings.insert(QStringLiteral("FULL_PRODUCT_NAME"), productName + QStringLiteral(".app"));
            settings.insert(QStringLiteral("INFOPLIST_PATH"),
                            productName + (mac ? QStringLiteral(".app/Contents/Info.plist") : QStringLiteral(".app/Info.plist")));
            // A product "App" gives App.app/Contents/MacOS/App on the Mac and App.app/App on a
            // device. The path is relative to the products folder, like INFOPLIST_PATH.
            settings.insert(QStringLiteral("EXECUTABLE_PATH"),
                            productName + (mac ? QStringLiteral(".app/Contents/MacOS/") : QStringLiteral(".app/")) + productName);
            settings.insert(QStringLiteral("DWARF_DSYM_FOLDER_PATH"), productsDir);
            settings.insert(QStringLiteral("DWARF_DSYM_FILE_NAME"), productName + QStringLiteral(".app.dSYM"));
            // Replaces whatever the project file says, so a separate symbol bundle is made only
            // when the command line asks for dwarf-with-dsym.
            settings.insert(QStringLiteral("DEBUG_INFORMATION_FORMAT"), QStringLiteral("dwarf"));
            // Must stay after all the inserts above, or a computed value would win over the
            // caller's. The values go in literally, without expansion.
            for (auto it = request.overrides.constBegin(); it != request.overrides.constEnd(); ++it) settings.insert(it.key(), it.value());
            entries.push_back({project, settings});
        }
    }
    // A target that none of the members there holds may be in one that is not: that build cannot be made.
    QStringList found;
    for (const SettingsEntry &entry : entries) found.push_back(entry.settings.value(QStringLiteral("TARGET_NAME")));
    // If a scheme builds App and Lib and the project holding Lib is absent, Lib is not among the
    // found names and the request fails. If App and Lib are both found, an absent third project
    // does no harm. With no project absent, an unmatched name is let through, and the build itself
    // reports an empty result.
    const bool complete = std::all_of(blueprints.cbegin(), blueprints.cend(), [&](const QString &name) { return found.contains(name); });
    if (!complete && !missing.isEmpty())
        throw std::runtime_error(("The project " + missing.first() + " that the workspace names is not there.").toStdString());
    return entries;
}

// Prints an array with one object per target, and an empty array with status 0 when the scheme
// matches none. Nothing is built or created on disk.
int showBuildSettings(const Call &call)
{
    const BuildRequest request = readRequest(call);
    nlohmann::json answer = nlohmann::json::array();
    for (const SettingsEntry &entry : resolveSettings(request)) {
        nlohmann::json settings = nlohmann::json::object();
        for (auto it = entry.settings.constBegin(); it != entry.settings.constEnd(); ++it) settings[it.key().toStdString()] = it.value().toStdString();
        answer.push_back({{"action", "build"}, {"target", entry.settings.value(QStringLiteral("TARGET_NAME")).toStdString()}, {"buildSettings", settings}});
    }
    writeOut(QByteArray::fromStdString(answer.dump(2)) + "\n");
    return 0;
}

QByteArray xmlEscaped(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

// Writes each value as a string element, in key order because the map is sorted, so the same
// values give the same bytes. Keys and values are both escaped; a raw ampersand in a product name
// would make the XML invalid.
QByteArray infoPlist(const QMap<QString, QString> &values)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        xml += "\t<key>" + xmlEscaped(it.key()) + "</key>\n\t<string>" + xmlEscaped(it.value()) + "</string>\n";
    xml += "</dict>\n</plist>\n";
    return xml;
}

// Creates the parent folders first, so callers can write deep into a bundle that does not exist
// yet. Old content is replaced, and a short write throws just as a failed open does.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Runs a program in this process group, so a signal to the group stops it with us.
int runChild(const QStringList &arguments)
{
    // The argv pointers point into this storage, so it is filled completely first and must live
    // until the child has been started. Both are built before the fork because allocating memory
    // in the forked child is not safe in general.
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Taken before the fork: the child compares against it to notice that its parent has already
    // ended, when its current parent would be another process.
    const pid_t tool = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        endWithTool(tool);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) return 127;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so it is retried; giving up
    // there would report a failure and leave the child unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    // Follows the shell's convention: a child ended by SIGTERM, which is 15, gives 143. A program
    // that could not be started gives 127, from the child or from a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int build(const Call &call)
{
    const BuildRequest request = readRequest(call);
    // Written before the settings are resolved and before anything is compiled, so a build that
    // fails later still leaves its result bundle.
    if (const QString result = argumentAfter(call.arguments, QStringLiteral("-resultBundlePath")); !result.isEmpty())
        writeWhole(result + QStringLiteral("/Info.plist"), infoPlist({{QStringLiteral("version"), QStringLiteral("3")}}));
    const QList<SettingsEntry> entries = resolveSettings(request);
    if (entries.isEmpty()) {
        writeErr("xcodebuild: error: The scheme builds no target.\n");
        return 65;
    }
    for (const SettingsEntry &entry : entries) {
        const QMap<QString, QString> &settings = entry.settings;
        // Targets other than applications are skipped without an error, so a scheme made up only
        // of those still ends as succeeded.
        if (settings.value(QStringLiteral("PRODUCT_TYPE")) != QLatin1String("com.apple.product-type.application")) continue;
        const QString target = settings.value(QStringLiteral("TARGET_NAME"));
        const QString productName = settings.value(QStringLiteral("PRODUCT_NAME"));
        const QString productsDir = settings.value(QStringLiteral("TARGET_BUILD_DIR"));
        const QString bundle = productsDir + QLatin1Char('/') + settings.value(QStringLiteral("FULL_PRODUCT_NAME"));
        const QString executable = productsDir + QLatin1Char('/') + settings.value(QStringLiteral("EXECUTABLE_PATH"));

        // The sources are the C files directly in the folder that is named after the target and
        // lies next to the project; subfolders are not searched.
        const QDir sourceFolder(QFileInfo(entry.project).path() + QLatin1Char('/') + target);
        // System entries too: a named pipe is a source whose compile waits for a writer.
        QStringList sources;
        for (const QString &name : sourceFolder.entryList({QStringLiteral("*.c")}, QDir::Files | QDir::System, QDir::Name)) sources.push_back(sourceFolder.filePath(name));
        if (sources.isEmpty()) {
            writeErr(QByteArray("error: no C sources in ") + sourceFolder.path().toUtf8() + "\n** BUILD FAILED **\n");
            return 65;
        }
        QDir().mkpath(QFileInfo(executable).path());
        // One compiler call takes all the sources and links them. The debug information from -g is
        // also what the symbol bundle below carries.
        const QStringList compile = QStringList{QStringLiteral("cc"), QStringLiteral("-g"), QStringLiteral("-O0"), QStringLiteral("-o"), executable} + sources;
        writeOut("CompileC " + compile.join(QLatin1Char(' ')).toUtf8() + "\n");
        if (runChild(compile) != 0) {
            writeErr("** BUILD FAILED **\n");
            return 65;
        }
        QMap<QString, QString> information{{QStringLiteral("CFBundleExecutable"), productName},
                                           {QStringLiteral("CFBundleName"), productName},
                                           {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")}};
        // A setting that is absent leaves its key out of the plist instead of writing an empty
        // string. With CURRENT_PROJECT_VERSION=42 on the command line, CFBundleVersion becomes 42.
        auto put = [&](const char *key, const char *setting) {
            if (settings.contains(QLatin1String(setting))) information.insert(QLatin1String(key), settings.value(QLatin1String(setting)));
        };
        put("CFBundleIdentifier", "PRODUCT_BUNDLE_IDENTIFIER");
        put("CFBundleShortVersionString", "MARKETING_VERSION");
        put("CFBundleVersion", "CURRENT_PROJECT_VERSION");
        writeWhole(productsDir + QLatin1Char('/') + settings.value(QStringLiteral("INFOPLIST_PATH")), infoPlist(information));

        const QString symbols = settings.value(QStringLiteral("DWARF_DSYM_FOLDER_PATH")) + QLatin1Char('/') + settings.value(QStringLiteral("DWARF_DSYM_FILE_NAME"));
        // Done whatever the format is, so that symbols from an earlier build do not stay beside a
        // new executable they no longer describe.
        QDir(symbols).removeRecursively();
        if (settings.value(QStringLiteral("DEBUG_INFORMATION_FORMAT")) == QLatin1String("dwarf-with-dsym")) {
            writeWhole(symbols + QStringLiteral("/Contents/Info.plist"),
                       infoPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.apple.xcode.dsym.") + information.value(QStringLiteral("CFBundleIdentifier"))}}));
            // The symbol file is a plain copy of the executable just built, so it has the same
            // code and debug information.
            QFile binary(executable);
            if (!binary.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the built executable");
            writeWhole(symbols + QStringLiteral("/Contents/Resources/DWARF/") + productName, binary.readAll());
        }
        writeOut("Touch " + bundle.toUtf8() + "\n");
    }
    writeOut("** BUILD SUCCEEDED **\n");
    return 0;
}

// The destinations are a fixed list. The request is still read, so a missing container or scheme
// fails as for a build, but the project is not opened and the scheme name is merely repeated in
// the text.
int showDestinations(const Call &call)
{
    const BuildRequest request = readRequest(call);
    writeOut("\n\tAvailable destinations for the \"" + request.scheme.toUtf8() + "\" scheme:\n"
             "\t\t{ platform:macOS, arch:x86_64, id:LOCAL-MAC-0001, name:My Mac }\n"
             "\t\t{ platform:iOS, arch:arm64, id:00008101-000A1B2C3D4E5F60, name:Test Phone }\n"
             "\t\t{ platform:iOS, id:dvtdevice-DVTiPhonePlaceholder-iphoneos:placeholder, name:Any iOS Device }\n\n"
             "\tIneligible destinations for the \"" + request.scheme.toUtf8() + "\" scheme:\n"
             "\t\t{ platform:iOS Simulator, id:SIM-0001, OS:17.0, name:iPhone 15, error:Simulator runtimes are not installed }\n");
    return 0;
}

} // namespace

// The order of the checks matters, since a command line may hold several of these words:
// "-showBuildSettings build" prints settings and compiles nothing. Each word must equal a whole
// argument. Status 64 stands for a request that is not understood, 65 for a failed build and 66
// for an exception. Package resolution runs outside the try block, so what it throws is not turned
// into 66 here.
int xcodebuild(const Call &call, const nlohmann::json &scenario)
{
    if (call.arguments.contains(QStringLiteral("-resolvePackageDependencies"))) return resolvePackages(call, scenario);
    try {
        if (call.arguments.contains(QStringLiteral("-list"))) return list(call);
        if (call.arguments.contains(QStringLiteral("-showBuildSettings"))) return showBuildSettings(call);
        if (call.arguments.contains(QStringLiteral("-showdestinations"))) return showDestinations(call);
        if (call.arguments.contains(QStringLiteral("build"))) return build(call);
    } catch (const std::exception &e) {
        writeErr(QByteArray("xcodebuild: error: ") + e.what() + "\n");
        return 66;
    }
    writeErr(QByteArray("xcodebuild: error: the stand-in does not answer: ") + call.arguments.join(QLatin1Char(' ')).toUtf8() + "\n");
    return 64;
}

} // namespace standin
