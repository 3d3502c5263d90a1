#pragma once
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// The Xcode developer folder whose tools every build, inspection and launch uses.
struct Toolchain {
    QUrl developerDirectory;

    Toolchain() = default;
    // Stores the location with "." and ".." removed; symbolic links are kept.
    explicit Toolchain(const QUrl &developerDirectory);

    // The process environment with DEVELOPER_DIR set to the developer folder's path and LC_ALL to "C".
    QMap<QString, QString> environment() const;
    // The same over a given process environment.
    QMap<QString, QString> environment(QMap<QString, QString> processEnvironment) const;

    bool operator==(const Toolchain &) const = default;
};

size_t qHash(const Toolchain &toolchain, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const Toolchain &toolchain);
void from_json(const nlohmann::json &j, Toolchain &toolchain);

} // namespace orvane
