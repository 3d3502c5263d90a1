/*
 * Applies a plan of build setting changes to the project files of one container and returns the
 * details read afterwards. Changes are grouped by file and each path is checked against the
 * container before the lock is taken. Under the lock every file is read and edited in memory
 * first, and writing starts only when all edits have succeeded. If a write then fails, the files
 * already written are restored and the error goes on to the caller.
 */
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"
#include "OrvaneHarnessCore/ProjectDetails/DisplayPath.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orvane {

namespace {

// One file's edit, held until all files are ready. `before` keeps the exact bytes read, for the
// backup.
struct PendingWrite {
    QString path;
    QByteArray before;
    QByteArray after;
};

// The service and its arguments are the coroutine's own copies: the caller's may be gone when it resumes.
QCoro::Task<ProjectDetailsSnapshot> applySettingsTask(ProjectDetailsService service, BuildSettingPlan plan,
                                                     platform::Cancellation cancellation)
{
    auto body = [service, plan, cancellation] { return service.applySettingsSync(plan, cancellation); };
    co_return co_await platform::coreWork(cancellation, body, platform::TaskContext::current().cancellation);
}

} // namespace

// The plan is copied into the task's parameters during this call, so the caller need not keep it
// alive.
QCoro::Task<ProjectDetailsSnapshot> ProjectDetailsService::applySettings(const BuildSettingPlan &plan,
                                                                        platform::Cancellation cancellation) const
{
    return applySettingsTask(*this, plan, std::move(cancellation));
}

ProjectDetailsSnapshot ProjectDetailsService::applySettingsSync(const BuildSettingPlan &plan) const
{
    return applySettingsSync(plan, platform::Cancellation());
}

// The cancellation is handed to the lock only. The work under the lock does not ask it, so a
// cancellation there does not stop the writes halfway.
ProjectDetailsSnapshot ProjectDetailsService::applySettingsSync(const BuildSettingPlan &plan,
                                                                const platform::Cancellation &lockCancellation) const
{
    if (plan.changes.isEmpty()) throw platform::HarnessError(QStringLiteral("Nothing to change."));
    const ProjectContainer container(QUrl::fromLocalFile(plan.containerPath));
    const QString containerPath = filePath(container.url);
    const QString root = pathText::deletingLastComponent(containerPath);

    QMap<QString, QList<BuildSettingPlan::Change>> byPath;
    // Changes to one file keep the plan's order, so of two changes to the same setting the later
    // one acts on the result of the earlier.
    for (const BuildSettingPlan::Change &change : plan.changes) byPath[change.projectPath].push_back(change);
    QStringList paths = byPath.keys();
    // The map's own key order is replaced by `textLess`, which decides the order of writing and
    // which unknown path is reported first.
    std::stable_sort(paths.begin(), paths.end(), textLess);

    // Only the project files of this container, as it lists them now, are ever edited.
    QSet<QString> visited;
    QList<QUrl> projects;
    ProjectInspector::collectContainers(container.url, platform::Cancellation(), visited, projects);
    QSet<QString> projectFiles;
    for (const QUrl &project : projects) projectFiles.insert(pathText::appending(filePath(project), QStringLiteral("project.pbxproj")));
    for (const QString &path : paths) {
        // Paths are compared as exact text, so a plan must spell them as the container listing
        // does. One unknown path refuses the whole plan before anything is written.
        if (!projectFiles.contains(path)) {
            throw platform::HarnessError(displayPath(path, root) + QStringLiteral(" is not a project file of ")
                                         + pathText::lastComponent(containerPath) + QLatin1Char('.'));
        }
    }

    qsizetype written = 0;
    withProjectFilesLock(container, lockCancellation, [&] {
        // Settings written over what a killed update left would be undone with it later.
        if (UpdateIntent::undo(UpdateIntent::folder(cacheRoot, containerPath), write)) {
            // Stops even though the undo worked: the files have just changed, so the plan may rest
            // on values that no longer hold.
            throw platform::HarnessError(UpdateIntent::undoneNotice() + QStringLiteral(" Review the settings and change them again."));
        }
        QList<PendingWrite> pending;
        for (const QString &path : paths) {
            const QByteArray before = platform::readRegularFile(path, projectFileReadLimit);
            // Decoding would replace invalid bytes with a substitute character, and writing the
            // text back would then alter parts of the file that no change touches.
            if (!isValidUtf8(before)) {
                throw platform::HarnessError(QStringLiteral("The file “") + pathText::lastComponent(path)
                                             + QStringLiteral("” couldn’t be opened using text encoding Unicode (UTF-8)."));
            }
            const QString text = QString::fromUtf8(before);
            QString edited = text;
            for (const BuildSettingPlan::Change &change : byPath.value(path)) {
                // Each change works on the text left by the one before, so positions are found
                // anew and earlier insertions cannot shift them.
                edited = PropertyListText::settingBuildSetting(edited, change.objectID, change.key, change.value);
            }
            // A file whose settings already hold the planned values is not written and does not
            // count as changed.
            if (edited != text) pending.push_back({path, before, edited.toUtf8()});
        }

        QList<FileBackup> backups;
        for (const PendingWrite &file : pending) {
            try {
                write(file.after, file.path);
            } catch (...) {
                // The backups hold the files written before this one, since each is added only
                // after its write returned.
                FileBackup::restoreAll(backups);
                throw;
            }
            backups.push_back({file.path, file.before});
        }
        written = pending.size();
    });

    // The first number counts the planned changes, including those that altered nothing; the
    // second counts the files written.
    projectLogger().info(QStringLiteral("Project settings changed: ") + QString::number(plan.changes.size()) + QStringLiteral(" values in ")
                         + QString::number(written) + QStringLiteral(" project files."));
    // The result comes from the reader and is not assembled from the plan.
    return ProjectDetailsReader::read(container);
}

} // namespace orvane
