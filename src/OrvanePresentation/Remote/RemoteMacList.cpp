/*
 * Decides what the remote-control settings display about the account's devices and the connection.
 * A row derives its title, its detail line and whether it can be connected to from its own fields.
 * The list state maps its case to a sentence and a badge, and the peer notice consults that state
 * before it reports a failed load.
 */
#include "OrvanePresentation/Remote/RemoteMacList.h"

#include "OrvanePresentation/Remote/RemoteControl.h"

namespace orvane {

// Both parts are needed, as this machine is listed with the same application ID.
bool RemoteMacRow::canConnect() const { return appID == QLatin1String(RemoteControl::macAppID) && !isSelf; }

bool RemoteMacRow::isPad() const { return appID == QLatin1String(RemoteControl::iPadAppID); }

QString RemoteMacRow::detail() const
{
    // A bare version number ("6", "1.0") is named; a text that names itself ("Linux 6.8") is kept.
    const auto named = [](const QString &word, const QString &version) {
        // The empty test has to come before front(), which needs at least one character. An empty
        // version stays empty, so the loop below drops it instead of showing a lone "System".
        return !version.isEmpty() && version.front().isDigit() ? word + QLatin1Char(' ') + version : version;
    };
    QStringList parts;
    for (const QString &part : {model, named(QStringLiteral("System"), osVersion), named(QStringLiteral("Orvane"), appVersion)})
        if (!part.isEmpty()) parts.push_back(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString RemoteMacRow::titleFor(const std::optional<QString> &savedName, const std::optional<QString> &appRef, const QString &model, bool isSelf,
                               const QString &computerName)
{
    // The order is the precedence: a saved name hides the device's own, and the model is returned
    // even when empty.
    if (isSelf) return computerName;
    if (savedName && !savedName->isEmpty()) return *savedName;
    if (appRef && !appRef->isEmpty()) return *appRef;
    return model;
}

QString RemoteMacListState::displayText() const
{
    // Without a default label, a compiler can warn when a new case has no text; the empty string
    // after the switch covers values outside the enum.
    switch (m_case) {
    case Case::failed: return m_text;
    case Case::signInToSeeMacs: return QStringLiteral("Sign in to see your Macs.");
    case Case::signInAgain: return QStringLiteral("Sign in again. This computer's remote connection is stopped.");
    case Case::connecting: return QStringLiteral("Connecting.");
    case Case::onNetwork: return QStringLiteral("On the network.");
    case Case::reconnecting: return QStringLiteral("Reconnecting.");
    // The service's own setting names stay in the log; the user is told what it means.
    case Case::disabled: return QStringLiteral("Remote access is not turned on for this app.");
    case Case::notCheckedIn: return QStringLiteral("This computer has not checked in yet.");
    case Case::deviceForbidden: return QStringLiteral("This computer is not allowed to join remote access.");
    case Case::storageUnavailable: return QStringLiteral("Remote access could not open its saved state.");
    case Case::quitAndReopen: return QStringLiteral("Quit Orvane and open it again.");
    }
    return QString();
}

bool RemoteMacListState::isConnectionState() const
{
    // These are the cases for which badgeTitle has a label of its own, so a new connection state
    // belongs in both.
    return m_case == Case::connecting || m_case == Case::onNetwork || m_case == Case::reconnecting;
}

QString RemoteMacListState::badgeTitle() const
{
    switch (m_case) {
    case Case::connecting: return QStringLiteral("Connecting");
    case Case::onNetwork: return QStringLiteral("Connected");
    case Case::reconnecting: return QStringLiteral("Reconnecting");
    default: return QStringLiteral("Not connected");
    }
}

std::optional<QString> RemotePeerListNotice::text(const RemoteMacListState &state, bool quiet, const QString &detail)
{
    // A failed load is reported only while on the network; in other states displayText already
    // says what is wrong.
    if (!state.isOnNetwork() || quiet) return std::nullopt;
    if (detail.isEmpty()) return QStringLiteral("Could not load Macs.");
    return QStringLiteral("Could not load Macs. ") + detail;
}

} // namespace orvane
