/*
 * Turns a package requirement into display text, tests versions against it and works out the edits
 * that let it accept a new version. Each method switches on the rule's kind and reads only the
 * payload that kind fills. admits is the common test: editFields asks it first, so a major, minor
 * or range rule that already accepts the target is left unchanged.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"

#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"

namespace orvane {

std::optional<PackageVersion> PackageRule::version() const
{
    switch (kind) {
    case Kind::exact:
    case Kind::upToNextMajor:
    case Kind::upToNextMinor:
    case Kind::range:
    case Kind::locked:
        return from;
    case Kind::branch:
    case Kind::revision:
    case Kind::local:
    case Kind::unknown:
        break;
    }
    return std::nullopt;
}

QString PackageRule::label() const
{
    switch (kind) {
    case Kind::exact: return QStringLiteral("Exact ") + from.description();
    case Kind::upToNextMajor: return from.description() + QStringLiteral(" up to next major");
    case Kind::upToNextMinor: return from.description() + QStringLiteral(" up to next minor");
    case Kind::range: return from.description() + QStringLiteral(" up to ") + upTo.description();
    case Kind::branch: return QStringLiteral("Branch ") + text;
    case Kind::revision: return QStringLiteral("Pinned revision");
    case Kind::local: return QStringLiteral("Local package");
    case Kind::locked: return QStringLiteral("Locked ") + from.description();
    case Kind::unknown: return text;
    }
    // Reached only if kind holds a value outside the enumeration. With no default case in the
    // switch, compilers can warn when a new kind is not handled.
    return text;
}

QString PackageRule::requirementText() const
{
    switch (kind) {
    case Kind::exact:
    case Kind::locked: return QStringLiteral("exactly ") + from.description();
    case Kind::upToNextMajor: return from.description() + QStringLiteral("..<") + from.nextMajor().description();
    case Kind::upToNextMinor: return from.description() + QStringLiteral("..<") + from.nextMinor().description();
    case Kind::range: return from.description() + QStringLiteral("..<") + upTo.description();
    case Kind::branch: return QStringLiteral("branch ") + text;
    case Kind::revision: return QStringLiteral("revision ") + text.left(8);
    case Kind::local: return QStringLiteral("the local package at ") + text;
    case Kind::unknown: return text;
    }
    return text;
}

bool PackageRule::admits(const PackageVersion &candidate) const
{
    const std::optional<PackageVersion> base = version();
    if (!base) return false;
    // Needed beside the range checks because a pre-release sorts below its release: 2.0.0-beta.1
    // is less than 2.0.0 and would otherwise satisfy "1.2.0 up to next major".
    if (!candidate.prerelease.isEmpty() && base->prerelease.isEmpty()) return false;
    switch (kind) {
    case Kind::exact:
    case Kind::locked: return candidate == from;
    case Kind::upToNextMajor: return from <= candidate && candidate < from.nextMajor();
    case Kind::upToNextMinor: return from <= candidate && candidate < from.nextMinor();
    case Kind::range: return from <= candidate && candidate < upTo;
    case Kind::branch:
    case Kind::revision:
    case Kind::local:
    case Kind::unknown: break;
    }
    return false;
}

// The parameter hides the version() method inside this body. Each field records the old text along
// with the new one.
std::optional<QList<PackageUpdatePlanField>> PackageRule::editFields(const PackageVersion &version) const
{
    const QString target = version.description();
    if (!isVersionLiteral(target)) return std::nullopt;
    QList<PackageUpdatePlanField> fields;
    switch (kind) {
    case Kind::exact:
    case Kind::locked:
        if (version != from) fields.push_back({QStringLiteral("version"), from.description(), target});
        break;
    case Kind::upToNextMajor:
        // From 1.2.0, target 1.5.0 is admitted and gives no field, while 2.1.0 moves the minimum
        // to 2.1.0.
        if (!admits(version)) fields.push_back({QStringLiteral("minimumVersion"), from.description(), target});
        break;
    case Kind::upToNextMinor:
        if (!admits(version)) {
            fields.push_back({QStringLiteral("minimumVersion"), from.description(), target});
            // Widening is needed only when the target leaves the minor series: from 1.2.0 to 1.4.0
            // the minimum becomes 1.4.0 and the kind becomes up to next major. A target such as
            // 1.2.1 below a minimum of 1.2.3 moves the minimum alone.
            if (version.major != from.major || version.minor != from.minor) {
                fields.push_back({QStringLiteral("kind"), QStringLiteral("upToNextMinorVersion"), QStringLiteral("upToNextMajorVersion")});
            }
        }
        break;
    case Kind::range:
        if (!admits(version)) {
            fields.push_back({QStringLiteral("minimumVersion"), from.description(), target});
            // The upper end is excluded, so a target equal to it must move it too. For
            // 1.0.0..<2.0.0 and target 2.0.0 the result is 2.0.0..<3.0.0; a target below the lower
            // end leaves the upper end alone.
            if (!(version < upTo)) fields.push_back({QStringLiteral("maximumVersion"), upTo.description(), version.nextMajor().description()});
        }
        break;
    case Kind::branch:
    case Kind::revision:
    case Kind::local:
    case Kind::unknown:
        // These kinds hold no version to edit, so the result is an empty list, not the empty
        // optional that marks an unwritable target.
        break;
    }
    return fields;
}

} // namespace orvane
