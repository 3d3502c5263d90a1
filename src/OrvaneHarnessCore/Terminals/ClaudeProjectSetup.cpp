/*
 * Turns a project's edited Claude settings into a checked launch setup, and converts them to and
 * from JSON. launchSetup runs validated against the current user's home, and validated hands the
 * folder to normalizedFolder, so a bad name or folder surfaces as HarnessError before any launch
 * value exists. Reading JSON checks only that the keys are present with the right type; the limits
 * apply later, when the setup is validated.
 */
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"
#include "Platform/HarnessError.h"

#include <QtCore/QDir>

namespace orvane {

using namespace modeljson;

namespace {
constexpr qsizetype maximumSetupNameCharacters = 80;
}

ClaudeProjectSetup ClaudeProjectSetup::validated(const QUrl &home) const
{
    ClaudeProjectSetup result{enabled, name.trimmed(), configurationDirectory.trimmed()};
    // A disabled setup may be half filled in: it comes back trimmed but otherwise unchecked, with
    // its folder still as typed.
    if (!enabled) return result;
    // Counted after trimming, so a name of spaces only has 0 characters and is refused.
    const qsizetype characters = terminaltext::characterCount(result.name);
    if (characters == 0 || characters > maximumSetupNameCharacters)
        throw platform::HarnessError(QStringLiteral("Enter a setup name with at most 80 characters."));
    if (result.configurationDirectory.isEmpty())
        throw platform::HarnessError(QStringLiteral("Choose the configuration folder for this Claude setup."));
    result.configurationDirectory = normalizedFolder(result.configurationDirectory, home);
    return result;
}

std::optional<ClaudeLaunchSetup> ClaudeProjectSetup::launchSetup() const
{
    if (!enabled) return std::nullopt;
    const ClaudeProjectSetup setup = validated(QUrl::fromLocalFile(QDir::homePath()));
    return ClaudeLaunchSetup{setup.name, setup.configurationDirectory};
}

QString ClaudeProjectSetup::normalizedFolder(const QString &folder, const QUrl &home)
{
    QString path = folder;
    if (folder == QLatin1String("~")) {
        path = filePath(home);
    } else if (folder.startsWith(QLatin1String("~/"))) {
        // mid(2) drops the "~/": with home /home/ada, "~/work/claude" becomes
        // /home/ada/work/claude. A form such as "~bob/x" matches neither branch and goes to the
        // path check unchanged.
        path = appendingPathComponent(filePath(home), folder.mid(2));
    }
    if (!terminaltext::isUsableFolderPath(path))
        throw platform::HarnessError(QStringLiteral("Use an absolute folder path or a path that starts with ~/."));
    return standardizedPath(path);
}

void to_json(nlohmann::json &j, const ClaudeProjectSetup &setup)
{
    j = Json::object();
    j["enabled"] = setup.enabled;
    j["name"] = setup.name;
    j["configurationDirectory"] = setup.configurationDirectory;
}

void from_json(const nlohmann::json &j, ClaudeProjectSetup &setup)
{
    // Filled in a local first, so a missing key throws before `setup` is touched.
    ClaudeProjectSetup read;
    read.enabled = requiredBool(j, "enabled");
    read.name = requiredText(j, "name");
    read.configurationDirectory = requiredText(j, "configurationDirectory");
    setup = std::move(read);
}

} // namespace orvane
