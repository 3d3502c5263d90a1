/*
 * Describes this machine for one bundle identifier: an identifier, an OS version, a model and a
 * locale. The identifier is sought in order from a configured file, a machine ID, and last a
 * random value kept through a KeychainItem. That last step stands apart from the others, so a
 * caller can collect everything else first and wait on the keyring elsewhere. Machine IDs and
 * random UUIDs pass through the same hash, which gives new identifiers one fixed length that later
 * reads check.
 */
#include "TavrinDevice/DeviceIdentity.h"

#include "Platform/Characters.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>

namespace tavrin {

namespace {

const TavrinLogger &deviceLog()
{
    static const TavrinLogger logger(QStringLiteral("device"));
    return logger;
}

// Reads at most `limit` bytes, however large the file. One that cannot be opened gives empty
// bytes, which the callers treat like a file without a usable value.
QByteArray firstBytes(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(limit);
}

} // namespace

DeviceIdentity::Sources DeviceIdentity::Sources::system()
{
    return {{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")},
            QStringLiteral("/sys/devices/virtual/dmi/id/product_name"),
            QSysInfo::kernelVersion(),
            QLocale::system().name(),
            KeychainCalls::live(),
            QString()};
}

DeviceDescription DeviceIdentity::current(const QString &bundleID) { return current(bundleID, Sources::system()); }

DeviceDescription DeviceIdentity::current(const QString &bundleID, const Sources &sources)
{
    DeviceDescription description = currentWithoutKeyring(bundleID, sources);
    // The keyring is touched only when neither the identifier file nor a machine ID gave an
    // identifier.
    if (description.id.isEmpty()) description.id = storedIdentifier(storedIdentifierItem(bundleID, sources.calls), bundleID);
    return description;
}

DeviceDescription DeviceIdentity::currentWithoutKeyring(const QString &bundleID, const Sources &sources)
{
    DeviceDescription description;
    if (!sources.identifierFile.isEmpty()) {
        description.id = fileIdentifier(sources.identifierFile, bundleID);
    } else if (const std::optional<QString> uuid = hardwareUUID(sources.machineIDFiles)) {
        description.id = identifier(*uuid, bundleID);
    } else {
        deviceLog().warning(QStringLiteral("No hardware UUID from IOKit; using a stored random device identifier"));
    }
    description.osVersion = osVersion(sources.kernelVersion);
    description.model = model(sources.productNameFile);
    description.locale = platform::leadingCharacters(sources.localeName, 40);
    return description;
}

QString DeviceIdentity::identifier(const QString &hardwareUUID, const QString &bundleID)
{
    // Upper-casing makes the UUID's letter case irrelevant, and the bundle identifier gives two
    // applications on one machine different results. Any change to this text changes the
    // identifiers derived from machine IDs.
    const QByteArray text = (bundleID + QLatin1Char(':') + hardwareUUID.toUpper()).toUtf8();
    return base64URLEncoded(QCryptographicHash::hash(text, QCryptographicHash::Sha256));
}

std::optional<QString> DeviceIdentity::hardwareUUID(const QStringList &machineIDFiles)
{
    static const QRegularExpression machineID(QStringLiteral("^[0-9a-fA-F]{32}$"));
    for (const QString &path : machineIDFiles) {
        const QString text = QString::fromLatin1(firstBytes(path, 64)).trimmed();
        if (!machineID.match(text).hasMatch()) continue;
        // Dashes go in at 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
        // 01234567-89AB-CDEF-0123-456789ABCDEF. An ID of 32 zeros parses to a null UUID, and the
        // next file is tried.
        const QUuid uuid = QUuid::fromString(QLatin1Char('{') + text.mid(0, 8) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') + text.mid(12, 4) +
                                             QLatin1Char('-') + text.mid(16, 4) + QLatin1Char('-') + text.mid(20) + QLatin1Char('}'));
        if (!uuid.isNull()) return uuid.toString(QUuid::WithoutBraces).toUpper();
    }
    return std::nullopt;
}

QString DeviceIdentity::fileIdentifier(const QString &path, const QString &bundleID)
{
    static const QRegularExpression wellFormed(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    try {
        const QString stored = QString::fromLatin1(platform::readRegularFile(path, 256)).trimmed();
        if (wellFormed.match(stored).hasMatch()) return stored;
    } catch (const platform::FileError &) {
        // None yet: made below.
    }
    // Reached when the file is missing, unreadable or malformed. Hashing the random UUID gives the
    // 43 base64url characters that `wellFormed` accepts at the next launch.
    const QString made = identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), bundleID);
    try {
        // The folder too, when the identifier is the first thing kept in it.
        platform::createDirectories(QFileInfo(path).absolutePath());
        platform::atomicReplace(path, made.toLatin1() + '\n', 0600);
    } catch (const platform::FileError &failure) {
        deviceLog().error(QStringLiteral("Could not keep the device identifier; this launch's identifier will not be reused"), failure);
    }
    return made;
}

KeychainItem DeviceIdentity::storedIdentifierItem(const QString &bundleID, KeychainCalls calls)
{
    return KeychainItem(bundleID + QStringLiteral(".device"), QStringLiteral("identifier"), QStringLiteral("Device identifier"), std::move(calls));
}

QString DeviceIdentity::storedIdentifier(const KeychainItem &item, const QString &bundleID)
{
    const QString candidate = identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), bundleID);
    std::optional<QByteArray> stored;
    try {
        stored = item.read(true);
        if (!stored) stored = item.read(false);
    } catch (const KeychainFailure &failure) {
        deviceLog().error(QStringLiteral("Could not read the device identifier; this launch uses one it will not keep"), failure);
        // Returns before the save below: an identifier may still exist behind the failed read, and
        // saving would replace it.
        return candidate;
    }
    if (stored && stored->size() == 43) {
        const QString text = QString::fromUtf8(*stored);
        // Length alone does not prove text: 43 bytes of invalid UTF-8 decode to replacement
        // characters, differ when encoded back, and are replaced like a missing identifier.
        if (text.toUtf8() == *stored) return text;
    }
    try {
        item.save(candidate.toUtf8());
    } catch (const KeychainFailure &failure) {
        deviceLog().error(QStringLiteral("Could not store the device identifier; this launch's identifier will not be reused"), failure);
    }
    return candidate;
}

QString DeviceIdentity::model(const QString &productNameFile)
{
    const QByteArray bytes = firstBytes(productNameFile, 256);
    // Keeps what precedes the first zero byte, or all of it when there is none. A name of nothing
    // but spaces trims to empty and becomes "Linux".
    const QString name = QString::fromUtf8(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'))).trimmed();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString DeviceIdentity::osVersion(const QString &kernelVersion)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(kernelVersion);
    if (!match.hasMatch()) return QStringLiteral("Linux");
    QString version = QString::number(match.captured(1).toLongLong()) + QLatin1Char('.') + QString::number(match.captured(2).toLongLong());
    // A missing third number is captured as empty text and converts to 0, so "6.10-rc1" and
    // "6.10.0" both give "Linux 6.10".
    const qlonglong patch = match.captured(3).toLongLong();
    if (patch != 0) version += QLatin1Char('.') + QString::number(patch);
    return QStringLiteral("Linux ") + version;
}

} // namespace tavrin
