// Moving the earlier version's data folder, completing a move, and using a folder in place.
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"

#include "OrvaneHarnessCore/Diagnostics/ContainerMigrationShared.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

QString described(const std::exception_ptr &error)
{
    return platform::errorDescription(error);
}

} // namespace

ContainerMigration::Outcome ContainerMigration::moveSourceFolder() const
{
    const QString source = m_locations.source();
    const QString destination = m_locations.destination;
    Record record = readRecord(source).value_or(Record(source, destination, now()));
    record.destination = destination;

    std::optional<QString> aside;
    auto preparationFailed = [&](const std::exception_ptr &error) {
        QString message = QStringLiteral("Cannot prepare ") + destination + QStringLiteral(": ") + described(error) + QLatin1Char('.');
        if (!aside) return fallBack(message + QStringLiteral(" Nothing was moved."));
        // The folder that was at the destination went aside for a move that will not happen: it goes back
        // while its place is free, so the user finds everything where it was.
        if (itemState(destination).kind == ItemState::Kind::missing) {
            try {
                m_system.rename(*aside, destination);
                record.movedAside.removeAll(*aside);
                try {
                    writeRecord(record, source);
                } catch (const std::exception &) {
                    // The entry only names a folder that is no longer aside.
                }
                return fallBack(message + QStringLiteral(" Nothing was moved."));
            } catch (const std::exception &) {
            }
        }
        return fallBack(message + QStringLiteral(" The folder that was there is now ") + *aside + QLatin1Char('.'));
    };

    try {
        platform::createDirectories(migration::parentOf(destination));
    } catch (...) {
        return preparationFailed(std::current_exception());
    }
    if (itemState(destination).kind != ItemState::Kind::missing) {
        const QString location = asideLocation();
        record.movedAside.push_back(location);
        try {
            writeRecord(record, source);
            m_system.rename(destination, location);
        } catch (...) {
            return preparationFailed(std::current_exception());
        }
        aside = location;
        m_system.log(QStringLiteral("Moved the existing ") + destination + QStringLiteral(" aside to ") + location + QLatin1Char('.'));
    }
    try {
        writeRecord(record, source);
    } catch (...) {
        return preparationFailed(std::current_exception());
    }

    try {
        m_system.rename(source, destination);
    } catch (...) {
        const QString error = described(std::current_exception());
        QString suffix;
        if (aside) {
            bool restored = false;
            if (itemState(destination).kind == ItemState::Kind::missing) {
                try {
                    m_system.rename(*aside, destination);
                    restored = true;
                    record.movedAside.removeAll(*aside);
                    try {
                        writeRecord(record, source);
                    } catch (const std::exception &) {
                    }
                } catch (const std::exception &) {
                }
            }
            if (!restored) suffix = QStringLiteral(" The folder that was there is now ") + *aside + QLatin1Char('.');
        }
        m_system.log(QStringLiteral("Cannot move ") + source + QStringLiteral(" to ") + destination + QStringLiteral(": ") + error);
        return fallBack(QStringLiteral("Cannot move your data from the previous version: ") + error + QLatin1Char('.') + suffix);
    }
    m_system.log(QStringLiteral("Moved ") + source + QStringLiteral(" to ") + destination + QLatin1Char('.'));
    return complete(std::move(record));
}

ContainerMigration::Outcome ContainerMigration::complete(Record record) const
{
    const QString source = m_locations.source();
    const QString destination = m_locations.destination;
    switch (itemState(source).kind) {
    case ItemState::Kind::missing:
        try {
            m_system.link(source, destination);
            record.linkCreated = true;
        } catch (...) {
            record.linkCreated = false;
            m_system.log(QStringLiteral("Cannot link ") + source + QStringLiteral(" to ") + destination + QStringLiteral(": ") +
                         described(std::current_exception()));
        }
        break;
    case ItemState::Kind::symbolicLink:
        record.linkCreated = true;
        break;
    default:
        record.linkCreated = false;
        break;
    }
    if (!record.preferencesBackup) record.preferencesBackup = adoptPreferences();
    record.completedAt = now();
    try {
        writeRecord(record, destination);
    } catch (...) {
        m_system.log(QStringLiteral("Cannot record the completed migration: ") + described(std::current_exception()));
    }
    return Outcome::migrated(std::move(record));
}

ContainerMigration::Outcome ContainerMigration::resumeMigration() const
{
    struct Folder {
        int fd;
        ~Folder()
        {
            if (fd >= 0) ::close(fd);
        }
    } folder{::open(QFile::encodeName(m_locations.destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return Outcome::deferred(migration::anotherCopyMoving());
    int locked;
    do {
        locked = ::flock(folder.fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return Outcome::deferred(migration::anotherCopyMoving());
    const auto record = readRecord(m_locations.destination);
    if (!record) return Outcome::alreadyMigrated();
    if (record->source == m_locations.source() && !record->completedAt) return complete(*record);
    return Outcome::alreadyMigrated();
}

ContainerMigration::Outcome ContainerMigration::useInPlace(const QString &folder) const
{
    const std::optional<QString> backup = adoptPreferences();
    const QString path = standardizedPath(folder);
    const QString message = QStringLiteral("Using ") + path + QStringLiteral(", the data folder of the previous version, in place.");
    if (sameFolder(folder, m_locations.destination)) {
        try {
            recordKeptContainer(std::nullopt, message);
        } catch (...) {
            m_system.log(QStringLiteral("Cannot record the data folder: ") + described(std::current_exception()));
        }
    } else {
        m_system.defaults.set(platform::DefaultsValue(path), QString::fromLatin1(dataFolderKey));
        m_system.log(message);
    }
    return Outcome::usingFolder(path, true, backup);
}

ContainerMigration::Outcome ContainerMigration::fallBack(const QString &message) const
{
    const QString source = m_locations.source();
    const QByteArray native = QFile::encodeName(source);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(native.constData(), W_OK) == 0)
        return Outcome::failed(message + QStringLiteral(" It stays in ") + source + QStringLiteral(", and Orvane uses it there."));
    return Outcome::needsAttention(message + QStringLiteral(" Orvane cannot use ") + source + QStringLiteral(" in place."),
                                   {migration::parentOf(source), migration::parentOf(m_locations.destination)}, false);
}

} // namespace orvane
