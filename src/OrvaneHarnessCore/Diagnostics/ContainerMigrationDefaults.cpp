// Choosing the default data folder, and adopting the earlier version's preferences.
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"

#include "OrvaneHarnessCore/Diagnostics/ContainerMigrationShared.h"
#include "Platform/FileOperations.h"
#include "Platform/PropertyList.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qint64 preferencesLimit = 16 * 1024 * 1024;

// Writes a new file; an existing file of that name is never replaced.
void writeNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = QFile::encodeName(path);
    const QString name = QFileInfo(path).fileName();
    auto fail = [&name](int error) {
        throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(name, platform::systemErrorText(error)), error);
    };
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    const char *bytes = data.constData();
    qsizetype left = data.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        bytes += written;
        left -= written;
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (error) {
        // Only what this call created is removed.
        ::unlink(native.constData());
        fail(error);
    }
}

} // namespace

bool ContainerMigration::isAdoptablePreferenceKey(const QString &key)
{
    if (key == QLatin1String(dataFolderKey)) return false;
    // "Orvane." is also the prefix of the update layer's one preference.
    return key.startsWith(QLatin1String("Orvane.")) || key.startsWith(QLatin1String("NSWindow Frame "));
}

ContainerMigration::Outcome ContainerMigration::useDefaultFolder() const
{
    const QString destination = m_locations.destination;
    std::optional<QString> aside;
    auto failure = [&](const std::exception_ptr &error) {
        QString message = QStringLiteral("Cannot use the default data folder ") + destination + QStringLiteral(": ") +
                          platform::errorDescription(error) + QLatin1Char('.');
        if (aside) message += QStringLiteral(" The folder that was there is now ") + *aside + QLatin1Char('.');
        return Outcome::needsAttention(message, {migration::parentOf(destination)}, false);
    };
    try {
        platform::createDirectories(migration::parentOf(destination));
    } catch (...) {
        return failure(std::current_exception());
    }
    const auto record = readRecord(destination);
    const bool completed = record && isCompleted(*record);
    const ItemState state = itemState(destination);
    if (state.kind == ItemState::Kind::unreadable) return Outcome::inaccessible(unreadableMessage(destination, state.errorNumber));
    if (state.kind != ItemState::Kind::missing && !completed) {
        const QString location = asideLocation();
        try {
            m_system.rename(destination, location);
        } catch (...) {
            return failure(std::current_exception());
        }
        aside = location;
        m_system.log(QStringLiteral("Moved the existing ") + destination + QStringLiteral(" aside to ") + location + QLatin1Char('.'));
    }
    try {
        platform::createDirectories(destination);
        recordKeptContainer(aside, QStringLiteral("Using the default data folder ") + destination +
                                       QStringLiteral(". The previous version's folders stay unchanged."));
    } catch (...) {
        return failure(std::current_exception());
    }
    m_system.defaults.remove(QString::fromLatin1(dataFolderKey));
    return Outcome::alreadyMigrated();
}

std::optional<QString> ContainerMigration::adoptPreferences() const
{
    platform::DefaultsValue::Dictionary earlier;
    try {
        const auto parsed = platform::parseTypedPropertyList(platform::readRegularFile(m_locations.preferences(), preferencesLimit));
        const auto dictionary = parsed.asDictionary();
        if (!dictionary) return std::nullopt;
        earlier = *dictionary;
    } catch (const std::exception &) {
        return std::nullopt;
    }

    platform::DefaultsValue::Dictionary kept;
    for (const auto &[key, value] : earlier) {
        if (isAdoptablePreferenceKey(key)) kept.emplace(key, value);
    }
    platform::DefaultsValue::Dictionary backup;
    for (const auto &[key, value] : kept) {
        const auto current = m_system.defaults.value(key);
        if (current && !(*current == value)) backup.emplace(key, *current);
    }

    std::optional<QString> backupPath;
    if (!backup.empty()) {
        const QString path = migration::parentOf(m_locations.destination) + QLatin1Char('/') + QFileInfo(m_locations.destination).fileName() +
                             QStringLiteral("-preferences-before-migration-") + stamp(m_system.now()) + QStringLiteral(".plist");
        try {
            platform::createDirectories(migration::parentOf(path));
            writeNewFile(path, platform::xmlPropertyList(platform::DefaultsValue(backup)));
            backupPath = path;
        } catch (...) {
            m_system.log(QStringLiteral("Cannot back up the preferences that the previous version's values replace: ") +
                         platform::errorDescription(std::current_exception()) + QStringLiteral(". They stay as they are."));
            for (const auto &[key, value] : kept) {
                if (!backup.contains(key)) m_system.defaults.set(value, key);
            }
            return std::nullopt;
        }
    }
    QStringList keys;
    for (const auto &[key, value] : kept) {
        m_system.defaults.set(value, key);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    m_system.log(QStringLiteral("Adopted the previous version's preferences: ") + keys.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return backupPath;
}

} // namespace orvane
