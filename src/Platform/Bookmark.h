#pragma once
// File bookmarks: bytes made from a file's location that find the same file again later. The bytes
// are opaque to their users, who only store them.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace platform {

class BookmarkService {
public:
    virtual ~BookmarkService() = default;

    // Bookmark bytes for the file or folder at `path`; nothing when none can be made.
    virtual std::optional<QByteArray> makeBookmark(const QString &path) const = 0;
    // The current path of the bookmarked file or folder, found without asking the user and without
    // mounting volumes; nothing when it cannot be found.
    virtual std::optional<QString> resolveBookmark(const QByteArray &bookmark) const = 0;

    // The service of this platform.
    static std::shared_ptr<const BookmarkService> system();
};

// Linux has no file-system bookmarks: the bytes record the path with the file's device and inode, and
// resolve only while that same file is still at that path. A moved or replaced file is not found.
class LinuxBookmarkService final : public BookmarkService {
public:
    std::optional<QByteArray> makeBookmark(const QString &path) const override;
    std::optional<QString> resolveBookmark(const QByteArray &bookmark) const override;
};

} // namespace platform
