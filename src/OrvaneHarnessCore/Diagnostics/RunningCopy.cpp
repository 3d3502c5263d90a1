/*
 * Judges from /proc whether another process is confined, looking first at its cgroup names and
 * then for Flatpak's marker file. Whatever cannot be read ends as unknown, and mayUseContainer()
 * keeps unknown copies along with sandboxed ones.
 */
#include "OrvaneHarnessCore/Diagnostics/RunningCopy.h"

#include "Platform/FileOperations.h"

#include <QtCore/QFile>

#include <cerrno>
#include <sys/stat.h>

namespace orvane {

QString RunningCopy::description() const
{
    return QStringLiteral("Orvane at ") + (bundle ? *bundle : QStringLiteral("an unknown location")) + QStringLiteral(" (process ") +
           QString::number(pid) + QLatin1Char(')');
}

RunningCopy::Sandboxed RunningCopy::isSandboxed(std::int32_t pid)
{
    if (pid <= 0) return Sandboxed::unknown;
    const QString entry = QStringLiteral("/proc/") + QString::number(pid);
    QByteArray groups;
    try {
        groups = platform::readRegularFile(entry + QStringLiteral("/cgroup"), 1024 * 1024);
    } catch (const std::exception &) {
        return Sandboxed::unknown;
    }
    // A snap's processes run in a scope named after it: ".../snap.<name>.<app>-<id>.scope".
    for (const QByteArray &line : groups.split('\n')) {
        // The cgroup path follows the last colon, as in "0::/user.slice/snap.x.y-1.scope"; a line
        // without a colon is taken whole.
        for (const QByteArray &component : line.mid(line.lastIndexOf(':') + 1).split('/')) {
            if (component.startsWith("snap.") && component.endsWith(".scope")) return Sandboxed::yes;
        }
    }
    struct stat info {};
    // The "root" link leads to the file system as that process sees it, so the marker is found
    // inside its sandbox.
    if (::stat(QFile::encodeName(entry + QStringLiteral("/root/.flatpak-info")).constData(), &info) == 0) return Sandboxed::yes;
    // Only a missing file speaks against a sandbox; another error, such as denied access, proves
    // nothing.
    if (errno != ENOENT) return Sandboxed::unknown;
    // The process may have ended while it was examined.
    if (::stat(QFile::encodeName(entry).constData(), &info) != 0) return Sandboxed::unknown;
    return Sandboxed::no;
}

std::vector<RunningCopy> RunningCopy::mayUseContainer(const std::vector<RunningCopy> &copies)
{
    std::vector<RunningCopy> kept;
    for (const RunningCopy &copy : copies) {
        if (isSandboxed(copy.pid) != Sandboxed::no) kept.push_back(copy);
    }
    return kept;
}

} // namespace orvane
