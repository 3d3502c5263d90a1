// The debugger inspector's side of a run selection: empty until runs are inspected.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

namespace orvane {

void OrvaneAppModel::updateDebuggerPlaceholder() {}
void OrvaneAppModel::refreshDebugger() {}

} // namespace orvane
