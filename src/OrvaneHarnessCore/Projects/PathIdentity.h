#pragma once
// Paths that name projects, targets and folders. Every location of the project model is a file URL;
// these helpers turn them into the plain paths that identities and tool arguments use.
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace orvane {

// Absolute (against the current folder) with "." and ".." components, repeated and trailing "/"
// removed; "/" stays "/". An empty path stays empty.
QString standardizedPath(const QString &path);

// standardizedPath, then symbolic links resolved. When the path does not exist, the longest existing
// prefix is resolved and the rest appended unchanged, so two missing paths never share one identity.
QString standardizedResolvedPath(const QString &path);

// The plain path of a file URL, without a trailing "/" (except for the root).
QString filePath(const QUrl &location);

// A file URL for `path`; with `isDirectory` it ends in "/" (a folder location).
QUrl fileLocation(const QString &path, bool isDirectory = false);

// The location with "." and ".." components removed; a folder location stays marked as one.
QUrl standardizedLocation(const QUrl &location);

// The location standardized with symbolic links resolved (standardizedResolvedPath).
QUrl standardizedResolvedLocation(const QUrl &location);

// `name` appended to a folder location, itself marked as a folder.
QUrl appendingDirectory(const QUrl &folder, const QString &name);

// `relative` appended to a folder path with one "/" between them.
QString appendingPathComponent(const QString &folder, const QString &relative);

// The last component of a path, trailing "/" ignored ("" for "", "/" for "/").
QString lastPathComponent(const QString &path);

// The text after the last "." of the last component; a leading "." starts no extension.
QString pathExtension(const QString &path);

} // namespace orvane
