#pragma once
#include <nlohmann/json.hpp>

#include <optional>

namespace orvane {

// One page of a "stackTrace" response, cut to a frame limit.
struct StackPage {
    nlohmann::json frames = nlohmann::json::array(); // the kept frame objects
    bool truncated = false;
    std::optional<std::int64_t> totalFrames; // the adapter's total, when it gave an integer

    StackPage() = default;
    StackPage(const nlohmann::json &response, std::size_t limit);

    bool operator==(const StackPage &) const = default;
};

} // namespace orvane
