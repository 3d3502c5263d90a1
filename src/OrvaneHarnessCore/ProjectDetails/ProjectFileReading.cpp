// One project file: its targets and the Swift package references it declares.
#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectObjects.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace orvane {

namespace {

// Every structural fault that readProject finds ends here with the same message. The attribute
// lets callers use the checked pointers afterwards without another branch.
[[noreturn]] void unsupported()
{
    throw platform::HarnessError(QStringLiteral("Unsupported project metadata"));
}

using projectObjects::entry;
using projectObjects::identifiers;
using projectObjects::text;

// std::unique drops only neighbours that are equal, so the sort has to come first.
QStringList sortedDistinct(QStringList texts)
{
    std::sort(texts.begin(), texts.end(), textLess);
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// The build configurations named by a configuration list, in file order. A missing list identifier
// or an unknown list gives an empty result, and a configuration that cannot be read is left out,
// so the result may be shorter than the list in the file.
QList<BuildConfigurationSettings> configurations(const OpenStepValue &objects, const std::optional<QString> &listId,
                                                 const QString &project, const QString &targetName, const QString &projectPath,
                                                 ProjectDetailsReadCache *cache)
{
    QList<BuildConfigurationSettings> list;
    const OpenStepValue *configurationList = listId ? projectObjects::object(objects, *listId) : nullptr;
    if (!configurationList) return list;
    for (const QString &id : identifiers(configurationList, "buildConfigurations")) {
        if (auto configuration = ProjectDetailsReader::configuration(id, objects, project, targetName, projectPath, cache)) {
            list.push_back(std::move(*configuration));
        }
    }
    return list;
}

} // namespace

// Reads and checks the whole file first, then makes two passes over the targets: one for their
// details, one to learn which package products they use. The package references come last because
// their rows need the second pass. Structural faults throw, while problems in single
// configurations are collected as issues.
ProjectDetailsReader::ProjectContents ProjectDetailsReader::readProject(const QString &project, ProjectDetailsReadCache *cache)
{
    const QString projectPath = pathText::appending(project, QStringLiteral("project.pbxproj"));
    // Only the project the cache names as its first is kept there, for projectFormat to use
    // without reading the file again.
    const bool first = cache && cache->firstProject == project;
    const QByteArray bytes = platform::readRegularFile(projectPath, projectFileReadLimit);
    // Stored before the checks below, so the bytes are still available to projectFormat when one
    // of them throws.
    if (first) cache->firstProjectBytes = bytes;
    if (!isValidUtf8(bytes)) unsupported();
    const OpenStepValue root = parseProjectPropertyList(bytes);
    if (first) {
        // Once the parsed tree is kept the bytes are no longer needed, and projectFormat asks for
        // the tree first.
        cache->firstProjectRoot = root;
        cache->firstProjectBytes.reset();
    }

    const OpenStepValue *objects = root.isDictionary() ? root.value(QStringLiteral("objects")) : nullptr;
    const auto rootId = root.isDictionary() ? text(&root, "rootObject") : std::nullopt;
    if (!objects || !objects->isDictionary() || !rootId) unsupported();
    // All objects are checked up front, so one malformed entry rejects the file even if no target
    // refers to it.
    for (const QString &id : objects->keys()) {
        if (!objects->value(id)->isDictionary()) unsupported();
    }
    // Looked up directly and not through projectObjects::object, so a root object without entries
    // is accepted and gives a project with no targets.
    const OpenStepValue *rootObject = objects->value(*rootId);
    if (!rootObject) unsupported();

    // Package names stand in comments of the file, so they are taken from the raw bytes and not
    // from the parsed tree.
    const QHash<QString, QString> names = packageNames(bytes);
    const QString name = pathText::deletingExtension(pathText::lastComponent(project));

    // Read once before the targets, because each target is evaluated against the project's own
    // configurations.
    const QList<BuildConfigurationSettings> projectConfigurations =
        configurations(*objects, text(rootObject, "buildConfigurationList"), project, name, projectPath, cache);

    ProjectContents contents;
    // The same issue can come from several configurations; it is kept once, where it was first
    // met.
    const auto note = [&contents](const QString &issue) {
        if (!contents.issues.contains(issue)) contents.issues.push_back(issue);
    };
    const auto noteConfigurations = [&note](const QList<BuildConfigurationSettings> &list) {
        for (const BuildConfigurationSettings &configuration : list)
            for (const QString &issue : configuration.issues) note(issue);
    };
    noteConfigurations(projectConfigurations);
    const QStringList targetIds = identifiers(rootObject, "targets");
    for (const QString &id : targetIds) {
        const OpenStepValue *target = projectObjects::object(*objects, id);
        const auto targetName = text(target, "name");
        // A target that is missing from the object table or has no name is passed over.
        if (!targetName) continue;
        const auto own = configurations(*objects, text(target, "buildConfigurationList"), project, *targetName, projectPath, cache);
        // A target without a product type is shown as "aggregate".
        contents.targets.push_back(targetDetails(id, *targetName, name, text(target, "productType").value_or(QStringLiteral("aggregate")),
                                                 own, projectConfigurations));
        noteConfigurations(own);
        const QString place = pathText::lastComponent(project) + QStringLiteral(": ");
        // Taken by value because the texts are changed: "App" in App.xcodeproj becomes
        // "App.xcodeproj: App", which tells apart targets of the same name in different projects.
        for (UnreadableSetting unreadable : unreadableSettings(*targetName, own, projectConfigurations, name)) {
            unreadable.target = place + unreadable.target;
            unreadable.sentence = place + unreadable.sentence;
            contents.unreadableSettings.push_back(std::move(unreadable));
        }
    }

    // Both tables are keyed by the identifier of the package reference, the same one the loop over
    // packageReferences looks up.
    QHash<QString, QStringList> products;
    QHash<QString, QStringList> users;
    for (const QString &id : targetIds) {
        const OpenStepValue *target = projectObjects::object(*objects, id);
        const QString targetName = text(target, "name").value_or(QString());
        for (const QString &productId : identifiers(target, "packageProductDependencies")) {
            const OpenStepValue *product = projectObjects::object(*objects, productId);
            const auto package = text(product, "package");
            // A product that names no package cannot be assigned to a reference row.
            if (!package) continue;
            // Without a product name, the package's identifier stands in for it.
            products[*package].push_back(text(product, "productName").value_or(*package));
            users[*package].push_back(targetName);
        }
    }

    for (const QString &id : identifiers(rootObject, "packageReferences")) {
        const OpenStepValue *reference = projectObjects::object(*objects, id);
        if (!reference) continue;
        const QString isa = text(reference, "isa").value_or(QString());
        const auto commentName = names.constFind(id);
        const bool named = commentName != names.constEnd();
        ProjectDependency row;
        row.manager = DependencyManager::swiftPackage;
        if (isa == QLatin1String("XCLocalSwiftPackageReference")) {
            // The path falls back to the name in the comment, then to "Local", so the row has an
            // identity and a location even when relativePath is missing.
            const QString path = text(reference, "relativePath").value_or(named ? *commentName : QStringLiteral("Local"));
            row.identity = packageIdentity(path);
            // The comment repeats the path ("Sources/Models"); the package names itself in its manifest.
            const QString folder = path.startsWith(QLatin1Char('/')) ? path : pathText::appending(pathText::deletingLastComponent(project), path);
            // A folder whose manifest gives no name is shown by its last path component, "Models"
            // for "Sources/Models".
            row.name = PackageManifestText::packageNameIn(folder).value_or(pathText::lastComponent(path));
            row.rule = PackageRule::local(path);
            row.location = path;
        } else if (isa == QLatin1String("XCRemoteSwiftPackageReference")) {
            const QString location = text(reference, "repositoryURL").value_or(QString());
            row.identity = packageIdentity(location);
            row.name = named ? *commentName : row.identity;
            // A requirement of another type is handed on as null, which packageRule turns into an
            // unknown rule, so the row is still listed.
            const OpenStepValue *requirement = entry(reference, "requirement");
            row.rule = packageRule(requirement && requirement->isDictionary() ? requirement : nullptr);
            row.location = location;
        } else {
            // References of any other class produce no row.
            continue;
        }
        row.id = QStringLiteral("spm:") + row.identity;
        row.direct = true;
        // Several targets may use the same product, and one target may use several products of a
        // package, so both lists can hold repeats until here. A package that no target uses gets
        // empty lists.
        row.products = sortedDistinct(products.value(id));
        row.usedBy = sortedDistinct(users.value(id));
        row.objectID = id;
        row.projectPath = projectPath;
        contents.dependencies.push_back(std::move(row));
    }
    return contents;
}

QHash<QString, QString> ProjectDetailsReader::packageNames(const QByteArray &projectText)
{
    static const QRegularExpression pattern(
        QStringLiteral("([A-Fa-f0-9]{8,32}) /\\* XC(?:Remote|Local)SwiftPackageReference \"([^\"]+)\" \\*/"));
    // Every match holds this text, so the expression only runs on the few stretches around it: from as
    // far back as a match could start (32 digits, " /* XCRemote") to the end of the name's comment.
    static const QByteArray anchor = QByteArrayLiteral("SwiftPackageReference \"");
    constexpr qsizetype reach = 32 + 12;
    QHash<QString, QString> names;
    qsizetype resume = 0; // matches never overlap: the next one starts after the last
    qsizetype at = projectText.indexOf(anchor);
    while (at >= 0) {
        // The search starts behind the anchor, which ends in the opening quote, so this finds the
        // closing one. If there is none, no later anchor can exist either, as it would hold a
        // quote itself.
        const qsizetype quote = projectText.indexOf('"', at + anchor.size());
        if (quote < 0) break;
        // The window never reaches back into the previous match, nor before the start of the text.
        const qsizetype start = std::max(resume, at - reach);
        const qsizetype end = std::min(projectText.size(), quote + 4);
        const QString window = QString::fromUtf8(projectText.constData() + start, end - start);
        const QRegularExpressionMatch match = pattern.match(window);
        // The match must end with the window, so that it belongs to this anchor and its comment
        // closes right after the name. Both sizes count UTF-16 units of the window, not bytes of
        // the file.
        if (match.hasMatch() && match.capturedEnd(0) == window.size()) {
            names.insert(match.captured(1), match.captured(2));
            resume = end;
            at = projectText.indexOf(anchor, end);
        } else {
            // No match here, so only this anchor is passed; resume stays, as no text was used up.
            at = projectText.indexOf(anchor, at + 1);
        }
    }
    return names;
}

// Turns a requirement dictionary into a rule. A known kind whose version is missing or does not
// parse becomes an unknown rule with a readable label, so the dependency is still shown.
PackageRule ProjectDetailsReader::packageRule(const OpenStepValue *requirement)
{
    if (!requirement || !requirement->isDictionary()) return PackageRule::unknown(QStringLiteral("No requirement"));
    const QString kind = text(requirement, "kind").value_or(QString());
    const auto version = [&](const char *key) { return requirementVersion(QString::fromLatin1(key), *requirement); };
    if (kind == QLatin1String("exactVersion")) {
        if (auto v = version("version")) return PackageRule::exact(*v);
        return PackageRule::unknown(QStringLiteral("Exact"));
    }
    if (kind == QLatin1String("upToNextMajorVersion")) {
        if (auto v = version("minimumVersion")) return PackageRule::upToNextMajor(*v);
        return PackageRule::unknown(QStringLiteral("Up to next major"));
    }
    if (kind == QLatin1String("upToNextMinorVersion")) {
        if (auto v = version("minimumVersion")) return PackageRule::upToNextMinor(*v);
        return PackageRule::unknown(QStringLiteral("Up to next minor"));
    }
    if (kind == QLatin1String("versionRange")) {
        // A range needs both bounds; with only one of them the rule is unknown.
        const auto lower = version("minimumVersion");
        const auto upper = version("maximumVersion");
        if (lower && upper) return PackageRule::range(*lower, *upper);
        return PackageRule::unknown(QStringLiteral("Version range"));
    }
    if (kind == QLatin1String("branch")) return PackageRule::branch(text(requirement, "branch").value_or(QString()));
    if (kind == QLatin1String("revision")) return PackageRule::revision(text(requirement, "revision").value_or(QString()));
    // A kind not handled above is shown by its own word, and a missing or empty kind as "Custom".
    if (!kind.isEmpty()) return PackageRule::unknown(kind);
    return PackageRule::unknown(QStringLiteral("Custom"));
}

std::optional<PackageVersion> ProjectDetailsReader::requirementVersion(const QString &key, const OpenStepValue &requirement)
{
    // Numbers of the file are already their decimal text here.
    const OpenStepValue *value = requirement.value(key);
    // An absent entry and one that is not text give the same result as a text that does not parse,
    // so callers test only once.
    if (!value || !value->isString()) return std::nullopt;
    return PackageVersion::parse(value->string());
}

} // namespace orvane
