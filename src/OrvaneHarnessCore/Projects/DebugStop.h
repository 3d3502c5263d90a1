#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// Why and where a debugged application stopped. Compared over all fields; not hashed.
struct DebugStop {
    QString reason;      // as the debug adapter reports it
    QString description; // shown to the user
    std::optional<std::int64_t> threadID;
    bool isFault = false; // a crash or exception rather than a pause or breakpoint
    std::optional<QUrl> snapshotURL; // the stop snapshot in the run's evidence folder

    bool operator==(const DebugStop &) const = default;
};

void to_json(nlohmann::json &j, const DebugStop &stop);
void from_json(const nlohmann::json &j, DebugStop &stop);

} // namespace orvane
