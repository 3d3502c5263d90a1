#include "TavrinRemote/RemoteBodies.h"

namespace tavrin {

QStringList RemotePeer::addresses() const
{
    QStringList found;
    if (ipv4) found.append(*ipv4);
    if (ipv6) found.append(*ipv6);
    return found;
}

} // namespace tavrin
