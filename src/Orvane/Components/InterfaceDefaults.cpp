/*
 * Hands out one process-wide settings handle, built on the first call and shared afterwards.
 */
#include "Orvane/Components/InterfaceDefaults.h"

namespace orvane {

const platform::UserDefaults &interfaceDefaults()
{
    static const platform::UserDefaults defaults = platform::UserDefaults::standard();
    return defaults;
}

} // namespace orvane
