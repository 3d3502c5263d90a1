#include "OrvaneHarnessCore/Console/SessionArtifacts.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

SessionArtifacts::SessionArtifacts(const QUrl &directory) : directory(standardizedLocation(directory)) {}

} // namespace orvane
