// Carrying out a dependency update plan: requirement edits, released pins, resolution with its pin
// check (all put back on failure), local lockfiles, CocoaPods and Carthage, and what still holds back.
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"
#include "OrvaneHarnessCore/ProjectDetails/DisplayPath.h"
#include "OrvaneHarnessCore/ProjectDetails/LocalPackageManifests.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateDescriptions.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Everything is taken by value because a coroutine outlives the call that started it: the frame
// keeps its own service, plan and cancellation while the work is suspended. The result or the
// error passes through unchanged; this layer only adds timing and log lines around applySync.
QCoro::Task<PackageUpdateResult> applyTask(ProjectDetailsService service, PackageUpdatePlan plan, platform::Cancellation cancellation)
{
    const auto &log = projectLogger();
    const double started = systemUptime();
    log.info(plan.logDescription());
    auto body = [service, plan, cancellation] { return service.applySync(plan, cancellation); };
    try {
        // Two cancellations go in, the one handed over by the caller and the one of the task this
        // coroutine runs in.
        PackageUpdateResult result = co_await platform::coreWork(cancellation, body, platform::TaskContext::current().cancellation);
        qsizetype requested = 0;
        for (const PackageUpdatePlan::Request &request : plan.requests) {
            // Requests without a target that parses as a version are left out, as limits() leaves
            // them out too, so the subtraction below compares like with like. With three requests,
            // one of them without a target version and one held back, the log says "1 of 2".
            if (request.to && PackageVersion::parse(*request.to)) ++requested;
        }
        const qsizetype installed = requested - result.limits.size();
        log.info(QStringLiteral("Project update finished in ") + DiagnosticLogDetails::seconds(systemUptime() - started) + QStringLiteral("; ")
                 + QString::number(installed) + QStringLiteral(" of ") + QString::number(requested)
                 + QStringLiteral(" requested versions installed; edited ")
                 + (result.edited.isEmpty() ? QStringLiteral("no files besides Package.resolved") : result.edited.join(QStringLiteral(", ")))
                 + QLatin1Char('.'));
        co_return result;
    } catch (...) {
        log.error(QStringLiteral("Project update failed after ") + DiagnosticLogDetails::seconds(systemUptime() - started) + QStringLiteral(": ")
                  + DiagnosticLogDetails::errorSummary(std::current_exception()));
        throw;
    }
}

// The file's bytes, which must be UTF-8 text.
QByteArray readText(const QString &path, qint64 limit)
{
    // The decoded text serves only as a check and the original bytes are returned, so a backup is
    // byte for byte what was on disk. Callers decode again with QString::fromUtf8, which would
    // silently replace invalid sequences, and the edit would then write those replacements into
    // the file.
    QByteArray bytes = platform::readRegularFile(path, limit);
    const auto text = decodeUtf8(bytes);
    if (!text) {
        throw platform::HarnessError(QStringLiteral("The file “") + pathText::lastComponent(path)
                                     + QStringLiteral("” couldn’t be opened using text encoding Unicode (UTF-8)."));
    }
    return bytes;
}

// Any failure gives no value, whether the file is missing, too large or unreadable. Callers use
// this for "Package.resolved", whose absence is normal before the first resolution.
std::optional<QByteArray> readIfPossible(const QString &path)
{
    try {
        return platform::readRegularFile(path, projectMetadataReadLimit);
    } catch (...) {
        return std::nullopt;
    }
}

// What one run has written so far, to be put back when the Swift package part fails.
struct WrittenFiles {
    // Holds one entry per edit, not per file. Two edits of one project file leave two entries, and
    // only the first has the untouched bytes; the second already contains the first edit.
    QList<FileBackup> backups;
    // Set when "Package.resolved" did not exist at the start, which makes removing it the right
    // way back.
    std::optional<QString> createdResolved;

    void restore() const
    {
        FileBackup::restoreAll(backups);
        // The result of unlink is ignored, since resolution may have failed before it created the
        // file.
        if (createdResolved) ::unlink(QFile::encodeName(*createdResolved).constData());
        // Nothing was written yet, for example when reading the first project file failed, so
        // there is nothing to report.
        if (backups.isEmpty() && !createdResolved) return;
        // A set, so that a file edited twice counts as one restored file in the log.
        QSet<QString> files;
        for (const FileBackup &backup : backups) files.insert(backup.url);
        projectLogger().info(QStringLiteral("Restored ") + QString::number(files.size()) + QStringLiteral(" files")
                             + (createdResolved ? QStringLiteral(" and removed the new Package.resolved") : QString())
                             + QStringLiteral(" after the update failed."));
    }
};

QString notAManifest(const QString &manifestPath)
{
    return pathText::lastComponent(manifestPath) + QStringLiteral(" is not a package manifest.");
}

// Every file the update may write, its tools' lockfiles included: the project files and manifests it
// edits, the container's "Package.resolved" (also when resolution is to create it), the lockfiles of
// the local packages it edits, and those of CocoaPods and Carthage when their tools run.
QStringList filesAnUpdateMayWrite(const PackageUpdatePlan &plan, const QSet<QString> &reachedManifests)
{
    QStringList files;
    const auto add = [&](const QString &file) {
        if (!files.contains(file)) files.push_back(file);
    };
    // Requirement and manifest edits are carried out only together with a resolution, so without
    // one they are not listed even if the plan holds some. The conditions here have to follow
    // those in applySync: a file written there but not listed here would not be put back after a
    // kill.
    if (plan.needsResolve) {
        for (const PackageUpdatePlan::RequirementEdit &edit : plan.edits) add(edit.projectPath);
        for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) add(edit.manifestPath);
        // Listed even when it does not exist yet, because the record then tells an undo to remove
        // the file that resolution created.
        if (plan.resolvedPath) add(*plan.resolvedPath);
        for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
            const QString lockfile = pathText::appending(pathText::deletingLastComponent(edit.manifestPath), QStringLiteral("Package.resolved"));
            // A local package's lockfile is listed only when it is already there and the container
            // reaches the package.
            if (reachedManifests.contains(LocalPackageManifests::key(edit.manifestPath)) && platform::entryExists(lockfile)) add(lockfile);
        }
    }
    if (!plan.pods.isEmpty() && plan.podDirectory) add(pathText::appending(*plan.podDirectory, QStringLiteral("Podfile.lock")));
    if (!plan.carthage.isEmpty() && plan.carthageDirectory) add(pathText::appending(*plan.carthageDirectory, QStringLiteral("Cartfile.resolved")));
    return files;
}

// Removes the update's record once the body has ended, whichever way.
struct FinishedIntent {
    // A reference, so the intent has to be declared before this guard. Locals are destroyed in
    // reverse order, which keeps the intent alive while the destructor uses it. Since finish()
    // never throws, it can run while another exception is passing through.
    const UpdateIntent &intent;
    ~FinishedIntent() { intent.finish(); }
};

} // namespace

QCoro::Task<PackageUpdateResult> ProjectDetailsService::apply(const PackageUpdatePlan &plan, platform::Cancellation cancellation) const
{
    // The service is copied here, so the returned task does not depend on this object or on the
    // caller's plan staying alive.
    return applyTask(*this, plan, std::move(cancellation));
}

// Does the whole update on the calling thread. Names are checked before the lock is taken; under
// the lock come the undo of an interrupted run, the manifest check, the record, the Swift
// packages, CocoaPods and Carthage, in that order. A failure in the Swift edits or their
// resolution puts the files back, while a later failure leaves the finished parts in place and
// says so for CocoaPods. The snapshot is read again only after the locked body has ended.
PackageUpdateResult ProjectDetailsService::applySync(const PackageUpdatePlan &plan, const platform::Cancellation &cancellation) const
{
    if (!plan.needsResolve && plan.pods.isEmpty() && plan.carthage.isEmpty()) throw platform::HarnessError(QStringLiteral("Nothing to update."));
    // The whole name must match: a name followed by a line feed and more must not reach the tool.
    static const QRegularExpression toolName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_+.-]{0,120}")));
    // These names become command arguments of "pod" and "carthage". The first character cannot be
    // a hyphen, so a name such as "--verbose" is refused and cannot be taken for an option. An
    // empty name fails as well, and the longest accepted one has 121 characters.
    for (const QString &name : plan.pods + plan.carthage) {
        if (!toolName.match(name).hasMatch()) {
            throw platform::HarnessError(QStringLiteral("A dependency name cannot be passed to the package tool."));
        }
    }
    const ProjectContainer container(QUrl::fromLocalFile(plan.containerPath));
    const QString root = pathText::deletingLastComponent(filePath(container.url));
    const auto &log = projectLogger();

    // Filled inside the locked body and read after it, as is the checkouts path.
    QStringList edited;
    std::optional<QString> checkouts;
    withProjectFilesLock(container, cancellation, [&] {
        // An earlier update of this container that was killed part way is put right first; a plan made
        // from what it left is not applied.
        const QString intentFolder = UpdateIntent::folder(cacheRoot, filePath(container.url));
        // This has to come before begin(), which clears the folder and with it the copies needed
        // to put the files back. A found record ends this run even when the undo succeeds.
        if (UpdateIntent::undo(intentFolder, write)) {
            throw platform::HarnessError(UpdateIntent::undoneNotice() + QStringLiteral(" Review the dependencies and update again."));
        }
        // Only manifests the container's local packages reach are edited, checked before any write.
        const QSet<QString> reached = !plan.needsResolve || plan.manifestEdits.isEmpty() ? QSet<QString>() : LocalPackageManifests::reached(container);
        if (plan.needsResolve) {
            for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
                // Both tests must pass: the file name is one that manifestFiles lists for its own
                // folder, and the container's local packages reach it. Comparing last components
                // is enough because the listing comes from the same folder.
                const QString name = pathText::lastComponent(edit.manifestPath);
                bool listed = false;
                for (const QString &file : PackageManifestText::manifestFiles(pathText::deletingLastComponent(edit.manifestPath))) {
                    listed = listed || pathText::lastComponent(file) == name;
                }
                if (!listed || !reached.contains(LocalPackageManifests::key(edit.manifestPath))) {
                    throw platform::HarnessError(notAManifest(edit.manifestPath));
                }
            }
        }

        // From here until the body ends the record names every file the update may write, with a copy.
        const UpdateIntent intent = UpdateIntent::begin(intentFolder, filePath(container.url), filesAnUpdateMayWrite(plan, reached), write);
        // On a failure of the Swift part the inner catch restores the files before this guard is
        // destroyed, so the record goes only after the files are back. A kill in between still
        // leaves a record to undo from.
        const FinishedIntent finishing{intent};

        if (plan.needsResolve) {
            WrittenFiles written;
            const std::optional<QString> resolvedFile = plan.resolvedPath;
            std::optional<QByteArray> previousResolved;
            if (resolvedFile) {
                // Has to be decided before resolution, which may create the file. Asked
                // afterwards, the answer would be that it existed, and a failed update would leave
                // the new file behind.
                if (!platform::entryExists(*resolvedFile)) written.createdResolved = resolvedFile;
                // Kept as the text to release pins from, as their backup, and as the "before" side
                // of the pin changes logged at the end.
                previousResolved = readIfPossible(*resolvedFile);
            }
            std::optional<QList<ResolvedSourcePackage>> listed;
            try {
                for (const PackageUpdatePlan::RequirementEdit &edit : plan.edits) {
                    // Read again for each edit rather than once per file, so a second edit of the
                    // same project file builds on the first instead of overwriting it.
                    const QByteArray before = readText(edit.projectPath, projectFileReadLimit);
                    const QString changed = PropertyListText::replacingRequirement(QString::fromUtf8(before), edit.objectID, edit.fields);
                    // The backup is noted before the write, so a write that fails is covered by
                    // restore() too.
                    written.backups.push_back({edit.projectPath, before});
                    write(changed.toUtf8(), edit.projectPath);
                    log.info(QStringLiteral("Changed package requirement ") + edit.objectID + QStringLiteral(" in ") + displayPath(edit.projectPath, root)
                             + QStringLiteral(": ") + fieldChangesText(edit.fields) + QLatin1Char('.'));
                    // The user is shown the enclosing project bundle rather than the file in it.
                    // Several edits in one project add the same entry repeatedly; the duplicates
                    // are removed before the result is returned.
                    edited.push_back(displayPath(pathText::deletingLastComponent(edit.projectPath), root));
                }
                for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
                    const QString shown = displayPath(edit.manifestPath, root);
                    const QByteArray before = readText(edit.manifestPath, projectMetadataReadLimit);
                    QString changed;
                    // Caught only to put the manifest's path in front of the message. The new
                    // error then reaches the outer catch, which restores what earlier edits wrote.
                    try {
                        changed = PackageManifestText::updating(QString::fromUtf8(before), edit.identity, edit.fields);
                    } catch (...) {
                        throw platform::HarnessError(shown + QStringLiteral(": ") + platform::errorDescription(std::current_exception()));
                    }
                    written.backups.push_back({edit.manifestPath, before});
                    write(changed.toUtf8(), edit.manifestPath);
                    log.info(QStringLiteral("Changed ") + edit.identity + QStringLiteral(" in ") + edit.owner + QStringLiteral("'s manifest ") + shown
                             + QStringLiteral(": ") + fieldChangesText(edit.fields) + QLatin1Char('.'));
                    edited.push_back(shown);
                }
                // Skipped when no pin is to be released, and also when there was no readable
                // "Package.resolved", as there is then nothing to rewrite.
                if (resolvedFile && !plan.removeIdentities.isEmpty() && previousResolved) {
                    written.backups.push_back({*resolvedFile, *previousResolved});
                    const QStringList &identities = plan.removeIdentities;
                    write(ResolvedPin::rewrite(*previousResolved, QSet<QString>(identities.cbegin(), identities.cend())), *resolvedFile);
                    log.info(QStringLiteral("Released ") + QString::number(identities.size()) + QStringLiteral(" pins in ")
                             + displayPath(*resolvedFile, root) + QStringLiteral(" and removed its origin hash: ") + identities.join(QStringLiteral(", "))
                             + QLatin1Char('.'));
                }
                // Resolution works from the files on disk, so the edits and the released pins must
                // be written by now. An error here or in the pin check after it counts as a failed
                // update and undoes them.
                listed = resolve(container, plan.removeIdentities, cancellation);
                if (resolvedFile) verifyPins(*resolvedFile, listed, container);
            } catch (...) {
                // The only place that restores within a run. Once this block is passed the Swift
                // changes stay, which is why later messages can say that Swift packages were
                // updated.
                written.restore();
                throw;
            }
            if (resolvedFile) {
                // Compares the bytes from before the update with the file as resolution left it;
                // either side may be missing.
                log.info(displayPath(*resolvedFile, root) + QLatin1Char(' ') + pinChangesText(previousResolved, readIfPossible(*resolvedFile))
                         + QLatin1Char('.'));
            }
            // Set only when Swift packages were resolved. Without it limits() does not search the
            // checkouts for declarations that hold a version back.
            checkouts = pathText::appending(ContainerCache(container, toolchain, cacheRoot).directory, QStringLiteral("SourcePackages/checkouts"));
            edited += syncLocalLockfilesBeside(plan, root, reached, write);
        }

        // The check for an empty list matters beyond saving work: "pod update" without names
        // updates every pod in the Podfile.
        if (!plan.pods.isEmpty()) {
            const QString names = plan.pods.join(QStringLiteral(", "));
            const auto pod = executablePath(QStringLiteral("pod"));
            if (!plan.podDirectory || !pod) {
                throw platform::HarnessError((plan.needsResolve ? QStringLiteral("Swift packages were updated. ") : QString())
                                             + QStringLiteral("CocoaPods is not installed, so ") + names
                                             + QStringLiteral(" stayed at the locked version."));
            }
            try {
                // For the pods A and B this runs "pod update A B --no-ansi" in the Podfile's
                // folder. The last option keeps colour codes out of the output, and so out of any
                // error text taken from it.
                run(*pod, QStringList{QStringLiteral("update")} + plan.pods + QStringList{QStringLiteral("--no-ansi")}, *plan.podDirectory,
                    environment, timing.podLimit, cancellation);
            } catch (...) {
                const QString description = platform::errorDescription(std::current_exception());
                throw platform::HarnessError(plan.needsResolve ? QStringLiteral("Swift packages were updated. CocoaPods failed: ") + description
                                                               : description);
            }
        }
        // As with pods, "carthage update" without names would update everything in the Cartfile.
        // CocoaPods has finished by now, and a failure here does not take its changes back.
        if (!plan.carthage.isEmpty()) {
            const auto carthage = executablePath(QStringLiteral("carthage"));
            if (!plan.carthageDirectory || !carthage) {
                throw platform::HarnessError(QStringLiteral("Carthage is not installed, so ") + plan.carthage.join(QStringLiteral(", "))
                                             + QStringLiteral(" stayed at the locked version."));
            }
            try {
                run(*carthage, QStringList{QStringLiteral("update")} + plan.carthage + QStringList{QStringLiteral("--cache-builds")},
                    *plan.carthageDirectory, environment, timing.carthageLimit, cancellation);
            } catch (...) {
                throw platform::HarnessError(QStringLiteral("Carthage failed: ") + platform::errorDescription(std::current_exception()));
            }
        }
    });

    PackageUpdateResult result;
    // Read from disk after all tools have run, so the result shows what was really installed, not
    // what the plan asked for.
    result.snapshot = ProjectDetailsReader::read(container);
    result.limits = limits(plan, result.snapshot, checkouts);
    edited.removeDuplicates();
    result.edited = edited;
    return result;
}

// Returns an entry for each request that was found in the snapshot but did not reach its target
// version. The value lists the declarations that exclude that version and may be empty, so the
// presence of the key, not the length of its list, says that a dependency stayed behind.
QMap<QString, QStringList> ProjectDetailsService::limits(const PackageUpdatePlan &plan, const ProjectDetailsSnapshot &snapshot,
                                                        const std::optional<QString> &checkouts)
{
    const auto &log = projectLogger();
    QMap<QString, QStringList> result;
    for (const PackageUpdatePlan::Request &request : plan.requests) {
        const ProjectDependency *dependency = nullptr;
        for (const ProjectDependency &candidate : snapshot.dependencies) {
            if (candidate.id == request.id) {
                dependency = &candidate;
                break;
            }
        }
        // A dependency that is no longer in the project cannot be held back, so it gets no entry.
        if (!dependency) continue;
        const QString current = dependency->currentVersion.value_or(QStringLiteral("no version"));
        const QString from = request.from.value_or(QStringLiteral("no version"));
        const std::optional<PackageVersion> wanted = request.to ? PackageVersion::parse(*request.to) : std::nullopt;
        // Without a version to compare with, the outcome is logged but not judged.
        if (!wanted) {
            log.info(request.name + QStringLiteral(" is at ") + current + QStringLiteral(" after the update; it was at ") + from + QLatin1Char('.'));
            continue;
        }
        // Anything at or above the target counts as reached: asked for 5.2.0 and now at 5.3.1 is a
        // success. A dependency without a parsed current version is treated as held back.
        if (dependency->current && !(*dependency->current < *wanted)) {
            log.info(request.name + QStringLiteral(" moved from ") + from + QStringLiteral(" to ") + current + QLatin1Char('.'));
            continue;
        }
        QStringList held;
        // Keeps only rules that exclude the wanted version, and each sentence once, since the same
        // owner and rule can turn up in more than one source.
        const auto hold = [&](const QString &who, const PackageRule &rule) {
            if (rule.admits(*wanted)) return;
            const QString text = who + QStringLiteral(" requires ") + rule.requirementText();
            if (!held.contains(text)) held.push_back(text);
        };
        if (dependency->manager == DependencyManager::swiftPackage) {
            // Turns "/work/App.xcodeproj/project.pbxproj" into "App.xcodeproj", the name a user
            // knows the project by.
            const auto bundle = [](const QString &projectPath) { return pathText::lastComponent(pathText::deletingLastComponent(projectPath)); };
            if (dependency->direct && dependency->projectPath) hold(bundle(*dependency->projectPath), dependency->rule);
            for (const PackageMirror &mirror : dependency->mirrors) hold(bundle(mirror.projectPath), mirror.rule);
            for (const ManifestRequirement &manifest : dependency->manifests) hold(manifest.owner, manifest.rule);
            // Covers declarations made by downloaded packages, which neither the projects nor the
            // local manifests show.
            if (checkouts) {
                for (const ManifestRequirement &requirement : PackageManifestText::checkoutRequirements(*checkouts, dependency->identity)) {
                    hold(requirement.owner, requirement.rule);
                }
            }
        }
        // Inserted even when no reason was found; applyTask counts these entries to work out how
        // many versions were installed.
        result.insert(request.id, held);
        const QString asked = wanted->description();
        log.warning(request.name + QStringLiteral(" stayed at ") + current + QStringLiteral("; the update asked for ") + asked + QStringLiteral(". ")
                    + (held.isEmpty() ? QStringLiteral("No declaration that excludes ") + asked
                                            + QStringLiteral(" was found in the projects, local packages, or package checkouts.")
                                      : QStringLiteral("Held by: ") + held.join(QStringLiteral("; ")) + QLatin1Char('.')));
    }
    return result;
}

} // namespace orvane
