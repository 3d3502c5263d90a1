#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int listCapacity = 4096;
constexpr double pollSeconds = 0.05;

// The entry names of the folder, or the error number of the failed listing.
int listFolder(const QString &path, QStringList &names)
{
    DIR *folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder) return errno;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) break;
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        names.push_back(QFile::decodeName(entry->d_name));
    }
    const int error = errno;
    ::closedir(folder);
    return error;
}

// The seconds since 1970 at which the file was last written; nothing when it cannot be read.
std::optional<double> modificationTime(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

std::optional<double> readBootTime()
{
    QByteArray text;
    try {
        text = platform::readFile(QStringLiteral("/proc/stat"));
    } catch (const platform::FileError &) {
        return std::nullopt;
    }
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("btime ")) continue;
        bool valid = false;
        const qlonglong seconds = line.mid(6).trimmed().toLongLong(&valid);
        return valid ? std::optional<double>(static_cast<double>(seconds)) : std::nullopt;
    }
    return std::nullopt;
}

// A path with its symbolic links resolved; a path that does not exist stays as it is, made absolute.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

OwnedProcessReaper::System OwnedProcessReaper::System::live()
{
    System system;
    system.matches = [](const ProcessRecord &record) { return orvane_process_matches(record.identity()); };
    system.descendants = [](const std::vector<ProcessRecord> &records) {
        if (records.empty()) return std::vector<ProcessRecord>();
        std::vector<orvane_process_identity> roots;
        roots.reserve(records.size());
        for (const ProcessRecord &record : records) roots.push_back(record.identity());
        std::vector<orvane_process_identity> listed(listCapacity);
        const int count =
            orvane_list_user_processes(roots.data(), static_cast<int>(roots.size()), listed.data(), listCapacity);
        if (count < 0) return records;
        std::vector<ProcessRecord> found;
        found.reserve(size_t(count));
        for (int i = 0; i < count; ++i) found.emplace_back(listed[size_t(i)], QStringLiteral("descendant"));
        return found;
    };
    system.marked = [](const ProcessRecord &owner) {
        const QByteArray entry = OwnedProcessLedger::markerEntry(owner);
        std::vector<orvane_process_identity> listed(listCapacity);
        const int count = orvane_list_marked_processes(entry.constData(), size_t(entry.size()), listed.data(), listCapacity);
        std::vector<ProcessRecord> found;
        for (int i = 0; i < count; ++i) found.emplace_back(listed[size_t(i)], QStringLiteral("marked"));
        return found;
    };
    system.sessionMembers = [](const ProcessRecord &leader) {
        std::vector<orvane_process_identity> listed(listCapacity);
        const int count = orvane_list_session_processes(leader.identity(), listed.data(), listCapacity);
        std::vector<ProcessRecord> found;
        for (int i = 0; i < count; ++i) found.emplace_back(listed[size_t(i)], QStringLiteral("session"));
        return found;
    };
    system.signal = [](const ProcessRecord &record, int signalNumber) {
        return orvane_process_signal(signalNumber, record.identity());
    };
    system.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    system.uptime = [] { return systemUptime(); };
    system.bootTime = [] { return readBootTime(); };
    return system;
}

namespace {

// Rounds of SIGKILL after the second, each for what started while the one before ended.
constexpr int laterKillRounds = 3;

bool byPidThenStart(const ProcessRecord &a, const ProcessRecord &b)
{
    return a.pid != b.pid ? a.pid < b.pid : a.startSeconds < b.startSeconds;
}

// What a dead instance's ledger owns and still runs, sorted by pid then start: its recorded processes,
// those that carry its marker, the members of its sessions, and everything below these and below
// `known` (what earlier listings found, so a child stays found once its parent has gone). A process
// listed twice keeps its first role: the ledger's record comes first.
std::vector<ProcessRecord> ownedProcesses(const OwnedProcessReaper::System &system, const OwnedProcessLedger::Contents &contents,
                                          const std::vector<ProcessRecord> &known)
{
    std::vector<ProcessRecord> live;
    for (const ProcessRecord &record : contents.processes) {
        if (system.matches(record) == 1) live.push_back(record);
    }
    // Children started without a record of their own, found by the marker they inherited, whatever
    // became of their parents.
    if (system.marked) {
        const std::vector<ProcessRecord> marked = system.marked(contents.owner);
        live.insert(live.end(), marked.begin(), marked.end());
    }
    // A terminal's jobs stay in its session whatever became of their parents, also those started
    // after the ledger was last written.
    for (const ProcessRecord &leader : contents.sessions) {
        if (!system.sessionMembers) break;
        for (const ProcessRecord &member : system.sessionMembers(leader)) live.push_back(member);
    }
    std::vector<ProcessRecord> roots = live;
    roots.insert(roots.end(), known.begin(), known.end());
    std::vector<ProcessRecord> candidates = live;
    if (!roots.empty()) {
        const std::vector<ProcessRecord> descendants = system.descendants(roots);
        candidates.insert(candidates.end(), descendants.begin(), descendants.end());
    }
    std::vector<ProcessRecord> found;
    QSet<QString> taken;
    for (const ProcessRecord &candidate : candidates) {
        const QString key = candidate.key();
        if (taken.contains(key) || system.matches(candidate) != 1) continue;
        taken.insert(key);
        found.push_back(candidate);
    }
    std::stable_sort(found.begin(), found.end(), byPidThenStart);
    return found;
}

// The stop of one dead instance's processes. What it owns is listed again at every look, so a process
// that starts while the stop waits (a program that forks a successor and exits) is signalled too.
class LedgerStop {
public:
    LedgerStop(const OwnedProcessReaper::System &system, double grace, const OwnedProcessLedger::Contents &contents,
               OwnedProcessReaper::Report &report)
        : m_system(system), m_grace(grace), m_contents(contents), m_report(report)
    {
    }

    // Every process signalled, with the role it was first found with, sorted by pid then start.
    std::vector<ProcessRecord> targets() const
    {
        std::vector<ProcessRecord> sorted = m_targets;
        std::stable_sort(sorted.begin(), sorted.end(), byPidThenStart);
        return sorted;
    }

    // What the ledger owns and still runs, each with the role it had as a target. A listing sees the
    // process table as it was when it began: a process that forks and exits meanwhile is gone by the time
    // it is looked at, and its successor, born too late, is not in it. So a listing that finds nothing is
    // taken only when a second one, begun after it, finds nothing either.
    std::vector<ProcessRecord> owned() const
    {
        std::vector<ProcessRecord> found = ownedProcesses(m_system, m_contents, m_targets);
        if (found.empty()) found = ownedProcesses(m_system, m_contents, m_targets);
        for (ProcessRecord &record : found) {
            if (const auto known = m_roles.constFind(record.key()); known != m_roles.constEnd()) record.role = *known;
        }
        return found;
    }

    // One signal round: signals what runs, then, until `grace` has passed, looks again and signals what
    // turned up, each process once for every set of `signalled`. Answers what still runs at its end.
    std::vector<ProcessRecord> round(std::vector<ProcessRecord> running, int signalNumber, QSet<QString> &signalled)
    {
        if (running.empty()) return {};
        signal(running, signalNumber, signalled);
        const double deadline = m_system.uptime() + m_grace;
        for (;;) {
            running = owned();
            signal(running, signalNumber, signalled);
            if (running.empty()) return running;
            m_system.sleep(pollSeconds);
            if (m_system.uptime() >= deadline) return running;
        }
    }

private:
    void signal(const std::vector<ProcessRecord> &processes, int signalNumber, QSet<QString> &signalled)
    {
        for (const ProcessRecord &record : processes) {
            const QString key = record.key();
            if (signalled.contains(key)) continue;
            signalled.insert(key);
            if (!m_roles.contains(key)) {
                m_roles.insert(key, record.role);
                m_targets.push_back(record);
            }
            const int error = m_system.signal(record, signalNumber);
            if (error != 0)
                m_report.issues.push_back(QStringLiteral("Cannot signal ") + record.role + QLatin1Char(' ') + QString::number(record.pid) +
                                          QStringLiteral(": ") + platform::systemErrorText(error));
        }
    }

    const OwnedProcessReaper::System &m_system;
    const double m_grace;
    const OwnedProcessLedger::Contents &m_contents;
    OwnedProcessReaper::Report &m_report;
    std::vector<ProcessRecord> m_targets;
    QHash<QString, QString> m_roles; // identity text → the role of its target
};

} // namespace

OwnedProcessReaper::Report OwnedProcessReaper::reap() const
{
    Report report;
    QStringList entries;
    if (const int error = listFolder(directory, entries)) {
        if (error == ENOENT) return report;
        report.issues.push_back(QStringLiteral("Cannot read ") + directory + QStringLiteral(": ")
                                + platform::systemErrorText(error));
        return report;
    }

    const QString ownFile = owner ? OwnedProcessLedger::fileName(*owner) : QString();
    QStringList ledgerFiles;
    for (const QString &name : std::as_const(entries)) {
        if (QFileInfo(name).suffix() != QLatin1String("json")) continue;
        if (owner && name == ownFile) continue;
        ledgerFiles.push_back(name);
    }
    std::sort(ledgerFiles.begin(), ledgerFiles.end());

    const QDir folder(directory);
    const std::optional<double> bootedAt = system.bootTime ? system.bootTime() : std::nullopt;
    for (const QString &name : std::as_const(ledgerFiles)) {
        const QString path = folder.filePath(name);
        OwnedProcessLedger::Contents contents;
        std::optional<QString> failure;
        try {
            const QByteArray data = platform::readFile(path);
            contents = nlohmann::json::parse(data.constData(), data.constData() + data.size()).get<OwnedProcessLedger::Contents>();
        } catch (const platform::FileError &error) {
            failure = platform::systemErrorText(error.errorNumber());
        } catch (const nlohmann::json::exception &exception) {
            failure = QString::fromUtf8(exception.what());
        }
        if (failure) {
            report.issues.push_back(QStringLiteral("Ignored an unreadable process ledger ") + name + QStringLiteral(": ")
                                    + *failure);
            QFile::remove(path);
            continue;
        }

        // Written before this boot: its identities may name processes of this boot by chance, and none
        // of its own can still run.
        const std::optional<double> writtenAt = bootedAt ? modificationTime(path) : std::nullopt;
        if (writtenAt && *writtenAt < *bootedAt) {
            ++report.ledgers;
            QFile::remove(path);
            continue;
        }

        const int ownerState = system.matches(contents.owner);
        if (ownerState == 1) {
            ++report.skippedLiveOwners;
            continue;
        }
        if (ownerState < 0) {
            // An owner that cannot be checked may still run: its processes are left alone.
            report.issues.push_back(QStringLiteral("Cannot check process ledger ") + name + QStringLiteral(": ")
                                    + platform::systemErrorText(-ownerState));
            continue;
        }
        ++report.ledgers;

        // SIGTERM, then SIGKILL, on what it owns; then, as long as something turns up that no SIGKILL
        // reached yet (started by a process just before that process was killed), a few more SIGKILL
        // rounds. What still runs after them remains.
        LedgerStop stop(system, grace, contents, report);
        QSet<QString> terminated, killed;
        std::vector<ProcessRecord> left = stop.round(stop.owned(), SIGTERM, terminated);
        left = stop.round(left, SIGKILL, killed);
        for (int later = 0; later < laterKillRounds; ++later) {
            left = stop.owned();
            if (std::all_of(left.cbegin(), left.cend(), [&](const ProcessRecord &record) { return killed.contains(record.key()); })) break;
            left = stop.round(left, SIGKILL, killed);
        }
        left = stop.owned();

        QSet<QString> remainingKeys;
        for (const ProcessRecord &record : left) {
            remainingKeys.insert(record.key());
            report.remaining.push_back(record);
        }
        for (const ProcessRecord &record : stop.targets()) {
            if (!remainingKeys.contains(record.key())) report.stopped.push_back(record);
        }
        // A ledger with survivors stays, so a later launch tries again.
        if (left.empty()) QFile::remove(path);
    }
    return report;
}

LocalProcesses LocalProcesses::live()
{
    LocalProcesses processes;
    processes.executable = [](pid_t pid) -> std::optional<QString> {
        const QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + QByteArray("/exe");
        char buffer[4096] = {};
        const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
        if (length <= 0) return std::nullopt;
        return QString::fromUtf8(buffer, qsizetype(::strnlen(buffer, size_t(length))));
    };
    processes.kill = [](const orvane_process_identity &identity) { return orvane_process_group_signal(SIGKILL, identity); };
    return processes;
}

bool LocalProcesses::executableMatches(pid_t pid, const QString &expectedPath) const
{
    const std::optional<QString> path = executable ? executable(pid) : std::nullopt;
    if (!path) return false;
    return resolvedPath(*path) == resolvedPath(expectedPath);
}

} // namespace orvane
