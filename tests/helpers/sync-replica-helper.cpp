// One computer of the two-folder sync test: a sync journal and its transport over a sync folder, driven
// by lines on standard input, so a test can kill it (SIGKILL) anywhere and start it again.
//   sync-replica-helper DATA FOLDER SECRETS
// The journal lies in DATA with its keys in DATA/keys; the server's local state in DATA/folder-state; the
// folder key in SECRETS. Lines, each answered once it is done:
//   write N KEY TEXT   writes the note KEY (an index) with the body TEXT  -> "ok N <revision JSON>"
//   delete N KEY       deletes it                                          -> "ok N <revision JSON>"
//   sync N             one sync cycle                                     -> "synced N <error or nothing>"
// An answered write is durable: the journal has it on disk.
#include "../OrvaneHarnessCore/Sync/SyncFixtures.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"

#include <QtCore/QCoreApplication>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <iostream>
#include <string>

using namespace orvane;
namespace sf = syncfixtures;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<int> run(QString data, QString folder, QString secrets)
{
    WorkspaceSyncStore store(data, WorkspaceSyncEnvironment::production, sf::folderKeyStore(data + QStringLiteral("/keys")));
    auto server = std::make_shared<cloud::FolderCloudServer>(folder, sf::folderSecretStore(secrets), data + QStringLiteral("/folder-state"), false);
    WorkspaceCloudTransport transport(WorkspaceCloudTransport::defaultZoneName(), nullptr, &store, cloud::Container(server));
    const QUuid project = sf::fixedID(1);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList parts = QString::fromStdString(line).split(QLatin1Char(' '));
        if (parts.size() < 2) continue;
        const QString &command = parts[0];
        const QByteArray number = parts[1].toLatin1();
        if (command == QLatin1String("sync")) {
            QString error;
            try {
                co_await transport.sync();
            } catch (const std::exception &e) {
                error = platform::errorDescription(e);
            }
            say("synced " + number + ' ' + error.toUtf8());
            continue;
        }
        if ((command != QLatin1String("write") || parts.size() < 4) && (command != QLatin1String("delete") || parts.size() < 3)) continue;
        const QUuid item = sf::fixedID(1000 + parts[2].toInt());
        const WorkspaceSyncKey key = sf::noteKey(project, item);
        std::optional<WorkspaceSyncValue> value;
        if (command == QLatin1String("write")) value = WorkspaceSyncValue::note(sf::sharedNote(item, QStringLiteral("Note %1").arg(parts[2]), parts[3]));
        WorkspaceSyncStore::Mutation write = [value, key](WorkspaceSyncState &state) { state.write(value, key); };
        const WorkspaceSyncState state = co_await store.update(std::move(write));
        WorkspaceSyncRevision written;
        for (const WorkspaceSyncRevision &revision : state.pending)
            if (revision.key == key && revision.replica == state.replica) written = revision;
        std::string json;
        appendSyncJson(json, written);
        say("ok " + number + ' ' + QByteArray::fromStdString(json));
    }
    co_await transport.stop();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3) return 2;
    return QCoro::waitFor(run(arguments[0], arguments[1], arguments[2]));
}
