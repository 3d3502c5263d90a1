#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "Platform/Bookmark.h"
#include "Platform/UserError.h"

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <memory>
#include <mutex>

namespace orvane {

// The projects the user added, in "catalog.json". The file is the only state: every operation is one
// whole read, change and write of it, and operations run one at a time. Operations block; callers on
// the GUI thread run them through coreWork.
class ProjectCatalog {
public:
    // Touches nothing on disk.
    explicit ProjectCatalog(QUrl fileURL, std::shared_ptr<const platform::BookmarkService> bookmarks = platform::BookmarkService::system());

    const QUrl &fileURL() const { return m_fileURL; }

    // The catalog sorted by name. A missing file is an empty catalog; a file that cannot be read as one
    // fails every operation with damagedError, and is left as it is. Moved containers are found
    // again through their bookmarks and missing bookmarks are made; then the file is rewritten.
    QList<CatalogEntry> load();
    // The entry holding the container at `location`, added when there is none. A location where no
    // project is (nothing, an empty container, a plain file) is refused ("There is no project at …") and
    // nothing is written.
    CatalogEntry add(const QUrl &location);
    // Removes every entry with the identifier; an unknown identifier is no error.
    void remove(const QUuid &id);
    // Throws HarnessError "The project was removed from the catalog" for an unknown identifier.
    void updateSelection(const CatalogSelection &selection, const QUuid &id);
    // Writes the list as the whole catalog, replacing the file atomically.
    void save(const QList<CatalogEntry> &entries);

    // What a damaged catalog file fails with: the file, and what to do about it.
    static platform::UserError damagedError(const QString &path);

private:
    QList<CatalogEntry> loadLocked();
    void saveLocked(const QList<CatalogEntry> &entries);

    const QUrl m_fileURL;
    const std::shared_ptr<const platform::BookmarkService> m_bookmarks;
    std::mutex m_lock;
};

} // namespace orvane
