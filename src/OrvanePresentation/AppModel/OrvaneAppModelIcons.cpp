// Project icons: asked of the services one project at a time, decoded on the GUI thread only when the
// icon file changed.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include <sys/stat.h>

namespace orvane {

// Loads the icon of each project in turn and keeps the decoded image with the icon description and
// the file's modification time. A later load compares both and decodes again only when one of them
// differs. The time is read with stat to nanosecond precision, and is empty when the file cannot
// be examined.
std::optional<ProjectIconImage::FileTime> ProjectIconImage::modificationTime(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return FileTime(std::chrono::duration_cast<std::chrono::nanoseconds>(since));
}

void OrvaneAppModel::loadProjectIcons(const QList<CatalogEntry> &entries)
{
    // Toolchain and cache root are read once, so the whole pass uses the same values even if the
    // selection changes during it.
    const Toolchain toolchain = selectionToolchain();
    const QUrl cacheRoot = selectionCacheRoot();
    launchOwnedTask(true, [this, entries, toolchain, cacheRoot](platform::Cancellation cancellation) {
        return loadProjectIconsBody(entries, toolchain, cacheRoot, cancellation);
    });
}

// The parameters are taken by value because the coroutine suspends and would outlive references to
// its caller's variables.
platform::ModelTask<> OrvaneAppModel::loadProjectIconsBody(QList<CatalogEntry> entries, Toolchain toolchain, QUrl cacheRoot,
                                                   platform::Cancellation cancellation)
{
    for (const CatalogEntry &entry : entries) {
        if (cancellation.isCancelled()) co_return;
        const std::optional<ProjectIcon> icon =
            co_await m_services.projectIcon(entry.container, entry.selection.targetID, toolchain, cacheRoot, cancellation);
        if (cancellation.isCancelled()) co_return;
        // The list may have changed during the wait, so the entry is looked up again by id; a
        // project removed meanwhile gets no icon.
        for (const CatalogEntry &current : m_projects) {
            if (current.id == entry.id) {
                applyProjectIcon(icon, current);
                break;
            }
        }
    }
}

void OrvaneAppModel::applyProjectIcon(const std::optional<ProjectIcon> &icon, const CatalogEntry &entry)
{
    if (!icon) {
        if (m_projectIcons.remove(entry.id) > 0) Q_EMIT projectIconsChanged();
        return;
    }
    const QString path = filePath(icon->url);
    const std::optional<ProjectIconImage::FileTime> modified = ProjectIconImage::modificationTime(path);
    // The time is compared as well, because a file rewritten in place keeps its location but holds
    // a new picture.
    if (const auto shown = m_projectIcons.constFind(entry.id); shown != m_projectIcons.cend() && shown->icon == *icon && shown->modified == modified)
        return; // unchanged: not decoded again
    QImageReader reader(path);
    const QImage image = reader.read();
    // The stored time is not renewed either, so the next load tries this file again.
    if (image.isNull()) return; // an earlier image stays
    m_projectIcons.insert(entry.id, ProjectIconImage{image, *icon, modified});
    Q_EMIT projectIconsChanged();
}

} // namespace orvane
