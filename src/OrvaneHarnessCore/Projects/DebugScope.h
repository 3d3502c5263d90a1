#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace orvane {

// One scope of a frame (locals, registers and the like).
struct DebugScope {
    QString name;
    std::int64_t variablesReference = 0; // lists its variables
    bool expensive = false;              // costly to read, as the adapter marks it

    // The identity is the variables reference; it is not written to JSON.
    std::int64_t id() const { return variablesReference; }

    bool operator==(const DebugScope &) const = default;
};

size_t qHash(const DebugScope &scope, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const DebugScope &scope);
void from_json(const nlohmann::json &j, DebugScope &scope);

} // namespace orvane
