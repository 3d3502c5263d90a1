/*
 * Makes a dependency update reversible by keeping copies of the files it will change in a folder
 * of its own per container. begin() has to run before the first change: it reads the files, writes
 * a record listing them and then the copies. After a completed update finish() deletes the folder;
 * if the update was interrupted, undo() finds the record and restores what it lists. The record on
 * disk is the only state that links these steps, and its presence alone marks an update as
 * unfinished, which is why it is the first thing removed.
 */
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"

#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <unistd.h>

namespace orvane {

namespace {

const QString intentRecordName = QStringLiteral("intent.json");

// Project files are the largest files an update writes; no other file it touches is larger.
constexpr qint64 intentCopyLimit = projectFileReadLimit > projectMetadataReadLimit ? projectFileReadLimit : projectMetadataReadLimit;

// One listed file: its absolute path and the name of its copy inside the update folder.
struct RecordedFile {
    QString path;
    std::optional<QString> copy; // none: the file did not exist
};

// The entries of a record, or none when it is not one this code wrote.
std::optional<QList<RecordedFile>> readIntentRecord(const QString &path)
{
    // All or nothing: a read or parse error, another version number or a single malformed entry
    // rejects the whole record, so undo() never acts on part of one.
    try {
        const nlohmann::json document = parseJsonDocument(platform::readRegularFile(path, projectMetadataReadLimit));
        const auto version = document.find("version");
        const auto files = document.find("files");
        if (!document.is_object() || version == document.end() || *version != 1 || files == document.end() || !files->is_array()) return std::nullopt;
        QList<RecordedFile> entries;
        for (const nlohmann::json &file : *files) {
            const auto target = file.is_object() ? file.find("path") : file.end();
            const auto copy = file.is_object() ? file.find("copy") : file.end();
            if (!file.is_object() || target == file.end() || !target->is_string() || copy == file.end() || !(copy->is_string() || copy->is_null()))
                return std::nullopt;
            RecordedFile entry{QString::fromStdString(target->get<std::string>()), std::nullopt};
            // A null copy stays none and later tells undo() to delete the path, so null and a
            // missing member must not be confused; the latter was rejected above.
            if (copy->is_string()) entry.copy = QString::fromStdString(copy->get<std::string>());
            // Only absolute paths, and copies named as begin() names them.
            if (!entry.path.startsWith(QLatin1Char('/')) || (entry.copy && (entry.copy->isEmpty() || entry.copy->contains(QLatin1Char('/')))))
                return std::nullopt;
            entries.push_back(std::move(entry));
        }
        return entries;
    } catch (...) {
        return std::nullopt;
    }
}

// Removes what writeAtomically leaves beside a file when it is stopped between writing its temporary
// file and renaming it: ".<name>.<UUID>.tmp". How many were removed.
int removeWriteTemporaries(const QString &file)
{
    const QString folder = pathText::deletingLastComponent(file);
    // The file name is escaped so that its dots match only dots, and the pattern covers the whole
    // name. For "project.pbxproj" it accepts ".project.pbxproj.", an upper-case UUID and ".tmp",
    // and leaves other hidden files alone.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.") + QRegularExpression::escape(pathText::lastComponent(file))
        + QStringLiteral("\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp")));
    int removed = 0;
    // Hidden entries must be asked for, since the temporary names begin with a dot.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (pattern.match(name).hasMatch() && ::unlink(QFile::encodeName(pathText::appending(folder, name)).constData()) == 0) ++removed;
    }
    return removed;
}

void removeIntentFolder(const QString &folder)
{
    // The record first: copies without it are never taken for an interrupted update.
    const QByteArray record = QFile::encodeName(pathText::appending(folder, intentRecordName));
    // A record that is already gone is no error, and the copies are then still cleared.
    if (::unlink(record.constData()) != 0 && errno != ENOENT) {
        projectLogger().warning(QStringLiteral("Could not remove the update record ") + QFile::decodeName(record) + QStringLiteral(": ")
                                + platform::systemErrorText(errno));
        // Leaving here keeps the copies together with the record, so a later undo() does not find
        // a record whose copies are gone.
        return;
    }
    if (!QDir(folder).removeRecursively()) {
        projectLogger().warning(QStringLiteral("Could not remove the copies of an update in ") + folder + QLatin1Char('.'));
    }
}

} // namespace

const QString &UpdateIntent::undoneNotice()
{
    static const QString notice = QStringLiteral("An interrupted update was undone.");
    return notice;
}

QString projectFilesEntry(const QString &cacheRoot, const QString &containerPath)
{
    // The digest of the full path tells apart containers of the same name in different folders:
    // "/a/App.xcodeproj" becomes "App-" and 16 hexadecimal digits. The path is hashed as written,
    // so another spelling of it leads to another entry.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(containerPath.toUtf8(), QCryptographicHash::Sha256).toHex()).left(16);
    return pathText::appending(pathText::appending(cacheRoot, QStringLiteral("project-files")),
                               QFileInfo(containerPath).completeBaseName() + QLatin1Char('-') + digest);
}

QString UpdateIntent::folder(const QString &cacheRoot, const QString &containerPath)
{
    return projectFilesEntry(cacheRoot, containerPath) + QStringLiteral(".update");
}

// Must be called before the update changes any of the files, and any earlier unfinished update
// must have been undone by then, because its record is cleared here.
UpdateIntent UpdateIntent::begin(const QString &folder, const QString &containerPath, const QStringList &files,
                                 const ProjectDetailsService::Writer &write)
{
    // All files are read into memory before the folder is touched, so a file that cannot be read
    // makes this throw while an existing folder is still as it was.
    QList<std::pair<RecordedFile, QByteArray>> entries;
    for (const QString &file : files) {
        RecordedFile entry{file, std::nullopt};
        QByteArray bytes;
        if (platform::entryExists(file)) {
            // The copy is named by its position in the list. If the second of three files does not
            // exist, the copies are "0" and "2", and the second entry has none.
            entry.copy = QString::number(entries.size());
            bytes = platform::readRegularFile(file, intentCopyLimit);
        }
        entries.push_back({entry, bytes});
    }

    if (platform::entryExists(folder) && !QDir(folder).removeRecursively()) {
        throw platform::HarnessError(QStringLiteral("Cannot clear the update record folder ") + folder + QLatin1Char('.'));
    }
    // Mode 0700 lets only the owner into the folder, since the copies hold the contents of project
    // files.
    platform::createDirectories(folder, 0700);
    nlohmann::json list = nlohmann::json::array();
    for (const auto &[entry, bytes] : entries) {
        list.push_back({{"copy", entry.copy ? nlohmann::json(entry.copy->toStdString()) : nlohmann::json(nullptr)},
                        {"path", entry.path.toStdString()}});
    }
    // The record comes first: until every copy is written no listed file is touched, so an undo passes
    // over a copy that is missing.
    write(platform::writeJson(nlohmann::json{{"container", containerPath.toStdString()}, {"files", list}, {"version", 1}},
                              platform::JsonLayout::pretty, platform::JsonKeys::sorted, platform::JsonSlashes::unescaped),
          pathText::appending(folder, intentRecordName));
    for (const auto &[entry, bytes] : entries) {
        if (entry.copy) write(bytes, pathText::appending(folder, *entry.copy));
    }
    return UpdateIntent(folder);
}

// To be called once the update has completed; without the record a later undo() changes no listed
// file. Exceptions are caught because one leaving a noexcept function would end the program.
void UpdateIntent::finish() const noexcept
{
    try {
        removeIntentFolder(m_folder);
    } catch (...) {
    }
}

// Returns true only when a readable record was carried out. It can throw midway, and the record
// then stays, so a further call starts again from the first entry.
bool UpdateIntent::undo(const QString &folder, const ProjectDetailsService::Writer &write)
{
    const QString record = pathText::appending(folder, intentRecordName);
    if (!platform::entryExists(record)) {
        // A folder without a record holds nothing to restore from, so what is left of it is
        // cleared.
        if (platform::entryExists(folder)) QDir(folder).removeRecursively();
        return false;
    }
    const auto &log = projectLogger();
    const std::optional<QList<RecordedFile>> entries = readIntentRecord(record);
    if (!entries) {
        log.warning(QStringLiteral("Removed an unreadable update record at ") + record + QLatin1Char('.'));
        removeIntentFolder(folder);
        return false;
    }
    int restored = 0;
    int removed = 0;
    int temporaries = 0;
    for (const RecordedFile &entry : *entries) {
        if (entry.copy) {
            const QString copy = pathText::appending(folder, *entry.copy);
            // A missing copy means that begin() was stopped before it had written them all. The
            // update had not started then, so the file still has its old contents.
            if (platform::entryExists(copy)) {
                write(platform::readFile(copy), entry.path);
                ++restored;
            }
        } else if (::unlink(QFile::encodeName(entry.path).constData()) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            // A file that is already gone counts as undone; any other failure stops here, before
            // the record is removed.
            throw platform::FileError(QStringLiteral("Could not remove “%1”: %2.").arg(pathText::lastComponent(entry.path), platform::systemErrorText(errno)),
                                      errno);
        }
        // This runs for restored and deleted files alike, as an interrupted write can leave a
        // temporary file beside either.
        temporaries += removeWriteTemporaries(entry.path);
    }
    // Comes after the loop so that the record and copies are given up only when every entry has
    // been handled.
    removeIntentFolder(folder);
    log.info(QStringLiteral("Undid an interrupted update: put back ") + QString::number(restored) + QStringLiteral(" files, removed ")
             + QString::number(removed) + QStringLiteral(" it had created and ") + QString::number(temporaries) + QStringLiteral(" temporary files."));
    return true;
}

} // namespace orvane
