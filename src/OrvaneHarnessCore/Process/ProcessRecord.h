#pragma once
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// A process identity with a role, as the owned-process ledger stores it.
struct ProcessRecord {
    std::int32_t pid = 0;
    std::uint64_t startSeconds = 0;
    std::uint64_t startMicroseconds = 0;
    QString role;

    ProcessRecord() = default;
    ProcessRecord(const orvane_process_identity &identity, QString role);
    ProcessRecord(std::int32_t pid, std::uint64_t startSeconds, std::uint64_t startMicroseconds, QString role)
        : pid(pid), startSeconds(startSeconds), startMicroseconds(startMicroseconds), role(std::move(role)) {}

    orvane_process_identity identity() const { return {pid, startSeconds, startMicroseconds}; }
    // "pid:startSeconds:startMicroseconds": what identity comparisons use.
    QString key() const;

    // The running application's record, or nothing when it cannot be identified.
    static std::optional<ProcessRecord> current(const QString &role);

    bool operator==(const ProcessRecord &) const = default;
};

void to_json(nlohmann::json &j, const ProcessRecord &record);
void from_json(const nlohmann::json &j, ProcessRecord &record);

} // namespace orvane
