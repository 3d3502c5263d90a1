/*
 * Turns version text into comparable values and back. Parsing strips what has no bearing on order
 * (a leading "v", build metadata), checks each remaining piece against one of two patterns, and
 * gives no version at all rather than a partial one. Comparison goes through the three numbers
 * first and reaches the pre-release identifiers when those tie. The ordering breaks its last ties
 * by text so that it agrees with the field-by-field equality, and hashing covers the same fields.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QRegularExpression>

#include <charconv>

namespace orvane {

namespace {

// Nine digits at most, so the later conversion to a 64-bit integer cannot overflow. "\z" is used
// because "$" would also accept a trailing line feed.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,9}\\z"));
    return pattern;
}

const QRegularExpression &identifierPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-Za-z-]{1,40}\\z"));
    return pattern;
}

// An optional "-" and digits, within the signed 64-bit range.
std::optional<std::int64_t> numericIdentifier(const QString &identifier)
{
    // Characters outside Latin-1 come out as "?", which the digit check below rejects.
    const QByteArray latin = identifier.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    if (begin == end) return std::nullopt;
    // The sign can occur because parse cuts at the first dash: "1.0.0--5" leaves the identifier
    // "-5", which counts as the number -5.
    const char *digits = *begin == '-' ? begin + 1 : begin;
    if (digits == end) return std::nullopt;
    for (const char *p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    // Identifiers may be 40 characters long, so a run of digits can exceed 64 bits. Such a run is
    // then treated as a word and sorts above any number that fits.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::strong_ordering compareText(const QString &a, const QString &b)
{
    const int order = QString::compare(a, b, Qt::CaseSensitive);
    return order < 0 ? std::strong_ordering::less : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering compareIdentifiers(const QString &a, const QString &b)
{
    const auto left = numericIdentifier(a);
    const auto right = numericIdentifier(b);
    if (left && right) {
        if (*left != *right) return *left <=> *right;
        // "01" and "1" are equal as numbers but different as text. Without this tie-break they
        // would order as equal while operator== calls them different.
        return compareText(a, b);
    }
    if (left) return std::strong_ordering::less;
    if (right) return std::strong_ordering::greater;
    return compareText(a, b);
}

} // namespace

std::optional<PackageVersion> PackageVersion::parse(const QString &text)
{
    QString rest = text.trimmed();
    // The letter goes only before a number, so "version" keeps its "v" and fails the number
    // pattern.
    if (rest.size() >= 2 && (rest.front() == QLatin1Char('v') || rest.front() == QLatin1Char('V')) && rest.at(1).isNumber()) {
        rest.remove(0, 1);
    }
    // Metadata is cut before the dash is looked for; otherwise "1.0.0+a-b" would seem to have the
    // pre-release "b".
    if (const qsizetype plus = rest.indexOf(QLatin1Char('+')); plus >= 0) rest.truncate(plus);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    const QString core = dash >= 0 ? rest.left(dash) : rest;
    if (core.isEmpty()) return std::nullopt;
    const QStringList numbers = core.split(QLatin1Char('.'));
    if (numbers.size() > 3) return std::nullopt;
    PackageVersion version;
    // Numbers that are not written keep their default of zero: "1.2" fills two fields and leaves
    // patch at 0. An empty part, as in "1..2", fails the pattern.
    std::int64_t *fields[] = {&version.major, &version.minor, &version.patch};
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (!numberPattern().match(numbers.at(i)).hasMatch()) return std::nullopt;
        *fields[i] = numbers.at(i).toLongLong();
    }
    if (dash >= 0) {
        version.prerelease = rest.mid(dash + 1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // A dash with nothing but dots after it, as in "1.0.0-", is no version.
        if (version.prerelease.isEmpty()) return std::nullopt;
        for (const QString &identifier : version.prerelease) {
            if (!identifierPattern().match(identifier).hasMatch()) return std::nullopt;
        }
    }
    return version;
}

QString PackageVersion::description() const
{
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.') + QString::number(patch);
    if (!prerelease.isEmpty()) text += QLatin1Char('-') + prerelease.join(QLatin1Char('.'));
    return text;
}

std::strong_ordering PackageVersion::operator<=>(const PackageVersion &other) const
{
    if (major != other.major) return major <=> other.major;
    if (minor != other.minor) return minor <=> other.minor;
    if (patch != other.patch) return patch <=> other.patch;
    // A release is above its own pre-releases.
    if (prerelease.isEmpty() || other.prerelease.isEmpty()) return prerelease.isEmpty() <=> other.prerelease.isEmpty();
    const qsizetype shared = std::min(prerelease.size(), other.prerelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        if (const auto order = compareIdentifiers(prerelease.at(i), other.prerelease.at(i)); order != 0) return order;
    }
    // Reached when all shared identifiers tie: "1.0.0-beta" has one and stands below
    // "1.0.0-beta.1" with two.
    return prerelease.size() <=> other.prerelease.size();
}

size_t qHash(const PackageVersion &version, size_t seed) noexcept
{
    seed = qHashMulti(seed, version.major, version.minor, version.patch, version.prerelease.size());
    return qHashRange(version.prerelease.begin(), version.prerelease.end(), seed);
}

} // namespace orvane
