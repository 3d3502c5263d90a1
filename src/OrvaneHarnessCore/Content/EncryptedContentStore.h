#pragma once
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "Platform/CoreWork.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace orvane {

// The content vault on disk, in "project-content" of the data root (a folder of the user's alone):
// "vault.orvanecontent" sealed (SealedEnvelope), "previous.orvanecontent" as it was before the last save,
// one "before-restore-<id>.orvanecontent" per restore and ".lock". Every operation runs in order on the
// store's own queue; load, save and restore also hold an exclusive flock of ".lock" for their whole
// length, waiting while another process holds it, so copies of the application on one data root never
// interleave. A load clears away what an interrupted save or restore left (only names of the store's
// own making). A folder where the lock file cannot be made because it cannot be written (read-only,
// another user's) is opened read-only: the vault is read as it is, and nothing is written. Failures are
// ContentVaultError, or the platform's file errors.
class EncryptedContentStore {
public:
    // Touches no file.
    EncryptedContentStore(QString storageRoot, ContentKeyStore keys);
    ~EncryptedContentStore();
    EncryptedContentStore(const EncryptedContentStore &) = delete;
    EncryptedContentStore &operator=(const EncryptedContentStore &) = delete;

    const QString &folder() const;
    QString vaultPath() const;
    QString previousPath() const;
    QString lockPath() const;

    // Opens the vault with the key store's key for its id, or with the recovery key (whose key is then
    // stored); on first use (no vault and no previous copy) creates a vault with a new id and key, stores
    // the key and writes the empty vault as revision 0. A vault file that is gone while its previous copy
    // is there is invalidData, not a new vault.
    platform::CoreWork<ProjectContentVault> load(std::optional<QString> recoveryKey = std::nullopt);
    // Validates, seals and writes the vault unless a revision not older than this one was written (then
    // it does nothing and reports nothing). The vault file must still hold exactly what this store last
    // read or wrote, or changedOnDisk and nothing is written; its old bytes become the previous copy.
    platform::CoreWork<void> save(ProjectContentVault vault, qint64 revision);
    // A complete sealed file of the vault under the open vault's key and id; writes nothing.
    platform::CoreWork<QByteArray> exportBackup(ProjectContentVault vault);
    // The open vault's recovery key.
    platform::CoreWork<QString> recoveryKey();
    // The bytes of the previous copy.
    platform::CoreWork<QByteArray> previousBackup();
    // Opens a sealed file with its recovery key and makes it the vault, keeping the replaced vault file
    // as a "before-restore-" file; the store then saves under the backup's id and key, at a revision
    // above its old one and not below the one given.
    platform::CoreWork<ProjectContentVault> restore(QByteArray backup, QString recoveryKey, qint64 revision);

    // From now on nothing is written, for the reason given ("read-only file system"): a load opens the
    // vault as it is, without the lock (an empty vault when there is none, and no key is made), and
    // saves and restores fail with that reason.
    platform::CoreWork<void> refuseWrites(QString reason);
    // Why this store writes nothing, once told so or once a load found the folder unwritable.
    platform::CoreWork<std::optional<QString>> writeRefusal() const;

    // For tests and diagnostics: the newest revision written (-1 at first and after a load) and the id
    // of the open vault.
    platform::CoreWork<qint64> revision() const;
    platform::CoreWork<std::optional<QUuid>> vaultID() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace orvane
