// Resolving a container's Swift packages with the tool and checking the pins it left.
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageCheckoutCache.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateDescriptions.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orvane {

// Works out a scheme, builds the xcodebuild call, runs it under the cache's lock and parses what
// it printed. An empty optional means the run finished but its output held no readable package
// list; verifyPins accepts that result as `listed` and then falls back to the project's own
// declarations. Failures and cancellation leave as exceptions.
std::optional<QList<ResolvedSourcePackage>> ProjectDetailsService::resolve(const ProjectContainer &container, const QStringList &released,
                                                                           const platform::Cancellation &cancellation) const
{
    const std::optional<QString> scheme = ProjectInspector(toolchain, cacheRoot).toolScheme(container.url, cancellation);
    // A name with a leading "-" would be read as one of the tool's options.
    if (!scheme || scheme->isEmpty() || scheme->contains(QChar(u'\0')) || scheme->startsWith(QLatin1Char('-'))) {
        throw platform::HarnessError(QStringLiteral(
            "Package resolution needs a scheme. Share a scheme, or keep an application target so Orvane can name a generated one."));
    }
    // Works on a copy, so the service's own environment stays as it was. insert replaces inherited
    // values: DEVELOPER_DIR makes xcrun pick this toolchain's xcodebuild, whatever Xcode is
    // selected system-wide, and the C locale keeps messages in one fixed language, which matters
    // because the output is parsed as text.
    QMap<QString, QString> childEnvironment = environment;
    const QString developerFolder = filePath(toolchain.developerDirectory);
    childEnvironment.insert(QStringLiteral("DEVELOPER_DIR"), developerFolder);
    childEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const ContainerCache cache(container, toolchain, cacheRoot);
    // Resolution builds nothing, so the trust checks for package plug-ins and macros are never waived.
    const QStringList arguments = QStringList{QStringLiteral("xcodebuild")} + container.buildArguments()
                                  + QStringList{QStringLiteral("-resolvePackageDependencies"), QStringLiteral("-scheme"), *scheme}
                                  + cache.buildArguments(QStringLiteral("packages"));
    const QString containerName = pathText::lastComponent(filePath(container.url));
    const auto &log = projectLogger();
    log.info(QStringLiteral("Resolving packages for ") + containerName + QStringLiteral(" with scheme ") + *scheme + QStringLiteral(" and Xcode at ")
             + developerFolder + QStringLiteral("; package checkouts in ") + pathText::appending(cache.directory, QStringLiteral("SourcePackages"))
             + QLatin1Char('.'));
    // Taken before the lock is requested, so the durations logged below include any wait for it.
    const double started = systemUptime();
    QString output;
    try {
        // Dropping cached checkouts and running the tool happen inside one hold of the lock, so
        // other work that takes the same lock cannot come between the two. The output is carried
        // out through the captured variable.
        ProjectInspector::withDiscoveryLock(cache, cancellation, [&] {
            output = runResolution(cache.directory, released, arguments, container, childEnvironment, cancellation);
        });
    } catch (...) {
        // The token is asked, not the exception's type: once cancellation was requested, whatever
        // was thrown passes on without an error entry in the log.
        if (cancellation.isCancelled()) throw;
        log.error(QStringLiteral("Package resolution for ") + containerName + QStringLiteral(" failed after ")
                  + DiagnosticLogDetails::seconds(systemUptime() - started) + QStringLiteral(": ")
                  + outputSummary(platform::errorDescription(std::current_exception())));
        // A bare throw passes on the same exception object, so callers still see its original
        // type.
        throw;
    }
    // No list and an empty list are different results: the first logs "packages without listing
    // them", the second "0 packages".
    const std::optional<QList<ResolvedSourcePackage>> listed = ResolvedSourcePackage::parse(output);
    QStringList entries;
    if (listed) {
        for (const ResolvedSourcePackage &package : *listed) {
            // A package without a state is shown as local; verifyPins relies on the same
            // distinction when it decides which packages need a pin.
            entries.push_back(package.name + QLatin1Char(' ') + package.state.value_or(QStringLiteral("(local)")));
        }
    }
    // Lower-casing affects only the comparison, so the log keeps each name's spelling. Entries
    // equal apart from case stay in the tool's order.
    std::stable_sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) { return textLess(a.toLower(), b.toLower()); });
    log.info(QStringLiteral("xcodebuild resolved ")
             + (listed ? QString::number(listed->size()) + QStringLiteral(" packages") : QStringLiteral("packages without listing them"))
             + QStringLiteral(" in ") + DiagnosticLogDetails::seconds(systemUptime() - started)
             + (entries.isEmpty() ? QString() : QStringLiteral(": ") + entries.join(QStringLiteral(", "))) + QLatin1Char('.'));
    return listed;
}

// Must be called with the cache's lock held, as resolve does, because it changes the shared
// SourcePackages folder before the tool uses it.
QString ProjectDetailsService::runResolution(const QString &cacheFolder, const QStringList &identities, const QStringList &arguments,
                                             const ProjectContainer &container, const QMap<QString, QString> &childEnvironment,
                                             const platform::Cancellation &cancellation) const
{
    // Has to come before the run: afterwards the tool would already have worked with the old
    // cached checkouts of these identities.
    PackageCheckoutCache::forgetCachedCheckouts(pathText::appending(cacheFolder, QStringLiteral("SourcePackages")), identities);
    // xcrun is the program started, and the first argument, "xcodebuild", is the tool it looks up.
    // The working folder is the one holding the container, and the run is bound by the resolution
    // time limit.
    return run(SystemCoreToolRunner::xcrunPath(), arguments, pathText::deletingLastComponent(filePath(container.url)), childEnvironment,
               timing.resolutionLimit, cancellation);
}

// Guards against a run that exits with success but leaves packages unpinned. It compares the pins
// in the resolved file with the packages that should have one and throws when any is absent. It
// writes no file itself, so the exception is the signal on which restoring depends.
void ProjectDetailsService::verifyPins(const QString &resolvedPath, const std::optional<QList<ResolvedSourcePackage>> &listed,
                                       const ProjectContainer &container) const
{
    QSet<QString> pinned;
    try {
        for (const ResolvedPin &pin : ResolvedPin::read(resolvedPath)) pinned.insert(pin.identity);
    } catch (...) {
        // An unreadable resolved file counts as having no pins. That is an error only if some
        // package is expected to have one; a container with only local packages still passes.
        pinned.clear();
    }
    QStringList expected;
    if (listed) {
        for (const ResolvedSourcePackage &package : *listed) {
            // Local packages carry no state and get no pin, so expecting one would fail every
            // project that uses them.
            if (package.state) expected.push_back(package.identity());
        }
    } else {
        // Without a list from the tool, only direct, non-local Swift packages can be expected.
        // Indirect dependencies go unchecked on this path.
        for (const ProjectDependency &dependency : ProjectDetailsReader::read(container).dependencies) {
            if (dependency.manager == DependencyManager::swiftPackage && dependency.direct && dependency.rule.kind != PackageRule::Kind::local) {
                expected.push_back(dependency.identity);
            }
        }
    }
    QStringList missing;
    for (const QString &identity : expected) {
        // Each identity is reported once, even if several dependencies share it.
        if (!pinned.contains(identity) && !missing.contains(identity)) missing.push_back(identity);
    }
    // The check runs one way: pins beyond the expected ones are accepted.
    if (missing.isEmpty()) return;
    std::stable_sort(missing.begin(), missing.end(), textLess);
    const QString names = missing.join(QStringLiteral(", "));
    projectLogger().error(resolvedPath + QStringLiteral(" has ") + QString::number(pinned.size()) + QStringLiteral(" pins after xcodebuild exited 0, and no pin for ")
                          + names + QStringLiteral(". Restoring the previous files."));
    throw platform::HarnessError(QStringLiteral("Xcode resolved the packages but did not record ") + names
                                 + QStringLiteral(" in Package.resolved. Orvane restored the previous files."));
}

} // namespace orvane
