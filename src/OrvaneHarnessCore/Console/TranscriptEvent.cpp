/*
 * Decodes one journal record into a TranscriptEvent and refuses it at the first member that is
 * missing or has the wrong type. fromJson() checks the members one after another through the
 * helpers, which throw a UserError naming the key, so no partly filled event reaches the caller.
 */
#include "OrvaneHarnessCore/Console/TranscriptEvent.h"

#include "Platform/UserError.h"

#include <limits>

namespace orvane {

namespace {

[[noreturn]] void throwEventDecoding(const char *key, const char *problem)
{
    throw platform::UserError(QStringLiteral("the key “%1” %2").arg(QString::fromLatin1(key), QString::fromLatin1(problem)));
}

// The reference points into json and is valid only as long as that value is.
const nlohmann::json &requiredEventMember(const nlohmann::json &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end()) throwEventDecoding(key, "is missing");
    return *found;
}

QString requiredEventText(const nlohmann::json &json, const char *key)
{
    const nlohmann::json &value = requiredEventMember(json, key);
    if (!value.is_string()) throwEventDecoding(key, "is not a string");
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

TranscriptEvent TranscriptEvent::fromJson(const nlohmann::json &json)
{
    // Has to come first: find() on a value that is not an object reports nothing found, and the
    // error would then blame a missing "sequence".
    if (!json.is_object()) throw platform::UserError(QStringLiteral("the record is not a JSON object"));
    TranscriptEvent event;
    const nlohmann::json &sequence = requiredEventMember(json, "sequence");
    // Tested before is_number_integer(), which is also true for unsigned values.
    // 9223372036854775808 is one above the signed maximum and is refused instead of turning
    // negative; -1 takes the second branch, and 1.0 is refused as a floating-point number.
    if (sequence.is_number_unsigned()) {
        if (sequence.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) throwEventDecoding("sequence", "is out of range");
        event.sequence = std::int64_t(sequence.get<std::uint64_t>());
    } else if (sequence.is_number_integer()) {
        event.sequence = sequence.get<std::int64_t>();
    } else {
        throwEventDecoding("sequence", "is not an integer");
    }
    event.receivedAt = requiredEventText(json, "receivedAt");
    event.stream = requiredEventText(json, "stream");
    event.text = requiredEventText(json, "text");
    const nlohmann::json &continued = requiredEventMember(json, "continued");
    if (!continued.is_boolean()) throwEventDecoding("continued", "is not a boolean");
    event.continued = continued.get<bool>();
    return event;
}

} // namespace orvane
