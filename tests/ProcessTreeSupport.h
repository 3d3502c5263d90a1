#pragma once
// The processes a test leaves running below its own process: children, their children and so on,
// whatever they are (an application, a debug adapter and its shim, lldb, a compiler).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace detail {
inline void collectLiveDescendants(qint64 pid, QStringList &found)
{
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &word : children.readAll().simplified().split(' ')) {
            const qint64 child = word.toLongLong();
            if (child <= 0) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
            if (open < 0 || close < open || text.mid(close + 2, 1) == "Z") continue;
            found.push_back(QString::number(child) + QLatin1Char(' ') + QString::fromUtf8(text.mid(open + 1, close - open - 1)));
            collectLiveDescendants(child, found);
        }
    }
}
} // namespace detail

// "pid name" of every process below the given one that has not ended.
inline QStringList descendantsOf(qint64 pid)
{
    QStringList found;
    detail::collectLiveDescendants(pid, found);
    return found;
}

// "pid name" of every process below this one that has not ended.
inline QStringList liveDescendants() { return descendantsOf(::getpid()); }

// Waits, within a generous bound, until no process below this one runs; those still running then.
inline QStringList descendantsLeft()
{
    for (int i = 0; i < 6000; ++i) {
        if (liveDescendants().isEmpty()) return {};
        QThread::msleep(10);
    }
    return liveDescendants();
}

// One process as /proc/<pid>/stat tells it.
struct ProcessStat {
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 session = 0;
    char state = 0;
    QString name;
};

inline std::optional<ProcessStat> processStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    // After the name: state, parent, group, session.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields[0].isEmpty()) return std::nullopt;
    return ProcessStat{pid, fields[1].toLongLong(), fields[3].toLongLong(), fields[0].at(0), QString::fromUtf8(text.mid(open + 1, close - open - 1))};
}

// Every process that has not ended.
inline std::vector<ProcessStat> processStats()
{
    std::vector<ProcessStat> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        if (const std::optional<ProcessStat> stat = processStat(pid); stat && stat->state != 'Z' && stat->state != 'X') found.push_back(*stat);
    }
    return found;
}

// What a process started and what still belongs to it: every process below it by parent chain, and every
// process of a session one of those leads.
inline std::vector<ProcessStat> ownedProcesses(qint64 pid)
{
    const std::vector<ProcessStat> table = processStats();
    std::set<qint64> below{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessStat &process : table) {
            if (below.contains(process.parent) && below.insert(process.pid).second) grew = true;
        }
    }
    below.erase(pid);
    std::vector<ProcessStat> found;
    for (const ProcessStat &process : table) {
        if (below.contains(process.pid) || below.contains(process.session)) found.push_back(process);
    }
    return found;
}

// Every process that has not ended in one of the sessions.
inline std::vector<ProcessStat> sessionMembers(const std::set<qint64> &sessions)
{
    std::vector<ProcessStat> found;
    for (const ProcessStat &process : processStats()) {
        if (sessions.contains(process.session)) found.push_back(process);
    }
    return found;
}

// The state letter of a process ('R', 'S', 'T', 'Z', ...), or 0 when it cannot be read.
inline char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

inline bool processGone(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    const char state = processState(pid);
    return state == 0 || state == 'Z';
}

// True while the process has a file of the folder open for writing, the lock aside.
inline bool writingInto(qint64 pid, const QString &folder)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(fds, failed), end; !failed && entry != end; entry.increment(failed)) {
        std::error_code unreadable;
        const QString target = QString::fromStdString(std::filesystem::read_symlink(entry->path(), unreadable).string());
        if (unreadable || !target.startsWith(folder + QLatin1Char('/')) || target.endsWith(QStringLiteral("/.lock"))) continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/").arg(pid) + QString::fromStdString(entry->path().filename().string()));
        if (!info.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = info.readAll();
        const qsizetype at = text.indexOf("flags:");
        if (at < 0) continue;
        const int flags = text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().toInt(nullptr, 8);
        if (flags & (O_WRONLY | O_RDWR)) return true;
    }
    return false;
}

} // namespace testing_support
