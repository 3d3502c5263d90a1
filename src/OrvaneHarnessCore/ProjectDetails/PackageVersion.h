#pragma once
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <compare>
#include <cstdint>
#include <optional>

namespace orvane {

// A semantic version as dependency managers write it: three numbers and pre-release identifiers.
// Build metadata (after "+") is never kept.
struct PackageVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    QStringList prerelease;

    // "v1.2" → 1.2.0, "01.002.0003" → 1.2.3, "1.0.0-beta..1" → 1.0.0-beta.1; none for anything else.
    static std::optional<PackageVersion> parse(const QString &text);

    // Always three components: "1.2.0", "2.0.0-rc.1".
    QString description() const;

    PackageVersion nextMajor() const { return {major + 1, 0, 0, {}}; }
    PackageVersion nextMinor() const { return {major, minor + 1, 0, {}}; }

    bool operator==(const PackageVersion &) const = default;
    // Numbers first; a release is above its pre-releases; identifiers compare numerically when both
    // are numbers, a number below a word, words by character code, fewer identifiers below more.
    std::strong_ordering operator<=>(const PackageVersion &other) const;
};

size_t qHash(const PackageVersion &version, size_t seed = 0) noexcept;

} // namespace orvane
