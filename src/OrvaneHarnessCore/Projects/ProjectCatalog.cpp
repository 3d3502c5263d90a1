/*
 * Keeps the list of known projects as a JSON array in one file. Adding, removing and updating each
 * take m_lock, read the whole file, change the list and write it back, so the file and not an
 * object in memory holds the state. The methods named Locked expect the caller to hold m_lock
 * already. Loading also repairs entries: it follows a bookmark when a project is no longer at its
 * path, and makes bookmarks that are lacking.
 */
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "Platform/UserError.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

namespace orvane {

namespace {

bool isDigit(uint c)
{
    return c >= '0' && c <= '9';
}

// The order in which a file manager lists names, the same in every locale: case-insensitive, runs
// of digits compared by their value, so "App 2" comes before "App 10".
int naturalCompare(const QString &a, const QString &b)
{
    // Composed, case-folded code points make "É" equal "é" however each is encoded. Leading zeros
    // are skipped below but one digit is kept, so "007" equals "7" and "00" equals "0".
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toCaseFolded().toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toCaseFolded().toUcs4();
    qsizetype i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            while (i < left.size() && left[i] == '0' && i + 1 < left.size() && isDigit(left[i + 1])) ++i;
            while (j < right.size() && right[j] == '0' && j + 1 < right.size() && isDigit(right[j + 1])) ++j;
            qsizetype endI = i, endJ = j;
            while (endI < left.size() && isDigit(left[endI])) ++endI;
            while (endJ < right.size() && isDigit(right[endJ])) ++endJ;
            // Without leading zeros the longer run is the larger number, so 10 follows 9.
            // Comparing lengths and then digits also works for runs too long for an integer type.
            if (endI - i != endJ - j) return endI - i < endJ - j ? -1 : 1;
            for (; i < endI; ++i, ++j) {
                if (left[i] != right[j]) return left[i] < right[j] ? -1 : 1;
            }
            continue;
        }
        if (left[i] != right[j]) return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the start of the other; the shorter comes first.
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

bool comesBefore(const CatalogEntry &a, const CatalogEntry &b)
{
    // Names can compare equal, as "App 2" and "App 02" do, so the id decides between them.
    if (const int byName = naturalCompare(a.container.displayName(), b.container.displayName())) return byName < 0;
    return naturalCompare(a.container.id(), b.container.id()) < 0;
}

void sortCatalog(QList<CatalogEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), comesBefore);
}

} // namespace

ProjectCatalog::ProjectCatalog(QUrl fileURL, std::shared_ptr<const platform::BookmarkService> bookmarks)
    : m_fileURL(std::move(fileURL)), m_bookmarks(std::move(bookmarks))
{
}

QList<CatalogEntry> ProjectCatalog::load()
{
    std::lock_guard lock(m_lock);
    return loadLocked();
}

CatalogEntry ProjectCatalog::add(const QUrl &location)
{
    const ProjectContainer container(location);
    // A project that is listed and later goes missing stays listed; one that is not there is never added,
    // nor an empty container or a plain file named like one.
    if (!container.holdsProject())
        throw platform::HarnessError(QStringLiteral("There is no project at ") + container.id() + QLatin1Char('.'));
    std::lock_guard lock(m_lock);
    QList<CatalogEntry> entries = loadLocked();
    for (const CatalogEntry &entry : entries) {
        // Adding a listed project again returns its existing entry and writes nothing.
        if (entry.container == container) return entry;
    }
    CatalogEntry entry(QUuid::createUuid(), container, CatalogSelection());
    entry.bookmark = m_bookmarks->makeBookmark(container.id());
    entries.push_back(entry);
    saveLocked(entries);
    return entry;
}

void ProjectCatalog::remove(const QUuid &id)
{
    std::lock_guard lock(m_lock);
    QList<CatalogEntry> entries = loadLocked();
    // An unknown id removes nothing and is no error.
    entries.removeIf([&](const CatalogEntry &entry) { return entry.id == id; });
    saveLocked(entries);
}

void ProjectCatalog::updateSelection(const CatalogSelection &selection, const QUuid &id)
{
    std::lock_guard lock(m_lock);
    QList<CatalogEntry> entries = loadLocked();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const CatalogEntry &entry) { return entry.id == id; });
    // Another call may have removed the entry since the caller read the list; this fails rather
    // than putting it back.
    if (found == entries.end()) throw platform::HarnessError(QStringLiteral("The project was removed from the catalog"));
    found->selection = selection;
    saveLocked(entries);
}

void ProjectCatalog::save(const QList<CatalogEntry> &entries)
{
    std::lock_guard lock(m_lock);
    saveLocked(entries);
}

platform::UserError ProjectCatalog::damagedError(const QString &path)
{
    return platform::UserError(QStringLiteral("The project list “") + path +
                               QStringLiteral("” is damaged and cannot be read. Move that file out of the folder (or rename it) and open "
                                              "Orvane again: it starts with an empty project list that you can add your projects to, and "
                                              "your saved runs are kept."));
}

QList<CatalogEntry> ProjectCatalog::loadLocked()
{
    QByteArray bytes;
    try {
        bytes = platform::readFile(filePath(m_fileURL));
    } catch (const platform::FileError &error) {
        // No file yet means an empty list. Other read errors go on to the caller, since treating
        // them as empty would let the next save replace the list.
        if (error.errorNumber() == ENOENT) return {};
        throw;
    }
    QList<CatalogEntry> entries;
    // One element that cannot be read makes the whole file count as damaged; skipping it would
    // drop that project at the next save.
    try {
        const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!document.is_array())
            throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + document.type_name(), &document);
        for (const nlohmann::json &element : document) entries.push_back(element.get<CatalogEntry>());
    } catch (const nlohmann::json::exception &) {
        throw damagedError(filePath(m_fileURL));
    }

    bool changed = false;
    for (CatalogEntry &entry : entries) {
        // A bookmark is consulted only when nothing exists at the stored path, so a project still
        // in place is never redirected.
        if (entry.bookmark && !QFileInfo::exists(entry.container.id())) {
            if (const auto resolved = m_bookmarks->resolveBookmark(*entry.bookmark)) {
                try {
                    const ProjectContainer moved(QUrl::fromLocalFile(*resolved));
                    if (moved != entry.container) {
                        entry.container = moved;
                        changed = true;
                    }
                } catch (const platform::HarnessError &) {
                    // Not a project or workspace any more: the entry keeps its old location.
                }
            }
        }
        if (!entry.bookmark) {
            entry.bookmark = m_bookmarks->makeBookmark(entry.container.id());
            // makeBookmark can come back empty. Such an entry causes no write and is tried again
            // at the next load.
            changed = changed || entry.bookmark.has_value();
        }
    }
    // Writes only after a repair. Sorting comes afterwards, so this write keeps the order of the
    // file while the caller gets the sorted list.
    if (changed) saveLocked(entries);
    sortCatalog(entries);
    return entries;
}

void ProjectCatalog::saveLocked(const QList<CatalogEntry> &entries)
{
    const QString path = filePath(m_fileURL);
    // The folder has to exist before the file can be written, as on a first save.
    platform::createDirectories(QFileInfo(path).path());
    nlohmann::json document = nlohmann::json::array();
    for (const CatalogEntry &entry : entries) document.push_back(entry);
    platform::atomicReplace(path, platform::writeJson(document, platform::JsonLayout::pretty, platform::JsonKeys::sorted));
}

} // namespace orvane
