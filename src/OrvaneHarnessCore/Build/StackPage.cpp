/*
 * Cuts a stack trace response to at most `limit` frames and tolerates a missing or malformed list.
 */
#include "OrvaneHarnessCore/Build/StackPage.h"

namespace orvane {

StackPage::StackPage(const nlohmann::json &response, std::size_t limit)
{
    std::size_t listed = 0;
    if (response.is_object()) {
        const auto frameList = response.find("stackFrames");
        // A single entry that is not an object discards the whole list, leaving `frames` an empty
        // array.
        bool allObjects = frameList != response.end() && frameList->is_array();
        if (allObjects) {
            for (const auto &frame : *frameList) allObjects = allObjects && frame.is_object();
        }
        if (allObjects) {
            listed = frameList->size();
            for (std::size_t i = 0; i < listed && i < limit; ++i) frames.push_back(frameList->at(i));
        }
        const auto total = response.find("totalFrames");
        if (total != response.end() && total->is_number_integer()) totalFrames = total->get<std::int64_t>();
    }
    // With limit 20, 20 listed frames and a total of 57 still count as truncated.
    truncated = listed > limit || (totalFrames && *totalFrames > static_cast<std::int64_t>(limit));
}

} // namespace orvane
