/*
 * Converts dependency managers to their display texts and back; parsing and hashing both go
 * through toString, so the texts are spelled in one place.
 */
#include "OrvaneHarnessCore/ProjectDetails/DependencyManager.h"

namespace orvane {

QString toString(DependencyManager manager)
{
    switch (manager) {
    case DependencyManager::swiftPackage: return QStringLiteral("Swift package");
    case DependencyManager::cocoaPods: return QStringLiteral("CocoaPods");
    case DependencyManager::carthage: return QStringLiteral("Carthage");
    }
    return {};
}

std::optional<DependencyManager> dependencyManagerFromString(const QString &text)
{
    // A manager left out of this list could be shown but not read back. The comparison is
    // case-sensitive: "cocoapods" gives nothing.
    for (DependencyManager manager : {DependencyManager::swiftPackage, DependencyManager::cocoaPods, DependencyManager::carthage}) {
        if (toString(manager) == text) return manager;
    }
    return std::nullopt;
}

size_t qHash(DependencyManager manager, size_t seed) noexcept
{
    return qHash(toString(manager), seed);
}

} // namespace orvane
