#pragma once
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orvane {

// One reading of this user's running processes, to find process trees and sessions in. Scanning /proc
// reads two files per process, so callers that sample on a period share the newest reading.
class ProcessTable {
public:
    // Reads /proc now; throws ProcessCleanupError.
    static std::shared_ptr<const ProcessTable> scan();
    // The newest reading when it began at most `maxAge` ago, else a new one. Callers arriving while a
    // reading is taken wait for it and share it.
    static std::shared_ptr<const ProcessTable> recent(std::chrono::milliseconds maxAge);

    // When the reading began, on the clock of systemUptime().
    double scannedAt() const { return m_scannedAt; }
    const std::vector<orvane_process_entry> &entries() const { return m_entries; }

    // Whether the reading lists this process (the same pid and start).
    bool lists(const orvane_process_identity &identity) const;
    // The listed seeds and all their descendants.
    std::vector<orvane_process_identity> treeOf(const std::vector<orvane_process_identity> &seeds) const;
    // The processes of the session the identified process leads, the leader included; none when its pid
    // now names another process.
    std::vector<orvane_process_identity> sessionOf(const orvane_process_identity &leader) const;

private:
    ProcessTable(double scannedAt, std::vector<orvane_process_entry> entries);
    const orvane_process_entry *find(pid_t pid) const;

    double m_scannedAt;
    std::vector<orvane_process_entry> m_entries;
    std::unordered_map<pid_t, size_t> m_byPid;
    std::unordered_multimap<pid_t, size_t> m_children;
};

} // namespace orvane
