/*
 * Finds the image that stands for a project's application and measures how that image fills its
 * square. The search walks the container to its projects, pairs each application target with its
 * project document and stops at the first target with a usable icon source. An icon set gives one
 * of its own images; an icon document goes through actool, and the result is kept in the
 * container's cache under a key made from the document's entries. Compiles share that cache folder
 * without a lock, so each works in its own staging folder and moves the finished folder into
 * place. Both routes end in the constructor that measures the file.
 */
#include "OrvaneHarnessCore/Projects/ProjectIcon.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"
#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Side in pixels of the square on which icons are measured, so a measured bodyWidth is a multiple
// of 1/128.
constexpr int measureSize = 128;
constexpr double actoolTimeout = 60;

// Avoids a doubled slash when the folder already ends in one, as the root "/" does.
QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The shortest decimal text that reads back as the same double, always with a fraction or exponent.
QString decimalSeconds(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
    // to_chars writes 2.0 as "2", which becomes "2.0" here. "1e+20" has an exponent, and "nan" and
    // "inf" contain an "n", so they stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// The whole text must be a number: "83.5" gives 83.5, while "60pt", " 60" and an empty text give
// nothing. from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> decimalNumber(const QString &text)
{
    const std::string bytes = text.toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size()) return std::nullopt;
    return value;
}

// Removes a file, link or folder tree without following symbolic links; failures are left as they are.
void removeItem(const QString &path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // lstat describes a link itself, so a link to a folder is unlinked below and the folder it
    // points to keeps its contents.
    if (::lstat(native.constData(), &info) != 0) return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(native.constData());
}

// Unlike QFileInfo::exists, this also sees a dangling symbolic link, because lstat does not follow
// it.
bool somethingAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The names that could leave their folder when joined to a path.
bool isUnsafeFileName(const QString &name)
{
    // A slash would add path levels, a NUL would end the name early in C path calls, and the two
    // dot names mean the folder itself and its parent.
    return name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".") || name == QLatin1String("..");
}

// One text per entry of the document, hidden ones and package contents included, links not followed:
// its path, modification time and size.
QStringList fingerprintEntries(const QString &document)
{
    QStringList texts;
    // A stack of folders still to list replaces recursion. The order of the visits does not
    // matter, because fingerprintKey sorts the texts.
    std::vector<QString> folders{document};
    while (!folders.empty()) {
        const QString folder = folders.back();
        folders.pop_back();
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            const QString path = joinPath(folder, name);
            // These values stay for an entry that vanishes between the listing and lstat. Folders
            // and links get their time but keep the size "-1".
            QString time = QStringLiteral("0.0");
            QString size = QStringLiteral("-1");
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
                time = decimalSeconds(double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
                if (S_ISREG(info.st_mode)) size = QString::number(qint64(info.st_size));
                // A link to a folder is not a folder to lstat, so it is listed but not entered,
                // and a cycle of links cannot keep the walk going.
                if (S_ISDIR(info.st_mode)) folders.push_back(path);
            }
            texts.push_back(path + QLatin1Char(' ') + time + QLatin1Char(' ') + size);
        }
    }
    return texts;
}

// A changed, added or removed file inside the document, or another icon name, gives another key.
QString fingerprintKey(const QString &document, const QString &name)
{
    QStringList texts = fingerprintEntries(document);
    texts.push_back(name);
    // The file system may list the same entries in another order next time; sorting keeps the key
    // the same.
    std::sort(texts.begin(), texts.end(), textLess);
    const QByteArray digest = QCryptographicHash::hash(texts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
    // 16 hex digits are the first 8 of the digest's 32 bytes; they become the name of the cache
    // folder.
    return QString::fromLatin1(digest.toHex()).left(16);
}

// One usable entry of an icon set, with the two properties that bestImage ranks by.
struct Candidate {
    QString file;
    bool mac = false;
    // Points times scale; 0 when the entry has no readable size, which ranks it last within its
    // idiom group.
    double pixelSize = 0;
};

// Turns one entry of "images" into a candidate, or into nothing when it names no existing item
// directly inside the set. A missing or malformed size or scale does not reject the entry, it only
// falls back to 0 points or scale 1.
std::optional<Candidate> candidate(const QString &iconSet, const nlohmann::json &image)
{
    // Appearance variants (dark, tinted) are never shown.
    if (image.contains("appearances")) return std::nullopt;
    const auto filename = image.find("filename");
    if (filename == image.end() || !filename->is_string()) return std::nullopt;
    const QString name = QString::fromStdString(filename->get<std::string>());
    if (name.isEmpty() || isUnsafeFileName(name)) return std::nullopt;
    Candidate result;
    result.file = joinPath(iconSet, name);
    if (!QFileInfo::exists(result.file)) return std::nullopt;

    double points = 0;
    if (const auto size = image.find("size"); size != image.end() && size->is_string()) {
        // Only the first dimension counts: "83.5x83.5" splits into two texts, and the first gives
        // 83.5 points.
        const QStringList dimensions = QString::fromStdString(size->get<std::string>()).split(QLatin1Char('x'), Qt::SkipEmptyParts);
        if (!dimensions.isEmpty()) points = decimalNumber(dimensions.constFirst()).value_or(0);
    }
    double scale = 1;
    if (const auto scaleText = image.find("scale"); scaleText != image.end() && scaleText->is_string()) {
        QString text = QString::fromStdString(scaleText->get<std::string>());
        // Drops the trailing "x": "2x" becomes "2", so a "16x16" entry at "2x" has 16 * 2 = 32
        // pixels.
        text.chop(1);
        scale = decimalNumber(text).value_or(1);
    }
    const auto idiom = image.find("idiom");
    result.mac = idiom != image.end() && idiom->is_string() && idiom->get<std::string>() == "mac";
    result.pixelSize = points * scale;
    return result;
}

} // namespace

ProjectIcon::ProjectIcon(const QUrl &imageURL) : url(imageURL)
{
    QImageReader reader(filePath(imageURL));
    QImage image = reader.read();
    if (image.isNull()) return;
    // A thumbnail of at most 128 pixels, then stretched to the square as the views draw it.
    if (std::max(image.width(), image.height()) > measureSize)
        image = image.scaled(measureSize, measureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Brings every input to one 32-bit layout, which the alpha lambda below needs to read a scan
    // line as QRgb values. An image without an alpha channel becomes fully opaque.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A 256 × 128 image is 128 × 64 by now and is stretched to 128 × 128; a small image is
    // enlarged. The loops below rely on exactly this size.
    if (image.size() != QSize(measureSize, measureSize))
        image = image.scaled(measureSize, measureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) return;

    const auto alpha = [&image](int x, int y) { return qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]); };
    int first = -1, last = -1;
    // Finds the first and last column that hold a pixel of at least half opacity. The break leaves
    // a column at its first hit; a gap between the two columns still counts as body.
    for (int x = 0; x < measureSize; ++x) {
        for (int y = 0; y < measureSize; ++y) {
            if (alpha(x, y) >= 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    // Both end columns count: 13 to 114 gives (114 - 13 + 1) / 128 = 102 / 128, about 0.8. A fully
    // transparent image has no such column and keeps 1.0.
    if (first >= 0) bodyWidth = double(last - first + 1) / measureSize;
    shaped = alpha(0, 0) < 128;
}

// The lambda holds copies of all arguments, since it may run after the caller's references have
// ended.
platform::CoreWork<std::optional<ProjectIcon>> ProjectIcon::resolve(const ProjectContainer &container, const std::optional<QString> &targetID,
                                                         const Toolchain &toolchain, const QString &cacheRoot,
                                                         platform::Cancellation cancellation)
{
    return platform::coreWork(cancellation, [container, targetID, toolchain, cacheRoot, cancellation] {
        return resolveNow(container, targetID, toolchain, cacheRoot, cancellation);
    });
}

// Does the whole search on the calling thread. Errors from reading a project or from compile()
// pass to the caller; an empty result means that the search ran to its end without a usable
// source.
std::optional<ProjectIcon> ProjectIcon::resolveNow(const ProjectContainer &container, const std::optional<QString> &targetID,
                                                   const Toolchain &toolchain, const QString &cacheRoot,
                                                   const platform::Cancellation &cancellation)
{
    QSet<QString> visited;
    QList<QUrl> projects;
    ProjectInspector(toolchain, cacheRoot).collectContainers(container.url, cancellation, visited, projects);

    // Every project is read before any icon is looked for, so one broken project fails the whole search.
    struct Pair {
        AppTarget target;
        // Shared by all targets of one project, so that the document is built once per project.
        std::shared_ptr<const ProjectDocument> document;
    };
    std::vector<Pair> pairs;
    for (const QUrl &project : projects) {
        auto document = std::make_shared<const ProjectDocument>(project);
        for (AppTarget &target : ProjectInspector::readTargets(project)) {
            if (target.isApplication()) pairs.push_back({std::move(target), document});
        }
    }
    // Moves the preferred target to the front and keeps the order of the others. An id that
    // matches no target changes nothing, so the search then simply starts with the first
    // application.
    if (targetID) std::stable_partition(pairs.begin(), pairs.end(), [&](const Pair &pair) { return pair.target.id() == *targetID; });

    for (const Pair &pair : pairs) {
        cancellation.check();
        // The images of an icon set are drawn as they are. An icon document needs Apple's actool, which
        // this system lacks (its stand-in paints a placeholder): it stands in only for a target without
        // an icon set that has an image, so it never hides one that can be drawn.
        const QList<ProjectDocument::IconSource> sources = pair.document->iconSources(pair.target.identifier);
        // The first icon document is only remembered while the loop goes on looking for an icon
        // set with an image.
        std::optional<ProjectDocument::IconSource> document;
        for (const ProjectDocument::IconSource &source : sources) {
            if (source.kind == ProjectDocument::IconSource::Kind::composer) {
                if (!document) document = source;
            } else if (const auto best = bestImage(source.url)) {
                return ProjectIcon(*best);
            }
        }
        // Settles the search at this target: if compile() throws, the targets after it are not
        // tried.
        if (document) return ProjectIcon(compile(document->url, document->name, container, toolchain, cacheRoot, cancellation));
    }
    return std::nullopt;
}

QUrl ProjectIcon::compile(const QUrl &document, const QString &name, const ProjectContainer &container, const Toolchain &toolchain,
                          const QString &cacheRoot, const platform::Cancellation &cancellation)
{
    // The name becomes a file name in the cache; a project file must not steer it elsewhere.
    if (isUnsafeFileName(name)) throw platform::HarnessError(QStringLiteral("The app icon name \u201C%1\u201D is not a valid file name").arg(name));

    const QString documentPath = filePath(document);
    const QString key = fingerprintKey(documentPath, name);
    const QString icons = joinPath(ContainerCache(container, toolchain, cacheRoot).directory, QStringLiteral("icons"));
    const QString keyFolder = joinPath(icons, key);
    const QString iconFile = name + QStringLiteral(".icns");
    const QString output = joinPath(keyFolder, iconFile);
    // The key covers the document's entries and the icon name, so a file found here needs no check
    // of its age.
    if (QFileInfo::exists(output)) return fileLocation(output);

    // Comes before the first write: folders created under the path of an unmounted volume would
    // land on the file system below it.
    ContainerCache::checkVolumeMounted(icons);
    // The UUID gives each compile its own folder, and the leading dot exempts it from the cleanup
    // that another compile may be running. It lies beside the key folder, so the later move stays
    // within "icons".
    const QString staging = joinPath(icons, QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    platform::createDirectories(staging);

    ToolInvocation invocation;
    invocation.arguments = {QStringLiteral("actool"),
                            documentPath,
                            QStringLiteral("--compile"),
                            staging,
                            QStringLiteral("--platform"),
                            QStringLiteral("macosx"),
                            QStringLiteral("--minimum-deployment-target"),
                            QStringLiteral("14.0"),
                            QStringLiteral("--app-icon"),
                            name,
                            QStringLiteral("--output-partial-info-plist"),
                            joinPath(staging, QStringLiteral("partial.plist"))};
    invocation.directory = QFileInfo(documentPath).path();
    invocation.environment = toolchain.environment();
    invocation.timeout = actoolTimeout;
    invocation.retainStdout = true;
    try {
        SystemCoreToolRunner().run(invocation, cancellation, [](const QString &, const QByteArray &) {});
    } catch (...) {
        // Whatever run() throws goes on unchanged once the staging folder is removed.
        removeItem(staging);
        throw;
    }
    // A normal return from run() is not taken as success; the icon file itself has to be there.
    if (!QFileInfo::exists(joinPath(staging, iconFile))) {
        removeItem(staging);
        throw platform::HarnessError(QStringLiteral("actool did not produce ") + iconFile);
    }

    // Only the icon compiled last stays; staging folders of compiles in progress start with ".".
    const QStringList entries = QDir(icons).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        // The folder of this key is spared, because another compile of the same document may just
        // have placed it.
        if (!entry.startsWith(QLatin1Char('.')) && entry != key) removeItem(joinPath(icons, entry));
    }
    // A key folder without its icon (emptied from outside) would block this document for good.
    if (somethingAt(keyFolder) && !QFileInfo::exists(output)) removeItem(keyFolder);
    try {
        // Never onto a folder another compile has just placed: that one is as good as ours.
        platform::moveNoReplace(staging, keyFolder);
    } catch (const platform::FileError &) {
    }
    // Asks for the file and not for how the move ended, so a move lost to another compile counts
    // as success too. After a move of our own the staging path is gone and removeItem does
    // nothing.
    if (QFileInfo::exists(output)) {
        removeItem(staging);
        return fileLocation(output);
    }
    removeItem(staging);
    throw platform::HarnessError(QStringLiteral("Cannot save the compiled icon"));
}

// A missing, malformed or empty set gives nothing instead of an error, which lets resolveNow go on
// to the target's next source.
std::optional<QUrl> ProjectIcon::bestImage(const QUrl &iconSet)
{
    const QString folder = filePath(iconSet);
    QByteArray bytes;
    try {
        bytes = platform::readFile(joinPath(folder, QStringLiteral("Contents.json")));
    } catch (const platform::FileError &) {
        return std::nullopt;
    }
    // The last argument turns a syntax error into a discarded value, which is not an object and so
    // fails the next test.
    const nlohmann::json contents = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!contents.is_object()) return std::nullopt;
    const auto images = contents.find("images");
    if (images == contents.end() || !images->is_array()) return std::nullopt;
    // A single entry that is not an object rejects the whole set, so candidate() is given objects
    // only.
    if (!std::all_of(images->begin(), images->end(), [](const nlohmann::json &image) { return image.is_object(); })) return std::nullopt;

    std::optional<Candidate> best;
    for (const nlohmann::json &image : *images) {
        const auto next = candidate(folder, image);
        if (!next) continue;
        // A 32-pixel "mac" entry replaces a 1024-pixel one of another idiom, but not the other way
        // round. The strict comparison keeps the earlier of two equal sizes.
        if (!best || (next->mac != best->mac ? next->mac : next->pixelSize > best->pixelSize)) best = next;
    }
    if (!best) return std::nullopt;
    return fileLocation(best->file);
}

void to_json(nlohmann::json &j, const ProjectIcon &icon)
{
    j = nlohmann::json::object();
    j["url"] = modeljson::locationJson(icon.url);
    j["shaped"] = icon.shaped;
    j["bodyWidth"] = icon.bodyWidth;
}

void from_json(const nlohmann::json &j, ProjectIcon &icon)
{
    // Read into a local value first, so that `icon` keeps its old contents when a member is
    // missing or has the wrong type.
    ProjectIcon read;
    read.url = modeljson::requiredLocation(j, "url");
    read.shaped = modeljson::requiredBool(j, "shaped");
    read.bodyWidth = j.at("bodyWidth").get<double>();
    icon = std::move(read);
}

} // namespace orvane
