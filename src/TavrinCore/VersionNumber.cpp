/*
 * Reads dotted version texts into three numbers and compares the running version with a production
 * or minimum version. Both questions go through read(), which keeps a missing other version apart
 * from an unreadable one, because the two lead to different answers.
 */
#include "TavrinCore/VersionNumber.h"

#include <QtCore/QStringList>

namespace tavrin::VersionNumber {

std::optional<Components> components(const QString &text)
{
    // Empty parts are kept so that "1..2" is rejected below instead of being read as 1.2; an empty
    // text becomes one empty part and fails too.
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.isEmpty() || parts.size() > 3) return std::nullopt;
    Components numbers{0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        // Nine digits reach at most 999999999, so the sum below cannot overflow.
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        qint64 value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        numbers[static_cast<size_t>(i)] = value;
    }
    return numbers;
}

namespace {
// The running version (untrimmed) and the other version (trimmed; empty when absent), both read.
struct Pair {
    std::optional<Components> app;
    bool otherEmpty = false;
    std::optional<Components> other;
};

Pair read(const QString &appVersion, const std::optional<QString> &otherVersion)
{
    Pair pair;
    pair.app = components(appVersion);
    // An absent and a blank version both count as empty.
    const QString trimmed = otherVersion.value_or(QString()).trimmed();
    pair.otherEmpty = trimmed.isEmpty();
    if (!pair.otherEmpty) pair.other = components(trimmed);
    return pair;
}
} // namespace

std::optional<bool> isPrerelease(const QString &appVersion, const std::optional<QString> &productionVersion)
{
    const Pair pair = read(appVersion, productionVersion);
    if (!pair.app) return std::nullopt;
    if (pair.otherEmpty) return true;
    if (!pair.other) return std::nullopt;
    // Compares numerically from the left: 1.10 is newer than 1.9.3, because 10 > 9.
    return *pair.app > *pair.other;
}

std::optional<bool> isDeprecated(const QString &appVersion, const std::optional<QString> &minimumVersion)
{
    const Pair pair = read(appVersion, minimumVersion);
    if (!pair.app) return std::nullopt;
    if (pair.otherEmpty) return false;
    if (!pair.other) return std::nullopt;
    // Equal versions are not deprecated: "2" and "2.0" both read as 2, 0, 0.
    return *pair.app < *pair.other;
}

} // namespace tavrin::VersionNumber
