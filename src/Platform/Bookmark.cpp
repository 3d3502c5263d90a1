/*
 * Stores a file's path, device and inode as a JSON object, and resolves it by checking that the
 * path still leads to the same device and inode. Both directions look the file up through statPath
 * and report failure as an empty result.
 */
#include "Platform/Bookmark.h"

#include "Platform/JsonWriter.h"

#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <sys/stat.h>

namespace platform {

namespace {

std::optional<struct stat> statPath(const QString &path)
{
    if (path.isEmpty()) return std::nullopt;
    struct stat info {};
    // stat follows symbolic links, so a bookmark made through a link records the target's device
    // and inode.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

} // namespace

std::shared_ptr<const BookmarkService> BookmarkService::system()
{
    static const auto service = std::make_shared<const LinuxBookmarkService>();
    return service;
}

std::optional<QByteArray> LinuxBookmarkService::makeBookmark(const QString &path) const
{
    const auto info = statPath(path);
    if (!info) return std::nullopt;
    nlohmann::json bookmark = nlohmann::json::object();
    bookmark["path"] = path.toStdString();
    bookmark["device"] = std::uint64_t(info->st_dev);
    bookmark["inode"] = std::uint64_t(info->st_ino);
    try {
        return writeJson(bookmark);
    } catch (const std::exception &) {
        return std::nullopt; // a path that is not valid UTF-8
    }
}

std::optional<QString> LinuxBookmarkService::resolveBookmark(const QByteArray &bookmark) const
{
    // With exceptions turned off, malformed bytes give a discarded value, which the object check
    // below refuses.
    const nlohmann::json value = nlohmann::json::parse(bookmark.begin(), bookmark.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto path = value.find("path");
    const auto device = value.find("device");
    const auto inode = value.find("inode");
    if (path == value.end() || !path->is_string() || device == value.end() || !device->is_number_unsigned()
        || inode == value.end() || !inode->is_number_unsigned())
        return std::nullopt;
    const QString location = QString::fromStdString(path->get<std::string>());
    const auto info = statPath(location);
    // Inode numbers are unique only within one device, so both must match. A file replaced by
    // renaming another over it has a different inode and no longer resolves.
    if (!info || std::uint64_t(info->st_dev) != device->get<std::uint64_t>() || std::uint64_t(info->st_ino) != inode->get<std::uint64_t>())
        return std::nullopt;
    return location;
}

} // namespace platform
