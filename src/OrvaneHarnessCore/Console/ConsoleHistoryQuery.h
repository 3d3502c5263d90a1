#pragma once
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// A filter of the run history; an absent field does not filter.
struct ConsoleHistoryQuery {
    std::optional<QString> targetID;
    std::optional<QString> deviceName;
    std::optional<QString> status;
    std::optional<QString> container;

    bool operator==(const ConsoleHistoryQuery &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleHistoryQuery &query);
void from_json(const nlohmann::json &j, ConsoleHistoryQuery &query);

// Where the next page of the run history continues.
struct ConsoleHistoryCursor {
    QString generation;
    QString createdAt; // the last run's creation time, or empty when it had none
    QString sessionID; // the last run's identifier
    QString querySignature;

    bool operator==(const ConsoleHistoryCursor &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleHistoryCursor &cursor);
void from_json(const nlohmann::json &j, ConsoleHistoryCursor &cursor);

// Runs newest first: by creation time text, then, within one second, in the order the index recorded them.
struct ConsoleHistoryPage {
    QList<ConsoleSessionSummary> sessions;
    std::optional<ConsoleHistoryCursor> nextCursor;

    bool operator==(const ConsoleHistoryPage &) const = default;
};

} // namespace orvane
