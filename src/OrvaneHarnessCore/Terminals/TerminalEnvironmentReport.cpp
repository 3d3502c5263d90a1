/*
 * Prints the process environment as JSON behind a marker line, so that whoever started the process
 * can find it among other output.
 */
#include "OrvaneHarnessCore/Terminals/TerminalEnvironmentReport.h"

#include "Platform/JsonWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

extern char **environ;

namespace orvane::TerminalEnvironmentReport {

void run(const QString &marker)
{
    QByteArray output;
    // The whole report is built before anything is written, so a failure here leaves no partial
    // report on standard output.
    try {
        nlohmann::json environment = nlohmann::json::object();
        for (char **entry = environ; entry && *entry; ++entry) {
            const char *equals = std::strchr(*entry, '=');
            if (!equals) continue;
            // Names and values are read as UTF-8 text, as the process's environment dictionary is.
            const std::string name = QString::fromUtf8(*entry, equals - *entry).toStdString();
            if (!environment.contains(name)) environment[name] = QString::fromUtf8(equals + 1).toStdString();
        }
        output = marker.toUtf8() + '\n' + platform::writeJson(environment, platform::JsonLayout::compact);
    } catch (...) {
        ::_exit(1);
    }
    const char *data = output.constData();
    qsizetype left = output.size();
    // write may take only part of the data: after 4096 of 5000 bytes, 904 are left for the next
    // round. An interrupted call is repeated.
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace orvane::TerminalEnvironmentReport
