#pragma once
#include "Platform/UserError.h"

#include <QtCore/QtGlobal>

namespace orvane {

// The errors of sealed content: the vault, its store and key stores, and the sealed sync state. Each
// case has one sentence for the user; only `keychain` carries more, the key store's status number.
class ContentVaultError : public platform::UserError {
public:
    enum class Kind { keychain, missingKey, invalidData, changedOnDisk, notLoaded, wrongKey };

    static ContentVaultError keychain(qint32 status) { return ContentVaultError(Kind::keychain, status); }
    static ContentVaultError missingKey() { return ContentVaultError(Kind::missingKey); }
    static ContentVaultError invalidData() { return ContentVaultError(Kind::invalidData); }
    static ContentVaultError changedOnDisk() { return ContentVaultError(Kind::changedOnDisk); }
    static ContentVaultError notLoaded() { return ContentVaultError(Kind::notLoaded); }
    static ContentVaultError wrongKey() { return ContentVaultError(Kind::wrongKey); }

    Kind kind() const { return m_kind; }
    // A keyring that refuses for now (locked, or no keyring service): trying again later may open it.
    bool keyringUnavailable() const;
    // No keyring service answered at all: one must be started before trying again.
    bool noKeyringService() const;
    // The key store's status of a `keychain` error; 0 for the other cases.
    qint32 status() const { return m_status; }

    static QString sentence(Kind kind, qint32 status = 0);

    bool operator==(const ContentVaultError &other) const { return m_kind == other.m_kind && m_status == other.m_status; }

private:
    explicit ContentVaultError(Kind kind, qint32 status = 0);

    Kind m_kind;
    qint32 m_status;
};

} // namespace orvane
