#pragma once
// One machine of the two-instance test: the whole application on its own data folder, signed in to the
// stand-in account, driven by lines on standard input. Each command is answered by one line on standard
// output, "ok <what>" or "error <why>".
#include <QtCore/QString>

namespace two_instances {

// The stand-in account every machine is signed in to, as the account service's stand-in names it.
inline const QString accountID = QStringLiteral("account-1");
// The device a peer's account model is on.
inline QString peerDeviceID(const QString &name) { return QStringLiteral("two-instances-device-") + name; }

// Runs the peer named `name` ("A" or "B") until standard input ends. `dataRoot` is its data folder,
// `services` the remote-access stand-in's base address, `token` the account's session token.
int runPeer(const QString &name, const QString &dataRoot, const QString &services, const QString &token);

} // namespace two_instances
