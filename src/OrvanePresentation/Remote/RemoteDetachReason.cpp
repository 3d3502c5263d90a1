/*
 * Gives each detach reason its case name. The texts travel in detach messages, so changing one
 * changes what the peer reads.
 */
#include "OrvanePresentation/Remote/RemoteDetachReason.h"

namespace orvane {

QString toString(RemoteDetachReason reason)
{
    switch (reason) {
    case RemoteDetachReason::disconnect: return QStringLiteral("disconnect");
    case RemoteDetachReason::revoke: return QStringLiteral("revoke");
    case RemoteDetachReason::hostingOff: return QStringLiteral("hostingOff");
    case RemoteDetachReason::replaced: return QStringLiteral("replaced");
    case RemoteDetachReason::dropped: return QStringLiteral("dropped");
    case RemoteDetachReason::controllerQuit: return QStringLiteral("controllerQuit");
    }
    // Reached only by a value cast from outside the enum, which gives an empty text.
    return QString();
}

} // namespace orvane
