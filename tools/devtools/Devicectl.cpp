#include "StandIn.h"

namespace standin {

int devicectl(const Call &, const nlohmann::json &)
{
    writeErr("devicectl: not answered yet\n");
    return 64;
}

} // namespace standin
