#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

namespace orvane {

bool RemoteWorkspaceLink::intercept(RemoteWorkspaceAction action)
{
    if (!controlling || acceptingHostActions) return false;
    actions.push_back(action);
    // A copy of the callback and our own copy of the action: the callback may drain `actions` or
    // replace itself.
    if (const auto callback = onAction) callback(action);
    return true;
}

} // namespace orvane
