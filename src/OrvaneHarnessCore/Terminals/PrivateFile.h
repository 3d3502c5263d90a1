#pragma once
// Bounded reads of files that other programs or users could have placed: the last path component is
// never followed as a symbolic link, and nothing but a regular file is read.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// The content of a regular file owned by the real user, when it holds at most `limit` bytes; nothing
// for a link, another kind of file, another owner, a larger file, one that grew past the limit while
// being read, or any error.
std::optional<QByteArray> readPrivateFile(const QString &path, qint64 limit);

// The same without the owner check, for stores other programs keep.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit);

// Replaces the file atomically; a new file gets 0600, a replaced regular file keeps its mode. Throws
// the file error.
void replacePrivateFile(const QString &path, const QByteArray &data);

// Writes data to a new file at path (0600) unless something is there already; never replaces and
// never leaves a partial file at path. Throws the file error.
void writeBackupOnce(const QString &path, const QByteArray &data);

} // namespace orvane
