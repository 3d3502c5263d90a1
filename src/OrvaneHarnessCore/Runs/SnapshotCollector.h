#pragma once
#include "OrvaneHarnessCore/Build/StopClassification.h"
#include "Platform/Cancellation.h"

#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>

namespace orvane {

class SessionStore;

// Gathers a picture of a stopped process from the debug adapter (threads and stacks, the stopped
// thread's selected frame with scopes, variables and register groups, and the same for the frames above
// it in "upperFrameScopes", exception details, modules) within a time budget. A value the adapter marks
// as an error is kept as unavailable ("valueError" in place of "value"). Every cut is recorded as a "truncated" flag and in "partial"; a failed query
// only costs its own part and lands in "errors"; cancellation of the run ends the collection.
struct SnapshotCollector {
    // Sends one request (command, arguments, timeout in seconds) and returns the response body.
    using Request = std::function<nlohmann::json(const QString &command, const nlohmann::json &arguments, double timeout)>;
    using Clock = std::function<double()>; // monotonic seconds
    static constexpr double defaultBudget = 30;

    static constexpr int threadLimit = 128;
    static constexpr int frameLimit = 128;
    static constexpr int scopeLimit = 16;
    static constexpr int variableLimit = 128;
    static constexpr int registerGroupLimit = 8;
    static constexpr int moduleLimit = 4096;
    // Frames above the selected one whose scopes are kept, from the top of the stack; how many more
    // there were is written as "upperFramesNotKept", and makes the snapshot partial.
    static constexpr std::size_t upperFrameLimit = 16;
    static constexpr double queryTimeoutLimit = 10;

    nlohmann::json capabilities = nlohmann::json::object();
    platform::Cancellation cancellation;
    Request request;
    Clock clock;
    double budget = defaultBudget;
    std::optional<QString> preferredSourceRoot;

    // Writes the snapshot three times at `path` in the store's folder and returns the final object.
    // Throws "Operation cancelled" when the run is cancelled, and the store's error when a write fails.
    nlohmann::json collect(const nlohmann::json &stop, StopClassification classification, SessionStore &store, const QString &path) const;
};

} // namespace orvane
