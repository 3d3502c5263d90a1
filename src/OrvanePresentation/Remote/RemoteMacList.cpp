#include "OrvanePresentation/Remote/RemoteMacList.h"

#include "OrvanePresentation/Remote/RemoteControl.h"

namespace orvane {

bool RemoteMacRow::canConnect() const { return appID == QLatin1String(RemoteControl::macAppID) && !isSelf; }

QString RemoteMacListState::displayText() const
{
    switch (m_case) {
    case Case::failed: return m_text;
    case Case::signInToSeeMacs: return QStringLiteral("Sign in to see your Macs.");
    case Case::signInAgain: return QStringLiteral("Sign in again. This computer's remote connection is stopped.");
    case Case::connecting: return QStringLiteral("Connecting.");
    case Case::onNetwork: return QStringLiteral("On the network.");
    case Case::reconnecting: return QStringLiteral("Reconnecting.");
    case Case::disabled:
        return QStringLiteral("remote.enabled is off for project orvane. This computer has not joined the tailnet. Tavrin admin shows no connection "
                              "until that setting is turned on.");
    case Case::notCheckedIn: return QStringLiteral("This computer has not checked in yet.");
    case Case::deviceForbidden: return QStringLiteral("This computer is not allowed to join remote access.");
    case Case::storageUnavailable: return QStringLiteral("Remote access could not open its saved state.");
    case Case::quitAndReopen: return QStringLiteral("Quit Orvane and open it again.");
    }
    return QString();
}

} // namespace orvane
