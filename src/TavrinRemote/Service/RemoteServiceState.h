#pragma once
// The two values that cross between the application and the remote service: the account situation the
// application hands in, and the state the service publishes back. Both have a fixed log text; neither is
// ever stored or sent.
#include "TavrinCore/Models.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavrin {

class RemoteAccount {
public:
    enum class Case { signedIn, sessionExpired, signedOut, device };

    static RemoteAccount signedIn(QString accountID) { return RemoteAccount(Case::signedIn, std::move(accountID)); }
    static RemoteAccount sessionExpired(QString accountID) { return RemoteAccount(Case::sessionExpired, std::move(accountID)); }
    static RemoteAccount signedOut() { return RemoteAccount(Case::signedOut, QString()); }
    // Taken up by the service itself when it works with the device credential; never from a stored account.
    static RemoteAccount device() { return RemoteAccount(Case::device, QString()); }
    // No account: signed out; an empty token: the session expired; otherwise signed in.
    static RemoteAccount fromStored(const std::optional<StoredAccount> &stored);

    Case value() const { return m_case; }
    // Empty for the cases without an account.
    const QString &accountID() const { return m_accountID; }
    // The log text: an account id shows its first 8 characters only.
    QString description() const;

    bool operator==(const RemoteAccount &) const = default;

private:
    RemoteAccount(Case value, QString accountID) : m_case(value), m_accountID(std::move(accountID)) {}

    Case m_case;
    QString m_accountID;
};

class RemoteServiceState {
public:
    enum class Case { active, unavailable, inactive, starting, needsSignIn, awaitingMembership, disabled, revoked, storageUnavailable };

    // Inactive: nothing runs yet.
    RemoteServiceState() = default;
    // One of the cases without a payload; `active` with no realms and `unavailable` are made below.
    explicit RemoteServiceState(Case value);
    static RemoteServiceState active(QList<RemoteRealmID> realms);
    static RemoteServiceState unavailable(RemoteRefusal refusal);

    Case value() const { return m_case; }
    // The realms of `active`, in the order the service gave them; empty otherwise.
    const QList<RemoteRealmID> &realms() const { return m_realms; }
    // The refusal of `unavailable`.
    std::optional<RemoteRefusal> refusal() const { return m_refusal; }
    QString description() const;

    bool operator==(const RemoteServiceState &) const = default;

private:
    Case m_case = Case::inactive;
    QList<RemoteRealmID> m_realms;
    std::optional<RemoteRefusal> m_refusal;
};

// What of an account id may reach the log: its first 8 characters (whole characters, a combining
// sequence or an emoji counting as one), a shorter id whole.
QString loggedAccountID(const QString &accountID);

} // namespace tavrin
