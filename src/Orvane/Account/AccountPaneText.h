#pragma once
// The sentences of the account pane chosen by account state, shared by its sections and the settings
// window's account page so both say the same thing. Shown as they are.
#include <QtCore/QString>

namespace orvane::AccountPaneText {

inline const QString signInOptional = QStringLiteral("Sign-in is optional.");
inline const QString signInAgain = QStringLiteral("Sign in again to use account services.");
inline const QString appleSignInUnavailable = QStringLiteral("Apple sign-in is not available for this build yet.");
inline const QString supportUnavailable = QStringLiteral("Support uploads are unavailable. You can still export logs.");
inline const QString deletionMessage =
    QStringLiteral("This removes your account and signs out your devices. Support submissions remain until their retention period ends.");

// With an account stored the detail is not shown: the account itself is what the user needs to hear about.
inline QString offline(bool hasAccount, const QString &detail)
{
    if (hasAccount) return QStringLiteral("Offline. Your saved account remains on this device.");
    return QStringLiteral("Offline. ") + detail;
}

} // namespace orvane::AccountPaneText
