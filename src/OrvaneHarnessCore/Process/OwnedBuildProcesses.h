#pragma once
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Process/ProcessTable.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace orvane {

// The process tree of one child that must be stopped as a whole (a build, a project terminal). Not locked:
// callers serialise the calls. Every operation throws ProcessCleanupError.
class OwnedBuildProcesses {
public:
    static constexpr std::chrono::milliseconds defaultRound{1500};
    static constexpr std::chrono::milliseconds defaultPoll{50};

    // `round` bounds each signal round of stopAll(), `poll` is its check interval.
    explicit OwnedBuildProcesses(pid_t pid, std::chrono::milliseconds round = defaultRound,
                                 std::chrono::milliseconds poll = defaultPoll);

    // From now on every refresh also takes in the processes of the session the identified process leads:
    // a job whose parent has exited before any refresh saw it is still found there.
    void followSession(const orvane_process_identity &leader);
    // Refreshes the tree from a new reading of /proc; known processes stay roots, so an orphaned
    // grandchild stays tracked.
    void collectDescendants();
    // The same from a given reading, which may be shared with other trees.
    void collectDescendants(const ProcessTable &table);
    // SIGTERM round, then SIGKILL round, each up to one round; throws when something survives.
    void stopAll();

    std::vector<orvane_process_identity> known() const;

private:
    std::chrono::milliseconds m_round;
    std::chrono::milliseconds m_poll;
    std::map<pid_t, orvane_process_identity> m_known;
    // When each known process was last seen running (systemUptime()): a reading taken before that
    // cannot show it.
    std::map<pid_t, double> m_seenAt;
    std::optional<orvane_process_identity> m_session;
};

} // namespace orvane
