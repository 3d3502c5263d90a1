#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"

#include "Platform/UserError.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace orvane {

void throwJsonFormatError()
{
    throw platform::UserError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

nlohmann::json parseJsonDocument(const QByteArray &bytes)
{
    // The parser takes a NUL for the end of its input and would accept whatever follows it; JSON text
    // never holds one (inside a string it is written \u0000).
    if (bytes.contains('\0')) throwJsonFormatError();
    nlohmann::json document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (document.is_discarded() || !(document.is_object() || document.is_array())) throwJsonFormatError();
    return document;
}

std::size_t jsonDepth(const nlohmann::json &value)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json *, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const nlohmann::json &child : *node) pending.push_back({&child, depth + 1});
    }
    return deepest;
}

} // namespace orvane
