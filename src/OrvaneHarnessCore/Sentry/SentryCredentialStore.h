#pragma once
// Where the credentials of connected Sentry accounts persist. The three calls are synchronous and may
// block on the system's secret store: callers run them through coreWork.
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "Platform/SecretStore.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace orvane {

struct SentryCredentialStore {
    static constexpr char service[] = "com.zembra.Orvane.Sentry.v1";
    static constexpr char label[] = "Orvane Sentry connection";
    // The secret store cannot list a service's items: this item holds the JSON array of stored ids.
    static constexpr char indexAccount[] = "connections";

    // Every stored credential; an item that does not decode is skipped and kept.
    std::function<QList<SentryCredential>()> load;
    // Stores the credential under its connection id, replacing one stored there.
    std::function<void(const SentryCredential &)> save;
    // Removes the credential of the id; an id never stored is no error.
    std::function<void(const QString &connectionID)> remove;

    // One item per connection id plus the index. Failures throw SentryError::keychain with the store's
    // status.
    static SentryCredentialStore keychain(platform::SecretStore secrets = platform::SecretStore::keychain());
    // A locked table shared by the copies of the returned value; the later of two credentials of one id wins.
    static SentryCredentialStore inMemory(const QList<SentryCredential> &initial = {});
};

} // namespace orvane
