#include "StandIn.h"

namespace standin {

int lldbDap(const Call &, const nlohmann::json &)
{
    writeErr("lldbDap: not answered yet\n");
    return 64;
}

} // namespace standin
