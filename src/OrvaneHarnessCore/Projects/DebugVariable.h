#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// One variable or child value. It has no identity of its own.
struct DebugVariable {
    QString name;
    QString value; // as the debugger formats it
    std::optional<QString> type;
    std::int64_t variablesReference = 0; // lists its children; 0 when it has none

    bool operator==(const DebugVariable &) const = default;
};

size_t qHash(const DebugVariable &variable, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const DebugVariable &variable);
void from_json(const nlohmann::json &j, DebugVariable &variable);

} // namespace orvane
