/*
 * Takes one reading of the process list and answers questions about it from memory. A scan fills
 * an array, and the constructor indexes it by pid and by parent; tree and session lookups then use
 * only those indexes and entries, which do not change afterwards. Callers hold the table through a
 * shared pointer to const, so a reading stays valid for them after a newer one replaces it.
 */
#include "OrvaneHarnessCore/Process/ProcessTable.h"

#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"

#include <cerrno>
#include <mutex>

namespace orvane {

namespace {

bool sameProcess(const orvane_process_identity &a, const orvane_process_identity &b)
{
    return a.pid == b.pid && a.start_seconds == b.start_seconds && a.start_microseconds == b.start_microseconds;
}

} // namespace

ProcessTable::ProcessTable(double scannedAt, std::vector<orvane_process_entry> entries)
    : m_scannedAt(scannedAt), m_entries(std::move(entries))
{
    // Indexed once: every terminal sharing the reading looks up its own tree in it.
    m_byPid.reserve(m_entries.size());
    m_children.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Both indexes hold positions in m_entries rather than copies. Should a pid be listed
        // twice, emplace keeps the first position.
        m_byPid.emplace(m_entries[i].identity.pid, i);
        m_children.emplace(m_entries[i].parent, i);
    }
}

const orvane_process_entry *ProcessTable::find(pid_t pid) const
{
    const auto found = m_byPid.find(pid);
    // The pointer leads into m_entries and lives only as long as this table.
    return found == m_byPid.end() ? nullptr : &m_entries[found->second];
}

bool ProcessTable::lists(const orvane_process_identity &identity) const
{
    const orvane_process_entry *entry = find(identity.pid);
    return entry && sameProcess(entry->identity, identity);
}

std::shared_ptr<const ProcessTable> ProcessTable::scan()
{
    // Taken before the scan, so the reading's age also counts the time spent reading.
    const double began = systemUptime();
    std::vector<orvane_process_entry> entries(1024);
    for (;;) {
        const int count = orvane_list_process_table(entries.data(), int(entries.size()));
        if (count >= 0) {
            entries.resize(size_t(count));
            break;
        }
        // More processes than room: a larger array reads them all on the next pass.
        if (count != -EOVERFLOW || entries.size() >= (size_t(1) << 22))
            throw ProcessCleanupError(QStringLiteral("Cannot enumerate owned build processes (") + QString::number(-count)
                                      + QLatin1Char(')'));
        entries.resize(entries.size() * 4);
    }
    return std::shared_ptr<const ProcessTable>(new ProcessTable(began, std::move(entries)));
}

std::shared_ptr<const ProcessTable> ProcessTable::recent(std::chrono::milliseconds maxAge)
{
    static std::mutex lock;
    static std::shared_ptr<const ProcessTable> newest;
    // Held while reading, so those who ask meanwhile take this reading instead of making their own.
    std::lock_guard guard(lock);
    // When the scan below throws, the older reading stays in place and the next caller tries
    // again.
    if (newest && systemUptime() - newest->m_scannedAt <= std::chrono::duration<double>(maxAge).count()) return newest;
    newest = scan();
    return newest;
}

std::vector<orvane_process_identity> ProcessTable::treeOf(const std::vector<orvane_process_identity> &seeds) const
{
    std::vector<char> marked(m_entries.size(), 0);
    std::vector<size_t> work;
    for (const orvane_process_identity &seed : seeds) {
        // A seed that has ended, or whose pid now belongs to a process with another start time,
        // adds nothing, so a stranger's children never enter the tree.
        if (!lists(seed)) continue;
        const size_t index = m_byPid.at(seed.pid);
        if (marked[index]) continue;
        marked[index] = 1;
        work.push_back(index);
    }
    std::vector<orvane_process_identity> tree;
    while (!work.empty()) {
        const size_t parent = work.back();
        work.pop_back();
        tree.push_back(m_entries[parent].identity);
        const auto [first, last] = m_children.equal_range(m_entries[parent].identity.pid);
        for (auto child = first; child != last; ++child) {
            if (marked[child->second]) continue;
            // Marked when queued, not when taken out: a seed that also descends from another seed
            // is listed once, and a loop in the parent links still ends.
            marked[child->second] = 1;
            work.push_back(child->second);
        }
    }
    return tree;
}

std::vector<orvane_process_identity> ProcessTable::sessionOf(const orvane_process_identity &leader) const
{
    std::vector<orvane_process_identity> members;
    // Zero or less names no leader; without this test a zero pid would collect the entries whose
    // session is 0.
    if (leader.pid <= 0) return members;
    // While any process of the session lives, the kernel keeps its leader's pid from being reused: another
    // process holding that pid means the session is gone.
    if (const orvane_process_entry *holder = find(leader.pid); holder && !sameProcess(holder->identity, leader))
        return members;
    // A leader absent from the reading does not end the search, since its session can outlive it.
    for (const orvane_process_entry &entry : m_entries) {
        if (entry.session == leader.pid) members.push_back(entry.identity);
    }
    return members;
}

} // namespace orvane
