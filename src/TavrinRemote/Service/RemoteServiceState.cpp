/*
 * Builds the account and state values and turns them into log text. Account ids pass through
 * loggedAccountID on their way into a description, so a long id is not logged whole. Each text
 * comes from a switch over the case, with the realms or the refusal added where the case carries
 * them.
 */
#include "TavrinRemote/Service/RemoteServiceState.h"

#include <QtCore/QTextBoundaryFinder>

namespace tavrin {

QString loggedAccountID(const QString &accountID)
{
    constexpr int shown = 8;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, accountID);
    int count = 0;
    while (characters.toNextBoundary() >= 0) {
        // The position counts UTF-16 units, not characters: seven letters and an emoji of two
        // units end at 9, so left(9) keeps the emoji whole. An id with fewer than eight characters
        // runs out of boundaries first and is returned as it is.
        if (++count == shown) return accountID.left(characters.position());
    }
    return accountID;
}

RemoteAccount RemoteAccount::fromStored(const std::optional<StoredAccount> &stored)
{
    if (!stored) return signedOut();
    // The account id is kept although the token is gone, so the service can still tell whose state
    // is on the device.
    if (stored->token.isEmpty()) return sessionExpired(stored->accountID);
    return signedIn(stored->accountID);
}

QString RemoteAccount::description() const
{
    switch (m_case) {
    case Case::signedIn: return QStringLiteral("signed in (") + loggedAccountID(m_accountID) + QLatin1Char(')');
    case Case::sessionExpired: return QStringLiteral("session expired (") + loggedAccountID(m_accountID) + QLatin1Char(')');
    case Case::signedOut: return QStringLiteral("signed out");
    case Case::device: return QStringLiteral("device credential");
    }
    return QString();
}

RemoteServiceState::RemoteServiceState(Case value) : m_case(value)
{
    // A refusal belongs with `unavailable`; without one it would have no text.
    if (value == Case::unavailable) m_refusal = RemoteRefusal::unavailable;
}

RemoteServiceState RemoteServiceState::active(QList<RemoteRealmID> realms)
{
    RemoteServiceState state(Case::active);
    state.m_realms = std::move(realms);
    return state;
}

RemoteServiceState RemoteServiceState::unavailable(RemoteRefusal refusal)
{
    RemoteServiceState state(Case::unavailable);
    state.m_refusal = refusal;
    return state;
}

QString RemoteServiceState::description() const
{
    switch (m_case) {
    case Case::active: {
        QStringList ids;
        for (const RemoteRealmID &realm : m_realms) ids.append(realm.rawValue);
        return QStringLiteral("active(") + ids.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // The dereference relies on the constructor, which gives this case a refusal even when none
    // was passed.
    case Case::unavailable: return QStringLiteral("unavailable(") + RemoteVocabulary::rawValue(*m_refusal) + QLatin1Char(')');
    case Case::inactive: return QStringLiteral("inactive");
    case Case::starting: return QStringLiteral("starting");
    case Case::needsSignIn: return QStringLiteral("needs sign-in");
    case Case::awaitingMembership: return QStringLiteral("awaiting membership");
    case Case::disabled: return QStringLiteral("disabled");
    case Case::revoked: return QStringLiteral("revoked");
    case Case::storageUnavailable: return QStringLiteral("storage unavailable");
    }
    return QString();
}

} // namespace tavrin
