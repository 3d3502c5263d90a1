#pragma once
#include "Platform/SecretStore.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace orvane {

// Where the content keys of sealed files live, by file id. Both operations may fail with
// ContentVaultError::keychain and the store's status; no key is ever written to a file.
struct ContentKeyStore {
    static constexpr char service[] = "com.zembra.Orvane.ProjectContent.v1";

    // The key stored under the id, or nothing when none is.
    std::function<std::optional<QByteArray>(const QUuid &id)> read;
    // Stores the key under the id, replacing any key stored there.
    std::function<void(const QUuid &id, const QByteArray &key)> write;

    // One item per file id in the secret store (the system's keychain by default): the service above,
    // the id text as the account, the key's bytes as the data.
    static ContentKeyStore keychain(platform::SecretStore secrets = platform::SecretStore::keychain());
    // A table of this process's memory, shared by the copies of the returned value.
    static ContentKeyStore inMemory();
};

} // namespace orvane
