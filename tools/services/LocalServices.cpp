#include "LocalServices.h"

namespace orvane::services {

LocalServices::LocalServices(const QString &stateFolder)
{
    // The devices proved before are theirs before anyone can sign in.
    if (!stateFolder.isEmpty()) {
        m_account.keepDevicesIn(stateFolder + QStringLiteral("/device-keys.json"));
        for (const QString &device : m_account.boundDevices()) m_remote.reserveDevice(device);
    }
    // Nobody is there to approve a sign-in of a local run.
    m_account.setApprovesAtOnce(true);
    // Any process on this computer reaches the stand-in: only the copy that holds a device's key acts for it.
    m_account.setDevicesProven(true);
    m_remote.setDevicesPerSession(true);
    m_remote.setJoinControlURL(baseURL().toString() + QStringLiteral("/control"));
    m_account.watchSessions([this](const QString &token, const QString &deviceID, bool open) {
        if (open) m_remote.addAccount(token, QString::fromLatin1(AccountStandIn::accountID), deviceID);
        else m_remote.removeAccount(token);
    });
    m_account.shareAddress([this](const AccountStandIn::Request &request) { return m_remote.answer(request); });
}

} // namespace orvane::services
