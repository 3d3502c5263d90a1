/*
 * Keeps a JSON file in step with the groups of processes this application instance owns. A
 * registration writes the file before it returns, while update() and remove() change the groups in
 * memory and leave the file to one delayed write on the ledger's queue. Each write puts out the
 * whole state, so a failed one is made good by the next that succeeds. m_lock guards the groups,
 * the flags and the file. After close() no new group is recorded, and the file stays only if
 * groups are left.
 */
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"

#include "OrvaneHarnessCore/CoreConstants.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include <utility>

namespace orvane {

namespace {

constexpr mode_t ledgerFolderMode = 0700;
constexpr mode_t ledgerFileMode = 0600; // it names the user's processes: for the owner only

std::mutex &sharedLock()
{
    static std::mutex lock;
    return lock;
}

// The reference is to be used only while sharedLock() is held.
std::shared_ptr<OwnedProcessLedger> &sharedLedger()
{
    static std::shared_ptr<OwnedProcessLedger> ledger;
    return ledger;
}

} // namespace

void to_json(nlohmann::json &j, const OwnedProcessLedger::Contents &contents)
{
    j = nlohmann::json::object();
    j["owner"] = contents.owner;
    j["processes"] = contents.processes;
    if (!contents.sessions.empty()) j["sessions"] = contents.sessions;
    j["version"] = contents.version;
}

// Fills a local value first, so a throw leaves `contents` untouched. A missing key or a wrong type
// throws a json exception, on which reap() reports the ledger as unreadable and removes its file.
void from_json(const nlohmann::json &j, OwnedProcessLedger::Contents &contents)
{
    OwnedProcessLedger::Contents read;
    const nlohmann::json &version = j.at("version");
    // get<int>() would turn a number such as 1.5 into 1, so anything but an integer is refused
    // first.
    if (!version.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("type must be an integer, but is ") + version.type_name(), &version);
    read.version = version.get<int>();
    read.owner = j.at("owner").get<ProcessRecord>();
    const nlohmann::json &processes = j.at("processes");
    if (!processes.is_array())
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + processes.type_name(), &processes);
    read.processes = processes.get<std::vector<ProcessRecord>>();
    if (const auto sessions = j.find("sessions"); sessions != j.end()) {
        if (!sessions->is_array())
            throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + sessions->type_name(), &*sessions);
        read.sessions = sessions->get<std::vector<ProcessRecord>>();
    }
    contents = std::move(read);
}

std::shared_ptr<OwnedProcessLedger> OwnedProcessLedger::open(const QString &directory)
{
    const std::optional<ProcessRecord> owner = ProcessRecord::current(QStringLiteral("Orvane"));
    if (!owner) throw platform::HarnessError(QStringLiteral("Cannot identify the Orvane process"));
    return open(directory, *owner);
}

std::shared_ptr<OwnedProcessLedger> OwnedProcessLedger::open(const QString &directory, const ProcessRecord &owner,
                                                             std::chrono::milliseconds writeDelay)
{
    platform::createDirectories(directory, ledgerFolderMode);
    const QString path = QDir(directory).filePath(fileName(owner));
    // The constructor is private, which rules out make_shared. The ledger must be held by a
    // shared_ptr, because scheduleWrite() relies on weak_from_this().
    std::shared_ptr<OwnedProcessLedger> ledger(new OwnedProcessLedger(path, owner, writeDelay));
    {
        std::lock_guard lock(ledger->m_lock);
        // A failure here reaches the caller, unlike in later writes, so open() never returns a
        // ledger whose file could not be written.
        ledger->write();
    }
    return ledger;
}

OwnedProcessLedger::OwnedProcessLedger(QString path, ProcessRecord owner, std::chrono::milliseconds writeDelay)
    : m_path(std::move(path)), m_owner(std::move(owner)), m_writeDelay(writeDelay),
      m_queue(core::makeQueue(core::processLedgerQueue))
{
}

// A delayed write may hold the last reference, so the ledger can end on its own queue; the queue then
// finishes by itself.
OwnedProcessLedger::~OwnedProcessLedger() = default;

// Pid 4321 started at 1700000000 s and 250000 µs gives "4321-1700000000-250000.json". The start
// time keeps a later process with the same pid from sharing the file, and reap() uses the same
// name to skip its own instance's ledger.
QString OwnedProcessLedger::fileName(const ProcessRecord &owner)
{
    return QString::number(owner.pid) + QLatin1Char('-') + QString::number(owner.startSeconds) + QLatin1Char('-')
        + QString::number(owner.startMicroseconds) + QStringLiteral(".json");
}

QByteArray OwnedProcessLedger::markerEntry(const ProcessRecord &owner)
{
    return QByteArray(markerName) + '=' + owner.key().toUtf8();
}

std::optional<QUuid> OwnedProcessLedger::registerProcess(pid_t pid, const QString &role)
{
    orvane_process_identity identity{};
    if (orvane_process_identify(pid, &identity) != 0) return std::nullopt;
    return registerProcess(identity, role);
}

QUuid OwnedProcessLedger::registerProcess(const orvane_process_identity &identity, const QString &role, Leads leads)
{
    const QUuid group = QUuid::createUuid();
    {
        std::lock_guard lock(m_lock);
        // On a closed ledger nothing is recorded, yet the caller still gets an id; update() and
        // remove() find no group for it and do nothing.
        if (!m_closed) {
            Group &entry = m_groups[group];
            entry.processes = {ProcessRecord(identity, role)};
            // Kept apart from the process list, so the leader survives when update() replaces that
            // list, even with an empty one.
            if (leads == Leads::session) entry.session = ProcessRecord(identity, role);
        }
    }
    {
        // The child is on disk before its spawner goes on.
        std::lock_guard lock(m_lock);
        try {
            write();
        } catch (const std::exception &) {
            // Kept in lastError; the next write tries again with the whole state.
        }
    }
    return group;
}

void OwnedProcessLedger::update(const QUuid &group, const std::vector<orvane_process_identity> &processes,
                                const QString &role)
{
    bool replaced = false;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_groups.find(group);
        // A refresh that arrives after remove() or close() is dropped and cannot bring the group
        // back.
        if (m_closed || found == m_groups.end()) return;
        std::vector<ProcessRecord> records;
        records.reserve(processes.size());
        QSet<QString> newKeys;
        for (const orvane_process_identity &identity : processes) {
            records.emplace_back(identity, role);
            newKeys.insert(records.back().key());
        }
        QSet<QString> currentKeys;
        for (const ProcessRecord &record : found->second.processes) currentKeys.insert(record.key());
        // Only the set of processes counts: a new order or role alone is no change.
        if (newKeys != currentKeys) {
            found->second.processes = std::move(records);
            replaced = true;
        }
    }
    // Called after the lock is released: scheduleWrite() takes m_lock itself, and a std::mutex
    // locked twice by one thread would deadlock.
    if (replaced) scheduleWrite();
}

// Drops the group's session leader along with its processes. An unknown or already removed group
// causes no write.
void OwnedProcessLedger::remove(const QUuid &group)
{
    bool removed = false;
    {
        std::lock_guard lock(m_lock);
        removed = m_groups.erase(group) > 0;
    }
    if (removed) scheduleWrite();
}

void OwnedProcessLedger::scheduleWrite()
{
    {
        std::lock_guard lock(m_lock);
        // The first change sets the time and later ones join it: with a delay of 250 ms, changes
        // at 0, 100 and 200 ms end in one write at about 250 ms.
        if (m_pendingWrite) return;
        m_pendingWrite = true;
    }
    // Holds only a weak reference, so a waiting write does not keep the ledger alive; if the
    // ledger is gone by then, the write is dropped.
    m_queue->asyncAfter(m_writeDelay, [weak = weak_from_this()] {
        const std::shared_ptr<OwnedProcessLedger> ledger = weak.lock();
        if (!ledger) return;
        {
            std::lock_guard lock(ledger->m_lock);
            // Cleared before the write, so a change that comes too late for this one schedules
            // another, and a failed write does not block later ones.
            ledger->m_pendingWrite = false;
        }
        std::lock_guard lock(ledger->m_lock);
        try {
            ledger->write();
        } catch (const std::exception &) {
            // Kept in lastError.
        }
    });
}

void OwnedProcessLedger::close()
{
    std::lock_guard lock(m_lock);
    m_closed = true;
    if (!m_groups.empty()) {
        // Processes still recorded as running: the file stays for the next launch's reaper.
        try {
            write();
        } catch (const std::exception &) {
        }
        return;
    }
    // Removed with the lock held and m_closed set, so a delayed write still waiting finds a
    // closed, empty ledger and leaves the file gone.
    QFile::remove(m_path);
}

std::vector<ProcessRecord> OwnedProcessLedger::runningProcesses() const
{
    std::vector<ProcessRecord> recorded;
    {
        // Only the copy is made under the lock; the checks on the processes run after it, so they
        // do not hold up other callers.
        std::lock_guard lock(m_lock);
        for (const auto &[group, entry] : m_groups) recorded.insert(recorded.end(), entry.processes.begin(), entry.processes.end());
    }
    std::vector<ProcessRecord> running;
    QSet<QString> seen;
    for (const ProcessRecord &record : recorded) {
        // A process whose state cannot be checked gives a negative result and is left out, like
        // one that has ended.
        if (seen.contains(record.key()) || orvane_process_matches(record.identity()) != 1) continue;
        seen.insert(record.key());
        running.push_back(record);
    }
    return running;
}

void OwnedProcessLedger::write()
{
    // A closed, empty ledger never re-creates its file.
    if (m_closed && m_groups.empty()) return;
    Contents contents;
    contents.owner = m_owner;
    QSet<QString> seen;
    QSet<QString> seenSessions;
    // A process recorded in two groups is written once, with the role from the group that comes
    // first in the map's id order.
    for (const auto &[group, entry] : m_groups) {
        for (const ProcessRecord &record : entry.processes) {
            const QString key = record.key();
            if (seen.contains(key)) continue;
            seen.insert(key);
            contents.processes.push_back(record);
        }
        if (entry.session && !seenSessions.contains(entry.session->key())) {
            seenSessions.insert(entry.session->key());
            contents.sessions.push_back(*entry.session);
        }
    }
    try {
        const QByteArray data =
            platform::writeJson(nlohmann::json(contents), platform::JsonLayout::compact, platform::JsonKeys::sorted);
        platform::atomicReplace(m_path, data, ledgerFileMode);
    } catch (const std::exception &error) {
        // Stays readable through lastError() until a write succeeds. The rethrow lets open() fail,
        // while the other callers catch it and carry on.
        m_lastError = platform::errorDescription(error);
        throw;
    }
    m_lastError.reset();
    // Counts successful writes only.
    ++m_writes;
}

std::optional<QString> OwnedProcessLedger::lastError() const
{
    std::lock_guard lock(m_lock);
    return m_lastError;
}

int OwnedProcessLedger::writeCount() const
{
    std::lock_guard lock(m_lock);
    return m_writes;
}

// Returns a shared_ptr of its own, so the caller's ledger stays alive even if setShared() replaces
// it meanwhile.
std::shared_ptr<OwnedProcessLedger> OwnedProcessLedger::shared()
{
    std::lock_guard lock(sharedLock());
    return sharedLedger();
}

void OwnedProcessLedger::setShared(std::shared_ptr<OwnedProcessLedger> ledger)
{
    // The previous ledger, if this was its last holder, ends after the lock is released.
    std::shared_ptr<OwnedProcessLedger> previous;
    {
        std::lock_guard lock(sharedLock());
        previous = std::exchange(sharedLedger(), std::move(ledger));
    }
}

} // namespace orvane
