#pragma once
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include <cstdint>
#include <optional>

namespace orvane {

enum class RemoteRevisionStep { reset, apply, resync, ignore };

// The revision of the last snapshot or patch a controller accepted.
struct RemoteRevisionTracker {
    std::uint64_t revision = 0;

    // What to do with a received message of `kind` carrying `revision`; moves the tracker on reset and
    // apply. A patch after the largest revision has no successor and asks for a resync.
    RemoteRevisionStep step(RemoteMessage::Kind kind, std::optional<std::uint64_t> revision);

    bool operator==(const RemoteRevisionTracker &) const = default;
};

} // namespace orvane
