#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The run selection remembered for one project; stored and returned as given, never interpreted.
struct CatalogSelection {
    std::optional<QString> targetID;
    std::optional<QString> schemeID;
    std::optional<QString> configuration;
    std::optional<QString> deviceID;

    bool operator==(const CatalogSelection &) const = default;
};

// An object of the four keys, each left out when absent; the empty selection is an empty object.
void to_json(nlohmann::json &j, const CatalogSelection &selection);
// Every key may be missing; a present key must hold a text (null reads as absent).
void from_json(const nlohmann::json &j, CatalogSelection &selection);

} // namespace orvane
