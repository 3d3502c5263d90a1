#pragma once
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/Cancellation.h"

#include "Platform/CoreWork.h"
#include <QtCore/QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// One scheme file found on disk, with the container whose scheme folder holds it.
struct SchemeFile {
    QString name;
    QUrl file;
    QUrl container;
    bool operator==(const SchemeFile &) const = default;
};

// Turns a project or workspace into its targets, the schemes that can run them and the issues met.
// Holds no state between calls; one object may serve any number of inspections at once.
class ProjectInspector {
public:
    ProjectInspector(Toolchain toolchain, QString cacheRoot, std::shared_ptr<const CoreToolRunning> runner = nullptr,
                     std::chrono::milliseconds lockRetry = std::chrono::milliseconds(50));

    // Runs the whole inspection on the core pool; cancelling `cancellation` stops it.
    platform::CoreWork<ProjectInspection> inspect(const ProjectContainer &container, bool refresh, platform::Cancellation cancellation) const;
    ProjectInspection inspectNow(const ProjectContainer &container, bool refresh, const platform::Cancellation &cancellation) const;

    // The scheme package resolution passes with "-scheme", or nothing.
    std::optional<QString> toolScheme(const QUrl &container, const platform::Cancellation &cancellation) const;

    // The projects a container names, each once, in document order (through nested workspaces).
    static void collectContainers(const QUrl &location, const platform::Cancellation &cancellation, QSet<QString> &visited,
                                  QList<QUrl> &projects);
    static QList<AppTarget> readTargets(const QUrl &project);
    // For a project that a workspace names but that is not there (its folder or its "project.pbxproj"
    // missing, as in a checkout before its dependencies are installed): the sentence naming it by its
    // path from the workspace's folder. None for a project container, or a project that is there.
    static std::optional<QString> missingMember(const ProjectContainer &container, const QUrl &project);
    static QList<SchemeFile> schemeFiles(const QUrl &location);
    ProjectInspection makeInspection(const ProjectContainer &container, const QList<QUrl> &projects, const QList<AppTarget> &targets,
                                     const QStringList &schemeNames) const;

    QStringList discoverSchemeNames(const ProjectContainer &container, const QList<QUrl> &projects, const QList<SchemeFile> &files,
                                    const QList<AppTarget> &targets, bool refresh, const platform::Cancellation &cancellation) const;
    static std::optional<QString> pickToolScheme(const QList<SchemeFile> &files, const QList<AppTarget> &targets);
    static QString schemeFingerprint(const QList<QUrl> &containers, const QString &scheme);
    static std::optional<QStringList> cachedSchemeNames(const QString &cacheFile, const QString &fingerprint);

    // Runs `body` while holding "discovery.lock" of the cache folder, shared with every process that
    // lists schemes, destinations or packages of the same container; waits in `retry` steps.
    static void withDiscoveryLock(const ContainerCache &cache, const platform::Cancellation &cancellation,
                                  const std::function<void()> &body, std::chrono::milliseconds retry = std::chrono::milliseconds(50));

    const Toolchain &toolchain() const { return m_toolchain; }
    const QString &cacheRoot() const { return m_cacheRoot; }
    // How often a held discovery lock is tried again.
    std::chrono::milliseconds lockRetry() const { return m_lockRetry; }

private:
    Toolchain m_toolchain;
    QString m_cacheRoot;
    std::shared_ptr<const CoreToolRunning> m_runner;
    std::chrono::milliseconds m_lockRetry;
};

} // namespace orvane
