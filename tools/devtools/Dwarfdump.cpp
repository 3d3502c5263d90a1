#include "StandIn.h"

namespace standin {

int dwarfdump(const Call &, const nlohmann::json &)
{
    writeErr("dwarfdump: not answered yet\n");
    return 64;
}

} // namespace standin
