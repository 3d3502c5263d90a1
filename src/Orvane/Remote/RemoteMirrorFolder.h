#pragma once
#include "Platform/FileOperations.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// The temporary folder of one mirror session: "Orvane-remote-window-XXXXXX", the owner's alone, holding a
// locked ".lock" for as long as the object lives. A process killed while mirroring leaves its folder with
// a free lock, so the next launch knows it for a leftover.
class RemoteMirrorFolder {
public:
    static inline const QString prefix = QStringLiteral("Orvane-remote-window-");
    static inline const QString lockName = QStringLiteral(".lock");

    // $TMPDIR when it names a folder by an absolute path, else "/tmp"; never a relative folder.
    static QString temporaryParent();
    // A new folder in `parent` with its lock taken; none when either cannot be had.
    static std::optional<RemoteMirrorFolder> make(const QString &parent);
    // Removes every folder of that name in `parent` that belongs to this user and whose lock nobody
    // holds; the paths removed.
    static QStringList removeStale(const QString &parent);

    const QString &path() const { return m_path; }

private:
    RemoteMirrorFolder(QString path, platform::FileLock lock) : m_path(std::move(path)), m_lock(std::move(lock)) {}

    QString m_path;
    platform::FileLock m_lock;
};

} // namespace orvane
