// Workspace sync through a sync folder in a process of its own, to be killed by a test:
//   sync-transport-helper loop DATA FOLDER   writes and syncs again and again, printing "synced N"
// The journal lies in DATA/workspace-sync with its keys in DATA/keys; the folder key in DATA/secrets.
#include "../OrvaneHarnessCore/Sync/SyncFixtures.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"

#include <QtCore/QCoreApplication>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace orvane;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<QString> syncOnce(WorkspaceCloudTransport &transport)
{
    try {
        co_await transport.sync();
    } catch (const std::exception &error) {
        co_return platform::errorDescription(error);
    }
    co_return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3 || arguments[0] != QLatin1String("loop")) return 2;
    const QString data = arguments[1];
    WorkspaceSyncStore store(data + QStringLiteral("/workspace-sync"), WorkspaceSyncEnvironment::development,
                             syncfixtures::folderKeyStore(data + QStringLiteral("/keys")));
    auto server = std::make_shared<cloud::FolderCloudServer>(arguments[2], syncfixtures::folderSecretStore(data + QStringLiteral("/secrets")));
    WorkspaceCloudTransport transport(WorkspaceCloudTransport::defaultZoneName(), nullptr, &store, cloud::Container(server));
    const QUuid project = syncfixtures::fixedID(1);
    for (int round = 1;; ++round) {
        const QString body = QString(20'000, QLatin1Char('a' + round % 26));
        const auto edit = store.update([&](WorkspaceSyncState &state) {
            state.write(WorkspaceSyncValue::fontSize(10 + round % 10), syncfixtures::preferenceKey(WorkspaceSyncKey::Kind::fontSize));
            for (int note = 0; note < 5; ++note)
                state.write(WorkspaceSyncValue::note(syncfixtures::sharedNote(syncfixtures::fixedID(10 + note), QStringLiteral("N"), body)),
                            syncfixtures::noteKey(project, syncfixtures::fixedID(10 + note)));
        });
        QFuture<WorkspaceSyncState> written = edit.future();
        written.waitForFinished();
        const QString failure = QCoro::waitFor(syncOnce(transport));
        say(failure.isEmpty() ? "synced " + QByteArray::number(round) : "failed " + failure.toUtf8());
    }
}
