#pragma once
#include <cstdint>

namespace platform {

// Drops late asynchronous results: a request raises the gate and keeps the new revision as its token;
// its result is applied only while the token is still the gate's revision.
struct RevisionGate {
    std::int64_t revision = 0;

    std::int64_t advance() { return ++revision; }
    bool holds(std::int64_t token) const { return token == revision; }
    bool operator==(const RevisionGate &) const = default;
};

} // namespace platform
