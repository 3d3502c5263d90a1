#pragma once
#include <nlohmann/json.hpp>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// One Sentry account of the host as a workspace snapshot lists it for a window that controls the host.
struct RemoteSentryAccount {
    QString id;    // the host's connection id
    QString label; // the host row's label
    std::optional<QString> name;
    QStringList organizations; // names, in the host's directory order

    // {"id", "label", "name" (absent when none), "organizations"}.
    nlohmann::json toJson() const;
    // Nothing unless "id", "label" and "organizations" have their kinds ("name" a string or absent).
    static std::optional<RemoteSentryAccount> fromJson(const nlohmann::json &json);

    bool operator==(const RemoteSentryAccount &) const = default;
};

} // namespace orvane
