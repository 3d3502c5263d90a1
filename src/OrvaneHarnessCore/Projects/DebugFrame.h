#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// One stack frame of a thread. Identity: `id`, the adapter's frame identifier for scopes and evaluation.
struct DebugFrame {
    std::int64_t id = 0;
    QString name; // the function name
    std::optional<QString> sourcePath;
    std::optional<std::int64_t> line;
    std::optional<QString> instructionPointer; // the adapter's instruction pointer reference

    bool operator==(const DebugFrame &) const = default;
};

size_t qHash(const DebugFrame &frame, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const DebugFrame &frame);
void from_json(const nlohmann::json &j, DebugFrame &frame);

} // namespace orvane
