#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "Platform/FileOperations.h"
#include "FileModeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane::cloud;

namespace {

const QString zone = QStringLiteral("Workspace-v1");

QString recordNameFor(char digit, const char *uuid = "0A0B0C0D-0000-4000-8000-000000000001")
{
    return QString(64, QLatin1Char(digit)) + QLatin1Char('.') + QString::fromLatin1(uuid);
}

Record recordWith(const QString &name, const QByteArray &payload, std::optional<QString> tag = std::nullopt)
{
    Record record{QStringLiteral("WorkspaceRevision"), RecordID{name, zone}, std::move(tag), {}};
    record.encryptedValues[QStringLiteral("payload")] = payload;
    return record;
}

int errorCode(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.code();
    } catch (...) {
        return -1;
    }
}

// Both servers, so every rule of the seam is shown on each.
struct Servers {
    QTemporaryDir folder;
    platform::SecretStore secrets = platform::SecretStore::inMemory();
    std::shared_ptr<CloudServer> server(bool folderBacked)
    {
        if (folderBacked) return std::make_shared<FolderCloudServer>(folder.path() + QStringLiteral("/sync"), secrets);
        return std::make_shared<MemoryCloudServer>();
    }
};

} // namespace

TEST(CloudServer, SavesFetchesInPagesAndRefusesStaleChangeTags)
{
    for (const bool folderBacked : {false, true}) {
        SCOPED_TRACE(folderBacked ? "folder" : "memory");
        Servers servers;
        auto server = servers.server(folderBacked);
        EXPECT_EQ(server->accountStatus(), AccountStatus::available);
        const QString user = server->userRecordName();
        EXPECT_EQ(server->userRecordName(), user);
        try {
            server->fetchZoneChanges(zone, std::nullopt);
            ADD_FAILURE() << "a missing zone was fetched";
        } catch (const CloudError &e) {
            EXPECT_TRUE(e.is(CloudErrorCode::zoneNotFound));
        }
        server->saveZone(zone);
        server->saveZone(zone);
        server->saveSubscription(QStringLiteral("Orvane.Workspace.Workspace-v1"), QStringLiteral("WorkspaceRevision"));

        QList<Record> records;
        for (int i = 0; i < 250; ++i)
            records << recordWith(recordNameFor('a', qPrintable(QStringLiteral("0A0B0C0D-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')))),
                                  QByteArray("note ") + QByteArray::number(i));
        const SaveResults saved = server->saveRecords(zone, records);
        ASSERT_EQ(saved.saved.size(), 250);
        ASSERT_TRUE(saved.failed.isEmpty());

        const ZoneChanges first = server->fetchZoneChanges(zone, std::nullopt);
        EXPECT_EQ(first.modified.size(), CloudServer::pageSize);
        EXPECT_TRUE(first.moreComing);
        const ZoneChanges second = server->fetchZoneChanges(zone, first.changeToken);
        EXPECT_EQ(second.modified.size(), 50);
        EXPECT_FALSE(second.moreComing);
        EXPECT_TRUE(server->fetchZoneChanges(zone, second.changeToken).modified.isEmpty());
        EXPECT_EQ(second.modified.last().encryptedValues.at(QStringLiteral("payload")), RecordValue(QByteArray("note 249")));

        // A save must carry the server's change tag of an existing record.
        const Record current = saved.saved.first();
        Record stale = recordWith(current.recordID.recordName, "newer");
        Record fresh = recordWith(current.recordID.recordName, "newer", current.changeTag);
        Record unknown = recordWith(recordNameFor('b'), "gone", QStringLiteral("17"));
        const SaveResults refused = server->saveRecords(zone, {stale, unknown});
        ASSERT_EQ(refused.failed.size(), 2);
        EXPECT_EQ(errorCode(refused.failed[0].second), static_cast<int>(CloudErrorCode::serverRecordChanged));
        try {
            std::rethrow_exception(refused.failed[0].second);
        } catch (const CloudError &e) {
            ASSERT_TRUE(e.serverRecord);
            EXPECT_EQ(e.serverRecord->changeTag, current.changeTag);
        }
        EXPECT_EQ(errorCode(refused.failed[1].second), static_cast<int>(CloudErrorCode::unknownItem));
        const SaveResults accepted = server->saveRecords(zone, {fresh});
        ASSERT_EQ(accepted.saved.size(), 1);
        EXPECT_NE(accepted.saved[0].changeTag, current.changeTag);
        const ZoneChanges third = server->fetchZoneChanges(zone, second.changeToken);
        ASSERT_EQ(third.modified.size(), 1);
        EXPECT_EQ(third.modified[0].encryptedValues.at(QStringLiteral("payload")), RecordValue(QByteArray("newer")));
    }
}

TEST(FolderCloudServer, KeepsRecordsSealedInPrivateFilesAndReportsDeletions)
{
    Servers servers;
    const QString root = servers.folder.path() + QStringLiteral("/sync");
    FolderCloudServer server(root, servers.secrets);
    const QString user = server.userRecordName();
    server.saveZone(zone);
    const QString name = recordNameFor('c');
    server.saveRecords(zone, {recordWith(name, "secret note text")});

    const QString file = root + QStringLiteral("/zones/Workspace-v1/") + name;
    EXPECT_FALSE(testing_support::readBytes(file).contains("secret note text"));
    EXPECT_EQ(testing_support::modeOf(file) & 0777, 0600);
    EXPECT_EQ(testing_support::modeOf(root + QStringLiteral("/zones/Workspace-v1")) & 0777, 0700);
    EXPECT_EQ(testing_support::modeOf(root + QStringLiteral("/account.json")) & 0777, 0600);

    // Another machine on the same folder: without the folder key it reads nothing.
    FolderCloudServer stranger(root, platform::SecretStore::inMemory());
    EXPECT_EQ(stranger.userRecordName(), user);
    try {
        stranger.fetchZoneChanges(zone, std::nullopt);
        ADD_FAILURE() << "read without the key";
    } catch (const CloudError &e) {
        EXPECT_TRUE(e.is(CloudErrorCode::permissionFailure));
    }

    const ZoneChanges before = server.fetchZoneChanges(zone, std::nullopt);
    server.deleteRecord(zone, name);
    const ZoneChanges after = server.fetchZoneChanges(zone, before.changeToken);
    ASSERT_EQ(after.deleted.size(), 1);
    EXPECT_EQ(after.deleted[0].recordName, name);

    const DatabaseChanges none = server.fetchDatabaseChanges(std::nullopt);
    EXPECT_TRUE(none.deletedZones.isEmpty());
    server.deleteZone(zone);
    const DatabaseChanges removed = server.fetchDatabaseChanges(none.changeToken);
    EXPECT_EQ(removed.deletedZones, QStringList{zone});
    EXPECT_TRUE(server.fetchDatabaseChanges(removed.changeToken).deletedZones.isEmpty());

    server.switchAccount();
    EXPECT_NE(server.userRecordName(), user);
}

TEST(FolderCloudServer, TreatsTheFolderAsOutsideInput)
{
    Servers servers;
    const QString root = servers.folder.path() + QStringLiteral("/sync");
    FolderCloudServer server(root, servers.secrets);
    server.userRecordName();
    server.saveZone(zone);
    const QString good = recordNameFor('d');
    server.saveRecords(zone, {recordWith(good, "kept")});
    const QString zoneFolder = root + QStringLiteral("/zones/Workspace-v1/");

    // A 2 GiB sparse file, a link to a file outside, a name with "..", non-JSON, a record sealed for another name.
    const QString sparse = recordNameFor('e');
    {
        const int fd = ::open(QFile::encodeName(zoneFolder + sparse).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    const QString outside = servers.folder.path() + QStringLiteral("/outside.json");
    QFile(outside).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside, zoneFolder + recordNameFor('f')));
    QFile dots(zoneFolder + QStringLiteral("..") + recordNameFor('1').mid(2));
    ASSERT_TRUE(dots.open(QIODevice::WriteOnly));
    dots.write("{}");
    dots.close();
    const QString garbage = recordNameFor('2');
    QFile garbageFile(zoneFolder + garbage);
    ASSERT_TRUE(garbageFile.open(QIODevice::WriteOnly));
    garbageFile.write("not json at all");
    garbageFile.close();
    const QString moved = recordNameFor('3');
    ASSERT_TRUE(QFile::copy(zoneFolder + good, zoneFolder + moved));

    const ZoneChanges changes = server.fetchZoneChanges(zone, std::nullopt);
    QHash<QString, Record> byName;
    for (const Record &record : changes.modified) byName.insert(record.recordID.recordName, record);
    EXPECT_EQ(byName.size(), 3);
    EXPECT_EQ(byName.value(good).encryptedValues.at(QStringLiteral("payload")), RecordValue(QByteArray("kept")));
    // Unreadable records arrive without fields, so the reader refuses them visibly.
    ASSERT_TRUE(byName.contains(garbage));
    EXPECT_TRUE(byName.value(garbage).encryptedValues.empty());
    ASSERT_TRUE(byName.contains(moved));
    EXPECT_TRUE(byName.value(moved).encryptedValues.empty());
    EXPECT_FALSE(byName.contains(sparse));
    EXPECT_FALSE(byName.contains(recordNameFor('f')));
}

TEST(FolderWatcher, TellsOfChangesAndOfAccountChangesMadeByOthers)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/sync");
    FolderWatcher watcher(folder);
    QSignalSpy changes(&watcher, &CloudNotifications::changesAvailable);
    QSignalSpy accounts(&watcher, &CloudNotifications::accountChanged);
    // Another machine's server on the same folder, as a file-sync tool would bring its writes.
    FolderCloudServer other(folder, platform::SecretStore::inMemory());
    struct Step {
        const char *what;
        std::function<void()> act;
        int changes;
        int accounts;
    };
    const std::vector<Step> steps{
        {"the account is made", [&] { other.accountStatus(); }, 0, 1},
        {"a first record in a new zone",
         [&] {
             other.saveZone(zone);
             other.saveRecords(zone, {recordWith(recordNameFor('a'), "one")});
         },
         1, 0},
        {"a file beside the records, then another record",
         [&] {
             platform::atomicReplace(folder + QStringLiteral("/zones/") + zone + QStringLiteral("/notes.txt"), "not ours");
             other.saveRecords(zone, {recordWith(recordNameFor('b'), "two")});
         },
         1, 0},
        {"a record deleted", [&] { other.deleteRecord(zone, recordNameFor('a')); }, 1, 0},
        {"another account", [&] { other.switchAccount(); }, 0, 1},
        {"the zone deleted", [&] { other.deleteZone(zone); }, 1, 0},
        {"the account file removed", [&] { QFile::remove(folder + QStringLiteral("/account.json")); }, 0, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        changes.clear();
        accounts.clear();
        step.act();
        // Both signals come from one look at the folder, the account's first.
        if (step.changes) ASSERT_TRUE(changes.wait(30'000));
        else ASSERT_TRUE(accounts.wait(30'000));
        EXPECT_EQ(changes.size(), step.changes);
        EXPECT_EQ(accounts.size(), step.accounts);
    }
}

TEST(ApplicationContainer, TheChosenSyncFolderOrNoAccount)
{
    const platform::UserDefaults chosen = platform::UserDefaults::inMemory();
    chosen.set(syncFolderPreferenceKey(), QStringLiteral("/chosen"));
    const QMap<QString, QString> overridden{{QStringLiteral("ORVANE_SYNC_FOLDER"), QStringLiteral("/overridden")}};
    struct Case {
        QMap<QString, QString> environment;
        platform::UserDefaults defaults;
        QString folder;
    } cases[] = {
        {overridden, chosen, QStringLiteral("/overridden")},
        {{}, chosen, QStringLiteral("/chosen")},
        {overridden, platform::UserDefaults::inMemory(), QStringLiteral("/overridden")},
        {{}, platform::UserDefaults::inMemory(), QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(chosenSyncFolder(c.environment, c.defaults), c.folder);

    const Container none = applicationContainer(QString(), platform::SecretStore::inMemory());
    EXPECT_FALSE(none.server());
    EXPECT_FALSE(none.notifications());
    EXPECT_EQ(testing_support::waitFor(none.accountStatus()), AccountStatus::noAccount);

    QTemporaryDir dir;
    const Container folder = applicationContainer(dir.path() + QStringLiteral("/sync"), platform::SecretStore::inMemory());
    const auto *server = dynamic_cast<FolderCloudServer *>(folder.server().get());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->folder(), dir.path() + QStringLiteral("/sync"));
    EXPECT_TRUE(folder.notifications());
    EXPECT_EQ(testing_support::waitFor(folder.accountStatus()), AccountStatus::available);
}

TEST(MemoryCloudServer, ScriptedErrorsFailOneCallEach)
{
    MemoryCloudServer server;
    server.failNext(QStringLiteral("accountStatus"), std::make_exception_ptr(CloudError(CloudErrorCode::networkFailure, QStringLiteral("Down"))));
    EXPECT_THROW(server.accountStatus(), CloudError);
    EXPECT_EQ(server.accountStatus(), AccountStatus::available);
    EXPECT_EQ(server.calls(), (QStringList{QStringLiteral("accountStatus"), QStringLiteral("accountStatus")}));
}
