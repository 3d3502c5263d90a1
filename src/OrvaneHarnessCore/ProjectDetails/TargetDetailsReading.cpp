// A target's details and platforms from its build configurations and the project's.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <algorithm>
#include <map>

namespace orvane {

namespace {

// No SDK name maps to this one in platformName(); platformNames() adds it when a configuration
// supports Mac Catalyst.
const QString catalystPlatformName = QStringLiteral("Mac Catalyst");
const QString iOS = QStringLiteral("iOS");
const QString middleDot = QStringLiteral(" \u00B7 ");

// The pieces between any of the separator characters, empty pieces dropped.
QStringList piecesBetween(const QString &text, QStringView separators)
{
    QStringList pieces;
    qsizetype start = 0;
    // The index runs one past the last character so that the end of the text closes the final
    // piece as a separator would. With "1, 2" and the separators comma and space, the comma at 1
    // closes "1", the space at 2 closes nothing because start is already 2, and the end at 4
    // closes "2".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separators.contains(text.at(i))) continue;
        if (i > start) pieces.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// Finds by exact, case-sensitive name; with duplicates the first one wins, and without a match the
// result is null. The pointer leads into the given list, so it holds only while that list lives
// unchanged.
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
    // Either pointer of the result can be null, when the list it comes from is empty. A target
    // with only "Debug" and "Staging" shows "Debug", its first, and is paired with the project's
    // "Debug"; a target without configurations still gets the project's first one.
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
    // The quotation mark counts as a separator because a list of SDK names can be written in
    // quotes.
    for (const QString &piece : piecesBetween(sdks, u" \"")) {
        // Device and simulator SDKs share a platform, so "iphoneos iphonesimulator" gives "iOS"
        // once. A piece that names no known SDK is passed over.
        if (auto name = ProjectDetailsReader::platformName(piece); name && !names.contains(*name)) names.push_back(*name);
    }
    if (catalyst && !names.contains(catalystPlatformName)) names.push_back(catalystPlatformName);
    return names;
}

const QString sdkRootKey = QStringLiteral("SDKROOT");
const QString supportedPlatformsKey = QStringLiteral("SUPPORTED_PLATFORMS");

// One configuration of a target read as the build reads it: its SDK first, then what is asked of it.
class ConfigurationReading {
public:
    // Both pointers may be null and are used only during construction: the name and the
    // assignments are copied into the members. The body calls value(), which reads m_configuration
    // and m_evaluation, so these two have to be set in the initializer list.
    ConfigurationReading(const BuildConfigurationSettings *target, const BuildConfigurationSettings *project, const QString &targetName,
                         const QString &projectName)
        : m_configuration(target ? target->name : project ? project->name : QString()),
          m_evaluation(ProjectDetailsReader::evaluation(target, project, targetName, projectName))
    {
        // SDKROOT is read before any SDK is known; the values shown are read with the SDK it names, or,
        // when it names none (as "auto" does), with the first one the supported platforms name.
        m_sdkRoot = value(sdkRootKey, QString());
        // An SDKROOT that is not set counts as "macosx", while one that could not be evaluated
        // gives an empty root, so that no platform is assumed for it.
        const QString root = m_sdkRoot.text.value_or(m_sdkRoot.problem ? QString() : QStringLiteral("macosx"));
        m_sdk = ProjectDetailsReader::platformName(root) ? root : QString();
        // SUPPORTED_PLATFORMS is read with the SDK known so far, which is empty when SDKROOT names
        // none. The value is kept as read here, even if the SDK is then picked from it.
        m_supported = value(supportedPlatformsKey, m_sdk);
        // With SDKROOT "auto" and SUPPORTED_PLATFORMS "iphoneos iphonesimulator macosx", m_sdk is
        // empty at this point and becomes "iphoneos", the first piece that platformName() knows.
        if (m_sdk.isEmpty() && m_supported.text) {
            for (const QString &piece : piecesBetween(*m_supported.text, u" \"")) {
                if (ProjectDetailsReader::platformName(piece)) {
                    m_sdk = piece;
                    break;
                }
            }
        }
        // When the supported platforms name no SDK either, the root stays as written, for example
        // "auto", or empty if it could not be evaluated.
        if (m_sdk.isEmpty()) m_sdk = root;
    }

    const QString &configuration() const { return m_configuration; }

    // The configuration name and the SDK are the conditions of the evaluation, so one key can give
    // different values for different SDKs. Callers that ask about a certain platform pass its SDK;
    // shown() passes the configuration's own.
    BuildSettingEvaluation::Value value(const QString &key, const QString &sdk) const { return m_evaluation.value(key, {m_configuration, sdk}); }
    BuildSettingEvaluation::Value shown(const QString &key) const { return value(key, m_sdk); }

    // The SDK names the platforms come from: SUPPORTED_PLATFORMS, else SDKROOT (the build's default
    // without one is macOS). `key` says which, for a notice; none when the setting cannot be evaluated.
    std::optional<QString> sdks(QString *key, const BuildSettingEvaluation::Value **read) const
    {
        // A SUPPORTED_PLATFORMS that is written but cannot be evaluated still counts as the
        // source. Falling back to SDKROOT there would hide the problem from unreadableSettings().
        // The pointer handed out through `read` leads into this object and must not outlive it.
        const bool supported = m_supported.text || m_supported.problem;
        *key = supported ? supportedPlatformsKey : sdkRootKey;
        *read = supported ? &m_supported : &m_sdkRoot;
        // Both out parameters are already set here, so a caller can name the setting and quote its
        // written value even when no SDK names are returned.
        if ((*read)->problem) return std::nullopt;
        return (*read)->text.value_or(supported ? QString() : QStringLiteral("macosx"));
    }

    QStringList platforms() const
    {
        QString key;
        const BuildSettingEvaluation::Value *read = nullptr;
        // An evaluation problem counts as an empty list, so the result can still hold Mac Catalyst
        // alone. Only the exact text "YES" turns Catalyst on; an unset value does not.
        return platformNames(sdks(&key, &read).value_or(QString()), shown(QStringLiteral("SUPPORTS_MACCATALYST")).text == QLatin1String("YES"));
    }

    // The SDK a platform is built with: the one the configuration names, version and all, where it is that
    // platform's SDK; otherwise the platform's own (Mac Catalyst's is macOS's).
    QString sdkFor(const QString &platform) const
    {
        // The comparison leaves the version out, but the result keeps it: if the platform's SDK
        // name is "iphoneos" and m_sdk is "iphoneos17.0", the latter is returned. For another
        // platform of the same target the plain SDK name is used.
        const QString sdk = BuildSettingEvaluation::sdkName(platform);
        return BuildSettingEvaluation::unversionedSdk(m_sdk) == sdk ? m_sdk : sdk;
    }

    // A platform's deployment target, read with that platform's SDK.
    BuildSettingEvaluation::Value deploymentTarget(const QString &platform) const
    {
        const auto key = PlatformDeployment::settingKey(platform);
        // A platform without a deployment setting gives a default Value with no text, which
        // platforms() takes as a reason to leave the platform out.
        if (!key) return {};
        return value(*key, sdkFor(platform));
    }

    std::optional<QString> families() const
    {
        // The families are read with the iOS SDK rather than m_sdk, so a target whose own SDK is
        // macOS still gives the value that applies to its iOS build.
        return ProjectDetailsReader::deviceFamilies(value(QStringLiteral("TARGETED_DEVICE_FAMILY"), sdkFor(iOS)).text);
    }

private:
    QString m_configuration;
    BuildSettingEvaluation m_evaluation;
    // The two values are kept whole, not just their texts, because sdks() also needs their problem
    // and lends them out for the written form.
    BuildSettingEvaluation::Value m_sdkRoot;
    BuildSettingEvaluation::Value m_supported;
    // The SDK that shown() reads with. It changes during construction and is fixed afterwards.
    QString m_sdk;
};

// The settings the pane shows of a target, with what a notice calls them.
struct ShownSetting {
    const char *key;
    const char *what;
};

// targetDetails() reads these same keys by its own calls. A setting added there needs a row here
// too, or an unreadable value of it would simply be absent without a notice.
constexpr ShownSetting shownSettings[] = {
    {"PRODUCT_BUNDLE_IDENTIFIER", "bundle identifier"},
    {"INFOPLIST_KEY_CFBundleDisplayName", "display name"},
    {"MARKETING_VERSION", "version"},
    {"CURRENT_PROJECT_VERSION", "build"},
    {"SWIFT_VERSION", "Swift language version"},
    {"CODE_SIGN_STYLE", "signing style"},
    {"DEVELOPMENT_TEAM", "development team"},
};

} // namespace

// Static evaluation shared by every reading. Either configuration may be null and then adds no
// assignments; with both null only the supplied values remain.
BuildSettingEvaluation ProjectDetailsReader::evaluation(const BuildConfigurationSettings *target, const BuildConfigurationSettings *project,
                                                        const QString &targetName, const QString &projectName)
{
    // The build's order: the project's base file, the project, the target's base file, the target.
    QList<BuildSettingAssignment> levels;
    // Project assignments go in before the target's, and this order has to stay, since the
    // position of a level tells the evaluation which assignment builds on which.
    if (project) levels += project->assignments;
    if (target) levels += target->assignments;
    return BuildSettingEvaluation(std::move(levels), BuildSettingEvaluation::supplied(targetName, projectName));
}

// The single values come from one chosen configuration pair, while the platforms are gathered from
// all the target's configurations, because deployment targets may differ between them.
TargetDetails ProjectDetailsReader::targetDetails(const QString &id, const QString &name, const QString &projectName,
                                                  const QString &productType, const QList<BuildConfigurationSettings> &configurations,
                                                  const QList<BuildConfigurationSettings> &projectConfigurations)
{
    const auto [target, project] = chosenConfigurations(configurations, projectConfigurations);
    const ConfigurationReading reading(target, project, name, projectName);
    // Passes on the text alone. Why a value is missing is not recorded here; unreadableSettings()
    // makes the same choice of configurations and reports it.
    const auto setting = [&](const char *key) { return reading.shown(QString::fromLatin1(key)).text; };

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
    // Whichever of the two is set is shown, style first. "Automatic" and a team "TEAM" give
    // "Automatic · TEAM"; with neither, signing stays unset instead of becoming an empty text.
    for (const char *key : {"CODE_SIGN_STYLE", "DEVELOPMENT_TEAM"}) {
        if (auto value = setting(key)) signing.push_back(*value);
    }
    if (!signing.isEmpty()) details.signing = signing.join(middleDot);
    details.platforms = platforms(configurations, projectConfigurations, name, projectName);
    for (const BuildConfigurationSettings &configuration : configurations) details.configurations.push_back(configuration.reference);
    for (const BuildConfigurationSettings &configuration : projectConfigurations) details.projectConfigurations.push_back(configuration.reference);
    return details;
}

// Gathers one record per platform and configuration, then lets deployment() fold the records of
// each platform into one row. A platform for which no configuration gives a deployment target has
// no row.
QList<PlatformDeployment> ProjectDetailsReader::platforms(const QList<BuildConfigurationSettings> &configurations,
                                                          const QList<BuildConfigurationSettings> &projectConfigurations,
                                                          const QString &targetName, const QString &projectName)
{
    // Platform name → its records in configuration order; the map keeps the names sorted.
    std::map<QString, QList<ConfigurationDeployment>, decltype(&textLess)> records(&textLess);
    for (const BuildConfigurationSettings &configuration : configurations) {
        // The project's configuration must have the same name here; unlike chosenConfigurations()
        // there is no fallback to the first, so without a match only the target's own assignments
        // count.
        const ConfigurationReading reading(&configuration, named(projectConfigurations, configuration.name), targetName, projectName);
        const QStringList names = reading.platforms();
        const auto families = names.contains(iOS) ? reading.families() : std::nullopt;
        for (const QString &name : names) {
            const auto version = reading.deploymentTarget(name).text;
            if (!version) continue;
            // Debug with iOS 16.0 and Release with iOS 17.0 leave two entries under "iOS". Device
            // families are attached to iOS entries alone, so other platforms never carry that
            // note.
            records[name].push_back({configuration.name, *version, name == iOS ? families : std::nullopt});
        }
    }
    QList<PlatformDeployment> result;
    // Walking the map gives the rows in textLess order of their platform names, whatever order the
    // configurations named them in.
    for (const auto &[name, entries] : records) {
        if (auto row = deployment(name, entries)) result.push_back(std::move(*row));
    }
    return result;
}

// Works in two passes: the shown settings are checked once, in the configuration pair whose values
// are displayed, and the platforms and deployment targets in each configuration of the target.
QList<UnreadableSetting> ProjectDetailsReader::unreadableSettings(const QString &targetName, const QList<BuildConfigurationSettings> &configurations,
                                                                  const QList<BuildConfigurationSettings> &projectConfigurations,
                                                                  const QString &projectName)
{
    QList<UnreadableSetting> found;
    const auto note = [&](const QString &what, const QString &key, const std::optional<QString> &written) {
        const QString sentence = QStringLiteral("The ") + what + QStringLiteral(" of ") + targetName + QStringLiteral(" could not be read: ") + key +
                                 QStringLiteral(" is \u201c") + trimmedBlanks(written.value_or(QString())) + QStringLiteral("\u201d.");
        // The sentence does not name the configuration, so Debug and Release with the same bad
        // value give one notice. If their written values differ, each gets its own.
        if (std::none_of(found.cbegin(), found.cend(), [&](const UnreadableSetting &s) { return s.sentence == sentence; }))
            found.push_back({targetName, key, sentence});
    };
    const auto [target, project] = chosenConfigurations(configurations, projectConfigurations);
    const ConfigurationReading chosen(target, project, targetName, projectName);
    for (const ShownSetting &setting : shownSettings) {
        const QString key = QString::fromLatin1(setting.key);
        if (const BuildSettingEvaluation::Value value = chosen.shown(key); value.problem) note(QString::fromLatin1(setting.what), key, value.written);
    }
    for (const BuildConfigurationSettings &configuration : configurations) {
        const ConfigurationReading reading(&configuration, named(projectConfigurations, configuration.name), targetName, projectName);
        QString sdkKey;
        const BuildSettingEvaluation::Value *read = nullptr;
        const std::optional<QString> sdks = reading.sdks(&sdkKey, &read);
        const QStringList names = reading.platforms();
        // Both tests are needed: names can hold Mac Catalyst although the SDK names could not be
        // evaluated, and a setting that evaluates well can still name no known platform.
        if (!sdks || names.isEmpty()) note(QStringLiteral("platform"), sdkKey, read->written);
        for (const QString &name : names) {
            const BuildSettingEvaluation::Value version = reading.deploymentTarget(name);
            // Dereferencing the key relies on deploymentTarget(), which evaluates only when the
            // platform has one, so a problem implies that a key exists.
            if (version.problem) note(name + QStringLiteral(" deployment target"), *PlatformDeployment::settingKey(name), version.written);
        }
    }
    return found;
}

// Folds the entries of one platform into a row with the lowest version, and gives none for an
// empty list.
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
    // Uniform means the same text, not an equal version: "16" and "16.0" are two texts and lead to
    // the longer note.
    row.uniform = texts.size() == 1;
    if (row.uniform) {
        // When the versions agree, the note is that of the first configuration, even if a later
        // one has other device families.
        row.note = entries.first().note;
    } else {
        QStringList pieces;
        // Debug 16.0 and Release 17.0 give "Debug 16.0 · Release 17.0". The pieces are sorted, so
        // the note does not depend on the order of the configurations.
        for (const ConfigurationDeployment &entry : entries) pieces.push_back(entry.configuration + QLatin1Char(' ') + entry.version);
        std::sort(pieces.begin(), pieces.end(), textLess);
        row.note = pieces.join(middleDot);
    }
    return row;
}

// Returns none for names outside the table, "auto" among them; the constructor of
// ConfigurationReading uses that to tell whether SDKROOT names an SDK at all.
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
    // A versioned name ("macosx14.2", "iphoneos17.0") names its platform too.
    const auto found = names.constFind(BuildSettingEvaluation::unversionedSdk(sdk));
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
    // Families keep the order in which their codes are written, and unknown codes are dropped:
    // "1,2,9" gives "iPhone, iPad". If no code is known the result is none, not an empty text.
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
    // An unknown type shows its last part, so "com.example.kind" becomes "kind". A text that is
    // empty or only dots has no parts and is returned as it is.
    const QStringList pieces = productType.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? productType : pieces.constLast();
}

} // namespace orvane
