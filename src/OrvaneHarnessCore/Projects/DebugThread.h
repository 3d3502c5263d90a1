#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace orvane {

// A thread of the debugged application as the debug adapter reports it. Identity: `id`.
struct DebugThread {
    std::int64_t id = 0;
    QString name;

    bool operator==(const DebugThread &) const = default;
};

size_t qHash(const DebugThread &thread, size_t seed = 0) noexcept;

void to_json(nlohmann::json &j, const DebugThread &thread);
void from_json(const nlohmann::json &j, DebugThread &thread);

} // namespace orvane
