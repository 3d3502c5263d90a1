#pragma once
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

// Stops what earlier, no longer running instances left recorded in their ledgers.
struct OwnedProcessReaper {
    struct System {
        std::function<int(const ProcessRecord &)> matches;
        std::function<std::vector<ProcessRecord>(const std::vector<ProcessRecord> &)> descendants;
        // The running processes that carry the owner's marker (OwnedProcessLedger::markerEntry); none
        // when not set.
        std::function<std::vector<ProcessRecord>(const ProcessRecord &owner)> marked;
        // The running processes of the session a recorded leader led (orvane_list_session_processes).
        std::function<std::vector<ProcessRecord>(const ProcessRecord &leader)> sessionMembers;
        std::function<int(const ProcessRecord &, int signal)> signal;
        std::function<void(double seconds)> sleep;
        std::function<double()> uptime;
        // When the system booted, in seconds since 1970 ("btime" of /proc/stat); nothing when unknown.
        // Process identities count from boot, so a ledger last written before it names no running process.
        std::function<std::optional<double>()> bootTime;

        static System live();
    };

    struct Report {
        int ledgers = 0;
        std::vector<ProcessRecord> stopped;
        std::vector<ProcessRecord> remaining;
        int skippedLiveOwners = 0;
        QStringList issues;
        bool operator==(const Report &) const = default;
    };

    QString directory;
    std::optional<ProcessRecord> owner;
    System system = System::live();
    double grace = 2.0;

    OwnedProcessReaper(QString directory, std::optional<ProcessRecord> owner)
        : directory(std::move(directory)), owner(std::move(owner)) {}

    // Blocking; never throws.
    Report reap() const;
};

// Process-table services a run session uses before stopping an application it launched here.
struct LocalProcesses {
    std::function<std::optional<QString>(pid_t)> executable;
    // Kills the process whose identity is given and, when it leads a process group of its own, the
    // group with it (what it started), never a process that took a reused pid; 0 or the errno of a kill
    // that could not be sent.
    std::function<int(const orvane_process_identity &)> kill;

    static LocalProcesses live();

    // True when the process's executable, symbolic links resolved, is the expected file.
    bool executableMatches(pid_t pid, const QString &expectedPath) const;
};

} // namespace orvane
