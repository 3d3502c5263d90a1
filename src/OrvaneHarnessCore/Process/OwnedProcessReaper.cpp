#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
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

// One signal round: signals every process, then waits up to `grace` for them to end. The processes
// still running when the round ends.
std::vector<ProcessRecord> signalRound(const OwnedProcessReaper::System &system, double grace,
                                       const std::vector<ProcessRecord> &round, int signalNumber,
                                       OwnedProcessReaper::Report &report)
{
    if (round.empty()) return {};
    for (const ProcessRecord &record : round) {
        const int error = system.signal(record, signalNumber);
        if (error != 0)
            report.issues.push_back(QStringLiteral("Cannot signal ") + record.role + QLatin1Char(' ')
                                    + QString::number(record.pid) + QStringLiteral(": ")
                                    + platform::systemErrorText(error));
    }
    const double deadline = system.uptime() + grace;
    std::vector<ProcessRecord> running = round;
    for (;;) {
        std::vector<ProcessRecord> kept;
        for (const ProcessRecord &record : running) {
            if (system.matches(record) == 1) kept.push_back(record);
        }
        running = std::move(kept);
        if (running.empty()) return running;
        system.sleep(pollSeconds);
        if (system.uptime() >= deadline) return running;
    }
}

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

        std::vector<ProcessRecord> live;
        for (const ProcessRecord &record : contents.processes) {
            if (system.matches(record) == 1) live.push_back(record);
        }
        // Children started without a record of their own, found by the marker they inherited.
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
        std::vector<ProcessRecord> candidates = live;
        const std::vector<ProcessRecord> descendants = system.descendants(live);
        candidates.insert(candidates.end(), descendants.begin(), descendants.end());

        // The ledger's record comes first, so a process listed twice keeps its recorded role.
        std::vector<ProcessRecord> targets;
        QSet<QString> taken;
        for (const ProcessRecord &candidate : candidates) {
            const QString key = candidate.key();
            if (taken.contains(key) || system.matches(candidate) != 1) continue;
            taken.insert(key);
            targets.push_back(candidate);
        }
        std::stable_sort(targets.begin(), targets.end(), [](const ProcessRecord &a, const ProcessRecord &b) {
            return a.pid != b.pid ? a.pid < b.pid : a.startSeconds < b.startSeconds;
        });

        const std::vector<ProcessRecord> afterTerm = signalRound(system, grace, targets, SIGTERM, report);
        const std::vector<ProcessRecord> afterKill = signalRound(system, grace, afterTerm, SIGKILL, report);

        QSet<QString> remainingKeys;
        for (const ProcessRecord &record : afterKill) {
            remainingKeys.insert(record.key());
            report.remaining.push_back(record);
        }
        for (const ProcessRecord &record : targets) {
            if (!remainingKeys.contains(record.key())) report.stopped.push_back(record);
        }
        // A ledger with survivors stays, so a later launch tries again.
        if (afterKill.empty()) QFile::remove(path);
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
