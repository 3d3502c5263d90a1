#pragma once

namespace orvane {

// Monotonic seconds since boot (CLOCK_BOOTTIME), unaffected by clock changes.
double systemUptime();

} // namespace orvane
