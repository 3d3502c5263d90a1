#pragma once
// Path arithmetic on plain text, the way project files and messages name files: trailing slashes
// are ignored and nothing touches the disk.
#include <QtCore/QString>

namespace orvane::pathText {

// "/a/b.txt" → "b.txt", "/a/b/" → "b", "/" → "/".
QString lastComponent(const QString &path);
// "/a/b.txt" → "/a", "/a" → "/", "b" → "".
QString deletingLastComponent(const QString &path);
// "/a/b.tar.gz" → "/a/b.tar", "/a/.hidden" unchanged, "/a/b/" → "/a/b".
QString deletingExtension(const QString &path);
// The extension of the last component without its dot, or empty.
QString extension(const QString &path);
// `folder` + "/" + `component`, without doubling the slash.
QString appending(const QString &folder, const QString &component);

} // namespace orvane::pathText
