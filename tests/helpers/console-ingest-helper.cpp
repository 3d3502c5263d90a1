// Runs the console index's ingest as the application does, for the tests that kill it midway: opens
// the index of a data root and refreshes one run until its journal is read, printing
// "committed <records indexed>" after every refresh.
//   console-ingest-helper DATA_ROOT RUN_ID RECORDS_PER_REFRESH
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "Platform/UserError.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: console-ingest-helper DATA_ROOT RUN_ID RECORDS_PER_REFRESH\n", stderr);
        return 2;
    }
    try {
        orvane::ConsoleIndex index(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
        const QString run = QString::fromLocal8Bit(argv[2]);
        for (;;) {
            const orvane::ConsoleRefresh refresh = index.refresh(run, std::atoll(argv[3]), 33'554'432);
            std::printf("committed %lld\n", static_cast<long long>(refresh.coverage.eventCount));
            std::fflush(stdout);
            if (!refresh.moreAvailable) return 0;
        }
    } catch (const platform::UserError &error) {
        std::fprintf(stderr, "%s\n", error.userText().toLocal8Bit().constData());
        return 1;
    }
}
