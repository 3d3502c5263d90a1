/*
 * Rewrites the requirement of one dependency inside manifest text. `updating` finds the single
 * declaration of the identity, checks the planned fields against what the manifest holds now, and
 * collects byte replacements; `target` maps a field key to the part of the declaration it stands
 * for. The replacements are applied after all fields have passed, so a mismatch throws and no
 * half-edited text comes out.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"

#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "Platform/HarnessError.h"

#include <algorithm>

namespace orvane {

namespace {

// One edit, in byte offsets of the unedited UTF-8 text; the upper offset is exclusive.
struct Replacement {
    SwiftSource::ByteRange range;
    QByteArray bytes;
};

// The part of a declaration that a field changes: the first or second entry of its bounds, its
// member name, or nothing.
enum class Target { lowerBound, upperBound, kind, none };

// Accepts a key only where the form has a place for it: `minimumVersion` is the first bound of a
// range, but an exact requirement knows just `version`. The answer none becomes an error in
// updating.
Target target(PackageManifestText::Form form, const QString &key)
{
    using Form = PackageManifestText::Form;
    switch (form) {
    case Form::exact:
        return key == QLatin1String("version") ? Target::lowerBound : Target::none;
    case Form::upToNextMajor:
        return key == QLatin1String("minimumVersion") ? Target::lowerBound : Target::none;
    case Form::upToNextMinor:
        if (key == QLatin1String("minimumVersion")) return Target::lowerBound;
        return key == QLatin1String("kind") ? Target::kind : Target::none;
    case Form::range:
        if (key == QLatin1String("minimumVersion")) return Target::lowerBound;
        return key == QLatin1String("maximumVersion") ? Target::upperBound : Target::none;
    case Form::closedRange:
    case Form::branch:
    case Form::revision:
    case Form::path:
    case Form::unknown:
        break;
    }
    return Target::none;
}

// Equal texts match even when they do not parse; otherwise the parsed versions decide, so two
// spellings of one version can match.
bool sameVersion(const QString &a, const QString &b)
{
    if (a == b) return true;
    const auto first = PackageVersion::parse(a);
    const auto second = PackageVersion::parse(b);
    return first && second && *first == *second;
}

} // namespace

QString PackageManifestText::updating(const QString &text, const QString &identity, const QList<PackageUpdatePlanField> &fields)
{
    // Declaration ranges are byte offsets, so the edit works on UTF-8 and not on QString
    // positions.
    const QByteArray bytes = text.toUtf8();
    QList<Declaration> matching;
    for (Declaration &declaration : declarations(bytes)) {
        if (declaration.identity == identity && declaration.form != Form::path) matching.push_back(std::move(declaration));
    }
    if (matching.isEmpty()) throw platform::HarnessError(QStringLiteral("The manifest no longer declares ") + identity + QLatin1Char('.'));
    if (matching.size() > 1) {
        throw platform::HarnessError(QStringLiteral("The manifest declares ") + identity + QStringLiteral(" more than once."));
    }
    // This comes after the checks above, so an empty plan still throws for a missing or repeated
    // declaration.
    if (fields.isEmpty()) return text;
    const Declaration &declaration = matching.front();
    const QString requirement = QStringLiteral("The manifest's requirement for ") + identity;

    QList<Replacement> replacements;
    for (const PackageUpdatePlanField &field : fields) {
        if (!isVersionLiteral(field.from) || !isVersionLiteral(field.to)) {
            throw platform::HarnessError(QStringLiteral("The version ") + field.to + QStringLiteral(" cannot be written into the manifest."));
        }
        const Target place = target(declaration.form, field.key);
        // The index into `bounds`; the size test below keeps `at(bound)` in range.
        const qsizetype bound = place == Target::lowerBound ? 0 : 1;
        if (place == Target::none || ((place == Target::lowerBound || place == Target::upperBound) && declaration.bounds.size() <= bound)) {
            throw platform::HarnessError(requirement + QStringLiteral(" cannot change its ") + field.key + QLatin1Char('.'));
        }
        if (place == Target::kind) {
            // Widening from minor to major is the one change of kind. The plan's names end in
            // "Version", the member names in the manifest do not.
            if (field.from != QLatin1String("upToNextMinorVersion") || field.to != QLatin1String("upToNextMajorVersion")) {
                throw platform::HarnessError(requirement + QStringLiteral(" cannot change its ") + field.key + QLatin1Char('.'));
            }
            if (!declaration.kind) throw platform::HarnessError(requirement + QStringLiteral(" cannot be widened."));
            replacements.push_back({*declaration.kind, QByteArrayLiteral("upToNextMajor")});
            continue;
        }
        const SwiftSource::ByteRange range = declaration.bounds.at(bound);
        const QString current = QString::fromUtf8(bytes.constData() + range.lower, range.upper - range.lower);
        // The plan must start from the version that stands in the manifest now; otherwise the edit
        // would overwrite a different one.
        if (!sameVersion(current, field.from)) {
            throw platform::HarnessError(requirement + QStringLiteral(" is ") + current + QStringLiteral(", not ") + field.from + QLatin1Char('.'));
        }
        replacements.push_back({range, field.to.toUtf8()});
    }

    // Later offsets first, so the earlier ranges stay where they were.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement &a, const Replacement &b) { return a.range.lower > b.range.lower; });
    QByteArray edited = bytes;
    for (const Replacement &replacement : replacements) {
        edited.replace(replacement.range.lower, replacement.range.upper - replacement.range.lower, replacement.bytes);
    }
    return QString::fromUtf8(edited);
}

} // namespace orvane
