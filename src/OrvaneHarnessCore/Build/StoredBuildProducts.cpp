// The product check after a successful build and the content-addressed store under "builds".
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/PropertyList.h"
#include "Platform/UserError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using platform::FileError;
using platform::HarnessError;

namespace {

// Bytes read at a time while hashing, so a large binary is never held in memory whole.
constexpr qsizetype hashPiece = 65'536;

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// The error number is a parameter because errno may change before the message is built; callers
// capture it right after the failing call.
[[noreturn]] void throwFileError(const QString &action, const QString &path, int error)
{
    throw FileError(QStringLiteral("%1 “%2”: %3.").arg(action, QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
}

// Every item below `base` (its own path excluded), without following symbolic links.
bool listTree(const QString &base, QStringList &items)
{
    DIR *folder = ::opendir(local(base).constData());
    if (!folder) return false;
    // The names are collected and the folder closed before descending, so a deep tree does not
    // hold one open folder per level.
    QStringList children;
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        children.push_back(base + QLatin1Char('/') + QFile::decodeName(name));
    }
    ::closedir(folder);
    for (const QString &child : children) {
        items.push_back(child);
        struct stat info {};
        // lstat describes a link itself, so a link to a folder is listed but not entered, which
        // also rules out endless loops. A subfolder that cannot be opened throws; only the base
        // folder reports failure by returning false.
        if (::lstat(local(child).constData(), &info) == 0 && S_ISDIR(info.st_mode) && !listTree(child, items))
            throw HarnessError(QStringLiteral("Cannot read build artifact: ") + child);
    }
    return true;
}

// The closing zero byte separates records: "ab" then "c" hashes differently from "a" then "bc".
void feedRecord(QCryptographicHash &hash, const QString &text)
{
    hash.addData(text.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
}

// Feeds one tree into the hash, item by item. A file "Info.plist" of 812 bytes gives
// "application:Info.plist", "file:812" and then its bytes. Paths are relative to the root, so the
// bundle's own name and place do not count, nor do modes and times; a renamed, restricted copy
// keeps its identity.
void feedRoot(QCryptographicHash &hash, const QString &role, const QUrl &root)
{
    // A root that is itself a link is resolved here. canonicalFilePath is empty for a path that
    // does not exist, and that ends in the error below.
    const QString resolved = QFileInfo(filePath(root)).canonicalFilePath();
    const QString base = standardizedPath(resolved.isEmpty() ? filePath(root) : resolved);
    QStringList items;
    if (resolved.isEmpty() || !listTree(base, items)) throw HarnessError(QStringLiteral("Cannot read build artifact: ") + base);
    // Folder listings come in no fixed order; without sorting, equal trees could give different
    // identities.
    std::sort(items.begin(), items.end());
    for (const QString &listed : items) {
        const QString item = standardizedPath(listed);
        // The relative path is cut by the length of `base`, so the prefix must hold after
        // standardizing as well.
        if (!item.startsWith(base + QLatin1Char('/')))
            throw HarnessError(QStringLiteral("Invalid build artifact path: ") + item + QStringLiteral(" under ") + base);
        feedRecord(hash, role + QLatin1Char(':') + item.mid(base.size() + 1));
        struct stat info {};
        if (::lstat(local(item).constData(), &info) != 0) throwFileError(QStringLiteral("Could not read"), item, errno);
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(local(item).constData(), target.data(), static_cast<size_t>(target.size()));
            if (length < 0) throwFileError(QStringLiteral("Could not read the link"), item, errno);
            target.truncate(length);
            feedRecord(hash, QStringLiteral("link:") + QFile::decodeName(target));
        } else if (S_ISREG(info.st_mode)) {
            // The size goes before the content, which has no closing byte of its own, and so marks
            // where the content ends.
            feedRecord(hash, QStringLiteral("file:") + QString::number(static_cast<qint64>(info.st_size)));
            // If the item became a link after lstat, O_NOFOLLOW makes the open fail instead of
            // hashing some other file.
            const int fd = ::open(local(item).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) throwFileError(QStringLiteral("Could not read"), item, errno);
            QByteArray piece(hashPiece, Qt::Uninitialized);
            for (;;) {
                const ssize_t n = ::read(fd, piece.data(), static_cast<size_t>(piece.size()));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    // Saved first, because close may overwrite errno.
                    const int error = errno;
                    ::close(fd);
                    throwFileError(QStringLiteral("Could not read"), item, error);
                }
                if (n == 0) break;
                hash.addData(QByteArrayView(piece.constData(), n));
            }
            ::close(fd);
        } else {
            // Folders leave a record too, so adding or removing an empty one changes the identity.
            feedRecord(hash, QStringLiteral("directory"));
        }
    }
}

// Links stay links, as the identity check on the copy expects; feedRoot hashes their targets.
void copyProductTree(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::copy(std::filesystem::path(local(from).toStdString()), std::filesystem::path(local(to).toStdString()),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error) throwFileError(QStringLiteral("Could not copy"), from, error.value());
}

// Never replaces anything: an existing target becomes an EEXIST error and stays as it was.
void moveInto(const QString &from, const QString &to)
{
    if (!platform::moveNoReplace(from, to)) throwFileError(QStringLiteral("Could not move"), from, EEXIST);
}

// Failures are ignored because this also runs while another exception is being handled, and that
// one should reach the caller.
void removeTree(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(local(path).toStdString()), ignored); // never follows links
}

} // namespace

// Reads the bundle's Info.plist, checks that the executable it names exists, and looks for the
// symbols. Missing or unusable identifiers and names share one error; missing symbols are no error
// and leave `symbols` unset.
BuildService::BuiltProduct BuildService::readBuiltProduct(const ApplicationLocation &location, const BuildSettings &settings,
                                                          Destination destination)
{
    const HarnessError invalid(QStringLiteral("Build succeeded without a valid application and executable"));
    const nlohmann::json information = platform::parsePropertyList(platform::readFile(filePath(location.infoPlist)));
    if (!information.is_object()) throw invalid;
    const auto identifier = information.find("CFBundleIdentifier");
    if (identifier == information.end() || !identifier->is_string() || identifier->get<std::string>().empty()) throw invalid;
    const auto executable = information.find("CFBundleExecutable");
    if (executable == information.end() || !executable->is_string()) throw invalid;
    const QString name = QString::fromStdString(executable->get<std::string>());
    // The name becomes one path component. "." and ".." would name existing folders and pass the
    // existence check below, and a slash could lead out of the bundle.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(u'\0')))
        throw invalid;

    const QString bundle = filePath(location.application);
    // Mac bundles keep the executable in "Contents/MacOS"; for other destinations it lies directly
    // in the bundle.
    const QString executablePath = destination == Destination::mac ? bundle + QStringLiteral("/Contents/MacOS/") + name
                                                                   : bundle + QLatin1Char('/') + name;
    if (!platform::entryExists(executablePath)) throw invalid;

    // Without these settings the symbols are expected beside the bundle: "/out/Demo.app" gives
    // "/out/Demo.app.dSYM".
    const auto folderSetting = settings.constFind(QStringLiteral("DWARF_DSYM_FOLDER_PATH"));
    const QString symbolsFolder = folderSetting != settings.constEnd() ? *folderSetting : QFileInfo(bundle).path();
    const QString symbolsName = settings.value(QStringLiteral("DWARF_DSYM_FILE_NAME"), QFileInfo(bundle).fileName() + QStringLiteral(".dSYM"));
    const QString symbolsPath = standardizedPath(symbolsFolder + QLatin1Char('/') + symbolsName);

    BuiltProduct product;
    product.bundleIdentifier = QString::fromStdString(identifier->get<std::string>());
    product.executableName = name;
    product.executable = fileLocation(executablePath);
    if (platform::entryExists(symbolsPath)) product.symbols = fileLocation(symbolsPath, true);
    product.information = information;
    return product;
}

// Returns the SHA-256 as 64 lower-case hex digits. The application is always fed before the
// symbols, and each record carries its role, so the two trees cannot be mistaken for each other.
QString BuildService::buildIdentity(const QUrl &application, const std::optional<QUrl> &symbols)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    feedRoot(hash, QStringLiteral("application"), application);
    if (symbols) feedRoot(hash, QStringLiteral("symbols"), *symbols);
    return QString::fromLatin1(hash.result().toHex());
}

// Stores a build under its content hash with fixed member names and returns the stored locations.
// Storing the same content again copies nothing and only checks what is there.
BuildService::StoredProducts BuildService::storeProducts(const QUrl &application, const std::optional<QUrl> &symbols, const QUrl &storageRoot)
{
    const QString buildID = buildIdentity(application, symbols);
    const QString builds = filePath(storageRoot) + QStringLiteral("/builds");
    const QString finalFolder = builds + QLatin1Char('/') + buildID;
    const QString finalApplication = finalFolder + QStringLiteral("/Application.app");
    const std::optional<QString> finalSymbols =
        symbols ? std::optional<QString>(finalFolder + QStringLiteral("/Application.app.dSYM")) : std::nullopt;

    // A stored build that lacks a member (an interrupted capture) is completed from this build instead
    // of failing every later build of the same content.
    const bool applicationMissing = !platform::entryExists(finalApplication);
    // Stays false when the caller has no symbols, so their absence alone never starts a copy.
    const bool symbolsMissing = finalSymbols && !platform::entryExists(*finalSymbols);
    if (applicationMissing || symbolsMissing) {
        const QString staging = builds + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        platform::createDirectories(staging);
        try {
            const QString stagedApplication = staging + QStringLiteral("/Application.app");
            const QString stagedSymbols = staging + QStringLiteral("/Application.app.dSYM");
            copyProductTree(filePath(application), stagedApplication);
            if (symbols) copyProductTree(filePath(*symbols), stagedSymbols);
            // The copies keep the build's modes; in the data folder they are the owner's alone.
            platform::restrictToOwner(staging);
            const std::optional<QUrl> stagedSymbolsURL = symbols ? std::optional<QUrl>(fileLocation(stagedSymbols, true)) : std::nullopt;
            // The copies must hash to the identity taken from the originals; a build that rewrote
            // its products in between is refused before anything reaches the final folder.
            if (buildIdentity(fileLocation(stagedApplication, true), stagedSymbolsURL) != buildID)
                throw HarnessError(QStringLiteral("Build products changed during capture"));
            // In an existing folder only the missing members are moved in, and the rest of the
            // staging is dropped. A new folder arrives as a whole in a single move.
            if (platform::entryExists(finalFolder)) {
                if (applicationMissing) moveInto(stagedApplication, finalApplication);
                if (symbolsMissing) moveInto(stagedSymbols, *finalSymbols);
                removeTree(staging);
            } else {
                moveInto(staging, finalFolder);
            }
        } catch (...) {
            removeTree(staging);
            throw;
        }
    }

    const QUrl storedApplication = fileLocation(finalApplication, true);
    const std::optional<QUrl> storedSymbols = finalSymbols ? std::optional<QUrl>(fileLocation(*finalSymbols, true)) : std::nullopt;
    // Runs for reused builds too, so a stored copy that was altered later is reported here instead
    // of being returned under an identity it no longer has.
    if (buildIdentity(storedApplication, storedSymbols) != buildID)
        throw HarnessError(QStringLiteral("Stored build identity does not match its content"));
    return {buildID, storedApplication, storedSymbols};
}

} // namespace orvane
