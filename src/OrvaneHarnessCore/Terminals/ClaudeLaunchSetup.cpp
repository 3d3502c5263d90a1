/*
 * Decides which Claude configuration folder a launched process sees, by setting or removing one
 * environment variable. A setup is read from JSON or derived from an inherited environment, and
 * apply() checks it again before writing it into the environment of a launch. A setup without a
 * folder stands for the default configuration throughout.
 */
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"
#include "Platform/HarnessError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace orvane {

using namespace modeljson;

namespace {
constexpr qsizetype maximumNameCharacters = 80;
const QString configurationVariable = QStringLiteral("CLAUDE_CONFIG_DIR");
} // namespace

bool ClaudeLaunchSetup::isValid(const QString &name, const std::optional<QString> &configurationDirectory)
{
    const qsizetype characters = terminaltext::characterCount(name);
    if (characters == 0 || characters > maximumNameCharacters || terminaltext::hasNul(name)) return false;
    // No folder at all is valid; only a given one has to pass the path test.
    return !configurationDirectory || terminaltext::isUsableFolderPath(*configurationDirectory);
}

void ClaudeLaunchSetup::apply(QMap<QString, QString> &environment) const
{
    // Reading from JSON does not check these rules, so they are enforced here. Both throws come
    // before any change to the environment.
    if (!isValid(name, configurationDirectory))
        throw platform::HarnessError(
            QStringLiteral("The saved Claude setup is invalid. Choose its configuration folder again."));
    if (!configurationDirectory) {
        // Removed and not just left alone, or an inherited value would override the default setup.
        environment.remove(configurationVariable);
        return;
    }
    if (!QFileInfo(*configurationDirectory).isDir())
        throw platform::HarnessError(QStringLiteral("The Claude configuration folder is unavailable: ")
                                     + *configurationDirectory
                                     + QStringLiteral(". Choose an existing folder in Claude Setup."));
    environment.insert(configurationVariable, *configurationDirectory);
}

QString ClaudeLaunchSetup::folderKey(const std::optional<ClaudeLaunchSetup> &setup)
{
    // The name plays no part: setups that lead to the same folder share one key.
    if (!setup || !setup->configurationDirectory) return QStringLiteral("default");
    const QString standardized = standardizedPath(*setup->configurationDirectory);
    // canonicalFilePath is empty for a path that does not exist, hence the fallback to the
    // standardised form.
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    return resolved.isEmpty() ? standardized : resolved;
}

ClaudeLaunchSetup ClaudeLaunchSetup::fromEnvironment(const QMap<QString, QString> &environment, const QUrl &directory)
{
    const QString inherited = environment.value(configurationVariable);
    if (inherited.isEmpty()) return {QStringLiteral("Default"), std::nullopt};
    QString folder = inherited;
    // A relative value is taken from `directory`: "conf" with /work gives /work/conf. One starting
    // with "~" is passed on as it is, together with the home folder.
    if (!inherited.startsWith(QLatin1Char('/')) && !inherited.startsWith(QLatin1Char('~')))
        folder = appendingPathComponent(filePath(directory), inherited);
    return {QStringLiteral("Shell setup"),
            ClaudeProjectSetup::normalizedFolder(folder, QUrl::fromLocalFile(QDir::homePath()))};
}

void to_json(nlohmann::json &j, const ClaudeLaunchSetup &setup)
{
    j = Json::object();
    j["name"] = setup.name;
    putOptional(j, "configurationDirectory", setup.configurationDirectory);
}

void from_json(const nlohmann::json &j, ClaudeLaunchSetup &setup)
{
    ClaudeLaunchSetup read;
    read.name = requiredText(j, "name");
    read.configurationDirectory = optionalText(j, "configurationDirectory");
    setup = std::move(read);
}

} // namespace orvane
