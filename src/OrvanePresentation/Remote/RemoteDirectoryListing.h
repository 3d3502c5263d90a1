#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// One item of a folder on the host.
struct RemoteDirectoryEntry {
    QString name;
    QString path;
    bool isDirectory = false;

    bool operator==(const RemoteDirectoryEntry &) const = default;
};

// One folder listing received from the host.
struct RemoteDirectoryListing {
    QString path;
    std::optional<QString> parent; // none at the top of the file system
    QList<RemoteDirectoryEntry> entries;
    std::optional<QString> issue; // why the folder could not be listed in full
    bool truncated = false;       // more entries exist than were sent

    bool operator==(const RemoteDirectoryListing &) const = default;
};

} // namespace orvane
