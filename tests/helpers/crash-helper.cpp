// Starts the local crash recorder and then crashes: by a null pointer ("segv") or an uncaught exception
// ("throw"); with "-unrecorded" after the mode it crashes the same way without the recorder.
// Arguments: mode, report folder, distribution channel, user identifier.
#include "Orvane/CrashReporting.h"
#include "Orvane/LocalCrashRecorder.h"

#include <QtCore/QString>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// A real fault: the sanitizers must not turn it into a report of their own.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeThroughNull(volatile int *target)
{
    *target = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: crash-helper segv|throw[-unrecorded] <folder> <channel> <user>\n", stderr);
        return 2;
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QVariantMap info;
    info.insert(QStringLiteral("TavrinDistributionChannel"), QString::fromUtf8(argv[3]));
    const platform::Bundle bundle(QStringLiteral("com.zembra.Orvane"), info);
    orvane::CrashReporting reporting(std::make_shared<orvane::LocalCrashRecorder>(QString::fromUtf8(argv[2])),
                                     [bundle] { return bundle; });
    reporting.reportUser(QString::fromUtf8(argv[4])); // before start: applied when it starts
    const QString mode = QString::fromUtf8(argv[1]);
    if (!mode.endsWith(QStringLiteral("-unrecorded"))) reporting.start();

    if (mode.startsWith(QStringLiteral("segv"))) {
        volatile int *nowhere = nullptr;
        writeThroughNull(nowhere);
    } else if (mode.startsWith(QStringLiteral("throw"))) {
        throw std::runtime_error("unexpected");
    }
    return 3;
}
