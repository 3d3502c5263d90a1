#pragma once
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace orvane {

// One event-journal record as the console transcript needs it.
struct TranscriptEvent {
    std::int64_t sequence = 0;
    QString receivedAt;
    QString stream;
    QString text;
    bool continued = false;

    bool operator==(const TranscriptEvent &) const = default;

    // All five keys are required; other members are ignored. Throws platform::UserError.
    static TranscriptEvent fromJson(const nlohmann::json &json);
};

} // namespace orvane
