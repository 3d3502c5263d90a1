#include "OrvaneHarnessCore/Sentry/SentryJson.h"

#include "Platform/JsonNesting.h"

namespace orvane::SentryJson {

std::optional<nlohmann::json> parse(const QByteArray &body) { return platform::parseNestedJson(body, depthLimit); }

} // namespace orvane::SentryJson
