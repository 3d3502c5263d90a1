/*
 * Builds the sentences that report on project details: what a read found, what an update check
 * offers, what an update request asks for, and what an update or setting change did. Each method
 * works from its arguments alone and keeps nothing between calls, so they can be called in any
 * order. The snapshot supplies names and counts, while offers and update results are matched to it
 * by dependency id. englishList and countedList do the joining for the longer texts.
 * verifyBuildSettings differs from the rest in that it returns target names instead of a sentence.
 */
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

#include <algorithm>

namespace orvane {

// Joins without, with one, or with several commas by length: nothing gives an empty string, then
// "A", "A and B", "A, B, and C".
QString englishList(const QStringList &items)
{
    // value(0) returns an empty string for an empty list, where at(0) would be out of range.
    if (items.size() <= 1) return items.value(0);
    if (items.size() == 2) return items.at(0) + QStringLiteral(" and ") + items.at(1);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + items.last();
}

QString AppProjectDetails::readSummary(const ProjectDetailsSnapshot &snapshot, double seconds)
{
    // Sets are used for projects and manifests because several targets share a project and several
    // dependencies can name the same manifest path. Each is counted once.
    QSet<QString> projects;
    for (const TargetDetails &target : snapshot.targets) projects.insert(target.projectName);
    qsizetype local = 0;
    qsizetype declared = 0;
    QSet<QString> manifests;
    for (const ProjectDependency &dependency : snapshot.dependencies) {
        if (dependency.rule.kind == PackageRule::Kind::local) ++local;
        if (dependency.direct) ++declared;
        for (const ManifestRequirement &requirement : dependency.manifests) manifests.insert(requirement.manifestPath);
    }
    const qsizetype count = snapshot.dependencies.size();
    // The three counts in the brackets add up to the total, because local ones are taken out of
    // the declared ones. With 10 dependencies, 6 of them declared and 2 local, the text reads 4
    // direct, 2 local, 4 transitive.
    QString text = QStringLiteral("Read project details for ") + snapshot.name + QStringLiteral(" in ") + DiagnosticLogDetails::seconds(seconds)
                   + QStringLiteral(": ") + snapshot.kind + QStringLiteral(" with ") + QString::number(snapshot.targets.size())
                   + QStringLiteral(" targets in ") + QString::number(projects.size()) + QStringLiteral(" projects; ") + QString::number(count)
                   + QStringLiteral(" dependencies (") + QString::number(declared - local) + QStringLiteral(" direct, ") + QString::number(local)
                   + QStringLiteral(" local, ") + QString::number(count - declared) + QStringLiteral(" transitive); ")
                   + QString::number(manifests.size()) + QStringLiteral(" local package manifests; ") + QString::number(snapshot.issues.size())
                   + QStringLiteral(" issues");
    // The final full stop is added after both optional parts, so neither issues nor the unreadable
    // settings phrase should bring its own.
    if (!snapshot.issues.isEmpty()) text += QStringLiteral(": ") + snapshot.issues.join(QStringLiteral("; "));
    if (const auto unreadable = unreadableSettingsSummary(snapshot.unreadableSettings)) text += QStringLiteral("; ") + *unreadable;
    return text + QLatin1Char('.');
}

// Gives "0 held" for an empty list and "2 held (A, B)" otherwise, so the brackets appear only with
// something in them.
QString AppProjectDetails::countedList(const QString &label, const QStringList &items)
{
    QString text = QString::number(items.size()) + QLatin1Char(' ') + label;
    if (!items.isEmpty()) text += QStringLiteral(" (") + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

// One offer can land in several lists, for example under updates and new majors, so the four
// counts need not add up to the number of offers checked.
QString AppProjectDetails::checkSummary(const ProjectDetailsSnapshot &snapshot, const QMap<QString, DependencyOffer> &offers, double seconds)
{
    // Offers carry only the id as their key, so names come from the snapshot. The first dependency
    // with an id gives the name.
    QMap<QString, QString> names;
    for (const ProjectDependency &dependency : snapshot.dependencies)
        if (!names.contains(dependency.id)) names.insert(dependency.id, dependency.name);
    const QString arrow = QStringLiteral(" \u2192 ");
    QStringList updates, majors, held, failed;
    for (auto offer = offers.cbegin(); offer != offers.cend(); ++offer) {
        // An offer whose id is not in the snapshot is still reported, under the id itself.
        const QString name = names.value(offer.key(), offer.key());
        // A version update takes precedence over a branch revision, so an offer adds at most one
        // entry here. The revision is cut to eight characters to keep the line short.
        if (offer->update)
            updates.push_back(name + arrow + offer->update->description());
        else if (offer->branchRevision)
            updates.push_back(name + arrow + offer->branchRevision->left(8));
        if (offer->major) majors.push_back(name + arrow + offer->major->description());
        if (offer->held) held.push_back(name + QStringLiteral(" (") + *offer->held + QLatin1Char(')'));
        if (offer->failure) failed.push_back(name + QLatin1Char(' ') + failureSummary(*offer->failure));
    }
    const QStringList parts = {countedList(QStringLiteral("updates"), updates), countedList(QStringLiteral("new majors"), majors),
                               countedList(QStringLiteral("held"), held), countedList(QStringLiteral("failed"), failed)};
    return QStringLiteral("Checked ") + QString::number(offers.size()) + QStringLiteral(" dependencies for ") + snapshot.name + QStringLiteral(" in ")
           + DiagnosticLogDetails::seconds(seconds) + QStringLiteral(": ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString AppProjectDetails::failureSummary(const QString &failure)
{
    // Only the first line with text is kept, since a failure may hold a whole tool output. If
    // there is no such line, the failure is used as it came. At most 300 characters go through the
    // redaction of URL credentials.
    const QStringList lines = failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString line = lines.isEmpty() ? failure : lines.first();
    return QLatin1Char('(') + DiagnosticLogDetails::redactingURLCredentials(line.left(300)) + QLatin1Char(')');
}

QString AppProjectDetails::updateRequestLine(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, bool major)
{
    // "resolve" stays when there is no offer, or when the offer has neither the wanted kind of
    // version nor a branch revision. With major set, a plain update in the offer is ignored.
    QString target = QStringLiteral("resolve");
    if (offer) {
        const std::optional<PackageVersion> &version = major ? offer->major : offer->update;
        if (version)
            target = version->description();
        else if (offer->branchRevision)
            target = offer->branchRevision->left(8);
    }
    QString line = dependency.name + QLatin1Char(' ') + dependency.currentVersion.value_or(QStringLiteral("unresolved")) + QStringLiteral(" \u2192 ") + target;
    if (!dependency.manifests.isEmpty()) {
        QStringList owners;
        for (const ManifestRequirement &requirement : dependency.manifests)
            if (!owners.contains(requirement.owner)) owners.push_back(requirement.owner);
        // Sorting makes the text independent of the order of the manifests, so equal requests give
        // equal lines.
        std::sort(owners.begin(), owners.end());
        line += QStringLiteral(" (also required by ") + englishList(owners) + QLatin1Char(')');
    }
    return line;
}

// Sorts the two version keys and the Swift version to the front, in that fixed order, and the
// other keys after them alphabetically.
QStringList AppProjectDetails::settingOrder(QStringList keys)
{
    static const QStringList first = {QStringLiteral("MARKETING_VERSION"), QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("SWIFT_VERSION")};
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        // Keys outside the list share rank 3, one past the last listed index, so among themselves
        // the text comparison decides.
        const qsizetype rankA = first.contains(a) ? first.indexOf(a) : first.size();
        const qsizetype rankB = first.contains(b) ? first.indexOf(b) : first.size();
        return rankA != rankB ? rankA < rankB : a < b;
    });
    return keys;
}

QString AppProjectDetails::settingPhrase(const QString &key, const QString &value, const QMap<QString, QString> &platforms)
{
    if (key == QLatin1String("MARKETING_VERSION")) return QStringLiteral("version ") + value;
    if (key == QLatin1String("CURRENT_PROJECT_VERSION")) return QStringLiteral("build ") + value;
    if (key == QLatin1String("SWIFT_VERSION")) return QStringLiteral("Swift ") + value;
    // Any other key is taken for a deployment target. A key missing from the platforms map appears
    // in the sentence by its raw name.
    return QStringLiteral("the ") + platforms.value(key, key) + QStringLiteral(" deployment target ") + value;
}

// Version 2.0 and build 14 for targets App and Kit read "Set version 2.0 and build 14 for App and
// Kit." From three targets on, the number replaces the names.
QString AppProjectDetails::settingsSentence(const QMap<QString, QString> &settings, const QStringList &targets)
{
    // Maps setting key back to platform name, the reverse of PlatformDeployment::settingKey. A
    // platform without a key is left out.
    QMap<QString, QString> platforms;
    for (const char *platform : {"macOS", "iOS", "tvOS", "watchOS", "visionOS", "DriverKit"}) {
        const QString name = QString::fromLatin1(platform);
        if (const std::optional<QString> key = PlatformDeployment::settingKey(name)) platforms.insert(*key, name);
    }
    QStringList phrases;
    for (const QString &key : settingOrder(settings.keys())) phrases.push_back(settingPhrase(key, settings.value(key), platforms));
    const QString whom = targets.size() < 3 ? englishList(targets) : QString::number(targets.size()) + QStringLiteral(" targets");
    return QStringLiteral("Set ") + englishList(phrases) + QStringLiteral(" for ") + whom + QLatin1Char('.');
}

// Compares the snapshot before the update with the one in the result, request by request. The
// returned flag is true when at least one dependency was held back, whether or not others moved.
std::pair<QString, bool> AppProjectDetails::updateNotice(const ProjectDetailsSnapshot &from, const PackageUpdateResult &result,
                                                        const QList<PackageUpdatePlan::Request> &requests)
{
    // The pointer leads into the snapshot passed in, so it is valid only while that snapshot lives
    // unchanged.
    const auto find = [](const ProjectDetailsSnapshot &snapshot, const QString &id) -> const ProjectDependency * {
        for (const ProjectDependency &dependency : snapshot.dependencies)
            if (dependency.id == id) return &dependency;
        return nullptr;
    };
    const auto versionText = [](const ProjectDependency &dependency) { return dependency.currentVersion.value_or(dependency.rule.label()); };
    QStringList changed, held;
    for (const PackageUpdatePlan::Request &request : requests) {
        const ProjectDependency *before = find(from, request.id);
        const ProjectDependency *after = find(result.snapshot, request.id);
        // A dependency missing on either side has no pair of versions to compare, so it goes
        // unmentioned.
        if (!before || !after) continue;
        const QString oldText = versionText(*before);
        const QString newText = versionText(*after);
        // A recorded limit takes precedence over the comparison: such a dependency is listed as
        // held, not as changed, even if its version text differs. An empty limit means the request
        // was held with no known requirement to name.
        if (const auto limit = result.limits.constFind(request.id); limit != result.limits.cend()) {
            QString sentence = after->name + QStringLiteral(" stayed at ") + newText;
            if (request.to) sentence += QStringLiteral(" instead of ") + *request.to;
            sentence += limit->isEmpty() ? QStringLiteral(". No project, local package, or package checkout declares a requirement that excludes it.")
                                         : QStringLiteral(": ") + englishList(*limit) + QLatin1Char('.');
            held.push_back(sentence);
        } else if (oldText != newText) {
            changed.push_back(after->name + QLatin1Char(' ') + oldText + QStringLiteral(" \u2192 ") + newText);
        }
    }
    QStringList parts;
    if (changed.size() == 1) {
        parts.push_back(QStringLiteral("Updated ") + changed.first() + QLatin1Char('.'));
    } else if (changed.size() > 1) {
        // Four changes are listed in full and end with a full stop. With five, the count says 5,
        // the first four are listed and an ellipsis ends the text.
        parts.push_back(QStringLiteral("Updated ") + QString::number(changed.size()) + QStringLiteral(" dependencies. ")
                        + changed.mid(0, 4).join(QStringLiteral(", ")) + (changed.size() <= 4 ? QStringLiteral(".") : QStringLiteral("\u2026")));
    }
    // Edited files are mentioned only beside a change of version, and the project files themselves
    // are left out of the list.
    if (!changed.isEmpty()) {
        QStringList files;
        for (const QString &file : result.edited)
            if (!file.endsWith(QLatin1String(".xcodeproj"))) files.push_back(file);
        if (!files.isEmpty()) parts.push_back(QStringLiteral("Changed ") + englishList(files) + QStringLiteral(" to match."));
    }
    // Three held sentences at most; with five held, the rest becomes "2 more stayed where they
    // were."
    parts += held.mid(0, 3);
    if (held.size() >= 4) parts.push_back(QString::number(held.size() - 3) + QStringLiteral(" more stayed where they were."));
    if (parts.isEmpty()) return {QStringLiteral("The resolver kept the current versions."), false};
    return {parts.join(QLatin1Char(' ')), !held.isEmpty()};
}

// Returns the names of chosen targets whose resolved settings differ from the values asked for.
QStringList AppProjectDetails::verifyBuildSettings(const ProjectDetailsSnapshot &snapshot, const QMap<QString, QString> &values, const QSet<QString> &targets)
{
    QStringList unverified;
    for (const TargetDetails &target : snapshot.targets) {
        if (!targets.contains(target.id)) continue;
        for (auto value = values.cbegin(); value != values.cend(); ++value) {
            const std::optional<QString> resolved = target.settingValue(value.key());
            // A setting that does not resolve is no proof of a mismatch, so it is passed over. The
            // break after the first mismatch keeps a target from being listed once per setting.
            if (resolved && *resolved != value.value()) {
                unverified.push_back(target.name);
                break;
            }
        }
    }
    return unverified;
}

} // namespace orvane
