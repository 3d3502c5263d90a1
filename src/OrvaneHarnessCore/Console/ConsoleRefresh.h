#pragma once
#include "OrvaneHarnessCore/Console/ConsoleCoverage.h"

#include <QtCore/QList>

#include <cstdint>
#include <optional>

namespace orvane {

// What one refresh of one run brought into the console index.
struct ConsoleRefresh {
    std::int64_t insertedRecords = 0;
    std::int64_t advancedBytes = 0;
    ConsoleCoverage coverage;
    bool moreAvailable = false; // stopped at a budget with complete bytes left: call again

    bool operator==(const ConsoleRefresh &) const = default;
};

// One batch of the run-history refresh, runs in ascending identifier order.
struct ConsoleRefreshBatch {
    QList<ConsoleRefresh> sessions;
    std::optional<QString> nextSessionID; // pass as `after` for the next batch; absent at the end

    bool operator==(const ConsoleRefreshBatch &) const = default;
};

} // namespace orvane
