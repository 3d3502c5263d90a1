/*
 * Brings different spellings of a path or file URL to one form, and takes paths apart and joins
 * them. standardizedPath works on the text, while standardizedResolvedPath also asks the file
 * system about links. The functions for URLs unwrap the local path, use the path functions and
 * wrap the result with fileLocation, where a trailing slash marks a folder.
 */
#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace orvane {

QString standardizedPath(const QString &path)
{
    // An empty path would otherwise become the current folder.
    if (path.isEmpty()) return {};
    // Only a relative path needs the current folder (asking for it is a system call).
    QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // cleanPath keeps ".." above the root; a path cannot climb higher than "/".
    while (clean.startsWith(QLatin1String("/../"))) clean.remove(0, 3);
    if (clean == QLatin1String("/..")) clean = QStringLiteral("/");
    return clean;
}

QString standardizedResolvedPath(const QString &path)
{
    // Cleaning comes first, so ".." is removed by text: /a/link/../b becomes /a/b wherever the
    // link leads.
    const QString clean = standardizedPath(path);
    if (clean.isEmpty()) return {};
    QString prefix = clean;
    QStringList missing;
    QString resolved;
    for (;;) {
        // canonicalFilePath is empty for a path that does not exist. With only /a present, /a/b/c
        // moves c and then b into `missing`, and the resolved /a gets b/c appended.
        resolved = QFileInfo(prefix).canonicalFilePath();
        if (!resolved.isEmpty()) break;
        // The root has no parent to go on to, so the loop has to end here.
        if (prefix == QLatin1String("/")) {
            resolved = prefix;
            break;
        }
        const QFileInfo info(prefix);
        missing.prepend(info.fileName());
        prefix = info.path();
    }
    if (missing.isEmpty()) return resolved;
    if (!resolved.endsWith(QLatin1Char('/'))) resolved += QLatin1Char('/');
    return resolved + missing.join(QLatin1Char('/'));
}

QString filePath(const QUrl &location)
{
    QString path = location.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

QUrl fileLocation(const QString &path, bool isDirectory)
{
    QString text = path;
    if (isDirectory && !text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
    return QUrl::fromLocalFile(text);
}

QUrl standardizedLocation(const QUrl &location)
{
    // Read before standardizing, which removes the trailing slash.
    const bool isDirectory = location.toLocalFile().endsWith(QLatin1Char('/'));
    return fileLocation(standardizedPath(location.toLocalFile()), isDirectory);
}

QUrl standardizedResolvedLocation(const QUrl &location)
{
    // The result carries no folder mark, even if `location` had one.
    return fileLocation(standardizedResolvedPath(location.toLocalFile()));
}

QUrl appendingDirectory(const QUrl &folder, const QString &name)
{
    return fileLocation(appendingPathComponent(filePath(folder), name), true);
}

QString appendingPathComponent(const QString &folder, const QString &relative)
{
    if (folder.endsWith(QLatin1Char('/'))) return folder + relative;
    return folder + QLatin1Char('/') + relative;
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    if (trimmed == QLatin1String("/")) return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // ".profile" has its dot at 0 and so no extension; "a.tar.gz" gives "gz".
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace orvane
