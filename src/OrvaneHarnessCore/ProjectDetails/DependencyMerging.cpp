// Merging the Swift package rows of several projects with the pins, and container-wide platforms.
#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <algorithm>

namespace orvane {

namespace {

// std::unique drops only equal neighbours, so the sort has to come first.
QStringList sortedUnion(const QStringList &a, const QStringList &b)
{
    QStringList all = a + b;
    std::sort(all.begin(), all.end(), textLess);
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The revision is the last resort, cut to its first eight characters; a pin with none of the three
// has no text.
std::optional<QString> currentVersionText(const ResolvedPin &pin)
{
    if (pin.versionText) return pin.versionText;
    if (pin.branch) return pin.branch;
    if (pin.revision) return pin.revision->left(8);
    return std::nullopt;
}

// The last stretch of the location without "/", every ".git" removed; the identity when that is empty.
QString nameFromLocation(const QString &location, const QString &fallback)
{
    // Empty parts are skipped, so "tools/Kit.git/" still gives "Kit"; a last piece of just ".git"
    // ends up empty and takes the fallback.
    const QStringList pieces = location.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString name = pieces.isEmpty() ? QString() : pieces.constLast();
    name.remove(QLatin1String(".git"));
    return name.isEmpty() ? fallback : name;
}

} // namespace

// Works in two passes. The first copies the rows in order, folding Swift rows of equal id into the
// first of them and giving that one its pin's state; the second appends an indirect row for each
// pin no row accounts for. Rows of other managers pass through unchanged.
QList<ProjectDependency> ProjectDetailsReader::mergeDependencies(const QList<ProjectDependency> &rows, const QList<ResolvedPin> &pins)
{
    QList<ProjectDependency> output;
    QHash<QString, qsizetype> swiftRows; // id → index in output
    QSet<QString> swiftIdentities;       // identities of the Swift package rows of the output
    QSet<QString> matched;
    // The first pin of each identity, and of each location's identity, for matching rows in one step.
    QHash<QString, qsizetype> pinByIdentity;
    QHash<QString, qsizetype> pinByLocation;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        // insert replaces the stored index, so the minimum is what keeps the first pin: for an
        // identity at 2 and 5, the second insert writes min(5, 2) = 2.
        pinByIdentity.insert(pins[i].identity, std::min(i, pinByIdentity.value(pins[i].identity, i)));
        const QString locationIdentity = packageIdentity(pins[i].location);
        pinByLocation.insert(locationIdentity, std::min(i, pinByLocation.value(locationIdentity, i)));
    }

    for (const ProjectDependency &row : rows) {
        if (row.manager != DependencyManager::swiftPackage) {
            output.push_back(row);
            continue;
        }
        // Only products, users and possibly a mirror are taken from a repeated row; its name and
        // version state are dropped in favour of the first row's.
        if (const auto earlier = swiftRows.constFind(row.id); earlier != swiftRows.constEnd()) {
            ProjectDependency &first = output[*earlier];
            first.products = sortedUnion(first.products, row.products);
            first.usedBy = sortedUnion(first.usedBy, row.usedBy);
            // A mirror needs both the object and its file. A row naming the same object in the
            // same file as the first is the same declaration and adds none.
            if (row.objectID && row.projectPath
                && (!first.objectID || !first.projectPath || *first.objectID != *row.objectID || *first.projectPath != *row.projectPath)) {
                first.mirrors.push_back({*row.objectID, *row.projectPath, row.rule});
            }
            continue;
        }
        ProjectDependency merged = row;
        // A local package takes no state from a pin, yet its identity is still recorded below, so
        // a pin of that identity gets no row of its own.
        if (row.rule.kind != PackageRule::Kind::local) {
            const qsizetype byIdentity = pinByIdentity.value(row.identity, -1);
            const qsizetype byLocation = pinByLocation.value(row.identity, -1);
            // -1 means no match, so the minimum is taken only when both indexes exist; otherwise
            // -1 would beat a real pin. With 3 by identity and 1 by location, pin 1 is used.
            const qsizetype at = byIdentity < 0 ? byLocation : byLocation < 0 ? byIdentity : std::min(byIdentity, byLocation);
            if (at >= 0) {
                const ResolvedPin &pin = pins[at];
                // The pin's own identity is noted, not the row's: after a match by location the
                // two can differ, and the second pass would list the package again.
                matched.insert(pin.identity);
                merged.current = pin.version;
                merged.currentVersion = currentVersionText(pin);
                merged.revision = pin.revision;
                if (!merged.location || merged.location->isEmpty()) merged.location = pin.location;
            }
        }
        // The size before push_back is the index the row is about to get; the id must also be read
        // before the move.
        swiftRows.insert(merged.id, output.size());
        swiftIdentities.insert(merged.identity);
        output.push_back(std::move(merged));
    }

    for (const ResolvedPin &pin : pins) {
        // The identities include those of rows added by this loop, so a second pin with the same
        // identity adds nothing.
        if (matched.contains(pin.identity) || swiftIdentities.contains(pin.identity)) continue;
        ProjectDependency row;
        row.id = QStringLiteral("spm:") + pin.identity;
        row.manager = DependencyManager::swiftPackage;
        row.name = nameFromLocation(pin.location, pin.identity);
        row.identity = pin.identity;
        row.direct = false;
        // The branch is tested first, so a pin with both a branch and a version is shown as
        // following the branch.
        if (pin.branch) {
            row.rule = PackageRule::branch(*pin.branch);
        } else if (pin.version) {
            row.rule = PackageRule::locked(*pin.version);
        } else {
            row.rule = PackageRule::unknown(QStringLiteral("Resolved"));
        }
        row.currentVersion = currentVersionText(pin);
        row.current = pin.version;
        row.revision = pin.revision;
        row.location = pin.location;
        swiftIdentities.insert(row.identity);
        output.push_back(std::move(row));
    }
    return output;
}

QList<PlatformDeployment> ProjectDetailsReader::projectPlatforms(const QList<TargetDetails> &targets)
{
    // Gathers the versions of all targets per platform, giving one row for each platform. The keys
    // of a QHash come in no fixed order, hence the sort.
    QHash<QString, LowestVersionText> lowest;
    for (const TargetDetails &target : targets) {
        for (const PlatformDeployment &deployment : target.platforms) lowest[deployment.platform].offer(deployment.version);
    }
    QStringList platforms = lowest.keys();
    std::sort(platforms.begin(), platforms.end(), textLess);
    QList<PlatformDeployment> result;
    for (const QString &platform : platforms) result.push_back({platform, lowest[platform].text(), std::nullopt, true});
    return result;
}

QHash<QString, QList<TargetDetails>> ProjectDetailsReader::targetsByName(const QList<TargetDetails> &targets)
{
    QHash<QString, QList<TargetDetails>> groups;
    // Targets may share a name, so each name maps to a list, which keeps the input order.
    for (const TargetDetails &target : targets) groups[target.name].push_back(target);
    return groups;
}

} // namespace orvane
