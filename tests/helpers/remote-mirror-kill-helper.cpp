// Holds one remote window's mirror folder as a controlling copy does, so that a test can kill it while it
// mirrors. Argument: the folder to make it in. Prints the mirror folder's path on a line of its own, then
// waits to be killed.
#include "Orvane/Remote/RemoteMirrorFolder.h"

#include <QtCore/QFile>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: remote-mirror-kill-helper PARENT\n");
        return 2;
    }
    const std::optional<orvane::RemoteMirrorFolder> folder = orvane::RemoteMirrorFolder::make(QFile::decodeName(argv[1]));
    if (!folder) {
        std::printf("no folder\n");
        return 1;
    }
    std::printf("%s\n", QFile::encodeName(folder->path()).constData());
    std::fflush(stdout);
    for (;;) ::pause();
}
