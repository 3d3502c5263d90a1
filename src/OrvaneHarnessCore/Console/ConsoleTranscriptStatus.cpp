/*
 * Converts a transcript status to JSON and back, and the transcript state to its name and back.
 * Reading is strict: each field is checked for presence and type before it is stored, and the
 * first problem ends the reading with an error that names the key. What toJson() writes satisfies
 * the keys fromJson() requires, so a change to one has to be matched in the other.
 */
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"

#include "Platform/JsonQt.h"
#include "Platform/UserError.h"

#include <limits>

namespace orvane {

QString toString(ConsoleTranscriptState state)
{
    switch (state) {
    case ConsoleTranscriptState::capturing: return QStringLiteral("capturing");
    case ConsoleTranscriptState::complete: return QStringLiteral("complete");
    case ConsoleTranscriptState::incomplete: return QStringLiteral("incomplete");
    case ConsoleTranscriptState::failed: return QStringLiteral("failed");
    case ConsoleTranscriptState::existing: return QStringLiteral("existing");
    }
    // Reached only by a value outside the enumerators, which gives an empty name.
    return {};
}

std::optional<ConsoleTranscriptState> consoleTranscriptStateFromString(const QString &text)
{
    // Comparing against toString() keeps the spellings in one place. A new state must also be
    // added to this list, or it could be written but not read back.
    for (ConsoleTranscriptState state : {ConsoleTranscriptState::capturing, ConsoleTranscriptState::complete, ConsoleTranscriptState::incomplete,
                                         ConsoleTranscriptState::failed, ConsoleTranscriptState::existing}) {
        if (toString(state) == text) return state;
    }
    return std::nullopt;
}

namespace {

[[noreturn]] void throwDecoding(const char *key, const char *problem)
{
    throw platform::UserError(QStringLiteral("The transcript status cannot be read: the key “%1” %2.")
                                  .arg(QString::fromLatin1(key), QString::fromLatin1(problem)));
}

const nlohmann::json &requiredKey(const nlohmann::json &json, const char *key)
{
    // A key whose value is null counts as present here; the type check of the caller then turns it
    // down.
    const auto found = json.find(key);
    if (found == json.end()) throwDecoding(key, "is missing");
    return *found;
}

std::int64_t integer(const nlohmann::json &value, const char *key)
{
    // The parser stores non-negative numbers as unsigned, so this is the usual branch.
    // 9223372036854775807 is the largest value that passes; the next one up would turn negative in
    // the conversion.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throwDecoding(key, "is out of range");
        return std::int64_t(value.get<std::uint64_t>());
    }
    // Numbers with a fraction or exponent are stored as floating point and are refused, 1.0
    // included.
    if (!value.is_number_integer()) throwDecoding(key, "is not an integer");
    return value.get<std::int64_t>();
}

} // namespace

nlohmann::json ConsoleTranscriptStatus::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["formatVersion"] = formatVersion;
    json["state"] = toString(state);
    json["reconstructed"] = reconstructed;
    // Presence is what is tested, so a count of 0 is written while an unknown count leaves no key.
    if (eventCount) json["eventCount"] = *eventCount;
    if (journalBytes) json["journalBytes"] = *journalBytes;
    // Written even when there are no issues, because fromJson() requires the key.
    json["issues"] = issues;
    return json;
}

ConsoleTranscriptStatus ConsoleTranscriptStatus::fromJson(const nlohmann::json &json)
{
    // This comes before the key lookups so that an array or a plain value gets its own message,
    // not one about a missing key.
    if (!json.is_object()) throw platform::UserError(QStringLiteral("The transcript status cannot be read: it is not a JSON object."));
    ConsoleTranscriptStatus status;
    status.formatVersion = integer(requiredKey(json, "formatVersion"), "formatVersion");

    const nlohmann::json &state = requiredKey(json, "state");
    if (!state.is_string()) throwDecoding("state", "is not a string");
    const auto decoded = consoleTranscriptStateFromString(QString::fromStdString(state.get<std::string>()));
    if (!decoded) throwDecoding("state", "has an unknown value");
    status.state = *decoded;

    const nlohmann::json &reconstructed = requiredKey(json, "reconstructed");
    if (!reconstructed.is_boolean()) throwDecoding("reconstructed", "is not a boolean");
    status.reconstructed = reconstructed.get<bool>();

    if (const auto count = json.find("eventCount"); count != json.end() && !count->is_null())
        status.eventCount = integer(*count, "eventCount");
    if (const auto bytes = json.find("journalBytes"); bytes != json.end() && !bytes->is_null()) {
        // JSON built in code, unlike parsed JSON, can hold a non-negative number as signed, so a
        // signed 5 is accepted and -1 is not.
        if (!bytes->is_number_unsigned() && !(bytes->is_number_integer() && bytes->get<std::int64_t>() >= 0))
            throwDecoding("journalBytes", "is not an unsigned integer");
        status.journalBytes = bytes->get<std::uint64_t>();
    }

    const nlohmann::json &issues = requiredKey(json, "issues");
    if (!issues.is_array()) throwDecoding("issues", "is not an array");
    for (const nlohmann::json &issue : issues) {
        if (!issue.is_string()) throwDecoding("issues", "holds a value that is not a string");
        status.issues.push_back(QString::fromStdString(issue.get<std::string>()));
    }
    return status;
}

ConsoleTranscriptStatus ConsoleTranscriptStatus::make(ConsoleTranscriptState state, bool reconstructed, QStringList issues)
{
    // The values follow the declaration order of the fields, so reordering the struct means
    // reordering this list. The reconstructed flag is the caller's, and both counts start absent.
    return ConsoleTranscriptStatus{currentFormatVersion, state, reconstructed, std::nullopt, std::nullopt, std::move(issues)};
}

} // namespace orvane
