/*
 * Counts open brackets in one pass without recursion, then parses; a refusal by either step
 * becomes an empty optional.
 */
#include "TavrinTransport/ServiceJson.h"

namespace tavrin::ServiceJson {

namespace {

bool nestsWithinDepthLimit(const QByteArray &body)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        // Brackets inside a string do not count: `["[[["]` has depth 1. An escaped quote does not
        // end the string.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > depthLimit) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

} // namespace

std::optional<nlohmann::json> parse(const QByteArray &body)
{
    if (!nestsWithinDepthLimit(body)) return std::nullopt;
    // With `false` as the last argument a syntax error gives a discarded value instead of an
    // exception.
    nlohmann::json parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace tavrin::ServiceJson
