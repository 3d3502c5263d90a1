/*
 * Reads the boot-time clock as seconds: 12 s and 500,000,000 ns give 12.5.
 */
#include "OrvaneHarnessCore/Process/SystemUptime.h"

#include <time.h>

namespace orvane {

double systemUptime()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace orvane
