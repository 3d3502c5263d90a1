#pragma once
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <map>
#include <vector>

namespace orvane {

// The process tree of one child that must be stopped as a whole (a build, a project terminal). Not locked:
// callers serialise the calls. Every operation throws ProcessCleanupError.
class OwnedBuildProcesses {
public:
    explicit OwnedBuildProcesses(pid_t pid);

    // Refreshes the tree; known processes stay roots, so an orphaned grandchild stays tracked.
    void collectDescendants();
    // SIGTERM round, then SIGKILL round, each up to 1.5 s; throws when something survives.
    void stopAll();

    std::vector<orvane_process_identity> known() const;

private:
    std::map<pid_t, orvane_process_identity> m_known;
};

} // namespace orvane
