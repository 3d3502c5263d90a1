#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// How much of one run's event journal the console index holds, and what stopped it.
struct ConsoleCoverage {
    QString sessionID;
    std::int64_t indexedBytes = 0;
    std::int64_t observedBytes = 0;
    std::int64_t eventCount = 0;
    std::optional<QString> observedAt;
    bool awaitingFinalNewline = false;
    bool sourceMissing = false;
    std::optional<QString> sourceIssue;
    std::optional<QString> metadataIssue;

    bool operator==(const ConsoleCoverage &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleCoverage &coverage);
void from_json(const nlohmann::json &j, ConsoleCoverage &coverage);

} // namespace orvane
