#pragma once
// One computer on a copy of the sync folder, for tests: its journal in a data folder of its own, its folder
// server's local state beside it, a clock of its own (the time its account files say), its keyring, and
// the transport the application syncs with. Several may share one copy, as computers on a network share.
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Sync/SyncFixtures.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"
#include "Platform/UserError.h"
#include "TestSupport.h"

#include <QtCore/QDirIterator>

#include <memory>

namespace syncfixtures {

struct FolderComputer {
    QString folder;
    QString local;
    QString name;
    cloud::FolderCloudServer::Clock clock;
    platform::SecretStore secrets = platform::SecretStore::inMemory();
    // The account it made, when it made one.
    QString account;
    std::unique_ptr<WorkspaceSyncStore> store;
    std::unique_ptr<WorkspaceCloudTransport> transport;
    // Every sentence the transport told it, in order.
    QStringList failures;

    FolderComputer(QString folderCopy, const QString &data, QString computerName, cloud::FolderCloudServer::Clock time)
        : folder(std::move(folderCopy)), local(data + QStringLiteral("/local")), name(std::move(computerName)), clock(std::move(time))
    {
        store = std::make_unique<WorkspaceSyncStore>(data, WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
        auto server = std::make_shared<cloud::FolderCloudServer>(folder, secrets, local, false);
        server->setClock(clock);
        server->setComputerName(name);
        transport = std::make_unique<WorkspaceCloudTransport>(WorkspaceCloudTransport::defaultZoneName(), nullptr, store.get(),
                                                              cloud::Container(std::move(server)));
        transport->failure = [this](const QString &text) { failures << text; };
    }
    ~FolderComputer() { testing_support::waitFor(transport->stop()); }
    FolderComputer(const FolderComputer &) = delete;
    FolderComputer &operator=(const FolderComputer &) = delete;

    // "Make It the Workspace's Folder" on its copy.
    void make() { account = cloud::FolderCloudServer::createAccount(folder, secrets, local, clock, name); }
    void writeNote(int item, const QString &body)
    {
        testing_support::waitFor(store->update([item, body](WorkspaceSyncState &journal) {
            journal.write(WorkspaceSyncValue::note(sharedNote(fixedID(item), QStringLiteral("Note %1").arg(item), body)), noteKey(fixedID(1), fixedID(item)));
        }));
    }
    QString noteBody(int item)
    {
        const WorkspaceSyncValues shown = journal().projection();
        const auto found = shown.constFind(noteKey(fixedID(1), fixedID(item)));
        return found == shown.cend() ? QString() : std::get<SharedWorkspaceNote>(found->payload).value.body;
    }
    // One attempt, as the application makes it; the sentence it failed with, if it did.
    QString sync()
    {
        try {
            testing_support::waitFor(transport->sync());
        } catch (const std::exception &error) {
            return platform::errorDescription(error);
        }
        return QString();
    }
    // What the settings show: the Enter Key button while this computer has no key for the folder's account.
    bool needsKey() const { return !cloud::FolderCloudServer::keyText(folder, secrets).text; }
    // What Show Key shows, when it can.
    std::optional<QString> shownKey() const { return cloud::FolderCloudServer::keyText(folder, secrets).text; }
    void enterKey(const QString &key) { cloud::FolderCloudServer::enterKey(folder, secrets, key); }
    // "Stop Using This Folder": sync stops and the computer leaves the folder.
    void leave()
    {
        testing_support::waitFor(transport->stop());
        cloud::FolderCloudServer::leaveFolder(folder, local);
    }
    // Quit: sync stops; the next sync() starts it again, as opening the application does.
    void close() { testing_support::waitFor(transport->stop()); }
    // Chooses its copy of the folder again after it stopped using it, as the settings do: the journal goes
    // to the account the folder names now.
    void rejoin()
    {
        const QString chosen = cloud::FolderCloudServer::createAccount(folder, secrets, local, clock, name);
        testing_support::waitFor(store->update([chosen](WorkspaceSyncState &journal) {
            if (journal.account && journal.account != chosen) journal.moveToAccount(chosen);
        }));
    }
    WorkspaceSyncState journal() { return testing_support::waitFor(store->current()); }
};

// Every file of a copy of the sync folder, by its path within it.
inline QStringList folderFiles(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The record files of a copy sealed under the account.
inline QStringList recordsUnder(const QString &folder, const QString &account)
{
    QStringList found;
    for (const QString &file : folderFiles(folder))
        if (file.startsWith(QLatin1String("zones/")) && testing_support::readBytes(folder + QLatin1Char('/') + file).contains(account.toLatin1()))
            found << file;
    return found;
}

} // namespace syncfixtures
