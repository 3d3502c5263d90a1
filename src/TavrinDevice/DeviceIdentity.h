#pragma once
// This machine as the account service knows it: an opaque identifier hashed from the machine's UUID and
// the application's bundle identifier (never the UUID itself), the hardware model, the system version
// and the locale.
#include "TavrinCore/Models.h"
#include "TavrinDevice/KeychainItem.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tavrin {

struct DeviceIdentity {
    // Where the machine's facts are read; `system()` is this machine's.
    struct Sources {
        QStringList machineIDFiles;
        QString productNameFile;
        QString kernelVersion;
        QString localeName;
        // The calls behind the stored identifier's item.
        KeychainCalls calls;
        // When set, the file whose identifier is used instead of the machine's (see `fileIdentifier`).
        QString identifierFile;

        static Sources system();
    };

    static DeviceDescription current(const QString &bundleID);
    static DeviceDescription current(const QString &bundleID, const Sources &sources);
    // The same without the keyring: the identifier is the identifier file's or the machine ID's, else
    // empty, and storedIdentifier(storedIdentifierItem(…)) gives it (it may wait on the keyring's
    // unlock prompt: not on the application's thread).
    static DeviceDescription currentWithoutKeyring(const QString &bundleID, const Sources &sources);

    // base64url of SHA-256 over bundle ID, ":" and the upper-cased UUID: 43 characters.
    static QString identifier(const QString &hardwareUUID, const QString &bundleID);
    // The machine ID of the first file that holds one, written as a UUID; nothing when none does.
    static std::optional<QString> hardwareUUID(const QStringList &machineIDFiles);
    // The identifier kept in `item`, made and stored when there is none (or a malformed one). A failed
    // read answers a fresh identifier and writes nothing.
    static QString storedIdentifier(const KeychainItem &item, const QString &bundleID);
    // The identifier kept in the file at `path`, made at random and written there (the user's alone, its
    // folder made when missing) when there is none or a malformed one. A file that cannot be written
    // answers one it will not keep.
    static QString fileIdentifier(const QString &path, const QString &bundleID);
    // The item of the stored identifier for a bundle identifier.
    static KeychainItem storedIdentifierItem(const QString &bundleID, KeychainCalls calls);
    // The product name the firmware gives, else "Linux".
    static QString model(const QString &productNameFile);
    // "Linux 6.1" for a kernel 6.1.0, "Linux 6.1.55" for 6.1.55; "Linux" when the text has no version.
    static QString osVersion(const QString &kernelVersion);
};

} // namespace tavrin
