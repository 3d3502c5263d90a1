/*
 * Hashes stack frames and converts them to and from JSON; only the id and the name are required
 * when reading.
 */
#include "OrvaneHarnessCore/Projects/DebugFrame.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

size_t qHash(const DebugFrame &frame, size_t seed) noexcept
{
    return qHashMulti(seed, frame.id, frame.name, frame.sourcePath.has_value(), frame.sourcePath.value_or(QString()), frame.line.has_value(),
                      frame.line.value_or(0), frame.instructionPointer.has_value(), frame.instructionPointer.value_or(QString()));
}

void to_json(nlohmann::json &j, const DebugFrame &frame)
{
    j = Json::object();
    j["id"] = frame.id;
    j["name"] = frame.name;
    putOptional(j, "sourcePath", frame.sourcePath);
    putOptional(j, "line", frame.line);
    putOptional(j, "instructionPointer", frame.instructionPointer);
}

void from_json(const nlohmann::json &j, DebugFrame &frame)
{
    DebugFrame read;
    read.id = requiredInteger(j, "id");
    read.name = requiredText(j, "name");
    read.sourcePath = optionalText(j, "sourcePath");
    read.line = optionalInteger(j, "line");
    read.instructionPointer = optionalText(j, "instructionPointer");
    frame = std::move(read);
}

} // namespace orvane
