#pragma once
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingPlan.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "OrvaneHarnessCore/ProjectDetails/RemoteReleases.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedSourcePackage.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace tavrin {
class TavrinLogger;
}

namespace orvane {

struct ProjectContainer;

// Replaces the file with `data` so that it holds either its old content or the new bytes, never a
// mixture: a temporary ".<name>.<UUID>.tmp" beside it is written, synced and renamed over it (the folder
// is made first when missing). The file system's error is thrown.
void writeAtomically(const QByteArray &data, const QString &target);

// The logger of the project details service (category "project").
const tavrin::TavrinLogger &projectLogger();

// The limits the project details service works with; tests shorten them.
struct ProjectDetailsTiming {
    std::chrono::milliseconds fetchLimit{20'000}; // idle time a download may take
    std::chrono::milliseconds poll{50};           // how often a download looks at its cancellation
    double gitLimit = 45;
    double resolutionLimit = 600;
    double podLimit = 600;
    double carthageLimit = 900;
};

// The core service behind the project details pane for what blocks, reaches the network or changes the
// user's files. A value: every asynchronous operation works on its own copy. Everything it starts or
// fetches goes through `run` and `fetch`, so callers can replace them.
class ProjectDetailsService {
public:
    using Timing = ProjectDetailsTiming;

    // Runs one command and returns its standard output: executable, arguments, working folder,
    // environment (used as it is), timeout in seconds and cancellation.
    using Runner = std::function<QString(const QString &executable, const QStringList &arguments, const QString &directory,
                                         const QMap<QString, QString> &environment, double timeout,
                                         const platform::Cancellation &cancellation)>;
    // Downloads one address.
    using Fetcher = std::function<std::optional<QByteArray>(const QUrl &address, const platform::Cancellation &cancellation)>;
    // Writes a whole file in place of the old one.
    using Writer = std::function<void(const QByteArray &data, const QString &target)>;

    static constexpr qsizetype fetchSizeLimit = qsizetype(4) * 1024 * 1024;

    QMap<QString, QString> environment;
    Toolchain toolchain;
    QString cacheRoot;
    Runner run;
    Fetcher fetch;
    Timing timing;
    Writer write; // writeAtomically unless replaced
    // Scheme and host of the CocoaPods trunk web API; "/api/v1/pods/<name>" follows.
    QString trunkBase = QStringLiteral("https://trunk.cocoapods.org");

    // An absent runner is runCommand, an absent fetcher fetchData with this timing.
    ProjectDetailsService(QMap<QString, QString> environment, Toolchain toolchain, QString cacheRoot, Runner run = {},
                          Fetcher fetch = {}, Timing timing = Timing());

    // The default runner: output captured by CommandCapture; a failure is the trimmed error output, or
    // "<tool> exited with status N" when there is none.
    static QString runCommand(const QString &executable, const QStringList &arguments, const QString &directory,
                              const QMap<QString, QString> &environment, double timeout, const platform::Cancellation &cancellation);
    // The default fetcher: one GET with "User-Agent: Orvane", no cookies, cache or redirects, verified
    // TLS, an idle limit and a cancellation poll. An HTTP error status is an answer like any other; an
    // answer over 4 MiB fails.
    static std::optional<QByteArray> fetchData(const QUrl &address, const platform::Cancellation &cancellation,
                                               const Timing &timing = Timing());
    // The first executable file of that name on the environment's search path (only absolute entries).
    std::optional<QString> executablePath(const QString &name) const;

    // Writes a build-setting plan into the project files of its container and reads the project again.
    QCoro::Task<ProjectDetailsSnapshot> applySettings(const BuildSettingPlan &plan, platform::Cancellation cancellation) const;
    // The blocking body: runs to its end once started (a cancellation only ends a wait for the lock).
    ProjectDetailsSnapshot applySettingsSync(const BuildSettingPlan &plan) const;
    ProjectDetailsSnapshot applySettingsSync(const BuildSettingPlan &plan, const platform::Cancellation &lockCancellation) const;

    // Release lookup: a dependency's version tags or branch head over Git, or a pod's trunk versions.
    // Throws only cancellation and Git's failures; everything else is the answer's failure text.
    QCoro::Task<RemoteReleases> releases(const ProjectDependency &dependency, platform::Cancellation cancellation) const;
    RemoteReleases releasesSync(const ProjectDependency &dependency, const platform::Cancellation &cancellation) const;
    // The location when it names a remote Git can reach by a known transport, trimmed; else none.
    static std::optional<QString> gitAddress(const ProjectDependency &dependency);
    // Git's standard output; an argument with NUL or a leading "-" (but "--tags") is refused first.
    QString runGit(const QStringList &arguments, const platform::Cancellation &cancellation) const;
    QList<PackageVersion> tagVersions(const QString &address, const platform::Cancellation &cancellation) const;
    RemoteReleases trunkReleases(const ProjectDependency &dependency, const platform::Cancellation &cancellation) const;

    // Package resolution with the tool, holding the container's discovery lock; the listed packages of
    // its output, none when it printed no list.
    std::optional<QList<ResolvedSourcePackage>> resolve(const ProjectContainer &container, const QStringList &released,
                                                        const platform::Cancellation &cancellation) const;
    // Throws when a package resolution should have pinned has no pin in the file.
    void verifyPins(const QString &resolvedPath, const std::optional<QList<ResolvedSourcePackage>> &listed,
                    const ProjectContainer &container) const;
    // Forgets the released packages' cached checkouts and runs the resolution command in the container's folder.
    QString runResolution(const QString &cacheFolder, const QStringList &identities, const QStringList &arguments,
                          const ProjectContainer &container, const QMap<QString, QString> &childEnvironment,
                          const platform::Cancellation &cancellation) const;

    // Applies a dependency update plan; a failure in the Swift package part puts every written file back.
    QCoro::Task<PackageUpdateResult> apply(const PackageUpdatePlan &plan, platform::Cancellation cancellation) const;
    PackageUpdateResult applySync(const PackageUpdatePlan &plan, const platform::Cancellation &cancellation) const;
    // Brings the pins of the lockfiles beside the plan's edited manifests in line with the container's;
    // the display paths of the files rewritten. Never throws.
    QStringList syncLocalLockfiles(const PackageUpdatePlan &plan, const QString &root) const;
    // Request id → what still excludes the version it asked for, for each request that fell short.
    static QMap<QString, QStringList> limits(const PackageUpdatePlan &plan, const ProjectDetailsSnapshot &snapshot,
                                             const std::optional<QString> &checkouts);

    // Runs `body` holding the exclusive lock on the container's project files, so that two changes of
    // one file never start from the same text. The lock file lies under the (private) cache root.
    void withProjectFilesLock(const ProjectContainer &container, const platform::Cancellation &cancellation,
                              const std::function<void()> &body) const;
    // The same when the lock is free now; false, without running `body`, while another holds it.
    bool withProjectFilesLockIfFree(const ProjectContainer &container, const std::function<void()> &body) const;

    // Puts back what an update of the container that was killed part way left (UpdateIntent), unless an
    // update of it runs now; true when it did. Throws when a file cannot be put back.
    bool undoInterruptedUpdate(const ProjectContainer &container) const;
    // The container read for the details pane, after undoing an interrupted update: its notice then says
    // so ("An interrupted update was undone."); an undo that fails is an issue of the snapshot. Throws
    // only what ProjectDetailsReader::read throws.
    QCoro::Task<ProjectDetailsSnapshot> load(const ProjectContainer &container, platform::Cancellation cancellation) const;
    ProjectDetailsSnapshot loadSync(const ProjectContainer &container) const;
};

} // namespace orvane
