#pragma once
#include "OrvaneHarnessCore/Console/ConsoleIndexCapabilities.h"
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// One output record of a run, as the console index stores it.
struct ConsoleRecord {
    std::int64_t id = 0;
    QString sessionID;
    std::int64_t sequence = 0;
    std::int64_t fileOffset = 0;
    QString receivedAt;
    QString stream;
    QString text;
    QString searchPrefix; // the unfinished text of the same stream before this record
    bool continued = false;

    // What the record counts against a page's byte budget: text and prefix in UTF-8.
    std::int64_t size() const;

    bool operator==(const ConsoleRecord &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleRecord &record);
void from_json(const nlohmann::json &j, ConsoleRecord &record);

// One page of records, always in ascending identifier order.
struct ConsolePage {
    QList<ConsoleRecord> records;
    std::optional<ConsoleCursor> nextCursor; // more records follow in the page's direction
    ConsoleSearchMode searchMode = ConsoleSearchMode::literalScan; // indexedSubstring only when the trigram table was used
    QString generation;
    std::int64_t textBytes = 0;

    bool operator==(const ConsolePage &) const = default;
};

// The distinct stream names of one run in ascending byte order.
struct ConsoleStreamList {
    QStringList streams;
    bool truncated = false; // more names exist than were asked for

    bool operator==(const ConsoleStreamList &) const = default;
};

} // namespace orvane
