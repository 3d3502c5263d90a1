/*
 * Turns a process identity and its role into JSON and back, and into a text key. Writing puts four
 * fields into a fresh object; reading fetches the same four by name and throws a nlohmann
 * exception when a number is missing, not an integer or out of range. The pid passes the signed
 * range check, the two start times the unsigned one.
 */
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include "TavrinCore/JsonFields.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <unistd.h>

namespace orvane {

namespace {

// Integers are read exactly: a fraction, a text or a value outside the field's range fails the read.
std::int64_t requiredSigned(const nlohmann::json &object, const char *key, std::int64_t minimum, std::int64_t maximum)
{
    const nlohmann::json &value = object.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("type must be an integer, but is ") + value.type_name(), &value);
    // Tested before the signed read, which would wrap a value above the int64 range to a negative
    // number. With the pid's maximum of 2147483647, a stored 3000000000 stops here. The cast needs
    // a maximum that is not negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum))
        throw nlohmann::json::out_of_range::create(406, std::string("number out of range for ") + key, &value);
    const std::int64_t number = value.get<std::int64_t>();
    if (number < minimum || number > maximum)
        throw nlohmann::json::out_of_range::create(406, std::string("number out of range for ") + key, &value);
    return number;
}

std::uint64_t requiredUnsigned(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = object.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("type must be an integer, but is ") + value.type_name(), &value);
    // A signed value is accepted when it is not negative; without this test -1 would be read as
    // 18446744073709551615.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        throw nlohmann::json::out_of_range::create(406, std::string("number out of range for ") + key, &value);
    return value.get<std::uint64_t>();
}

} // namespace

ProcessRecord::ProcessRecord(const orvane_process_identity &identity, QString role)
    : pid(identity.pid), startSeconds(identity.start_seconds), startMicroseconds(identity.start_microseconds),
      role(std::move(role))
{
}

QString ProcessRecord::key() const
{
    // Pid 42 started at 1000 s and 250 µs gives "42:1000:250"; the colons keep neighbouring
    // numbers from running together.
    return QString::number(pid) + QLatin1Char(':') + QString::number(startSeconds) + QLatin1Char(':')
        + QString::number(startMicroseconds);
}

std::optional<ProcessRecord> ProcessRecord::current(const QString &role)
{
    orvane_process_identity identity{};
    if (orvane_process_identify(getpid(), &identity) != 0) return std::nullopt;
    return ProcessRecord(identity, role);
}

void to_json(nlohmann::json &j, const ProcessRecord &record)
{
    j = nlohmann::json::object();
    j["pid"] = record.pid;
    j["role"] = record.role;
    j["startMicroseconds"] = record.startMicroseconds;
    j["startSeconds"] = record.startSeconds;
}

void from_json(const nlohmann::json &j, ProcessRecord &record)
{
    // Filled aside and moved at the end, so a field that throws leaves the caller's record as it
    // was.
    ProcessRecord read;
    read.pid = static_cast<std::int32_t>(requiredSigned(j, "pid", std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
    read.role = tavrin::jsonfields::requiredText(j, "role");
    read.startMicroseconds = requiredUnsigned(j, "startMicroseconds");
    read.startSeconds = requiredUnsigned(j, "startSeconds");
    record = std::move(read);
}

} // namespace orvane
