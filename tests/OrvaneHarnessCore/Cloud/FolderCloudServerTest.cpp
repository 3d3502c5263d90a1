#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "Platform/FileOperations.h"
#include "FileModeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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


// A folder server with 250 records saved in one batch, sequences 1 to 250, and every page fetched once.
struct IndexedZone {
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/sync");
    QString zoneFolder = folder + QStringLiteral("/zones/") + zone;
    QString index = FolderCloudServer::indexPath(folder, zone);
    platform::SecretStore secrets = platform::SecretStore::inMemory();
    FolderCloudServer server{folder, secrets};
    QList<Record> saved;

    static QString nameOf(int n) { return recordNameFor('c', qPrintable(QStringLiteral("0A0B0C0D-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')))); }

    IndexedZone()
    {
        server.userRecordName();
        server.saveZone(zone);
        QList<Record> records;
        for (int n = 1; n <= 250; ++n) records << recordWith(nameOf(n), QByteArray("note ") + QByteArray::number(n));
        saved = server.saveRecords(zone, records).saved;
        pages(std::nullopt);
    }
    QString pathOf(int n) const { return zoneFolder + QLatin1Char('/') + nameOf(n); }

    // Every page from `token` on, one line each: its records, its deletions and the token it ends at. With
    // `fromTheFiles`, the index is removed before each page, so each page is built from the files alone.
    QStringList pages(std::optional<QString> token, bool fromTheFiles = false)
    {
        QStringList lines;
        for (int n = 0; n < 50; ++n) {
            if (fromTheFiles) QFile::remove(index);
            const ZoneChanges page = server.fetchZoneChanges(zone, token);
            QStringList items;
            for (const Record &record : page.modified) {
                const auto payload = record.encryptedValues.find(QStringLiteral("payload"));
                items << record.recordID.recordName.right(4) + QLatin1Char('@') + record.changeTag.value_or(QStringLiteral("-")) + QLatin1Char('=') +
                             (payload == record.encryptedValues.end() ? QStringLiteral("none")
                                                                      : QString::fromLatin1(std::get<QByteArray>(payload->second)));
            }
            for (const RecordID &id : page.deleted) items << QStringLiteral("deleted ") + id.recordName.right(4);
            lines << items.join(QLatin1Char(',')) + QStringLiteral(" -> ") + page.changeToken + (page.moreComing ? QStringLiteral(" more") : QString());
            token = page.changeToken;
            if (!page.moreComing) return lines;
        }
        ADD_FAILURE() << "the pages did not end";
        return lines;
    }

    // The records a page list holds, counted.
    static int itemsIn(const QStringList &pages)
    {
        int count = 0;
        for (const QString &page : pages) {
            const QString items = page.section(QStringLiteral(" -> "), 0, 0);
            if (!items.isEmpty()) count += int(items.count(QLatin1Char(',')) + 1);
        }
        return count;
    }

    // Gives record `n`'s file the sequence and tag `to` (as many digits as `n`) from outside: as a whole new
    // file, or written into the same file with its size and modification time kept.
    enum class Rewrite { replaced, inPlace, removedAndCreated };
    void rewrite(int n, int to, Rewrite how) const
    {
        const QString path = pathOf(n);
        QByteArray bytes = testing_support::readBytes(path);
        bytes.replace("\"sequence\":" + QByteArray::number(n), "\"sequence\":" + QByteArray::number(to));
        bytes.replace("\"tag\":\"" + QByteArray::number(n) + '"', "\"tag\":\"" + QByteArray::number(to) + '"');
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        if (how == Rewrite::replaced) {
            platform::atomicReplace(path, bytes, 0600);
            return;
        }
        if (how == Rewrite::removedAndCreated) ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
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

TEST(FolderCloudServer, PagesOverTheIndexHoldWhatPagesBuiltFromTheFilesHold)
{
    using Rewrite = IndexedZone::Rewrite;
    struct Case {
        const char *name;
        std::function<void(IndexedZone &)> change;
        int itemsAfter250;
    };
    const Case cases[] = {
        {"nothing changed", [](IndexedZone &) {}, 0},
        {"records saved again, one of them twice",
         [](IndexedZone &z) {
             const SaveResults first = z.server.saveRecords(zone, {recordWith(IndexedZone::nameOf(10), "ten", z.saved[9].changeTag),
                                                                   recordWith(IndexedZone::nameOf(200), "two hundred", z.saved[199].changeTag)});
             ASSERT_EQ(first.saved.size(), 2);
             ASSERT_EQ(z.server.saveRecords(zone, {recordWith(IndexedZone::nameOf(10), "ten again", first.saved[0].changeTag)}).saved.size(), 1);
         },
         2},
        {"records deleted",
         [](IndexedZone &z) {
             z.server.deleteRecord(zone, IndexedZone::nameOf(5));
             z.server.deleteRecord(zone, IndexedZone::nameOf(6));
         },
         2},
        {"a file replaced whole from outside", [](IndexedZone &z) { z.rewrite(123, 987, Rewrite::replaced); }, 1},
        {"a file written into in place, its size and time kept", [](IndexedZone &z) { z.rewrite(124, 986, Rewrite::inPlace); }, 1},
        {"a file removed and made again, its size and time kept", [](IndexedZone &z) { z.rewrite(125, 985, Rewrite::removedAndCreated); }, 1},
        {"a link, a sparse giant and a file that is not JSON among the records",
         [](IndexedZone &z) {
             ASSERT_EQ(::symlink(QFile::encodeName(z.pathOf(1)).constData(), QFile::encodeName(z.zoneFolder + QLatin1Char('/') + recordNameFor('d')).constData()), 0);
             QFile giant(z.zoneFolder + QLatin1Char('/') + recordNameFor('e'));
             ASSERT_TRUE(giant.open(QIODevice::WriteOnly));
             ASSERT_TRUE(giant.resize(2 * FolderCloudServer::maximumRecordBytes));
             giant.close();
             platform::atomicReplace(z.zoneFolder + QLatin1Char('/') + recordNameFor('f'), "not JSON", 0600);
         },
         0},
        {"the records removed from outside", [](IndexedZone &z) { ASSERT_TRUE(QFile::remove(z.pathOf(240)) && QFile::remove(z.pathOf(2))); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexedZone z;
        ASSERT_TRUE(QFileInfo(z.index).isFile());
        c.change(z);
        // The index kept from before the change first, then pages built from the files alone.
        const QStringList fromToken = z.pages(QStringLiteral("250"));
        const QStringList fromStart = z.pages(std::nullopt);
        const QStringList fromMiddle = z.pages(QStringLiteral("99"));
        const QStringList tokenFromFiles = z.pages(QStringLiteral("250"), true);
        const QStringList startFromFiles = z.pages(std::nullopt, true);
        EXPECT_EQ(fromToken, tokenFromFiles);
        EXPECT_EQ(fromStart, startFromFiles);
        EXPECT_EQ(fromMiddle, z.pages(QStringLiteral("99"), true));
        EXPECT_EQ(IndexedZone::itemsIn(tokenFromFiles), c.itemsAfter250) << tokenFromFiles.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(IndexedZone::itemsIn(startFromFiles), 248);
        EXPECT_GE(startFromFiles.size(), 2);
    }
}

TEST(FolderCloudServer, ARecordChangedTwiceComesOnceWithItsLastChange)
{
    IndexedZone z;
    const SaveResults first = z.server.saveRecords(zone, {recordWith(IndexedZone::nameOf(7), "seven", z.saved[6].changeTag)});
    ASSERT_EQ(first.saved.size(), 1);
    // A fetch between the two changes leaves the first in the index.
    EXPECT_EQ(z.pages(QStringLiteral("250")), QStringList{QStringLiteral("0007@251=seven -> 251")});
    ASSERT_EQ(z.server.saveRecords(zone, {recordWith(IndexedZone::nameOf(7), "seven again", first.saved[0].changeTag)}).saved.size(), 1);
    EXPECT_EQ(z.pages(QStringLiteral("250")), QStringList{QStringLiteral("0007@252=seven again -> 252")});
    const QStringList all = z.pages(std::nullopt);
    EXPECT_EQ(all.join(QLatin1Char(',')).count(QStringLiteral("0007@")), 1);
    EXPECT_EQ(IndexedZone::itemsIn(all), 250);
}

TEST(FolderCloudServer, AMissingOrDamagedIndexIsBuiltAgainFromTheFiles)
{
    struct Case {
        const char *name;
        std::function<void(const QString &index)> damage;
        bool rebuilt;
    };
    const Case cases[] = {
        {"missing", [](const QString &index) { ASSERT_TRUE(QFile::remove(index)); }, true},
        {"cut short",
         [](const QString &index) {
             const QByteArray bytes = testing_support::readBytes(index);
             platform::atomicReplace(index, bytes.left(bytes.size() / 2), 0600);
         },
         true},
        {"not an index", [](const QString &index) { platform::atomicReplace(index, "hello\n", 0600); }, true},
        {"empty", [](const QString &index) { platform::atomicReplace(index, {}, 0600); }, true},
        // A line altered without its checksum: record 7 claims a sequence after every token given so far.
        {"an entry altered",
         [](const QString &index) {
             QByteArray bytes = testing_support::readBytes(index);
             const qsizetype at = bytes.indexOf("\n7 ");
             ASSERT_GT(at, 0);
             bytes.replace(at, 3, "\n9997 ");
             platform::atomicReplace(index, bytes, 0600);
         },
         true},
        {"a folder in its place",
         [](const QString &index) {
             ASSERT_TRUE(QFile::remove(index));
             ASSERT_TRUE(QDir().mkdir(index));
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexedZone z;
        const QStringList before = z.pages(std::nullopt);
        ASSERT_EQ(IndexedZone::itemsIn(before), 250);
        c.damage(z.index);
        EXPECT_EQ(z.pages(QStringLiteral("250")), QStringList{QStringLiteral(" -> 250")});
        EXPECT_EQ(z.pages(std::nullopt), before);
        if (c.rebuilt) {
            const QByteArray index = testing_support::readBytes(z.index);
            EXPECT_TRUE(index.startsWith("orvane-zone-index 1 ") && index.contains("\nend 250 ")) << index.left(200).toStdString();
        } else {
            EXPECT_TRUE(QFileInfo(z.index).isDir());
        }
    }
}

TEST(FolderCloudServer, ABatchWithARecordThatCannotBeWrittenFailsAndLeavesOnlyWholeRecords)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/sync");
    const QString zoneFolder = folder + QStringLiteral("/zones/") + zone;
    FolderCloudServer server(folder, platform::SecretStore::inMemory());
    server.userRecordName();
    server.saveZone(zone);
    QStringList names;
    QList<Record> records;
    for (int n = 1; n <= 12; ++n) {
        names << IndexedZone::nameOf(n);
        records << recordWith(names.last(), QByteArray("note ") + QByteArray::number(n));
    }
    // A folder where the sixth record's file would go: its replacement fails.
    ASSERT_TRUE(QDir().mkpath(zoneFolder + QLatin1Char('/') + names[5]));

    EXPECT_THROW(server.saveRecords(zone, records), platform::FileError);
    // No temporary file is left, and each record written holds what was sent under its own number.
    EXPECT_EQ(QDir(zoneFolder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
    const ZoneChanges changes = server.fetchZoneChanges(zone, std::nullopt);
    EXPECT_GE(changes.modified.size(), 1);
    QList<Record> again;
    for (int n = 1; n <= 12; ++n) {
        const auto written = std::find_if(changes.modified.cbegin(), changes.modified.cend(),
                                          [&](const Record &record) { return record.recordID.recordName == names[n - 1]; });
        if (n == 6) {
            EXPECT_EQ(written, changes.modified.cend());
            continue;
        }
        Record retry = records[n - 1];
        if (written != changes.modified.cend()) {
            EXPECT_EQ(written->changeTag, QString::number(n));
            EXPECT_EQ(std::get<QByteArray>(written->encryptedValues.at(QStringLiteral("payload"))), QByteArray("note ") + QByteArray::number(n));
            retry.changeTag = written->changeTag;
        }
        again << retry;
    }
    // The numbers were taken for the whole batch: the next save comes after them, in the order sent.
    const SaveResults retried = server.saveRecords(zone, again);
    ASSERT_EQ(retried.saved.size(), 11);
    ASSERT_TRUE(retried.failed.isEmpty());
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(retried.saved[i].recordID, again[i].recordID);
        EXPECT_EQ(retried.saved[i].changeTag, QString::number(13 + i));
    }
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

TEST(SyncEnginePendingSaves, KeepsOneEntryPerRecordInFirstOrderThroughAddsAndRemovals)
{
    const auto id = [](char digit) { return RecordID{recordNameFor(digit), zone}; };
    EngineState saved;
    saved.pendingSaves = {id('a'), id('b'), id('c')};
    SyncEngine engine(Container(), saved, nullptr, zone);

    engine.addPendingSaves({id('b'), id('d'), id('a'), id('e'), id('d')});
    EXPECT_EQ(engine.pendingSaves(), (QList<RecordID>{id('a'), id('b'), id('c'), id('d'), id('e')}));
    // The same name in another zone is another record.
    engine.addPendingSaves({RecordID{recordNameFor('a'), QStringLiteral("Other")}});
    EXPECT_EQ(engine.pendingSaves().size(), 6);

    engine.removePendingSaves({id('c'), id('a'), id('f'), RecordID{recordNameFor('a'), QStringLiteral("Other")}});
    EXPECT_EQ(engine.pendingSaves(), (QList<RecordID>{id('b'), id('d'), id('e')}));
    // A removed record queued again goes to the end, once.
    engine.addPendingSaves({id('a'), id('a')});
    EXPECT_EQ(engine.pendingSaves(), (QList<RecordID>{id('b'), id('d'), id('e'), id('a')}));

    // The list itself may be handed back for removal.
    engine.removePendingSaves(engine.pendingSaves());
    EXPECT_TRUE(engine.pendingSaves().isEmpty());
    engine.addPendingSaves({id('e'), id('b')});
    EXPECT_EQ(engine.pendingSaves(), (QList<RecordID>{id('e'), id('b')}));
}
