/*
 * Splits and joins paths purely by their slashes and dots. The splitting functions first drop
 * trailing slashes, so "/a/b/" and "/a/b" give the same answers, and both extension functions rely
 * on one search for the dot. Nothing resolves ".." or links.
 */
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"

namespace orvane::pathText {

namespace {

// Stops at one character, so "/" and "///" both end as "/" and not as empty text.
QString withoutTrailingSlashes(const QString &path)
{
    QString text = path;
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Where the extension's dot stands in the path, or -1.
qsizetype extensionDot(const QString &trimmed)
{
    // Without a slash this is -1, so slash + 1 is the start of the last component either way.
    // ".hidden" has its dot at 0 and "a." has it at the end; neither has an extension.
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1 || dot == trimmed.size() - 1) return -1;
    return dot;
}

} // namespace

QString lastComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/")) return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString deletingLastComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/")) return trimmed;
    qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    while (slash > 0 && trimmed.at(slash - 1) == QLatin1Char('/')) --slash;
    // Repeated slashes before the last component go too: "/a//b" gives "/a", and "//a" gives "/".
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QString deletingExtension(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDot(trimmed);
    return dot < 0 ? trimmed : trimmed.left(dot);
}

QString extension(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDot(trimmed);
    return dot < 0 ? QString() : trimmed.mid(dot + 1);
}

QString appending(const QString &folder, const QString &component)
{
    if (folder.isEmpty()) return component;
    if (folder.endsWith(QLatin1Char('/'))) return folder + component;
    return folder + QLatin1Char('/') + component;
}

} // namespace orvane::pathText
