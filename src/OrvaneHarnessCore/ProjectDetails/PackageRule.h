#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdateField.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QList>

#include <QtCore/QString>

#include <optional>

namespace orvane {

// A dependency requirement: a kind and its payload. Only the fields of the kind are set, so two rules
// are equal exactly when they are the same kind with equal payloads.
struct PackageRule {
    enum class Kind { exact, upToNextMajor, upToNextMinor, range, branch, revision, local, locked, unknown };

    Kind kind = Kind::unknown;
    PackageVersion from; // exact, upToNextMajor, upToNextMinor, locked: the version; range: its lower end
    PackageVersion upTo; // range: its upper end, excluded
    QString text;        // branch name, revision hash, local path, or what an unknown rule found

    static PackageRule exact(PackageVersion version) { return {Kind::exact, std::move(version), {}, {}}; }
    static PackageRule upToNextMajor(PackageVersion version) { return {Kind::upToNextMajor, std::move(version), {}, {}}; }
    static PackageRule upToNextMinor(PackageVersion version) { return {Kind::upToNextMinor, std::move(version), {}, {}}; }
    static PackageRule range(PackageVersion lower, PackageVersion upper) { return {Kind::range, std::move(lower), std::move(upper), {}}; }
    static PackageRule branch(QString name) { return {Kind::branch, {}, {}, std::move(name)}; }
    static PackageRule revision(QString hash) { return {Kind::revision, {}, {}, std::move(hash)}; }
    static PackageRule local(QString path) { return {Kind::local, {}, {}, std::move(path)}; }
    static PackageRule locked(PackageVersion version) { return {Kind::locked, std::move(version), {}, {}}; }
    static PackageRule unknown(QString found) { return {Kind::unknown, {}, {}, std::move(found)}; }

    // The version a rule starts from: the payload of the version kinds, the lower end of a range.
    std::optional<PackageVersion> version() const;
    // The pane's short text: "1.2.0 up to next major", "Branch main", "Pinned revision".
    QString label() const;
    // What the rule demands, after "requires": "1.2.0..<2.0.0", "exactly 1.2.3", "revision 01234567".
    QString requirementText() const;
    // Pre-releases are admitted only by version rules that themselves start from a pre-release.
    bool admits(const PackageVersion &candidate) const;
    // The requirement fields to change so that the rule admits `version`: none when the version's text
    // cannot be written as a literal, empty when nothing needs to (or can) change.
    std::optional<QList<PackageUpdatePlanField>> editFields(const PackageVersion &version) const;

    bool operator==(const PackageRule &) const = default;
};

} // namespace orvane
