/*
 * Turns away a launch request that cannot start a terminal, throwing at the first check that
 * fails. The command, folder and size are checked as plain values before the file system is asked
 * about them, so by then the folder is a local path, the executable path is absolute, and neither
 * holds a NUL.
 */
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"

#include "OrvaneHarnessCore/Terminals/TerminalText.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype maximumArguments = 128;
// Counted in UTF-8 bytes for each argument, not for the whole list; 16,384 bytes pass and 16,385
// do not.
constexpr qsizetype maximumArgumentBytes = 16384;

bool commandDirectoryAndSizeAreValid(const TerminalLaunch &launch)
{
    using namespace terminaltext;
    if (!launch.directory.isLocalFile()) return false;
    const TerminalProfile &profile = launch.profile;
    if (!profile.executable.startsWith(QLatin1Char('/')) || hasNul(profile.executable)) return false;
    if (profile.arguments.size() > maximumArguments) return false;
    // The system takes arguments as NUL-terminated strings, so an embedded NUL would silently cut
    // one short.
    if (std::any_of(profile.arguments.begin(), profile.arguments.end(), [](const QString &argument) {
            return hasNul(argument) || utf8Size(argument) > maximumArgumentBytes;
        }))
        return false;
    if (hasNul(launch.directory.toLocalFile())) return false;
    // Both ends are allowed: 2 by 1 and 1000 by 1000 pass, while 1 column or 0 rows fail.
    return launch.columns >= 2 && launch.columns <= 1000 && launch.rows >= 1 && launch.rows <= 1000;
}

} // namespace

void TerminalLaunch::validate() const
{
    if (claudeSetup) {
        // Without a setup this block is skipped; with one, the profile must be recognised as the
        // Claude agent.
        const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(profile);
        if (!agent || *agent != TerminalAgent::claude
            || !ClaudeLaunchSetup::isValid(claudeSetup->name, claudeSetup->configurationDirectory))
            throw platform::HarnessError(QStringLiteral("This Claude setup does not match the terminal command."));
    }
    if (!commandDirectoryAndSizeAreValid(*this))
        throw platform::HarnessError(QStringLiteral("Invalid terminal command, directory, or size."));
    if (!QFileInfo(directory.toLocalFile()).isDir())
        throw platform::HarnessError(
            QStringLiteral("The terminal folder is unavailable. Choose its working directory again."));
    if (::access(QFile::encodeName(profile.executable).constData(), X_OK) != 0)
        throw platform::HarnessError(QStringLiteral("The executable is unavailable: ") + profile.executable
                                     + QStringLiteral(". Refresh installed agents or choose another command."));
}

} // namespace orvane
