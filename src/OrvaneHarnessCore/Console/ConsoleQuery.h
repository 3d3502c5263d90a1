#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// Paging direction over record identifiers.
enum class ConsoleDirection { forward, backward };

// "forward", "backward"
QString toString(ConsoleDirection direction);
std::optional<ConsoleDirection> consoleDirectionFromString(const QString &text);

void to_json(nlohmann::json &j, ConsoleDirection direction);
void from_json(const nlohmann::json &j, ConsoleDirection &direction);

// Which records to list or search.
struct ConsoleQuery {
    std::optional<QString> sessionID; // absent: all runs
    QStringList streams;              // exact names; empty: all; at most 32
    QString text;                     // substring; empty: no text condition
    bool caseSensitive = false;

    bool operator==(const ConsoleQuery &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleQuery &query);
void from_json(const nlohmann::json &j, ConsoleQuery &query);

// Where the next page of a query continues; valid only for its generation, query and direction.
struct ConsoleCursor {
    QString generation;
    std::int64_t eventID = 0;
    ConsoleDirection direction = ConsoleDirection::forward;
    QString querySignature;

    bool operator==(const ConsoleCursor &) const = default;
};

void to_json(nlohmann::json &j, const ConsoleCursor &cursor);
void from_json(const nlohmann::json &j, ConsoleCursor &cursor);

} // namespace orvane
