// A target's details and platforms from its build configurations and the project's.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <algorithm>
#include <map>

namespace orvane {

namespace {

const QString catalystPlatformName = QStringLiteral("Mac Catalyst");
const QString iOS = QStringLiteral("iOS");
const QString middleDot = QStringLiteral(" \u00B7 ");

// The pieces between any of the separator characters, empty pieces dropped.
QStringList piecesBetween(const QString &text, QStringView separators)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separators.contains(text.at(i))) continue;
        if (i > start) pieces.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    return pieces;
}

const BuildConfigurationSettings *named(const QList<BuildConfigurationSettings> &list, const QString &name)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const BuildConfigurationSettings &c) { return c.name == name; });
    return found == list.end() ? nullptr : &*found;
}

// The configurations whose values a target shows: its "Release" (else its first), and the project's of
// the same name (else the project's first).
std::pair<const BuildConfigurationSettings *, const BuildConfigurationSettings *> chosenConfigurations(
    const QList<BuildConfigurationSettings> &configurations, const QList<BuildConfigurationSettings> &projectConfigurations)
{
    const BuildConfigurationSettings *target = named(configurations, QStringLiteral("Release"));
    if (!target && !configurations.isEmpty()) target = &configurations.first();
    const BuildConfigurationSettings *project = target ? named(projectConfigurations, target->name) : nullptr;
    if (!project && !projectConfigurations.isEmpty()) project = &projectConfigurations.first();
    return {target, project};
}

// The platforms a configuration builds for, from its SDK names, in the order they are first named.
QStringList platformNames(const QString &sdks, bool catalyst)
{
    QStringList names;
    for (const QString &piece : piecesBetween(sdks, u" \"")) {
        if (auto name = ProjectDetailsReader::platformName(piece); name && !names.contains(*name)) names.push_back(*name);
    }
    if (catalyst && !names.contains(catalystPlatformName)) names.push_back(catalystPlatformName);
    return names;
}

// A value that still refers to another setting: the pane shows values, not references.
bool unexpanded(const QString &value)
{
    return value.contains(QLatin1String("$(")) || value.contains(QLatin1String("${"));
}

} // namespace

TargetDetails ProjectDetailsReader::targetDetails(const QString &id, const QString &name, const QString &projectName,
                                                  const QString &productType, const QList<BuildConfigurationSettings> &configurations,
                                                  const QList<BuildConfigurationSettings> &projectConfigurations)
{
    const auto [target, project] = chosenConfigurations(configurations, projectConfigurations);
    const auto setting = [&](const char *key) {
        return settingValue(QString::fromLatin1(key), target, projectConfigurations, project);
    };

    TargetDetails details;
    details.id = id;
    details.name = name;
    details.projectName = projectName;
    details.product = productName(productType);
    details.bundleIdentifier = setting("PRODUCT_BUNDLE_IDENTIFIER");
    details.displayName = setting("INFOPLIST_KEY_CFBundleDisplayName");
    details.marketingVersion = setting("MARKETING_VERSION");
    details.buildNumber = setting("CURRENT_PROJECT_VERSION");
    details.swiftVersion = setting("SWIFT_VERSION");
    QStringList signing;
    for (const char *key : {"CODE_SIGN_STYLE", "DEVELOPMENT_TEAM"}) {
        if (auto value = setting(key)) signing.push_back(*value);
    }
    if (!signing.isEmpty()) details.signing = signing.join(middleDot);
    details.platforms = platforms(configurations, projectConfigurations);
    for (const BuildConfigurationSettings &configuration : configurations) details.configurations.push_back(configuration.reference);
    for (const BuildConfigurationSettings &configuration : projectConfigurations) details.projectConfigurations.push_back(configuration.reference);
    return details;
}

std::optional<QString> ProjectDetailsReader::settingValue(const QString &key, const BuildConfigurationSettings *target,
                                                          const QList<BuildConfigurationSettings> &projectConfigurations,
                                                          const BuildConfigurationSettings *chosenProject)
{
    static const QHash<QString, QString> none;
    if (target) {
        const BuildConfigurationSettings *project = named(projectConfigurations, target->name);
        if (!project) project = chosenProject;
        return resolvedSetting(key, target->settings, project ? project->settings : none);
    }
    return resolvedSetting(key, none, chosenProject ? chosenProject->settings : none);
}

std::optional<QString> ProjectDetailsReader::resolvedSetting(const QString &key, const QHash<QString, QString> &target,
                                                             const QHash<QString, QString> &project)
{
    QString value;
    if (const auto own = target.constFind(key); own != target.constEnd()) {
        value = trimmedBlanks(withInherited(*own, project.value(key)));
    } else if (const auto shared = project.constFind(key); shared != project.constEnd()) {
        value = trimmedBlanks(*shared);
    } else {
        return std::nullopt;
    }
    if (value.isEmpty()) return std::nullopt;
    return value;
}

QList<PlatformDeployment> ProjectDetailsReader::platforms(const QList<BuildConfigurationSettings> &configurations,
                                                          const QList<BuildConfigurationSettings> &projectConfigurations)
{
    static const QHash<QString, QString> none;
    // Platform name → its records in configuration order; the map keeps the names sorted.
    std::map<QString, QList<ConfigurationDeployment>, decltype(&textLess)> records(&textLess);
    for (const BuildConfigurationSettings &configuration : configurations) {
        const BuildConfigurationSettings *project = named(projectConfigurations, configuration.name);
        const QHash<QString, QString> &shared = project ? project->settings : none;
        const auto resolve = [&](const QString &key) { return resolvedSetting(key, configuration.settings, shared); };

        const QString sdks = resolve(QStringLiteral("SUPPORTED_PLATFORMS"))
                                 .value_or(resolve(QStringLiteral("SDKROOT")).value_or(QString()));
        const QStringList names = platformNames(sdks, resolve(QStringLiteral("SUPPORTS_MACCATALYST")) == QLatin1String("YES"));
        const auto families = deviceFamilies(resolve(QStringLiteral("TARGETED_DEVICE_FAMILY")));
        for (const QString &name : names) {
            const auto key = PlatformDeployment::settingKey(name);
            if (!key) continue;
            const auto version = resolve(*key);
            if (!version) continue;
            records[name].push_back({configuration.name, *version, name == iOS ? families : std::nullopt});
        }
    }
    QList<PlatformDeployment> result;
    for (const auto &[name, entries] : records) {
        if (auto row = deployment(name, entries)) result.push_back(std::move(*row));
    }
    return result;
}

QStringList ProjectDetailsReader::unreadableSettings(const QString &targetName, const QList<BuildConfigurationSettings> &configurations,
                                                    const QList<BuildConfigurationSettings> &projectConfigurations)
{
    static const QHash<QString, QString> none;
    QStringList issues;
    const auto note = [&](const QString &what, const QString &key, const QString &value) {
        const QString issue = QStringLiteral("The ") + what + QStringLiteral(" of ") + targetName + QStringLiteral(" could not be read: ") + key +
                              QStringLiteral(" is \u201c") + value + QStringLiteral("\u201d.");
        if (!issues.contains(issue)) issues.push_back(issue);
    };
    const auto [target, project] = chosenConfigurations(configurations, projectConfigurations);
    const std::pair<const char *, const char *> shown[] = {
        {"MARKETING_VERSION", "version"}, {"CURRENT_PROJECT_VERSION", "build"}, {"SWIFT_VERSION", "Swift language version"}};
    for (const auto &[key, what] : shown) {
        const auto value = settingValue(QString::fromLatin1(key), target, projectConfigurations, project);
        if (value && unexpanded(*value)) note(QString::fromLatin1(what), QString::fromLatin1(key), *value);
    }
    for (const BuildConfigurationSettings &configuration : configurations) {
        const BuildConfigurationSettings *shared = named(projectConfigurations, configuration.name);
        const auto resolve = [&](const QString &key) { return resolvedSetting(key, configuration.settings, shared ? shared->settings : none); };
        QString sdkKey = QStringLiteral("SUPPORTED_PLATFORMS");
        std::optional<QString> sdks = resolve(sdkKey);
        if (!sdks) sdks = resolve(sdkKey = QStringLiteral("SDKROOT"));
        if (!sdks) continue;
        const QStringList names = platformNames(*sdks, resolve(QStringLiteral("SUPPORTS_MACCATALYST")) == QLatin1String("YES"));
        if (names.isEmpty()) note(QStringLiteral("platform"), sdkKey, *sdks);
        for (const QString &name : names) {
            const auto key = PlatformDeployment::settingKey(name);
            if (!key) continue;
            const auto version = resolve(*key);
            if (version && unexpanded(*version)) note(name + QStringLiteral(" deployment target"), *key, *version);
        }
    }
    return issues;
}

std::optional<PlatformDeployment> ProjectDetailsReader::deployment(const QString &platform, const QList<ConfigurationDeployment> &entries)
{
    if (entries.isEmpty()) return std::nullopt;
    PlatformDeployment row;
    row.platform = platform;
    LowestVersionText lowest;
    QSet<QString> texts;
    for (const ConfigurationDeployment &entry : entries) {
        lowest.offer(entry.version);
        texts.insert(entry.version);
    }
    row.version = lowest.text();
    row.uniform = texts.size() == 1;
    if (row.uniform) {
        row.note = entries.first().note;
    } else {
        QStringList pieces;
        for (const ConfigurationDeployment &entry : entries) pieces.push_back(entry.configuration + QLatin1Char(' ') + entry.version);
        std::sort(pieces.begin(), pieces.end(), textLess);
        row.note = pieces.join(middleDot);
    }
    return row;
}

std::optional<QString> ProjectDetailsReader::platformName(const QString &sdk)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("macosx"), QStringLiteral("macOS")},
        {QStringLiteral("iphoneos"), QStringLiteral("iOS")},
        {QStringLiteral("iphonesimulator"), QStringLiteral("iOS")},
        {QStringLiteral("appletvos"), QStringLiteral("tvOS")},
        {QStringLiteral("appletvsimulator"), QStringLiteral("tvOS")},
        {QStringLiteral("watchos"), QStringLiteral("watchOS")},
        {QStringLiteral("watchsimulator"), QStringLiteral("watchOS")},
        {QStringLiteral("xros"), QStringLiteral("visionOS")},
        {QStringLiteral("xrsimulator"), QStringLiteral("visionOS")},
        {QStringLiteral("driverkit"), QStringLiteral("DriverKit")},
    };
    const auto found = names.constFind(sdk);
    if (found == names.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QString> ProjectDetailsReader::deviceFamilies(const std::optional<QString> &value)
{
    if (!value) return std::nullopt;
    static const QHash<QString, QString> names = {
        {QStringLiteral("1"), QStringLiteral("iPhone")},   {QStringLiteral("2"), QStringLiteral("iPad")},
        {QStringLiteral("3"), QStringLiteral("Apple TV")}, {QStringLiteral("4"), QStringLiteral("Apple Watch")},
        {QStringLiteral("7"), QStringLiteral("Apple Vision")},
    };
    QStringList found;
    for (const QString &code : piecesBetween(*value, u", ")) {
        if (const auto name = names.constFind(code); name != names.constEnd()) found.push_back(*name);
    }
    if (found.isEmpty()) return std::nullopt;
    return found.join(QStringLiteral(", "));
}

QString ProjectDetailsReader::productName(const QString &productType)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("com.apple.product-type.application"), QStringLiteral("Application")},
        {QStringLiteral("com.apple.product-type.app-extension"), QStringLiteral("App Extension")},
        {QStringLiteral("com.apple.product-type.framework"), QStringLiteral("Framework")},
        {QStringLiteral("com.apple.product-type.bundle"), QStringLiteral("Bundle")},
        {QStringLiteral("com.apple.product-type.bundle.unit-test"), QStringLiteral("Unit Tests")},
        {QStringLiteral("com.apple.product-type.bundle.ui-testing"), QStringLiteral("UI Tests")},
        {QStringLiteral("com.apple.product-type.tool"), QStringLiteral("Command-line Tool")},
        {QStringLiteral("com.apple.product-type.library.static"), QStringLiteral("Static Library")},
        {QStringLiteral("com.apple.product-type.library.dynamic"), QStringLiteral("Dynamic Library")},
        {QStringLiteral("com.apple.product-type.application.watchapp2"), QStringLiteral("Watch App")},
        {QStringLiteral("com.apple.product-type.watchkit2-extension"), QStringLiteral("Watch Extension")},
        {QStringLiteral("com.apple.product-type.xpc-service"), QStringLiteral("XPC Service")},
        {QStringLiteral("aggregate"), QStringLiteral("Aggregate")},
    };
    if (const auto found = names.constFind(productType); found != names.constEnd()) return *found;
    const QStringList pieces = productType.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? productType : pieces.constLast();
}

} // namespace orvane
