/*
 * Tracks a spawned child together with its descendants and stops them as one unit. The constructor
 * records the child's identity, collectDescendants() replaces the tracked set with what a process
 * table reading shows, and stopAll() refreshes that set before each look while it sends SIGTERM
 * and then SIGKILL. Processes are compared by identity rather than by bare pid. m_known and
 * m_seenAt hold the same pids and must change together.
 */
#include "OrvaneHarnessCore/Process/OwnedBuildProcesses.h"

#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Process/ProcessRecord.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/FileOperations.h"

#include <QtCore/QSet>

#include <chrono>
#include <csignal>
#include <thread>

namespace orvane {

namespace {

QString keyOf(const orvane_process_identity &identity)
{
    return ProcessRecord(identity, QString()).key();
}

} // namespace

OwnedBuildProcesses::OwnedBuildProcesses(pid_t pid, std::chrono::milliseconds round, std::chrono::milliseconds poll)
    : m_round(round), m_poll(poll)
{
    orvane_process_identity identity{};
    const int result = orvane_process_identify(pid, &identity);
    if (result != 0)
        throw ProcessCleanupError(QStringLiteral("Cannot identify the spawned build process (") + QString::number(result)
                                  + QLatin1Char(')'));
    m_known.emplace(identity.pid, identity);
    // Compared with scannedAt() later, so a shared reading taken before this moment cannot drop
    // the child.
    m_seenAt.emplace(identity.pid, systemUptime());
}

void OwnedBuildProcesses::collectDescendants()
{
    collectDescendants(*ProcessTable::scan());
}

void OwnedBuildProcesses::collectDescendants(const ProcessTable &table)
{
    // Every known process is a root again, so a descendant stays tracked after its parent has exited.
    std::vector<orvane_process_identity> listed = table.treeOf(known());
    if (m_session) {
        const std::vector<orvane_process_identity> members = table.sessionOf(*m_session);
        listed.insert(listed.end(), members.begin(), members.end());
    }
    std::map<pid_t, orvane_process_identity> known;
    std::map<pid_t, double> seenAt;
    // The tree and the session may both list a process; keying by pid leaves one entry for it.
    for (const orvane_process_identity &identity : listed) {
        known[identity.pid] = identity;
        seenAt[identity.pid] = table.scannedAt();
    }
    // A shared reading may be older than what this tree has already seen: that stays as it was.
    for (const auto &[pid, identity] : m_known) {
        const double seen = m_seenAt.at(pid);
        // Seen at 120.5 and missing from a reading of 120.3, a process stays tracked with its old
        // time; missing from a reading of 121.0, it is dropped as gone.
        if (seen > table.scannedAt() && !known.contains(pid) && !table.lists(identity)) {
            known[pid] = identity;
            seenAt[pid] = seen;
        }
    }
    m_known = std::move(known);
    m_seenAt = std::move(seenAt);
}

void OwnedBuildProcesses::followSession(const orvane_process_identity &leader)
{
    m_session = leader;
}

void OwnedBuildProcesses::stopAll()
{
    for (const int signalNumber : {SIGTERM, SIGKILL}) {
        QSet<QString> signalled;
        // With the default values a round lasts about 1500 ms with a look every 50 ms, so roughly
        // 30 looks pass before the next signal.
        const double deadline = systemUptime() + std::chrono::duration<double>(m_round).count();
        for (;;) {
            collectDescendants();
            bool running = false;
            for (const auto &[pid, identity] : m_known) {
                // 1 means running, 0 gone, and a negative value is a negated error number, which
                // ends the stop with an exception instead of passing for gone.
                const int matched = orvane_process_matches(identity);
                if (matched < 0)
                    throw ProcessCleanupError(QStringLiteral("Cannot verify owned build process ") + QString::number(pid)
                                              + QStringLiteral(" (") + QString::number(-matched) + QLatin1Char(')'));
                if (matched == 0) continue;
                // Set before the check for an earlier signal, so a process that was signalled but
                // has not ended yet keeps the round going.
                running = true;
                // At most one signal per process and round, however often a refresh lists it.
                const QString key = keyOf(identity);
                if (signalled.contains(key)) continue;
                signalled.insert(key);
                const int error = orvane_process_signal(signalNumber, identity);
                if (error != 0)
                    throw ProcessCleanupError(QStringLiteral("Cannot stop owned build process ") + QString::number(pid)
                                              + QStringLiteral(": ") + platform::systemErrorText(error));
            }
            // When SIGTERM was enough, the stop ends here and the SIGKILL round never starts.
            if (!running) return;
            std::this_thread::sleep_for(m_poll);
            if (systemUptime() >= deadline) break;
        }
    }
    for (const auto &[pid, identity] : m_known) {
        // A failed check, being negative, counts as a survivor too.
        if (orvane_process_matches(identity) != 0)
            throw ProcessCleanupError(QStringLiteral("An owned build process remains running after cancellation"));
    }
}

std::vector<orvane_process_identity> OwnedBuildProcesses::known() const
{
    std::vector<orvane_process_identity> identities;
    identities.reserve(m_known.size());
    for (const auto &[pid, identity] : m_known) identities.push_back(identity);
    return identities;
}

} // namespace orvane
