#pragma once
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// A scheme with what it builds and runs. Target lists hold AppTarget identities.
struct AppScheme {
    QString id;
    QString name;
    std::optional<QUrl> sourceURL; // the scheme file; absent for a scheme without one
    bool isGenerated = false;      // made from the build tool's scheme list, not read from a file
    QStringList runnableTargetIDs;
    QStringList buildTargetIDs;
    std::optional<QString> runConfiguration;
    QStringList arguments;
    QMap<QString, QString> environment;
    QStringList unsupportedReasons; // user-facing sentences; empty when nothing stands against running

    // No unsupported reason and exactly one runnable target.
    bool isRunnable() const;

    bool operator==(const AppScheme &) const = default;
};

// The environment takes part independently of insertion order (a QMap is kept sorted).
size_t qHash(const AppScheme &scheme, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const AppScheme &scheme);
void from_json(const nlohmann::json &j, AppScheme &scheme);

} // namespace orvane
