// Operations of the run registry and the debugger inspector that the history calls; the registry
// reads here are the whole rule, the rest stays empty until runs are registered and inspected.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

namespace orvane {

bool OrvaneAppModel::isRunLive(const QString &sessionID) const
{
    const auto row = m_runStatuses.constFind(sessionID);
    return row != m_runStatuses.cend() && !isFinished(row->state);
}

void OrvaneAppModel::activateRun(const QString &) {}
void OrvaneAppModel::activateRunForProject() {}
void OrvaneAppModel::updateDebuggerPlaceholder() {}
void OrvaneAppModel::refreshDebugger() {}

} // namespace orvane
