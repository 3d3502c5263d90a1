/*
 * Turns folder-browsing purposes into text and back through one table indexed by the enum's
 * numeric value.
 */
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"

#include <array>

namespace orvane {

namespace {
// Kept in the enum's order: toolchain is 1 and names[1] is "toolchain".
constexpr std::array names{"addProject", "toolchain", "derivedData", "terminalDirectory", "claudeFolder", "connectProject"};
}

QString toString(RemoteDirectoryPurpose purpose)
{
    return QString::fromLatin1(names.at(std::size_t(purpose)));
}

std::optional<RemoteDirectoryPurpose> remoteDirectoryPurposeFromString(const QString &text)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i])) return RemoteDirectoryPurpose(i);
    }
    return std::nullopt;
}

} // namespace orvane
