// Sets keys in a user-defaults file for the tests: `defaults-helper FILE PREFIX COUNT` waits until its
// stdin closes (so several helpers start writing together), then sets PREFIX0 … PREFIX<COUNT-1> to their
// numbers. Exits 0 when every write succeeded.
#include "Platform/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: defaults-helper FILE PREFIX COUNT\n");
        return 2;
    }
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    const platform::UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        if (!defaults.set(prefix + QString::number(i), i)) {
            std::fprintf(stderr, "defaults-helper: could not set %d\n", i);
            return 1;
        }
    }
    return 0;
}
