#include "TavrinTransport/ServiceJson.h"

#include "Platform/JsonNesting.h"

namespace tavrin::ServiceJson {

std::optional<nlohmann::json> parse(const QByteArray &body) { return platform::parseNestedJson(body, depthLimit); }

} // namespace tavrin::ServiceJson
