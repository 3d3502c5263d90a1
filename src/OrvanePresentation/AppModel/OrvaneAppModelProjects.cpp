// The project list of the application model: adding, choosing, removing and moving through projects.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "Platform/QueueWork.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QPointer>

#include <utility>

namespace orvane {

// Changes the project catalog and keeps the published list, the missing marks and the selection in
// line with it. Adding and removing run on the catalog queue, reload the whole catalog there and
// publish it, and only then touch the selection. Publishing also renews the folder watches, whose
// signals lead to checkMissingProjects and a new look at the disk. Add and remove requests are
// offered to the remote link box first and go no further here if it takes them.
void OrvaneAppModel::addProject(const QUrl &location, AddCompletion completion)
{
    if (quitting()) return;
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::addProject(filePath(location)))) return;
    launchOwnedTask(true, [this, location, completion](platform::Cancellation cancellation) {
        return addProjectBody(location, completion, cancellation);
    });
}

platform::ModelTask<> OrvaneAppModel::addProjectBody(QUrl location, AddCompletion completion, platform::Cancellation)
{
    // Once started, an add runs to its end and publishes.
    CatalogEntry added;
    try {
        auto add = [catalog = m_catalog, location] { return catalog->add(location); };
        added = co_await platform::queueWork(m_catalogQueue, std::move(add));
        auto load = [catalog = m_catalog] { return loadCatalog(*catalog); };
        publishCatalog(co_await platform::queueWork(m_catalogQueue, std::move(load)));
    } catch (...) {
        assign(m_errorMessage, QStringLiteral("Cannot add project: ") + platform::errorDescription(std::current_exception()),
               &OrvaneAppModel::errorMessageChanged);
        co_return;
    }
    // Called only after success, when the new entry is already in the published list, and before
    // the selection moves.
    if (completion) completion(added);
    selectProject(added.id, false);
    loadProjectIcons({added});
}

// Both callers run this inside queued work, which keeps the disk checks for each container out of
// the model's own thread.
OrvaneAppModel::LoadedCatalog OrvaneAppModel::loadCatalog(ProjectCatalog &catalog)
{
    LoadedCatalog loaded{catalog.load(), {}};
    for (const CatalogEntry &entry : loaded.entries)
        if (!QFileInfo::exists(entry.container.id())) loaded.missing.insert(entry.id);
    return loaded;
}

void OrvaneAppModel::publishCatalog(LoadedCatalog loaded)
{
    // The list comes first because watchProjectFolders derives its paths from m_projects.
    assign(m_projects, std::move(loaded.entries), &OrvaneAppModel::projectsChanged);
    assignIfChanged(m_missingProjects, std::move(loaded.missing), &OrvaneAppModel::missingProjectsChanged);
    watchProjectFolders();
}

// Brings the watched folders in line with the project list by difference: paths already watched
// and still wanted are not touched.
void OrvaneAppModel::watchProjectFolders()
{
    if (quitting() || mirrorsHost()) return;
    if (!m_folderWatcher) {
        m_folderWatcher = std::make_unique<QFileSystemWatcher>();
        // A tree that goes tells of every entry it held: one look follows them all.
        connect(m_folderWatcher.get(), &QFileSystemWatcher::directoryChanged, this, &OrvaneAppModel::checkMissingProjects);
    }
    // A container is watched for going away, and so are the two folders above it: a folder is not told
    // when it is itself moved, only the one holding it is, and that one also sees it come back.
    QStringList wanted;
    // Example: for /work/App/App.xcodeproj the paths are the container itself, /work/App and
    // /work.
    for (const CatalogEntry &entry : m_projects) {
        const QString path = entry.container.id();
        const QString folder = QFileInfo(path).path();
        wanted << path << folder << QFileInfo(folder).path();
    }
    // Projects side by side share their upper folders, which need only one watch.
    wanted.removeDuplicates();
    QStringList stale;
    for (const QString &path : m_folderWatcher->directories())
        if (!wanted.contains(path)) stale.push_back(path);
    if (!stale.isEmpty()) m_folderWatcher->removePaths(stale);
    QStringList added;
    // Only existing folders can be watched. One that is away now is added when a later call finds
    // it back, which is why checkMissingProjectsBody calls this method again.
    for (const QString &path : std::as_const(wanted))
        if (!m_folderWatcher->directories().contains(path) && QFileInfo(path).isDir()) added.push_back(path);
    if (!added.isEmpty()) m_folderWatcher->addPaths(added);

}

void OrvaneAppModel::checkMissingProjects()
{
    if (quitting() || mirrorsHost() || !m_ready) return;
    // One look at a time; what changes meanwhile is looked at once more after it.
    if (m_missingCheckPending) {
        // Any number of signals during a look add up to one further look, not one each.
        m_missingCheckAgain = true;
        return;
    }
    // Set before the launch, so a signal arriving from here on is noted instead of starting a
    // second look.
    m_missingCheckPending = true;
    launchOwnedTask(true, [this, entries = m_projects](platform::Cancellation cancellation) { return checkMissingProjectsBody(entries, cancellation); });
}

platform::ModelTask<> OrvaneAppModel::checkMissingProjectsBody(QList<CatalogEntry> entries, platform::Cancellation cancellation)
{
    auto look = [entries] {
        QSet<QUuid> missing;
        for (const CatalogEntry &entry : entries)
            if (!QFileInfo::exists(entry.container.id())) missing.insert(entry.id);
        return missing;
    };
    const QSet<QUuid> missing = co_await platform::queueWork(m_catalogQueue, std::move(look));
    // Cleared before the cancellation test; left set, it would turn every later check away.
    m_missingCheckPending = false;
    if (cancellation.isCancelled()) {
        m_missingCheckAgain = false;
        co_return;
    }
    // Only projects still listed: the list may have changed while the folders were looked at.
    QSet<QUuid> listed;
    for (const CatalogEntry &entry : m_projects) listed.insert(entry.id);
    // Starts from the marks as they are now and changes only projects that were looked at, so one
    // added meanwhile keeps its own mark.
    QSet<QUuid> published = m_missingProjects;
    for (const CatalogEntry &entry : entries) {
        if (!listed.contains(entry.id)) continue;
        if (missing.contains(entry.id)) published.insert(entry.id);
        else published.remove(entry.id);
    }
    assignIfChanged(m_missingProjects, std::move(published), &OrvaneAppModel::missingProjectsChanged);
    watchProjectFolders();
    // The flag is cleared as it is read, and the pending flag is already down, so the call starts
    // a fresh look with the current list.
    if (std::exchange(m_missingCheckAgain, false)) checkMissingProjects();
}

// Sets the mark of a single project and signals only when it really changes.
void OrvaneAppModel::noteMissing(const QUuid &id, bool missing)
{
    if (m_missingProjects.contains(id) == missing) return;
    if (missing) m_missingProjects.insert(id);
    else m_missingProjects.remove(id);
    Q_EMIT missingProjectsChanged();
}

void OrvaneAppModel::chooseProjects(AddCompletion completion)
{
    if (mirrorsHost()) {
        assign(m_remoteDirectoryPrompt, RemoteDirectoryPurpose::addProject, &OrvaneAppModel::remoteDirectoryPromptChanged);
        return;
    }
    if (!m_filePanels) return;
    OpenPanelRequest request;
    request.title = QStringLiteral("Add Project or Workspace");
    request.prompt = QStringLiteral("Add");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowedExtensions = {QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace")};
    // The panel may answer after the model is gone, so the guarded pointer is tested before the
    // project is added.
    m_filePanels->open(request, [model = QPointer<OrvaneAppModel>(this), completion](std::optional<QUrl> chosen) {
        if (model && chosen) model->addProject(*chosen, completion);
    });
}

void OrvaneAppModel::removeProject(const QUuid &id)
{
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::removeProject(id))) return;
    launchOwnedTask(true, [this, id](platform::Cancellation cancellation) { return removeProjectBody(id, cancellation); });
}

// Removes the entry from the catalog and reloads it; on failure the published list, icon and
// selection stay as they were.
platform::ModelTask<> OrvaneAppModel::removeProjectBody(QUuid id, platform::Cancellation)
{
    try {
        auto remove = [catalog = m_catalog, id] { catalog->remove(id); };
        co_await platform::queueWork(m_catalogQueue, std::move(remove));
        auto load = [catalog = m_catalog] { return loadCatalog(*catalog); };
        publishCatalog(co_await platform::queueWork(m_catalogQueue, std::move(load)));
    } catch (...) {
        assign(m_errorMessage, QStringLiteral("Cannot remove project from the list: ") + platform::errorDescription(std::current_exception()),
               &OrvaneAppModel::errorMessageChanged);
        co_return;
    }
    if (m_projectIcons.remove(id) > 0) Q_EMIT projectIconsChanged();
    // Compared after the waits, so a selection the user changed meanwhile is respected. The first
    // remaining project takes over, or none when the list is empty.
    if (m_selectedProjectID == id) {
        selectProject(m_projects.isEmpty() ? std::nullopt : std::optional<QUuid>(m_projects.first().id), false);
    }
}

void OrvaneAppModel::removeSelectedProject()
{
    if (!m_selectedProjectID) return;
    removeProject(*m_selectedProjectID);
}

// Moves the selection by offset places and wraps around at both ends.
void OrvaneAppModel::selectAdjacentProject(int offset)
{
    if (m_projects.isEmpty()) return;
    const qsizetype count = m_projects.size();
    qsizetype index = -1;
    if (m_selectedProjectID) {
        for (qsizetype i = 0; i < count; ++i) {
            if (m_projects.at(i).id == *m_selectedProjectID) index = i;
        }
    }
    // With no selected project in the list, going back starts at the last one and going forward at
    // the first.
    if (index < 0) {
        selectProject(offset < 0 ? m_projects.last().id : m_projects.first().id, false);
        return;
    }
    // The remainder keeps the sign of offset, so count is added before the second one. With 4
    // projects, index 0 and offset -1 give (0 - 1 + 4) % 4 = 3; index 3 and offset 6 give (3 + 2 +
    // 4) % 4 = 1.
    const qsizetype target = ((index + (offset % count)) + count) % count;
    const QUuid id = m_projects.at(target).id;
    // Reached with a single project or an offset that is a multiple of count, where selecting
    // again would be needless.
    if (id == *m_selectedProjectID) return;
    selectProject(id, false);
}

} // namespace orvane
