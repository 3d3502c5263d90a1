// remote-access-helper save-loop PATH: saves a growing remote-access record again and again, printing
// "saved N" after each save, until killed.
#include "OrvanePresentation/Remote/RemoteAdmission.h"

#include <cstdio>
#include <cstring>

using namespace orvane;

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "save-loop") != 0) {
        std::fputs("usage: remote-access-helper save-loop PATH\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    for (long n = 1;; ++n) {
        // Big enough that a write takes a while, so kills land inside one.
        record.approve(QStringLiteral("device-%1").arg(n), QStringLiteral("Mac %1 ").arg(n) + QString(200, QLatin1Char('x')));
        record.save(path);
        std::printf("saved %ld\n", n);
        std::fflush(stdout);
    }
}
