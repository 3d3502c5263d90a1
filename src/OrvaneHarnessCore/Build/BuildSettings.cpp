// The facts a build relies on from the resolved build settings, and the launch values made from them.
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

#include <QtCore/QRegularExpression>

namespace orvane {

using platform::HarnessError;

// Reads the reply of "-showBuildSettings -json", which may describe several targets, and returns
// the settings of the one whose name and project file both match. Text that is not JSON throws the
// parser's own exception, not a HarnessError.
BuildService::BuildSettings BuildService::parseBuildSettings(const QByteArray &output, const AppTarget &target)
{
    const nlohmann::json root = nlohmann::json::parse(output.constBegin(), output.constEnd());
    if (!root.is_array()) throw HarnessError(QStringLiteral("Invalid build settings JSON"));
    // The whole array is checked first: one element that is not an object rejects the reply, even
    // if another would match.
    for (const auto &element : root) {
        if (!element.is_object()) throw HarnessError(QStringLiteral("Invalid build settings JSON"));
    }
    const QString projectPath = filePath(target.projectURL);
    std::vector<BuildSettings> matches;
    for (const auto &element : root) {
        const auto found = element.find("buildSettings");
        if (found == element.end() || !found->is_object()) continue;
        BuildSettings settings;
        bool allText = true;
        // One value that is not text drops the whole entry, so a partly read dictionary can never
        // match.
        for (auto it = found->begin(); it != found->end() && allText; ++it) {
            allText = it->is_string();
            if (allText) settings.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
        }
        if (!allText) continue;
        // A missing key reads as an empty string, which would equal an empty target name; hence
        // the separate test for its presence.
        if (settings.value(QStringLiteral("TARGET_NAME")) != target.name || !settings.contains(QStringLiteral("TARGET_NAME"))) continue;
        const auto project = settings.constFind(QStringLiteral("PROJECT_FILE_PATH"));
        if (project == settings.constEnd() || project->isEmpty()) continue;
        // Two projects of a workspace can each have a target "App", so the name alone is not
        // enough. Only the reported path is resolved here; the target's projectURL must already be
        // in that form.
        if (standardizedResolvedPath(*project) != projectPath) continue;
        matches.push_back(std::move(settings));
    }
    if (matches.size() != 1)
        throw HarnessError(QStringLiteral("Build settings did not uniquely identify the selected target and owning project"));
    return matches.front();
}

// Works from the settings before the build has run, so the bundle need not exist yet. Anything
// missing or unexpected fails rather than being guessed.
BuildService::ApplicationLocation BuildService::locateApplication(const BuildSettings &settings, Destination destination)
{
    const bool mac = destination == Destination::mac;
    const HarnessError notIdentified(mac ? QStringLiteral("Build settings did not identify a macOS application")
                                         : QStringLiteral("Build settings did not identify a physical iOS application"));
    // A missing setting reads as a line break, which equals no expected value and so fails like a
    // wrong one.
    if (settings.value(QStringLiteral("PLATFORM_NAME"), QStringLiteral("\n")) != (mac ? QLatin1String("macosx") : QLatin1String("iphoneos")))
        throw notIdentified;
    if (settings.value(QStringLiteral("PRODUCT_TYPE"), QStringLiteral("\n")) != QLatin1String(applicationProductType)) throw notIdentified;
    const QString buildFolder = settings.value(QStringLiteral("TARGET_BUILD_DIR"));
    // A missing folder reads as empty and is refused here together with a relative one.
    if (!buildFolder.startsWith(QLatin1Char('/'))) throw notIdentified;
    const auto productName = settings.constFind(QStringLiteral("FULL_PRODUCT_NAME"));
    // The name must be a single path component: "Demo.app" passes, "Other/Demo.app" does not.
    if (productName == settings.constEnd() || !productName->endsWith(QLatin1String(".app")) || productName->contains(QLatin1Char('/')))
        throw notIdentified;
    const auto infoPath = settings.constFind(QStringLiteral("INFOPLIST_PATH"));
    if (infoPath == settings.constEnd()) throw notIdentified;

    const QString application = standardizedPath(buildFolder + QLatin1Char('/') + *productName);
    const QString information = standardizedPath(buildFolder + QLatin1Char('/') + *infoPath);
    // The slash at the end matters: "/b/Demo.appendix/Info.plist" begins with "/b/Demo.app" but is
    // not inside it.
    if (!information.startsWith(application + QLatin1Char('/')))
        throw HarnessError(QStringLiteral("Built information plist is outside the selected application"));
    return {fileLocation(application, true), fileLocation(information)};
}

// With A = "x" and B = "yy", "$(A)-${B}" first becomes "$(A)-yy" and then "x-yy". There is a
// single pass: a reference inside an inserted setting stays as text.
QString BuildService::expandBuildVariables(const QString &value, const BuildSettings &settings)
{
    static const QRegularExpression reference(QStringLiteral(R"(\$\(([^)]+)\)|\$\{([^}]+)\})"));
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = reference.globalMatch(value); it.hasNext();) matches.push_back(it.next());
    QString expanded = value;
    // From the last match to the first, so the earlier offsets stay valid.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        // Group 1 holds a name in parentheses, group 2 one in braces; the group that took no part
        // starts at -1.
        const QString name = match->capturedStart(1) >= 0 ? match->captured(1) : match->captured(2);
        const auto setting = settings.constFind(name);
        if (setting == settings.constEnd())
            throw HarnessError(QStringLiteral("A launch argument or environment value contains an unsupported build variable: ") + value);
        expanded.replace(match->capturedStart(0), match->capturedLength(0), *setting);
    }
    return expanded;
}

// The scheme's arguments come before the extra ones, and both are expanded.
BuildService::LaunchValues BuildService::makeLaunchValues(const AppScheme &scheme, const QStringList &extraArguments,
                                                          const QMap<QString, QString> &environmentOverrides, const BuildSettings &settings)
{
    LaunchValues values;
    for (const QString &argument : scheme.arguments + extraArguments) values.arguments.push_back(expandBuildVariables(argument, settings));
    for (auto it = scheme.environment.constBegin(); it != scheme.environment.constEnd(); ++it)
        values.environment.insert(it.key(), expandBuildVariables(it.value(), settings));
    // Inserted last, so an override replaces the scheme's value of the same name. Its text is
    // taken literally: "$(NAME)" is not expanded here.
    for (auto it = environmentOverrides.constBegin(); it != environmentOverrides.constEnd(); ++it) values.environment.insert(it.key(), it.value());

    // Checked after the expansion, so inserted settings are covered too. The system passes these
    // values as C strings, which a NUL would cut short, and as NAME=value, so a name can hold no
    // "=" while a value may.
    const QChar nul(u'\0');
    bool valid = true;
    for (const QString &argument : values.arguments) valid = valid && !argument.contains(nul);
    for (auto it = values.environment.constBegin(); it != values.environment.constEnd(); ++it) {
        valid = valid && !it.key().isEmpty() && !it.key().contains(QLatin1Char('=')) && !it.key().contains(nul) && !it.value().contains(nul);
    }
    if (!valid) throw HarnessError(QStringLiteral("Invalid application argument or environment value"));
    return values;
}

} // namespace orvane
