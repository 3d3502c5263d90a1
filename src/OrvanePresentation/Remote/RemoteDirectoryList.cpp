/*
 * Lists one folder of this machine for a folder chooser, folders first and names in natural order.
 * The requested text is checked and expanded against the home folder, its links are resolved, and
 * only then is the folder read, sorted and cut to the limit. Each failure comes back as an
 * ordinary listing with an issue text and no entries, so the caller has one kind of result to
 * handle. A parent is given once a path is known, which lets the user move up from a folder that
 * cannot be shown.
 */
#include "OrvanePresentation/Remote/RemoteDirectoryList.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orvane {

namespace {

const QString chooseOnThisComputer = QStringLiteral("Choose a folder on this computer.");
const QString folderNotAvailable = QStringLiteral("That folder is not available.");
const QString folderNotRead = QStringLiteral("That folder could not be read.");

RemoteDirectoryListing listingIssue(const QString &path, const std::optional<QString> &parent, const QString &issue)
{
    return RemoteDirectoryListing{path, parent, {}, issue, false};
}

// Works on the text alone, so it also serves folders that do not exist: /srv/b gives /srv, /srv
// gives /, and the root has no parent.
std::optional<QString> parentOf(const QString &path)
{
    if (path == QLatin1String("/")) return std::nullopt;
    const QString parent = QDir::cleanPath(path + QStringLiteral("/.."));
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// The folder with its links resolved; none when it does not resolve (missing, dangling, a loop).
std::optional<QString> resolvedFolder(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) return std::nullopt;
    return QFile::decodeName(resolved);
}

// Names as people sort them: runs of digits by their value, the rest by the collator, case-insensitively.
// Done here because the collator's own numeric mode needs a locale backend that may be missing.
int compareNames(const QCollator &collator, const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a.at(i).isDigit();
        const bool digitB = b.at(j).isDigit();
        qsizetype endA = i;
        qsizetype endB = j;
        while (endA < a.size() && a.at(endA).isDigit() == digitA) ++endA;
        while (endB < b.size() && b.at(endB).isDigit() == digitB) ++endB;
        const QStringView runA = QStringView(a).sliced(i, endA - i);
        const QStringView runB = QStringView(b).sliced(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            qsizetype zerosA = 0;
            qsizetype zerosB = 0;
            while (zerosA < runA.size() - 1 && runA.at(zerosA) == QLatin1Char('0')) ++zerosA;
            while (zerosB < runB.size() - 1 && runB.at(zerosB) == QLatin1Char('0')) ++zerosB;
            const QStringView valueA = runA.sliced(zerosA);
            const QStringView valueB = runB.sliced(zerosB);
            // Without leading zeros the longer number is the larger one, and numbers of equal
            // length compare digit by digit, so no run is too long for an integer type. One zero
            // is always kept, so "00" still compares as "0"; "a01" and "a1" count as equal.
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1) : valueA.compare(valueB);
        } else {
            order = collator.compare(runA, runB);
        }
        if (order != 0) return order;
        i = endA;
        j = endB;
    }
    // All paired runs were equal, so a name that has ended sorts before one that goes on, and 0
    // means both ended.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

} // namespace

RemoteDirectoryListing RemoteDirectoryList::list(const std::optional<QString> &path, qsizetype limit, const QUrl &home)
{
    const QString homePath = QDir::cleanPath(home.toLocalFile());
    const QString text = path.value_or(QString()).trimmed();
    // Measured in UTF-8 bytes, which can be more than the length of the QString.
    if (text.toUtf8().size() > maximumPathBytes) return listingIssue(text, std::nullopt, chooseOnThisComputer);
    QString target;
    if (text.isEmpty() || text == QLatin1String("~")) target = homePath;
    else if (text.startsWith(QLatin1String("~/"))) target = QDir::cleanPath(homePath + QLatin1Char('/') + text.mid(2));
    else if (text.startsWith(QLatin1Char('/'))) target = QDir::cleanPath(text);
    else return listingIssue(text, std::nullopt, chooseOnThisComputer);
    // The system calls below stop at a zero character and would read a different folder from the
    // one named.
    if (target.contains(QChar(0))) return listingIssue(target, std::nullopt, chooseOnThisComputer);

    // Links are resolved before anything is read, and the listing names the folder it really read.
    const std::optional<QString> real = resolvedFolder(target);
    if (!real) return listingIssue(target, parentOf(target), folderNotAvailable);
    const QString folder = *real;
    const std::optional<QString> parent = parentOf(folder);
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(encoded.constData(), R_OK) != 0)
        return listingIssue(folder, parent, folderNotAvailable);

    DIR *directory = ::opendir(encoded.constData());
    if (!directory) return listingIssue(folder, parent, folderNotRead);
    QList<RemoteDirectoryEntry> entries;
    // The root already ends in a slash; adding another would give paths such as "//etc".
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    errno = 0;
    bool failed = false;
    while (true) {
        const dirent *item = ::readdir(directory);
        if (!item) {
            failed = errno != 0;
            break;
        }
        const QByteArray raw(item->d_name);
        if (raw.isEmpty() || raw == "." || raw == "..") continue;
        bool isDirectory = item->d_type == DT_DIR;
        // Some file systems do not report the type, so it is looked up here. Links are not
        // followed, which matches the check above: a link to a folder is listed, but not as a
        // folder. An entry whose lookup fails is still listed.
        if (item->d_type == DT_UNKNOWN) {
            struct stat entry {};
            isDirectory = ::fstatat(::dirfd(directory), item->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode);
        }
        const QString name = QFile::decodeName(raw);
        entries.append(RemoteDirectoryEntry{name, prefix + name, isDirectory});
    }
    ::closedir(directory);
    if (failed) return listingIssue(folder, parent, folderNotRead);

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort leaves names that compare equal in the order they were read.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const RemoteDirectoryEntry &a, const RemoteDirectoryEntry &b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return compareNames(collator, a.name, b.name) < 0;
    });
    // A limit of zero or less still shows one entry. The cut comes after sorting, so the entries
    // kept are the first in display order: with 620 entries and a limit of 500, the last 120 go
    // and `truncated` is set.
    const qsizetype kept = std::max<qsizetype>(limit, 1);
    const bool truncated = entries.size() > kept;
    if (truncated) entries.resize(kept);
    return RemoteDirectoryListing{folder, parent, std::move(entries), std::nullopt, truncated};
}

} // namespace orvane
