/*
 * Removes an installed companion app and its launch agents, provided that no sign of it running is
 * found; otherwise the work is deferred. A run first looks for leftovers, then for another open
 * copy and a live companion, and only then unloads the agents, deletes their plists and moves the
 * bundle to the Trash. It reaches the system through a set of callbacks, which live() fills with
 * launchctl, /proc and file operations. Nothing is remembered between runs: each one reads the
 * state afresh, so a partly finished removal is picked up by what is still there.
 */
#include "OrvaneHarnessCore/Diagnostics/LegacyCompanionCleanup.h"

#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Counts the numeric /proc entries of all users, since the counter rises before the owner is
// checked.
constexpr int processLimit = 8192;

// Names a job in the current user's GUI domain: label "a.b" for user id 501 becomes "gui/501/a.b".
QString domainTarget(const QString &label)
{
    return QStringLiteral("gui/") + QString::number(::getuid()) + QLatin1Char('/') + label;
}

struct LaunchctlResult {
    int status = 0;
    QString output;
};

LaunchctlResult runLaunchctl(const QString &launchctl, const QStringList &arguments, double timeout)
{
    // Shared with the output callback, which keeps its own reference, so the buffer exists for as
    // long as either side can use it.
    auto output = std::make_shared<BoundedOutput>();
    auto process = ManagedProcess::start(launchctl, arguments, QStringLiteral("/"),
                                         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin")}},
                                         [output](const QString &, const QByteArray &chunk) { output->append(chunk); });
    // Nothing is sent to the tool, so its input is closed before waiting; it cannot hang on a
    // read.
    process->closeInput();
    const int status = process->wait(timeout);
    return {status, output->text()};
}

QString failureText(const QString &argument, const LaunchctlResult &result)
{
    return QStringLiteral("launchctl ") + argument + QStringLiteral(" exited with status ") + QString::number(result.status) +
           QStringLiteral(": ") + result.output;
}

} // namespace

// Each plist is named after its label: "x" gives x.plist and x.Validation.plist under
// Library/LaunchAgents. run() handles the agents in this order.
LegacyCompanionCleanup::Locations LegacyCompanionCleanup::Locations::standard(const QString &home, const QString &label,
                                                                              const QString &executableName)
{
    const QString agents = home + QStringLiteral("/Library/LaunchAgents/");
    const QString validation = label + QStringLiteral(".Validation");
    return Locations{home + QStringLiteral("/Applications/Orvane Companion.app"),
                     {Agent{label, agents + label + QStringLiteral(".plist")}, Agent{validation, agents + validation + QStringLiteral(".plist")}},
                     executableName};
}

// Shared by all deferrals in run(), so it names both conditions; which one applied goes to the log
// only.
QString LegacyCompanionCleanup::deferralReason()
{
    return QStringLiteral("Orvane Companion from an earlier version is still installed. Orvane removes it at a later launch, when it is "
                          "not running and no other copy of Orvane is open.");
}

// The first line that reads as "pid = number" wins, and a malformed one is skipped without ending
// the search. "\tpid = 412" gives 412, while "pid = 1 = 2" splits into three parts and is passed
// over.
std::optional<std::int32_t> LegacyCompanionCleanup::parseJobProcess(const QString &output)
{
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        QString line = raw;
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t')) line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t')) line.chop(1);
        const QStringList parts = line.split(QStringLiteral(" = "));
        if (parts.size() != 2 || parts[0] != QLatin1String("pid")) continue;
        QString number = parts[1];
        bool negative = false;
        if (number.startsWith(u'+') || number.startsWith(u'-')) {
            negative = number.front() == u'-';
            number.remove(0, 1);
        }
        // Ten digits are enough for 2147483647 and keep the sum below far from overflowing qint64.
        if (number.isEmpty() || number.size() > 10) continue;
        qint64 value = 0;
        bool digits = true;
        for (const QChar c : number) {
            digits = digits && c >= u'0' && c <= u'9';
            if (digits) value = value * 10 + (c.unicode() - u'0');
        }
        if (!digits) continue;
        if (negative) value = -value;
        // Ten digits can still exceed 32 bits: 2147483648 is skipped, whereas -2147483648 is
        // accepted.
        if (value < INT32_MIN || value > INT32_MAX) continue;
        return std::int32_t(value);
    }
    return std::nullopt;
}

// An empty result covers a job without a process, an unknown job and a launchctl that failed, so
// callers cannot tell these apart. run() therefore also compares the paths of running processes.
std::optional<std::int32_t> LegacyCompanionCleanup::launchctlJobProcess(const QString &launchctl, const QString &label, double timeout)
{
    try {
        const LaunchctlResult result = runLaunchctl(launchctl, {QStringLiteral("print"), domainTarget(label)}, timeout);
        if (result.status != 0) return std::nullopt; // 113: launchd knows no such job
        return parseJobProcess(result.output);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void LegacyCompanionCleanup::launchctlUnload(const QString &launchctl, const QString &label, double timeout)
{
    const QString argument = QStringLiteral("bootout");
    const LaunchctlResult result = runLaunchctl(launchctl, {argument, domainTarget(label)}, timeout);
    // 3, 36 and 113: the job was not loaded, is already going, or is unknown.
    if (result.status == 0 || result.status == 3 || result.status == 36 || result.status == 113) return;
    // Throwing keeps run() from deleting the plist of a job that may still be loaded.
    throw platform::HarnessError(failureText(argument, result));
}

// Lists the executables of this user's processes. The list is also empty when /proc cannot be
// opened, so empty does not prove that nothing runs.
QStringList LegacyCompanionCleanup::currentUserProcessPaths()
{
    QStringList paths;
    DIR *proc = ::opendir("/proc");
    if (!proc) return paths;
    const uid_t user = ::getuid();
    int seen = 0;
    while (dirent *entry = ::readdir(proc)) {
        bool numeric = false;
        const int pid = QByteArray(entry->d_name).toInt(&numeric);
        // /proc also holds names that are no process, such as "self" and "meminfo".
        if (!numeric || pid <= 0) continue;
        if (++seen > processLimit) break;
        const QByteArray folder = QByteArray("/proc/") + entry->d_name;
        struct stat info {};
        // A process may end between the listing and this call; it is then skipped like one of
        // another user.
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != user) continue;
        char buffer[4096];
        // readlink adds no terminator, so the text is built from the returned length.
        const ssize_t length = ::readlink((folder + "/exe").constData(), buffer, sizeof buffer - 1);
        if (length <= 0) continue;
        QByteArray bytes(buffer, length);
        if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
        paths.push_back(QString::fromUtf8(bytes));
    }
    ::closedir(proc);
    return paths;
}

// The callbacks capture launchctl by value because the returned System outlives this call's
// reference.
LegacyCompanionCleanup::System LegacyCompanionCleanup::live(std::function<bool()> otherInstanceRunning,
                                                            std::function<void(const QString &)> trash, const QString &launchctl)
{
    System system;
    system.otherInstanceRunning = std::move(otherInstanceRunning);
    system.exists = [](const QString &path) {
        struct stat info {};
        // stat follows links, so a dangling link, like any path that cannot be examined, counts as
        // absent.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0;
    };
    system.processPaths = &currentUserProcessPaths;
    system.jobProcess = [launchctl](const QString &label) -> std::optional<std::int32_t> {
        // Without the tool no job is reported and unloading does nothing, which leaves the cleanup
        // to work on files alone.
        if (!QFileInfo::exists(launchctl)) return std::nullopt;
        return launchctlJobProcess(launchctl, label);
    };
    system.unload = [launchctl](const QString &label) {
        if (QFileInfo::exists(launchctl)) launchctlUnload(launchctl, label);
    };
    system.remove = [](const QString &path) {
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            // Saved at once, since the calls that build the message may overwrite errno.
            const int error = errno;
            throw platform::FileError(
                QStringLiteral("Could not remove “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
        }
    };
    // An empty function selects the default, which uses Qt's own move to the Trash.
    system.trash = trash ? std::move(trash) : [](const QString &path) {
        if (!QFile::moveToTrash(path))
            throw platform::HarnessError(QStringLiteral("“%1” could not be moved to the Trash.").arg(QFileInfo(path).fileName()));
    };
    system.log = [](const QString &message) {
        static const tavrin::TavrinLogger logger(QStringLiteral("companion"));
        logger.notice(message);
    };
    return system;
}

// Every check comes before the first change, so a deferral leaves the installation as it was
// found. Failures of unloading, deleting and trashing are turned into a failed outcome with the
// reason.
LegacyCompanionCleanup::Outcome LegacyCompanionCleanup::run() const
{
    const bool installed = m_system.exists(m_locations.application);
    bool agentPresent = false;
    for (const Agent &agent : m_locations.agents) {
        // The plist is tested first, so launchctl is asked only when it is missing. A job can keep
        // running after its plist is gone and still counts as present.
        if (m_system.exists(agent.plist) || m_system.jobProcess(agent.label).has_value()) agentPresent = true;
    }
    if (!installed && !agentPresent) return Outcome::nothing();

    if (m_system.otherInstanceRunning()) {
        m_system.log(QStringLiteral("Another copy of Orvane is open. Orvane Companion stays installed until a later launch."));
        return Outcome::deferredBecause(deferralReason());
    }

    std::optional<QString> running;
    for (const Agent &agent : m_locations.agents) {
        if (const auto pid = m_system.jobProcess(agent.label)) {
            running = agent.label + QStringLiteral(", PID ") + QString::number(*pid);
            break;
        }
    }
    if (!running) {
        // The trailing slash keeps a sibling such as "Orvane Companion.app2" from matching. The
        // file name test below also catches a copy started from another folder.
        const QString bundle = standardizedPath(m_locations.application) + QLatin1Char('/');
        for (const QString &path : m_system.processPaths()) {
            if (path.startsWith(bundle) || QFileInfo(path).fileName() == m_locations.executableName) {
                running = path;
                break;
            }
        }
    }
    if (running) {
        m_system.log(QStringLiteral("Orvane Companion is running (") + *running +
                     QStringLiteral("). It stays installed until a launch when it is not running."));
        return Outcome::deferredBecause(deferralReason());
    }

    QStringList removed;
    for (const Agent &agent : m_locations.agents) {
        // Asked again right before the change, because the companion may have started since the
        // first check.
        if (const auto pid = m_system.jobProcess(agent.label)) {
            m_system.log(QStringLiteral("Orvane Companion started (") + agent.label + QStringLiteral(", PID ") + QString::number(*pid) +
                         QStringLiteral("). It stays installed until a later launch."));
            // With no plist deleted yet this is an ordinary deferral. If the first agent's plist
            // is gone and the second agent now has a PID, the removal is half done and reported as
            // failed.
            if (removed.isEmpty()) return Outcome::deferredBecause(deferralReason());
            return Outcome::failedBecause(QStringLiteral("Orvane Companion started while Orvane removed it. Orvane tries again at a later launch."));
        }
        try {
            // Unloading comes before deletion: if it throws, the plist stays and the next run
            // finds the agent again.
            m_system.unload(agent.label);
            if (m_system.exists(agent.plist)) {
                m_system.remove(agent.plist);
                removed.push_back(agent.label);
            }
        } catch (...) {
            const QString description = platform::errorDescription(std::current_exception());
            m_system.log(QStringLiteral("Cannot remove the launch agent ") + agent.label + QStringLiteral(": ") + description);
            return Outcome::failedBecause(QStringLiteral("Cannot remove the Orvane Companion launch agent ") + agent.label +
                                          QStringLiteral(": ") + description);
        }
    }
    // The bundle goes last, so when an agent fails it is still in place; when this step fails, its
    // presence alone makes a later run try again.
    if (installed) {
        try {
            m_system.trash(m_locations.application);
        } catch (...) {
            const QString description = platform::errorDescription(std::current_exception());
            m_system.log(QStringLiteral("Cannot move ") + m_locations.application + QStringLiteral(" to the Trash: ") + description);
            return Outcome::failedBecause(QStringLiteral("Cannot move Orvane Companion to the Trash: ") + description);
        }
        removed.push_back(m_locations.application);
    }
    m_system.log(QStringLiteral("Removed Orvane Companion: ") + removed.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return Outcome::removedItems(removed);
}

} // namespace orvane
