#pragma once
#include "TavrinCore/ClientIdentity.h"
#include "TavrinCore/TavrinConfiguration.h"

#include <functional>

namespace orvane {

// The client of the maker's service: where it is, who asks, and whether the network can be reached.
// This build sends no request.
struct TavrinClient {
    tavrin::TavrinConfiguration configuration;
    tavrin::ClientIdentity identity;
    std::function<bool()> isOnline = [] { return false; };
};

} // namespace orvane
