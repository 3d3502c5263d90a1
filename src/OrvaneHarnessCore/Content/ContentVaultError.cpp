/*
 * Turns an error kind, plus the status number of a keyring error, into the single sentence the
 * user reads, and separates a keyring that refuses for now from the other failures.
 */
#include "OrvaneHarnessCore/Content/ContentVaultError.h"

#include "Platform/SecretStore.h"

namespace orvane {

// The base class is built before the members, so the sentence is made from the arguments by a
// static function; m_kind and m_status are not yet set at that point.
ContentVaultError::ContentVaultError(Kind kind, qint32 status) : UserError(sentence(kind, status)), m_kind(kind), m_status(status) {}

bool ContentVaultError::keyringUnavailable() const
{
    // The kind is tested first because only a keychain error carries a status from the secret
    // store.
    return m_kind == Kind::keychain && (m_status == platform::SecretStatus::accessDenied || m_status == platform::SecretStatus::noBackendAvailable);
}

bool ContentVaultError::noKeyringService() const
{
    return m_kind == Kind::keychain && m_status == platform::SecretStatus::noBackendAvailable;
}

QString ContentVaultError::sentence(Kind kind, qint32 status)
{
    switch (kind) {
    case Kind::keychain:
        // A locked keyring still holds the key: it must not read as a lost one.
        if (status == platform::SecretStatus::accessDenied) return QStringLiteral("The keyring is locked. Unlock it, then choose Try Again.");
        if (status == platform::SecretStatus::noBackendAvailable)
            return QStringLiteral("Notes and Tasks need a keyring service, such as GNOME Keyring or KWallet, on this computer.");
        // Remaining status numbers have no wording of their own, so the number itself goes into
        // the text.
        return QStringLiteral("Cannot access the encryption key in the keyring (%1).").arg(status);
    case Kind::missingKey:
        return QStringLiteral("The encryption key is unavailable on this computer. Enter the recovery key to unlock Notes and Tasks.");
    case Kind::invalidData: return QStringLiteral("The content file is damaged or uses an unsupported format. Restore an encrypted backup.");
    case Kind::changedOnDisk:
        return QStringLiteral("The content file changed outside this window. Pending edits are retained. Export a backup before reopening Orvane.");
    case Kind::notLoaded: return QStringLiteral("Notes and Tasks are not unlocked.");
    case Kind::wrongKey: return QStringLiteral("The recovery key does not unlock this file, or the file is damaged.");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind has no sentence.
    return QString();
}

} // namespace orvane
