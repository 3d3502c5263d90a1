/*
 * Turns the argument list into a null-terminated C argument vector and passes it, with the first
 * argument as the program, to the exec primitive; if that call comes back, the process exits with
 * status 127.
 */
#include "OrvaneHarnessCore/Terminals/TerminalBootstrap.h"

#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <QtCore/QFile>

#include <vector>
#include <unistd.h>

namespace orvane::TerminalBootstrap {

namespace {
constexpr int failedStatus = 127;
}

void exec(const QStringList &arguments)
{
    if (arguments.isEmpty()) ::_exit(failedStatus);
    std::vector<QByteArray> strings;
    strings.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments) strings.push_back(QFile::encodeName(argument));
    std::vector<char *> vector;
    vector.reserve(strings.size() + 1);
    // These pointers refer to buffers owned by strings, so strings must be complete before this
    // loop and stay unchanged until the exec call.
    for (QByteArray &string : strings) vector.push_back(string.data());
    vector.push_back(nullptr);

    orvane_pty_child_exec(vector.front(), vector.data());
    vector.clear();
    strings.clear();
    ::_exit(failedStatus);
}

} // namespace orvane::TerminalBootstrap
