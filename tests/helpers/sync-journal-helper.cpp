// What the tests of the sync journal need done in a process of its own, with keys in the folder KEYS:
//   sync-journal-helper loop ROOT KEYS          updates the production journal again and again, printing "updated N"
//   sync-journal-helper update ROOT KEYS ACCOUNT binds the journal to ACCOUNT in one update; prints "updated"
//   sync-journal-helper hold LOCK               holds the lock file until killed, after printing "locked"
#include "../OrvaneHarnessCore/Sync/SyncFixtures.h"

#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <unistd.h>

using namespace orvane;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

WorkspaceSyncState awaitJournal(const platform::CoreWork<WorkspaceSyncState> &work)
{
    QFuture<WorkspaceSyncState> future = work.future();
    future.waitForFinished(); // rethrows the store's error
    return future.result();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    try {
        if (arguments.size() == 3 && arguments[0] == QLatin1String("loop")) {
            WorkspaceSyncStore store(arguments[1], WorkspaceSyncEnvironment::production, syncfixtures::folderKeyStore(arguments[2]));
            for (quint64 round = 1;; ++round) {
                awaitJournal(store.update([round](WorkspaceSyncState &state) {
                    state.counter = round;
                    // Some bytes, so that a write takes a moment to be killed in.
                    state.systemFields.insert(QStringLiteral("record"), QByteArray(64 * 1024, char('a' + round % 26)));
                }));
                say("updated " + QByteArray::number(round));
            }
        }
        if (arguments.size() == 4 && arguments[0] == QLatin1String("update")) {
            WorkspaceSyncStore store(arguments[1], WorkspaceSyncEnvironment::production, syncfixtures::folderKeyStore(arguments[2]));
            const QString account = arguments[3];
            awaitJournal(store.update([account](WorkspaceSyncState &state) { state.account = account; }));
            say("updated");
            return 0;
        }
        if (arguments.size() == 2 && arguments[0] == QLatin1String("hold")) {
            const platform::FileLock held = platform::FileLock::lock(arguments[1]);
            say("locked");
            for (;;) ::pause();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: sync-journal-helper loop ROOT KEYS | update ROOT KEYS ACCOUNT | hold LOCK\n");
    return 2;
}
