#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// A target of a project file.
struct AppTarget {
    QString identifier; // the target's identifier inside its project file
    QUrl projectURL;    // the .xcodeproj that defines it
    QString name;
    QString productType;
    QStringList configurations; // in project order

    AppTarget() = default;
    // Stores the fields; `projectURL` standardized with symbolic links resolved.
    AppTarget(QString identifier, const QUrl &projectURL, QString name, QString productType, QStringList configurations);

    // The resolved project path, "#", the identifier: how schemes, selections and run requests name
    // the target. Resolved again on every call, since links on disk may change.
    QString id() const;
    // The product type is exactly "com.apple.product-type.application".
    bool isApplication() const;

    bool operator==(const AppTarget &) const = default;
};

inline constexpr auto applicationProductType = "com.apple.product-type.application";

size_t qHash(const AppTarget &target, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const AppTarget &target);
void from_json(const nlohmann::json &j, AppTarget &target);

} // namespace orvane
