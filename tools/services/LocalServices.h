#pragma once
// The services of a local run behind one loopback address, as the application expects of the address it
// is given: the account stand-in, approving every sign-in at once, and the remote-access stand-in's routes
// and control plane at the same address. A sign-in must prove the device it names with that device's key
// (the copy that proved it first holds it, also after a restart when a state folder is given). Each session the account stand-in opens is a bearer token of
// the remote-access stand-in, for the one account, and belongs to the device the sign-in named: only that
// device joins with it, its identity tokens name that device alone, and it is answered only for the
// account's realm and the realms its invites admitted it to.
#include "AccountStandIn.h"
#include "RemoteStandIn.h"

#include <QtCore/QUrl>

namespace orvane::services {

class LocalServices {
public:
    // With `stateFolder` the devices copies proved are kept there (a folder only this user may enter), so
    // they stay theirs when the services start again; without one they are kept for this run only.
    explicit LocalServices(const QString &stateFolder = {});
    LocalServices(const LocalServices &) = delete;
    LocalServices &operator=(const LocalServices &) = delete;

    // http://127.0.0.1:<port>/api, the address the application is given.
    QUrl baseURL() const { return m_account.baseURL(); }
    AccountStandIn &account() { return m_account; }
    RemoteStandIn &remote() { return m_remote; }

private:
    // The remote stand-in goes last: the account stand-in's thread forwards to it until it stops.
    RemoteStandIn m_remote{QStringLiteral("orvane")};
    AccountStandIn m_account{QStringLiteral("orvane")};
};

} // namespace orvane::services
