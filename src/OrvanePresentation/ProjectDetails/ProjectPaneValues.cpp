/*
 * Works out what the project details pane displays, from the state or snapshot it is given:
 * dependency lines, setting menus, captions, tooltips, confirmations and column widths. The
 * functions change none of their inputs and return new values, so a caller can run them again
 * after each state change. For the list, the filter first yields indices, these are grouped into
 * places with headings and dividers, and the places become full lines or keys. A few small
 * predicates on an offer decide together what counts as updatable, what the filter keeps and
 * whether the update column appears. Menu entries carry the change they would make, and nothing is
 * written here.
 */
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace orvane {

namespace {

const QString paneMiddleDot = QStringLiteral(" \u00b7 ");

// The first entry of the target for the platform.
std::optional<PlatformDeployment> paneTargetEntry(const TargetDetails &target, const QString &platform)
{
    for (const PlatformDeployment &entry : target.platforms)
        if (entry.platform == platform) return entry;
    return std::nullopt;
}

// The versions in use, highest first, and whether every entry agrees on one.
struct PaneVersionsInUse {
    QStringList highestFirst;
    bool agreement = false;
};

// Agreement needs exactly one version and no entry whose own configurations differ. Targets at
// 17.0 and 17.0 agree; 17.0 and 16.0 do not, nor does a single 17.0 that is not uniform. With no
// entry for the platform, the list is empty and agreement is false.
PaneVersionsInUse paneVersionsInUse(const QList<TargetDetails> &targets, const QString &platform)
{
    PaneVersionsInUse inUse;
    bool uniform = true;
    for (const TargetDetails &target : targets) {
        const std::optional<PlatformDeployment> entry = paneTargetEntry(target, platform);
        if (!entry) continue;
        if (!entry->uniform) uniform = false;
        // Duplicates are found by comparing text, so "17" and "17.0" stay two versions and prevent
        // agreement.
        if (!inUse.highestFirst.contains(entry->version)) inUse.highestFirst.push_back(entry->version);
    }
    std::stable_sort(inUse.highestFirst.begin(), inUse.highestFirst.end(), newestVersionFirst);
    inUse.agreement = inUse.highestFirst.size() == 1 && uniform;
    return inUse;
}

QSet<QString> paneTargetIDs(const QList<TargetDetails> &targets)
{
    QSet<QString> ids;
    for (const TargetDetails &target : targets) ids.insert(target.id);
    return ids;
}

// Returns a copy, which remains usable after the state changes. offerOf below hands out a pointer
// instead.
std::optional<DependencyOffer> paneOffer(const ProjectDetailsState &state, const QString &id)
{
    const auto found = state.offers.constFind(id);
    if (found == state.offers.cend()) return std::nullopt;
    return *found;
}

QString paneGroupTitle(DependencyManager manager)
{
    // There is no default label, so a compiler can warn here when a manager is added without a
    // title.
    switch (manager) {
    case DependencyManager::swiftPackage: return QStringLiteral("Swift Packages");
    case DependencyManager::cocoaPods: return QStringLiteral("CocoaPods");
    case DependencyManager::carthage: return QStringLiteral("Carthage");
    }
    return {};
}

QStringList paneUpdatableNames(const QList<ProjectDependency> &dependencies)
{
    QStringList names;
    for (const ProjectDependency &dependency : dependencies) names.push_back(dependency.name);
    return names;
}

} // namespace

// Sets only the fields that belong to a heading; the rest keep their defaults, and id() reads just
// the ones for the kind. The divider and row makers follow the same pattern.
DependencyLine DependencyLine::heading(QString title, std::optional<QString> help)
{
    DependencyLine line;
    line.kind = Kind::heading;
    line.title = std::move(title);
    line.help = std::move(help);
    return line;
}

// Takes the id of the dependency in the row beneath, which gives the divider an identity that
// moves along with that row.
DependencyLine DependencyLine::divider(QString below)
{
    DependencyLine line;
    line.kind = Kind::divider;
    line.below = std::move(below);
    return line;
}

DependencyLine DependencyLine::row(ProjectDependency dependency)
{
    DependencyLine line;
    line.kind = Kind::row;
    line.dependency = std::move(dependency);
    return line;
}

// The prefixes keep a divider apart from the row below it, whose id is the bare dependency id.
// These ids can repeat within a list; dependencyLineKeys makes them distinct.
QString DependencyLine::id() const
{
    switch (kind) {
    case Kind::heading: return QStringLiteral("heading:") + title;
    case Kind::divider: return QStringLiteral("divider:") + below;
    case Kind::row: return dependency.id;
    }
    return {};
}

namespace {

// Repeated ids are told apart by their position among the repeats ("heading:Transitive#2").
QStringList numberedKeys(const QStringList &ids)
{
    QStringList keys;
    keys.reserve(ids.size());
    // Counts how often each id has come up so far. operator[] starts a new id at 0, so its first
    // use counts 1 and stays unnumbered, and the second gets "#2". The numbers follow list order,
    // so inserting an equal heading higher up shifts them.
    QHash<QString, int> seen;
    for (const QString &id : ids) {
        const int count = ++seen[id];
        keys.push_back(count == 1 ? id : id + QLatin1Char('#') + QString::number(count));
    }
    return keys;
}

} // namespace

QStringList dependencyLineKeys(const QList<DependencyLine> &lines)
{
    QStringList ids;
    ids.reserve(lines.size());
    for (const DependencyLine &line : lines) ids.push_back(line.id());
    return numberedKeys(ids);
}

// Gives the same keys as the overload above for the same state, without copying a dependency into
// each line. The prefixes must therefore match those in DependencyLine::id().
QStringList dependencyLineKeys(const QList<DependencyLinePlace> &places, const QList<ProjectDependency> &dependencies)
{
    QStringList ids;
    ids.reserve(places.size());
    for (const DependencyLinePlace &place : places) {
        switch (place.kind) {
        // A heading has index -1, so it must be handled by its title and never looked up in the
        // dependencies.
        case DependencyLine::Kind::heading: ids.push_back(QStringLiteral("heading:") + place.title); break;
        case DependencyLine::Kind::divider: ids.push_back(QStringLiteral("divider:") + dependencies.at(place.index).id); break;
        case DependencyLine::Kind::row: ids.push_back(dependencies.at(place.index).id); break;
        }
    }
    return numberedKeys(ids);
}

// Lower ranks sort first: apps, then extensions and services, tools, libraries and bundles, with
// tests last. Rank 4 is left for a product not in the table, which puts unknown ones after
// libraries but before tests.
int productRank(const QString &product)
{
    // A function-local static is built once, on first use, and its initialization is thread-safe.
    static const QHash<QString, int> ranks{
        {QStringLiteral("Application"), 0},      {QStringLiteral("Watch App"), 0},       {QStringLiteral("App Extension"), 1},
        {QStringLiteral("Watch Extension"), 1},  {QStringLiteral("XPC Service"), 1},     {QStringLiteral("Command-line Tool"), 2},
        {QStringLiteral("Framework"), 3},        {QStringLiteral("Static Library"), 3},  {QStringLiteral("Dynamic Library"), 3},
        {QStringLiteral("Bundle"), 3},           {QStringLiteral("Unit Tests"), 5},      {QStringLiteral("UI Tests"), 5}};
    return ranks.value(product, 4);
}

// An application's symbol depends on its platforms, other products have a fixed one, and an
// unknown product gets a dashed square.
QString targetSymbol(const TargetDetails &target)
{
    const QString &product = target.product;
    if (product == QLatin1String("Application")) {
        QSet<QString> platforms;
        for (const PlatformDeployment &entry : target.platforms) platforms.insert(entry.platform);
        // The order of these checks decides for an app with several platforms: one for both iOS
        // and macOS gets the phone. The set makes the result independent of the order of the
        // entries.
        if (platforms.contains(QStringLiteral("iOS"))) return QStringLiteral("iphone");
        if (platforms.contains(QStringLiteral("macOS"))) return QStringLiteral("macwindow");
        if (platforms.contains(QStringLiteral("visionOS"))) return QStringLiteral("visionpro");
        if (platforms.contains(QStringLiteral("tvOS"))) return QStringLiteral("appletv");
        if (platforms.contains(QStringLiteral("watchOS"))) return QStringLiteral("applewatch");
        // Reached by an application with none of the platforms above, including one with no
        // platform entries at all.
        return QStringLiteral("macwindow");
    }
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Watch App"), QStringLiteral("applewatch")},
        {QStringLiteral("App Extension"), QStringLiteral("puzzlepiece.extension")},
        {QStringLiteral("Watch Extension"), QStringLiteral("applewatch")},
        {QStringLiteral("XPC Service"), QStringLiteral("gearshape.2")},
        {QStringLiteral("Command-line Tool"), QStringLiteral("terminal")},
        {QStringLiteral("Framework"), QStringLiteral("shippingbox")},
        {QStringLiteral("Static Library"), QStringLiteral("shippingbox")},
        {QStringLiteral("Dynamic Library"), QStringLiteral("shippingbox")},
        {QStringLiteral("Bundle"), QStringLiteral("archivebox")},
        {QStringLiteral("Unit Tests"), QStringLiteral("checkmark.diamond")},
        {QStringLiteral("UI Tests"), QStringLiteral("checkmark.diamond")}};
    return symbols.value(product, QStringLiteral("square.dashed"));
}

// Version 1.2 with build 34 gives "1.2 (34)", the version alone "1.2", the build alone "Build 34".
// With neither there is no text, which callers can tell apart from an empty string.
std::optional<QString> versionSummary(const TargetDetails &target)
{
    if (target.marketingVersion && target.buildNumber) return *target.marketingVersion + QStringLiteral(" (") + *target.buildNumber + QLatin1Char(')');
    if (target.marketingVersion) return *target.marketingVersion;
    if (target.buildNumber) return QStringLiteral("Build ") + *target.buildNumber;
    return std::nullopt;
}

// A comparison for sorting in descending order. It returns false for equal values, as
// std::stable_sort requires of a strict ordering.
bool newestVersionFirst(const QString &first, const QString &second)
{
    const std::optional<PackageVersion> a = PackageVersion::parse(first);
    const std::optional<PackageVersion> b = PackageVersion::parse(second);
    if (a && b) return *b < *a;
    // If either text does not parse as a version, both are compared as plain text, where "9"
    // counts as higher than "10".
    return first != second && first > second;
}

// Counts distinct settings and distinct targets, not list entries. Two settings unreadable in the
// same two targets are four entries, but read "2 settings of 2 targets could not be read". The
// phrase has no full stop, so callers can put it inside a sentence of their own.
std::optional<QString> unreadableSettingsSummary(const QList<UnreadableSetting> &unreadable)
{
    if (unreadable.isEmpty()) return std::nullopt;
    QSet<QString> keys;
    QSet<QString> targets;
    for (const UnreadableSetting &setting : unreadable) {
        keys.insert(setting.key);
        targets.insert(setting.target);
    }
    const auto counted = [](qsizetype count, const char *one, const char *many) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
    };
    return counted(keys.size(), "setting", "settings") + QStringLiteral(" of ") + counted(targets.size(), "target", "targets") +
           QStringLiteral(" could not be read");
}

// Sorts a copy by product rank, then by name regardless of case, then by id. The id makes the
// order settled for targets of the same name, so the list does not shuffle between reads.
QList<TargetDetails> sortedTargets(const std::optional<ProjectDetailsSnapshot> &snapshot)
{
    if (!snapshot) return {};
    QList<TargetDetails> targets = snapshot->targets;
    std::stable_sort(targets.begin(), targets.end(), [](const TargetDetails &a, const TargetDetails &b) {
        const int rankA = productRank(a.product), rankB = productRank(b.product);
        if (rankA != rankB) return rankA < rankB;
        const QString nameA = a.name.toLower(), nameB = b.name.toLower();
        if (nameA != nameB) return nameA < nameB;
        return a.id < b.id;
    });
    return targets;
}

// Mac Catalyst is ruled out before the lookup, so it has no key and thus no deployment setting
// that the pane could write.
std::optional<QString> deploymentSettingKey(const QString &platform)
{
    if (platform == QLatin1String("Mac Catalyst")) return std::nullopt;
    return PlatformDeployment::settingKey(platform);
}

// Keeps the targets that have an entry for the platform, in snapshot order.
QList<TargetDetails> platformTargets(const ProjectDetailsSnapshot &snapshot, const QString &platform)
{
    QList<TargetDetails> targets;
    for (const TargetDetails &target : snapshot.targets)
        if (paneTargetEntry(target, platform)) targets.push_back(target);
    return targets;
}

// Builds a menu from a header, one option per version and, where the SDK versions are unknown, a
// hint. The targets passed in are the ones each change is for; shared affects the title and is
// handed on in the change.
QList<SettingOption> deploymentOptions(const ProjectDetailsState &state, const QString &platform, const QString &key,
                                       const QList<TargetDetails> &targets, bool shared)
{
    const PaneVersionsInUse inUse = paneVersionsInUse(targets, platform);
    QString title;
    // The collective title needs more than one target, so a shared menu for one target still shows
    // that target's name. The platform name stands in when there is none.
    if (shared && targets.size() > 1)
        title = QStringLiteral("All %1 ").arg(targets.size()) + platform + QStringLiteral(" targets");
    else if (!targets.isEmpty()) title = targets.first().name;
    else title = platform;
    // Tells why no version is ticked. Targets at 15.0 and 17.0 add "now 15.0 to 17.0". If there is
    // one version and still no agreement, an entry is not uniform, and the title says that
    // configurations differ.
    if (!inUse.agreement && !inUse.highestFirst.isEmpty()) {
        const QString &lowest = inUse.highestFirst.last();
        const QString &highest = inUse.highestFirst.first();
        title += lowest == highest ? paneMiddleDot + QStringLiteral("configurations differ")
                                   : paneMiddleDot + QStringLiteral("now ") + lowest + QStringLiteral(" to ") + highest;
    }
    QList<SettingOption> options;
    SettingOption header;
    header.title = title;
    header.header = true;
    options.push_back(header);

    // A platform missing from the map yields an empty list, which leads to the hint at the end.
    const QStringList sdk = state.deploymentVersions.value(platform);
    QStringList offered = sdk;
    // Versions in use that the SDK does not list are added, so the current value can be seen and
    // ticked. The combined list has to be sorted again afterwards, as these are appended at the
    // end.
    for (const QString &version : inUse.highestFirst)
        if (!sdk.contains(version)) offered.push_back(version);
    std::stable_sort(offered.begin(), offered.end(), newestVersionFirst);
    const QSet<QString> ids = paneTargetIDs(targets);
    for (const QString &version : offered) {
        SettingOption option;
        option.title = version;
        // Only agreement ticks a version, and that same version gets no change. Without agreement
        // nothing is ticked and each version carries a change, including those some targets
        // already use, so choosing one brings them all into line.
        option.selected = inUse.agreement && inUse.highestFirst.contains(version);
        // Already what every target agrees on: nothing to write.
        if (!(inUse.agreement && inUse.highestFirst.first() == version)) option.change = SettingChange{{{key, version}}, ids, shared};
        options.push_back(option);
    }
    if (sdk.isEmpty()) {
        SettingOption separator;
        separator.separator = true;
        options.push_back(separator);
        SettingOption hint;
        hint.title = QStringLiteral("Install the ") + platform + QStringLiteral(" platform in Xcode to list more versions");
        // Disabled, so it reads as advice and cannot be chosen.
        hint.enabled = false;
        options.push_back(hint);
    }
    return options;
}

// The tooltip names the single target it applies to, or the number of targets. A second line
// appears only when two or more versions are in use.
QString deploymentHelp(const ProjectDetailsSnapshot &snapshot, const QString &platform)
{
    const QList<TargetDetails> targets = platformTargets(snapshot, platform);
    const QString subject = targets.size() == 1 ? targets.first().name
                                                : QStringLiteral("all %1 ").arg(targets.size()) + platform + QStringLiteral(" targets");
    QString help = QStringLiteral("The lowest ") + platform + QStringLiteral(" deployment target. Choose a version to set it for ") + subject +
                   QLatin1Char('.');
    PaneVersionsInUse inUse = paneVersionsInUse(targets, platform);
    if (inUse.highestFirst.size() >= 2) {
        // The helper lists the highest version first; here they are read from lowest to highest,
        // to fit a sentence about the lowest target.
        std::reverse(inUse.highestFirst.begin(), inUse.highestFirst.end());
        help += QStringLiteral("\nTargets now use ") + inUse.highestFirst.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return help;
}

// Offers the Swift versions twice when two or more targets have one: first for this target alone,
// then for all the Swift targets together.
QList<SettingOption> swiftVersionOptions(const ProjectDetailsSnapshot &snapshot, const TargetDetails &target)
{
    QList<TargetDetails> swiftTargets;
    QStringList current;
    for (const TargetDetails &candidate : snapshot.targets) {
        // A target without a Swift version is not taken for a Swift target, so the collective
        // change leaves it alone.
        if (!candidate.swiftVersion) continue;
        swiftTargets.push_back(candidate);
        if (!current.contains(*candidate.swiftVersion)) current.push_back(*candidate.swiftVersion);
    }
    // The fixed choices are extended with versions found in the project. A target at 5.9 would add
    // that entry, and the sort then finds its place.
    QStringList versions{QStringLiteral("6.0"), QStringLiteral("5.0"), QStringLiteral("4.2"), QStringLiteral("4.0")};
    for (const QString &version : current)
        if (!versions.contains(version)) versions.push_back(version);
    std::stable_sort(versions.begin(), versions.end(), newestVersionFirst);

    QList<SettingOption> options;
    SettingOption header;
    header.title = target.name;
    header.header = true;
    options.push_back(header);
    for (const QString &version : versions) {
        SettingOption option;
        option.title = version;
        // A missing Swift version equals none of the texts, so nothing is ticked and every version
        // carries a change.
        option.selected = target.swiftVersion == version;
        if (target.swiftVersion != version) option.change = SettingChange{{{QStringLiteral("SWIFT_VERSION"), version}}, {target.id}, false};
        options.push_back(option);
    }
    if (swiftTargets.size() >= 2) {
        SettingOption separator;
        separator.separator = true;
        options.push_back(separator);
        SettingOption all;
        all.title = QStringLiteral("All %1 Swift targets").arg(swiftTargets.size());
        all.header = true;
        options.push_back(all);
        // With targets at 5.0 and 6.0, no version is ticked in this section and each one can be
        // chosen. If all are at 5.0, that one is ticked and has no change.
        const bool one = current.size() == 1;
        for (const QString &version : versions) {
            SettingOption option;
            option.title = version;
            option.selected = one && current.first() == version;
            if (!option.selected) option.change = SettingChange{{{QStringLiteral("SWIFT_VERSION"), version}}, paneTargetIDs(swiftTargets), true};
            options.push_back(option);
        }
    }
    return options;
}

// The first two lines are present for every target, and the others only where the value is known.
QString targetFacts(const TargetDetails &target)
{
    QStringList lines{target.name + paneMiddleDot + target.product, QStringLiteral("Project: ") + target.projectName};
    if (target.bundleIdentifier) lines.push_back(QStringLiteral("Bundle identifier: ") + *target.bundleIdentifier);
    if (target.displayName) lines.push_back(QStringLiteral("Display name: ") + *target.displayName);
    if (target.signing) lines.push_back(QStringLiteral("Signing: ") + *target.signing);
    for (const PlatformDeployment &entry : target.platforms) {
        // Stops at the first uniform iOS entry, with or without a note. Entries that are not
        // uniform are skipped, as their note need not hold for each configuration.
        if (entry.platform != QLatin1String("iOS") || !entry.uniform) continue;
        if (entry.note) lines.push_back(QStringLiteral("Devices: ") + *entry.note);
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

// Finds the other targets with the same version and build, which can then be updated along with
// this one. Optionals compare equal when both are empty, so a target without a version is matched
// by others without one.
QList<TargetDetails> versionPeers(const ProjectDetailsSnapshot &snapshot, const TargetDetails &target)
{
    QList<TargetDetails> peers;
    for (const TargetDetails &other : snapshot.targets)
        if (other.id != target.id && other.marketingVersion == target.marketingVersion && other.buildNumber == target.buildNumber)
            peers.push_back(other);
    return peers;
}

namespace {

// The three tests build on one another: updatable is the narrowest, then anything the filter
// lists, then also a failed check. A new kind of offer belongs in the narrowest test that fits,
// and the wider ones pick it up. The optionals are tested for presence, not for content.
bool offersUpdate(const DependencyOffer &offer) { return offer.update || offer.branchRevision; }
// What puts a dependency under the "updates" filter.
bool offersSomething(const DependencyOffer &offer) { return offer.update || offer.branchRevision || offer.major || offer.held; }
// What makes rows show the update column.
bool offersAnything(const DependencyOffer &offer) { return offersSomething(offer) || offer.failure; }

// Avoids a copy per lookup. The pointer leads into state.offers and must not be kept past a change
// to that map. It is null when the dependency has no offer.
const DependencyOffer *offerOf(const ProjectDetailsState &state, const QString &id)
{
    const auto found = state.offers.constFind(id);
    return found == state.offers.cend() ? nullptr : &*found;
}

} // namespace

// A new major or a held release alone does not count, since updating stays on the current major
// line.
bool isUpdatable(const ProjectDetailsState &state, const ProjectDependency &dependency)
{
    const DependencyOffer *offer = offerOf(state, dependency.id);
    return offer && offersUpdate(*offer);
}

// Goes through the whole snapshot and ignores the filter, so the count does not change with what
// is on display.
int updatableCount(const ProjectDetailsState &state)
{
    if (!state.snapshot) return 0;
    return int(std::count_if(state.snapshot->dependencies.cbegin(), state.snapshot->dependencies.cend(),
                             [&](const ProjectDependency &dependency) { return isUpdatable(state, dependency); }));
}

// Returns indices into the snapshot's dependencies in ascending order, which hold for that
// snapshot only. A filter other than "updates" or "direct" lets everything through.
QList<qsizetype> visibleDependencyIndices(const ProjectDetailsState &state)
{
    QList<qsizetype> visible;
    if (!state.snapshot) return visible;
    const QList<ProjectDependency> &dependencies = state.snapshot->dependencies;
    const bool updates = state.filter == QLatin1String("updates");
    const bool direct = state.filter == QLatin1String("direct");
    for (qsizetype i = 0; i < dependencies.size(); ++i) {
        if (updates) {
            const DependencyOffer *offer = offerOf(state, dependencies.at(i).id);
            // Under "updates", a dependency that was not checked or whose check merely failed is
            // left out.
            if (!offer || !offersSomething(*offer)) continue;
        } else if (direct && !dependencies.at(i).direct) {
            continue;
        }
        visible.push_back(i);
    }
    return visible;
}

QList<ProjectDependency> visibleDependencies(const ProjectDetailsState &state)
{
    if (!state.snapshot) return {};
    // Every one is listed: the snapshot's own list, shared rather than copied.
    if (state.filter != QLatin1String("updates") && state.filter != QLatin1String("direct")) return state.snapshot->dependencies;
    // Uses the indices from above so both functions agree on what a filter lets through. The
    // shortcut must cover exactly the filters that visibleDependencyIndices does not narrow.
    QList<ProjectDependency> visible;
    for (qsizetype index : visibleDependencyIndices(state)) visible.push_back(state.snapshot->dependencies.at(index));
    return visible;
}

// Lays out the list without copying dependencies. Direct A and B followed by transitive C give
// five places: row A, divider, row B, the Transitive heading, row C. Rows and dividers carry an
// index into the snapshot; headings carry text.
QList<DependencyLinePlace> dependencyLinePlaces(const ProjectDetailsState &state)
{
    QList<DependencyLinePlace> places;
    if (!state.snapshot) return places;
    const QList<ProjectDependency> &dependencies = state.snapshot->dependencies;
    // The visible dependencies by manager, the managers in the order they first appear.
    QList<DependencyManager> managers;
    // Runs parallel to managers: groups[i] holds the indices for managers[i], so the two lists
    // must grow together.
    QList<QList<qsizetype>> groups;
    for (qsizetype index : visibleDependencyIndices(state)) {
        const DependencyManager manager = dependencies.at(index).manager;
        qsizetype group = managers.indexOf(manager);
        if (group < 0) {
            group = managers.size();
            managers.push_back(manager);
            groups.push_back({});
        }
        groups[group].push_back(index);
    }
    const QString transitiveHelp = state.snapshot->kind == QLatin1String("Workspace")
                                       ? QStringLiteral("Included by another package. No project in this workspace declares these.")
                                       : QStringLiteral("Included by another dependency. The project does not declare these.");
    const QString transitive = QStringLiteral("Transitive");
    const bool directFilter = state.filter == QLatin1String("direct");
    qsizetype count = 0;
    for (const QList<qsizetype> &group : std::as_const(groups)) count += group.size();
    // An upper bound, so the list does not have to grow: each row brings at most one divider or
    // Transitive heading with it, and each manager at most one title.
    places.reserve(2 * count + 2 * managers.size());
    for (qsizetype group = 0; group < managers.size(); ++group) {
        // With a single manager its title would say nothing new, so it is left out.
        if (managers.size() >= 2) places.push_back(DependencyLinePlace{DependencyLine::Kind::heading, paneGroupTitle(managers.at(group)), std::nullopt, -1});
        // Starts afresh for each group, so the first row has no divider above it and a group that
        // opens with transitive dependencies gets its own heading.
        const ProjectDependency *previous = nullptr;
        for (qsizetype index : std::as_const(groups.at(group))) {
            const ProjectDependency &dependency = dependencies.at(index);
            if (!previous) {
                if (!dependency.direct && !directFilter) places.push_back(DependencyLinePlace{DependencyLine::Kind::heading, transitive, transitiveHelp, -1});
            } else if (previous->direct && !dependency.direct) {
                // The heading takes the place of the divider where direct dependencies give way to
                // transitive ones. The order is taken as it comes from the snapshot, so the
                // heading repeats if direct ones follow and give way again.
                places.push_back(DependencyLinePlace{DependencyLine::Kind::heading, transitive, transitiveHelp, -1});
            } else {
                // The divider carries the index of the row below, from which its id is made.
                places.push_back(DependencyLinePlace{DependencyLine::Kind::divider, {}, std::nullopt, index});
            }
            places.push_back(DependencyLinePlace{DependencyLine::Kind::row, {}, std::nullopt, index});
            previous = &dependency;
        }
    }
    return places;
}

// Turns the places into lines that own their data, at the cost of a copy of each visible
// dependency. Without a snapshot there are no places, so the snapshot is not dereferenced then.
QList<DependencyLine> dependencyLines(const ProjectDetailsState &state)
{
    QList<DependencyLine> lines;
    for (const DependencyLinePlace &place : dependencyLinePlaces(state)) {
        switch (place.kind) {
        case DependencyLine::Kind::heading: lines.push_back(DependencyLine::heading(place.title, place.help)); break;
        case DependencyLine::Kind::divider: lines.push_back(DependencyLine::divider(state.snapshot->dependencies.at(place.index).id)); break;
        case DependencyLine::Kind::row: lines.push_back(DependencyLine::row(state.snapshot->dependencies.at(place.index))); break;
        }
    }
    return lines;
}

// While checks are still running, an empty "updates" list says so, instead of claiming that there
// is nothing to update.
QString emptyDependenciesText(const ProjectDetailsState &state)
{
    if (state.filter == QLatin1String("updates"))
        return state.checking.isEmpty() ? QStringLiteral("No updates are available for the current version rules.")
                                        : QStringLiteral("Checking for updates\u2026");
    if (state.filter == QLatin1String("direct")) return QStringLiteral("This project does not declare a direct dependency.");
    return QStringLiteral("No Swift packages, CocoaPods, or Carthage dependencies are recorded.");
}

// Looks at the visible dependencies only, so the update column can come and go with the filter. A
// failed check is enough to show it.
bool showsUpdates(const ProjectDetailsState &state)
{
    for (const ProjectDependency &dependency : visibleDependencies(state)) {
        const DependencyOffer *offer = offerOf(state, dependency.id);
        if (offer && offersAnything(*offer)) return true;
    }
    return false;
}

// Gathers the updatable count and the need for the update column in one pass over the offers. The
// positions must come from dependencyPositions for this snapshot's dependencies, because they are
// used as indices without a further check.
OfferTally offerTally(const ProjectDetailsState &state, const QHash<QString, qsizetype> &positions)
{
    OfferTally tally;
    if (!state.snapshot) return tally;
    const bool direct = state.filter == QLatin1String("direct");
    const bool updates = state.filter == QLatin1String("updates");
    for (auto offer = state.offers.cbegin(); offer != state.offers.cend(); ++offer) {
        const auto position = positions.constFind(offer.key());
        // An offer for an id that the positions do not contain belongs to no listed dependency, so
        // it is not counted.
        if (position == positions.cend()) continue;
        if (offersUpdate(*offer)) ++tally.updatable;
        // Repeats the filter rules of visibleDependencyIndices for a single offer, so a change
        // there is needed here too.
        const bool visible = updates ? offersSomething(*offer) : !direct || state.snapshot->dependencies.at(*position).direct;
        if (visible && offersAnything(*offer)) tally.showsUpdates = true;
    }
    return tally;
}

// Going backwards does the work: insert replaces an earlier value, so for an id at 2 and 5 the
// last write is 2.
QHash<QString, qsizetype> dependencyPositions(const QList<ProjectDependency> &dependencies)
{
    QHash<QString, qsizetype> positions;
    positions.reserve(dependencies.size());
    // The first of two with one id counts, as everywhere else.
    for (qsizetype i = dependencies.size() - 1; i >= 0; --i) positions.insert(dependencies.at(i).id, i);
    return positions;
}

// Each count is taken over the whole snapshot, not the filtered list, so the numbers on the
// filters stay put when another is chosen. Without a snapshot they are zero.
DependencyFilterCounts dependencyFilterCounts(const ProjectDetailsState &state)
{
    DependencyFilterCounts counts;
    counts.updates = updatableCount(state);
    if (state.snapshot) {
        counts.all = int(state.snapshot->dependencies.size());
        counts.direct = int(std::count_if(state.snapshot->dependencies.cbegin(), state.snapshot->dependencies.cend(),
                                          [](const ProjectDependency &dependency) { return dependency.direct; }));
    }
    return counts;
}

// Keeps the first of equal texts and the order of the rest, which a set would lose. It searches
// the kept list for each text, which suits the short lists it is used for.
QStringList uniqued(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts)
        if (!kept.contains(text)) kept.push_back(text);
    return kept;
}

// Only two names get an "and": "A and B", but "A, B, C". One name is returned as it is and none
// gives an empty string.
QString joinedNaturally(const QStringList &names)
{
    if (names.size() == 2) return names.first() + QStringLiteral(" and ") + names.last();
    return names.join(QStringLiteral(", "));
}

// Comparing with the first rule is enough: if all equal it, they equal one another. An empty list
// has no difference.
bool rulesDiffer(const QList<PackageDeclaration> &declarations)
{
    if (declarations.isEmpty()) return false;
    return std::any_of(declarations.cbegin(), declarations.cend(),
                       [&](const PackageDeclaration &declaration) { return !(declaration.rule == declarations.first().rule); });
}

// The phrase opens with a comma because it continues a sentence, and it is empty when no manifest
// is involved. Callers can therefore append it unconditionally.
QString manifestRequirementPhrase(const QList<ProjectDependency> &dependencies)
{
    QStringList owners;
    for (const ProjectDependency &dependency : dependencies)
        for (const ManifestRequirement &requirement : dependency.manifests) owners.push_back(requirement.owner);
    // One package may require several of the dependencies; its name should appear once.
    owners = uniqued(owners);
    if (owners.isEmpty()) return {};
    if (owners.size() == 1) return QStringLiteral(", including the requirement in ") + owners.first() + QStringLiteral("'s Package.swift");
    return QStringLiteral(", including the requirement in the Package.swift of ") + owners.join(QStringLiteral(", "));
}

// Names the projects only if there are two or more distinct ones, as in "the App and Kit
// projects". Several declarations in one project still give "the project".
QString declaringProjectsPhrase(const ProjectDependency &dependency)
{
    QStringList names;
    for (const PackageDeclaration &declaration : dependency.declarations()) names.push_back(declaration.project);
    names = uniqued(names);
    if (names.size() < 2) return QStringLiteral("the project");
    return QStringLiteral("the ") + joinedNaturally(names) + QStringLiteral(" projects");
}

// Projects are gathered from targets and from declarations, since a project can show up through
// either. It stops as soon as a second name is found.
bool spansSeveralProjects(const ProjectDetailsSnapshot &snapshot)
{
    QSet<QString> projects;
    for (const TargetDetails &target : snapshot.targets) {
        projects.insert(target.projectName);
        if (projects.size() > 1) return true;
    }
    for (const ProjectDependency &dependency : snapshot.dependencies) {
        for (const PackageDeclaration &declaration : dependency.declarations()) projects.insert(declaration.project);
        if (projects.size() > 1) return true;
    }
    return false;
}

// True once two distinct users are known across all dependencies. With just one user, "used by"
// would repeat the same name on each row.
bool hasSeveralUsers(const ProjectDetailsSnapshot &snapshot)
{
    QSet<QString> users;
    for (const ProjectDependency &dependency : snapshot.dependencies) {
        for (const QString &user : dependency.usedBy) users.insert(user);
        if (users.size() > 1) return true;
    }
    return false;
}

// Scans the whole snapshot for the two flags on each call. For many rows, work them out once and
// call the overload that takes them.
QString dependencyCaption(const ProjectDetailsSnapshot &snapshot, const ProjectDependency &dependency)
{
    return dependencyCaption(dependency, spansSeveralProjects(snapshot), hasSeveralUsers(snapshot));
}

// Requires one of the two lengths and hex digits throughout, in either case. A shortened commit or
// a version such as "1.2.3" fails on length alone.
bool isWholeRevision(const QString &text)
{
    if (text.size() != 40 && text.size() != 64) return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); });
}

// Collects the parts that apply and joins them with middle dots. A package declared differently by
// App and Kit begins "Rules differ by project · in App and Kit".
QString dependencyCaption(const ProjectDependency &dependency, bool severalProjects, bool severalUsers)
{
    QStringList parts;
    const QList<PackageDeclaration> declarations = dependency.declarations();
    // A transitive dependency has no rule of its own to state, and a locked rule is left out as
    // well.
    if (dependency.direct) {
        if (rulesDiffer(declarations)) parts.push_back(QStringLiteral("Rules differ by project"));
        else if (dependency.rule.kind != PackageRule::Kind::locked) {
            // If the exact version is the one in use, the number is already in the version column,
            // so words replace it. When they differ, the rule's label is shown.
            if (dependency.rule.kind == PackageRule::Kind::exact && dependency.currentVersion == dependency.rule.from.description())
                parts.push_back(QStringLiteral("Exact version"));
            // A lockfile that pins a commit names it whole, which the version column already shows.
            else if (dependency.rule.kind == PackageRule::Kind::unknown && isWholeRevision(dependency.rule.text))
                parts.push_back(PackageRule::revision(dependency.rule.text).label());
            else parts.push_back(dependency.rule.label());
        }
    }
    if (severalProjects && !declarations.isEmpty()) {
        QStringList projects;
        for (const PackageDeclaration &declaration : declarations) projects.push_back(declaration.project);
        parts.push_back(QStringLiteral("in ") + joinedNaturally(uniqued(projects)));
    }
    QStringList owners;
    for (const ManifestRequirement &requirement : dependency.manifests) owners.push_back(requirement.owner);
    if (!owners.isEmpty()) parts.push_back(QStringLiteral("also required by ") + uniqued(owners).join(QStringLiteral(", ")));
    // A package whose one product bears its own name would only repeat the title, so that case is
    // skipped.
    if (!dependency.products.isEmpty() && dependency.products != QStringList{dependency.name})
        parts.push_back(dependency.products.join(QStringLiteral(", ")));
    if (severalUsers && !dependency.usedBy.isEmpty())
        parts.push_back(QStringLiteral("used by ") + dependency.usedBy.join(QStringLiteral(", ")));
    return parts.join(paneMiddleDot);
}

QString dependencyHelp(const ProjectDetailsSnapshot &snapshot, const ProjectDependency &dependency)
{
    return dependencyHelp(dependency, spansSeveralProjects(snapshot), hasSeveralUsers(snapshot));
}

// The tooltip starts with the location, or the name if there is none, followed by the rules and
// users with one line each.
QString dependencyHelp(const ProjectDependency &dependency, bool severalProjects, bool severalUsers)
{
    QStringList lines{dependency.location.value_or(dependency.name)};
    const QList<PackageDeclaration> declarations = dependency.declarations();
    // The project rules are listed where they need telling apart: with several projects, with
    // differing rules, or next to rules from package manifests.
    if (severalProjects || rulesDiffer(declarations) || !dependency.manifests.isEmpty())
        for (const PackageDeclaration &declaration : declarations)
            lines.push_back(declaration.project + QStringLiteral(" project: ") + declaration.rule.label());
    for (const ManifestRequirement &requirement : dependency.manifests)
        lines.push_back(requirement.owner + QStringLiteral(" package: ") + requirement.rule.label());
    if (severalUsers && !dependency.usedBy.isEmpty())
        lines.push_back(QStringLiteral("Used by ") + dependency.usedBy.join(QStringLiteral(", ")));
    // Drops repeated lines, such as two equal declarations from the same project.
    return uniqued(lines).join(QLatin1Char('\n'));
}

// Returns the text, whether the dependency is resolved, and a tooltip if there is more to say. A
// version, a revision or a local rule each counts as resolved.
ResolvedVersionText resolvedVersionText(const ProjectDependency &dependency)
{
    if (dependency.currentVersion || dependency.revision || dependency.rule.kind == PackageRule::Kind::local) {
        // A commit shows by its first seven characters, on a branch or pinned (a pin's current version is
        // the commit's first eight).
        const bool abbreviated = dependency.revision && dependency.currentVersion && !dependency.currentVersion->isEmpty() &&
                                 dependency.revision->startsWith(*dependency.currentVersion);
        // A current version that begins the revision is the commit itself in short form, so it is
        // cut like a branch commit. The check for an empty version matters, as each revision
        // starts with an empty string.
        if (dependency.revision && (dependency.rule.kind == PackageRule::Kind::branch || abbreviated))
            return {dependency.revision->left(7), true, std::nullopt};
        // A lockfile's whole commit (Carthage pins one so) shows as short, with the whole as its tooltip.
        if (dependency.currentVersion && isWholeRevision(*dependency.currentVersion))
            return {dependency.currentVersion->left(7), true, *dependency.currentVersion};
        // A local package without a version ends up here with an empty text, and still counts as
        // resolved.
        return {dependency.currentVersion.value_or(QString()), true, std::nullopt};
    }
    return {QStringLiteral("Not resolved"), false,
            QStringLiteral("Package.resolved has no version for ") + dependency.name + QStringLiteral(". Update resolves it.")};
}

// Sets the button labels and a status independently of each other. A held release combined with a
// new major gives both a major button and the held status; a held release next to an update gives
// the button and no status.
UpdateCellLabels updateCellLabels(const DependencyOffer &offer)
{
    UpdateCellLabels labels;
    if (offer.update) labels.update = offer.update->description();
    else if (offer.branchRevision) labels.update = offer.branchRevision->left(7);
    // The ellipsis marks that a confirmation follows before anything changes.
    if (offer.major) labels.major = offer.major->description() + QStringLiteral("\u2026");
    // The failure status needs an offer with nothing else in it, so whatever the check did find
    // takes precedence over the error.
    if (offer.held && !offer.update && !offer.branchRevision) labels.status = UpdateCellTexts::Status::held;
    else if (offer.failure && !offer.held && !offer.update && !offer.major && !offer.branchRevision) labels.status = UpdateCellTexts::Status::couldNotCheck;
    return labels;
}

// Adds tooltips and accessible wording around the labels. Without an offer the cell keeps its
// defaults.
UpdateCellTexts updateCellTexts(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer)
{
    UpdateCellTexts cell;
    if (!offer) return cell;
    const UpdateCellLabels labels = updateCellLabels(*offer);
    const QString &name = dependency.name;
    // updateCellLabels fills labels.update under these same two conditions, and labels.major when
    // there is a major, so the optionals can be dereferenced. The conditions in both functions
    // have to change together.
    if (offer->update) {
        const QString help = QStringLiteral("Update ") + name + QStringLiteral(" to ") + *labels.update;
        cell.update = UpdateCellTexts::Button{*labels.update, help, help};
    } else if (offer->branchRevision) {
        cell.update = UpdateCellTexts::Button{*labels.update, QStringLiteral("Move ") + name + QStringLiteral(" to the latest commit on its branch"),
                                              QStringLiteral("Update ") + name};
    }
    if (offer->major) {
        const QString version = offer->major->description();
        cell.major = UpdateCellTexts::Button{*labels.major,
                                             QStringLiteral("Adopt ") + version + QStringLiteral(", a new major version of ") + name +
                                                 QStringLiteral(". You confirm before the requirement changes."),
                                             QStringLiteral("Update ") + name + QStringLiteral(" to major ") + version};
    }
    cell.status = labels.status;
    // Each status is set only when its optional has a value, which makes these dereferences valid.
    if (cell.status == UpdateCellTexts::Status::held) cell.statusHelp = *offer->held;
    else if (cell.status == UpdateCellTexts::Status::couldNotCheck) cell.statusHelp = *offer->failure;
    return cell;
}

// The time of the last check goes on a second line in the locale's short format, and is left out
// before the first check.
QString refreshHelp(const std::optional<QDateTime> &checked, const QLocale &locale)
{
    QString help = QStringLiteral("Read the project again and check for updates");
    if (checked) help += QStringLiteral("\nLast checked ") + locale.toString(*checked, QLocale::ShortFormat);
    return help;
}

QString updateAllHelp(int count)
{
    return QStringLiteral("Update %1 ").arg(count) + (count == 1 ? QStringLiteral("dependency") : QStringLiteral("dependencies")) +
           QStringLiteral(" to the newest version on the current major line");
}

// A QSet has no fixed iteration order, so the ids are sorted first. The same title and ids then
// give the same identity each time.
QString ProjectUpdateConfirmation::id() const
{
    QStringList sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    return title + sorted.join(QString());
}

// Covers the updatable dependencies of the whole snapshot, whatever the filter shows.
std::optional<ProjectUpdateConfirmation> updateAllConfirmation(const ProjectDetailsState &state)
{
    const int count = updatableCount(state);
    // A count of zero also covers a missing snapshot, so it can be dereferenced from here on.
    if (count < 1) return std::nullopt;
    QList<ProjectDependency> updatable;
    for (const ProjectDependency &dependency : state.snapshot->dependencies)
        if (isUpdatable(state, dependency)) updatable.push_back(dependency);
    const QStringList names = paneUpdatableNames(updatable);
    // Up to six names are written out. With seven, the text ends in ", and 1 more".
    QString named = names.mid(0, 6).join(QStringLiteral(", "));
    if (names.size() >= 7) named += QStringLiteral(", and %1 more").arg(names.size() - 6);
    ProjectUpdateConfirmation confirmation;
    confirmation.title = QStringLiteral("Update %1 ").arg(count) + (count == 1 ? QStringLiteral("dependency?") : QStringLiteral("dependencies?"));
    confirmation.confirm = QStringLiteral("Update");
    confirmation.major = false;
    for (const ProjectDependency &dependency : updatable) confirmation.ids.insert(dependency.id);
    confirmation.message = named +
                           QStringLiteral(" will move to the newest release on the current major version. A narrower rule is widened when "
                                          "that release sits outside it") +
                           manifestRequirementPhrase(updatable) + QStringLiteral(". New major versions stay where they are.");
    return confirmation;
}

// Returns nothing unless the dependency's offer holds a new major, so an offer that has changed in
// the meantime opens no question.
std::optional<ProjectUpdateConfirmation> majorConfirmation(const ProjectDetailsState &state, const ProjectDependency &dependency)
{
    const std::optional<DependencyOffer> offer = paneOffer(state, dependency.id);
    if (!offer || !offer->major) return std::nullopt;
    const QString major = offer->major->description();
    ProjectUpdateConfirmation confirmation;
    confirmation.title = QStringLiteral("Update ") + dependency.name + QStringLiteral(" to ") + major + QLatin1Char('?');
    confirmation.confirm = QStringLiteral("Update to ") + major;
    confirmation.major = true;
    confirmation.ids = {dependency.id};
    // The sentence is put together from phrases that fit in the middle of it; the manifest phrase
    // may be empty. A dependency with no current version is described by its rule instead.
    confirmation.message = QStringLiteral("This changes the version requirement in ") + declaringProjectsPhrase(dependency) +
                           manifestRequirementPhrase({dependency}) + QStringLiteral(". ") + dependency.name + QStringLiteral(" moves from ") +
                           dependency.currentVersion.value_or(dependency.rule.label()) + QStringLiteral(" to ") + major +
                           QStringLiteral(". A new major version can require source changes.");
    return confirmation;
}

// For a major update, the second set repeats the ids; for a plain one it is empty. The flag at the
// end is true if the confirmation covers as many ids as are updatable now, and at least two. Three
// confirmed out of four therefore give false.
ConfirmedUpdate confirmedUpdate(const ProjectUpdateConfirmation &confirmation, int updatable)
{
    if (confirmation.major) return {confirmation.ids, confirmation.ids, false};
    return {confirmation.ids, {}, confirmation.ids.size() == updatable && updatable >= 2};
}

// Strips spaces and tabs at both ends and nothing else. A line feed stays in the text, so
// versionTextValid can turn it down.
QString trimmedVersionText(const QString &text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Accepts an empty field, which versionChanges reads as "leave as it is". Otherwise it takes 1 to
// 64 characters starting with a letter or digit: "1.2.0-beta+5" passes and ".5" does not.
bool versionTextValid(const QString &text)
{
    // The whole text: "$" alone would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._+-]{0,63}")));
    const QString trimmed = trimmedVersionText(text);
    return trimmed.isEmpty() || pattern.match(trimmed).hasMatch();
}

// Returns only what differs after trimming, so an empty map means there is nothing to write. A
// target that has no version yet differs from any text entered. The text is not validated here;
// versionTextValid does that.
QMap<QString, QString> versionChanges(const TargetDetails &target, const QString &version, const QString &build)
{
    QMap<QString, QString> changes;
    const QString trimmedVersion = trimmedVersionText(version);
    const QString trimmedBuild = trimmedVersionText(build);
    if (!trimmedVersion.isEmpty() && target.marketingVersion != trimmedVersion) changes.insert(versionKey, trimmedVersion);
    if (!trimmedBuild.isEmpty() && target.buildNumber != trimmedBuild) changes.insert(buildKey, trimmedBuild);
    return changes;
}

QString versionPeersLabel(const QList<TargetDetails> &peers)
{
    if (peers.size() == 1) return QStringLiteral("Also update ") + peers.first().name;
    return QStringLiteral("Also update %1 other targets with the same version").arg(peers.size());
}

// Leaves 440 for the rest of the width and stops at 720: a width of 1000 allows 560, and 1300
// allows 720 instead of 860. In a narrow window settingsColumnLeast wins, even if less than 440
// remains beside it.
double settingsColumnMaximum(double width)
{
    return std::max(settingsColumnLeast, std::min(720.0, width - 440));
}

// Raises the stored width to the least and then caps it. The cap is itself no lower than the
// least, so the result stays within both.
double settingsColumnWidth(double stored, double width)
{
    return std::min(std::max(stored, settingsColumnLeast), settingsColumnMaximum(width));
}

// Gives the content the width it needs as long as the neighbour keeps its share. With 500 needed
// and 300 beside, a width of 900 gives 500 and a width of 700 gives 400, unless
// settingsColumnLeast is larger.
double settingsColumnFloor(double width, double needed, double beside)
{
    return std::max(settingsColumnLeast, std::min(needed, width - beside));
}

double settingsColumnWidth(double stored, double width, double needed, double beside)
{
    const double floor = settingsColumnFloor(width, needed, beside);
    // std::clamp requires the upper bound not to be below the lower one, which the inner max
    // ensures. At width 700 the maximum would be 260 while the floor is 400, so the column becomes
    // 400 whatever was stored, provided settingsColumnLeast is no higher than 260.
    return std::clamp(stored, floor, std::max(settingsColumnMaximum(width), floor));
}

} // namespace orvane
