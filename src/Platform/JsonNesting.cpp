/*
 * Scans the raw bytes in one loop for bracket depth, and hands the text to nlohmann's parser only
 * when that depth is within the limit.
 */
#include "Platform/JsonNesting.h"

namespace platform {

int jsonNestingDepth(const QByteArray &bytes, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        const char c = bytes[i];
        if (inString) {
            // The byte after a backslash is skipped unread, so an escaped quote does not end the
            // string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                // Equal to the limit still passes: with limit 2, "[[" goes on and "[[[" returns 3.
                if (deepest > limit) return deepest;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseNestedJson(const QByteArray &bytes, int limit)
{
    if (jsonNestingDepth(bytes, limit) > limit) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value.
    nlohmann::json parsed = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace platform
