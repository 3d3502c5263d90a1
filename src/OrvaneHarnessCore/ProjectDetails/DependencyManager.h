#pragma once
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// Which tool owns a dependency; the raw value is the text the pane shows.
enum class DependencyManager { swiftPackage, cocoaPods, carthage };

// "Swift package", "CocoaPods", "Carthage"
QString toString(DependencyManager manager);
// Exactly one of the three texts, else nothing.
std::optional<DependencyManager> dependencyManagerFromString(const QString &text);

size_t qHash(DependencyManager manager, size_t seed = 0) noexcept;

} // namespace orvane
