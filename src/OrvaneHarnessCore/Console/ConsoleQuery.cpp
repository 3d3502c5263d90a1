/*
 * Converts console queries, cursors and paging directions to and from JSON. Directions travel as
 * words, and the cursor conversion relies on the direction conversion for its own member. Each
 * object reader fills a local value and assigns it only at the end, so input that throws halfway
 * leaves the caller's object unchanged.
 */
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

QString toString(ConsoleDirection direction)
{
    return direction == ConsoleDirection::forward ? QStringLiteral("forward") : QStringLiteral("backward");
}

std::optional<ConsoleDirection> consoleDirectionFromString(const QString &text)
{
    if (text == QLatin1String("forward")) return ConsoleDirection::forward;
    if (text == QLatin1String("backward")) return ConsoleDirection::backward;
    return std::nullopt;
}

void to_json(nlohmann::json &j, ConsoleDirection direction)
{
    j = toString(direction);
}

void from_json(const nlohmann::json &j, ConsoleDirection &direction)
{
    const auto value = consoleDirectionFromString(j.get<QString>());
    // This call must not return, because the next line reads the optional without a test.
    if (!value) failUnknownValue(j, "ConsoleDirection");
    direction = *value;
}

void to_json(nlohmann::json &j, const ConsoleQuery &query)
{
    j = Json::object();
    putOptional(j, "sessionID", query.sessionID);
    j["streams"] = query.streams;
    j["text"] = query.text;
    j["caseSensitive"] = query.caseSensitive;
}

void from_json(const nlohmann::json &j, ConsoleQuery &query)
{
    ConsoleQuery read;
    // The one member that may be absent, which means all runs. The others are required even when
    // they are empty, so a query for everything still has to carry its empty list and text.
    read.sessionID = optionalText(j, "sessionID");
    read.streams = requiredTextList(j, "streams");
    read.text = requiredText(j, "text");
    read.caseSensitive = requiredBool(j, "caseSensitive");
    query = std::move(read);
}

void to_json(nlohmann::json &j, const ConsoleCursor &cursor)
{
    j = Json::object();
    j["generation"] = cursor.generation;
    j["eventID"] = cursor.eventID;
    j["direction"] = cursor.direction;
    j["querySignature"] = cursor.querySignature;
}

void from_json(const nlohmann::json &j, ConsoleCursor &cursor)
{
    ConsoleCursor read;
    read.generation = requiredText(j, "generation");
    read.eventID = requiredInteger(j, "eventID");
    // at() throws when the member is missing, so a cursor can't silently fall back to forward.
    read.direction = j.at("direction").get<ConsoleDirection>();
    read.querySignature = requiredText(j, "querySignature");
    cursor = std::move(read);
}

} // namespace orvane
