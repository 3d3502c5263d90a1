#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "Platform/FileOperations.h"
#include "FileModeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    Record record{QStringLiteral("WorkspaceRevision"), RecordID{name, zone}, std::move(tag), {}, {}};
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

        // The memory server, as the record service, refuses a save without the server's change tag; a
        // folder store's computer is the only writer of its records and saves them whole.
        const Record current = saved.saved.first();
        if (folderBacked) {
            const SaveResults again = server->saveRecords(zone, {recordWith(current.recordID.recordName, "newer")});
            ASSERT_EQ(again.saved.size(), 1);
            EXPECT_NE(again.saved[0].changeTag, current.changeTag);
            const ZoneChanges third = server->fetchZoneChanges(zone, second.changeToken);
            ASSERT_EQ(third.modified.size(), 1);
            EXPECT_EQ(third.modified[0].encryptedValues.at(QStringLiteral("payload")), RecordValue(QByteArray("newer")));
            continue;
        }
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

// The files of a folder under a path, as paths within it; hidden files included.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDir base(root);
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            if (entry.isDir() && !entry.isSymLink()) walk(entry.filePath());
            else files << base.relativeFilePath(entry.filePath());
        }
    };
    walk(root);
    std::sort(files.begin(), files.end());
    return files;
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.description();
    } catch (...) {
        return QString();
    }
}

QByteArray payloadOf(const Record &record) { return std::get<QByteArray>(record.encryptedValues.at(QStringLiteral("payload"))); }

QHash<QString, QByteArray> payloadsByName(const QList<Record> &records)
{
    QHash<QString, QByteArray> byName;
    for (const Record &record : records) byName.insert(record.recordID.recordName, payloadOf(record));
    return byName;
}

// A folder with an account, and computers on it, each with its own local state.
struct SharedFolder {
    QTemporaryDir dir;
    platform::SecretStore secrets = platform::SecretStore::inMemory();
    QString root = dir.path() + QStringLiteral("/sync");
    QString zoneFolder = root + QStringLiteral("/zones/") + zone;

    SharedFolder() { FolderCloudServer::createAccount(root, secrets); }
    std::unique_ptr<FolderCloudServer> computer(const QString &name)
    {
        auto server = std::make_unique<FolderCloudServer>(root, secrets, dir.path() + QLatin1Char('/') + name, false);
        server->saveZone(zone);
        return server;
    }
};

} // namespace

TEST(FolderCloudServer, EachComputerWritesOnlyItsOwnRecordFolderAndNothingElseIsShared)
{
    SharedFolder shared;
    auto a = shared.computer(QStringLiteral("a"));
    auto b = shared.computer(QStringLiteral("b"));
    EXPECT_NE(a->writer(), b->writer());
    // The writer name is this computer's, kept outside the folder.
    EXPECT_EQ(FolderCloudServer(shared.root, shared.secrets, shared.dir.path() + QStringLiteral("/a"), false).writer(), a->writer());
    const QString user = a->userRecordName();
    EXPECT_EQ(b->userRecordName(), user);

    ASSERT_EQ(a->saveRecords(zone, {recordWith(recordNameFor('a'), "secret note text")}).saved.size(), 1);
    ASSERT_EQ(b->saveRecords(zone, {recordWith(recordNameFor('b'), "b's note"), recordWith(recordNameFor('a'), "b's copy of a")}).saved.size(), 2);
    QStringList files = filesUnder(shared.root);
    // Writer names are random, so the folders' order is too.
    // Besides its records, what each says of itself in a file of its own: the account it uses.
    QStringList expected{QStringLiteral("accounts/") + user + QStringLiteral(".json"), QStringLiteral("computers/") + a->writer() + QStringLiteral(".json"),
                         QStringLiteral("computers/") + b->writer() + QStringLiteral(".json"),
                         QStringLiteral("zones/Workspace-v1/") + a->writer() + QLatin1Char('/') + recordNameFor('a'),
                         QStringLiteral("zones/Workspace-v1/") + b->writer() + QLatin1Char('/') + recordNameFor('a'),
                         QStringLiteral("zones/Workspace-v1/") + b->writer() + QLatin1Char('/') + recordNameFor('b')};
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected) << files.join(QLatin1Char(' ')).toStdString();
    const QString aFile = shared.zoneFolder + QLatin1Char('/') + a->writer() + QLatin1Char('/') + recordNameFor('a');
    EXPECT_FALSE(testing_support::readBytes(aFile).contains("secret note text"));
    EXPECT_EQ(testing_support::modeOf(aFile) & 0777, 0600);
    EXPECT_EQ(testing_support::modeOf(shared.zoneFolder + QLatin1Char('/') + a->writer()) & 0777, 0700);
    EXPECT_EQ(testing_support::modeOf(shared.root + QStringLiteral("/accounts/") + user + QStringLiteral(".json")) & 0777, 0600);
    for (FolderCloudServer *computer : {a.get(), b.get()}) {
        const QString own = shared.root + QStringLiteral("/computers/") + computer->writer() + QStringLiteral(".json");
        EXPECT_EQ(testing_support::modeOf(own) & 0777, 0600);
        EXPECT_EQ(nlohmann::json::parse(testing_support::readBytes(own).toStdString()).value("account", std::string()), user.toStdString());
    }

    // Each reads both folders; its token is its own record of what it read, not a number of the folder.
    const ZoneChanges seenByA = a->fetchZoneChanges(zone, std::nullopt);
    EXPECT_TRUE(seenByA.changeToken.startsWith(QStringLiteral("seen:")));
    EXPECT_EQ(seenByA.modified.size(), 3);
    EXPECT_TRUE(a->fetchZoneChanges(zone, seenByA.changeToken).modified.isEmpty());
    const ZoneChanges seenByB = b->fetchZoneChanges(zone, std::nullopt);
    EXPECT_EQ(seenByB.modified.size(), 3);
    // A token of another computer, or one whose list is gone, reads everything again.
    EXPECT_EQ(a->fetchZoneChanges(zone, seenByB.changeToken).modified.size(), 3);
    EXPECT_EQ(a->fetchZoneChanges(zone, QStringLiteral("250")).modified.size(), 3);

    // Without the folder key a computer reads nothing.
    FolderCloudServer stranger(shared.root, platform::SecretStore::inMemory(), QString(), false);
    EXPECT_EQ(stranger.userRecordName(), user);
    try {
        stranger.fetchZoneChanges(zone, std::nullopt);
        ADD_FAILURE() << "read without the key";
    } catch (const CloudError &e) {
        EXPECT_TRUE(e.is(CloudErrorCode::permissionFailure));
    }

    const DatabaseChanges none = a->fetchDatabaseChanges(std::nullopt);
    EXPECT_TRUE(none.deletedZones.isEmpty());
    a->deleteZone(zone);
    const DatabaseChanges removed = a->fetchDatabaseChanges(none.changeToken);
    EXPECT_EQ(removed.deletedZones, QStringList{zone});
    EXPECT_TRUE(a->fetchDatabaseChanges(removed.changeToken).deletedZones.isEmpty());
}

TEST(FolderCloudServer, FindsChangesByContentTagsWhateverTheFileTimesSay)
{
    struct Case {
        const char *name;
        // Gives the file `path` the bytes `bytes` from outside.
        std::function<void(const QString &path, const QByteArray &bytes)> write;
    };
    const auto keepTimes = [](const QString &path, const std::function<void()> &body) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        body();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    const Case cases[] = {
        {"replaced whole by a rename", [](const QString &path, const QByteArray &bytes) { platform::atomicReplace(path, bytes, 0600); }},
        {"written into in place, its size and time kept",
         [&](const QString &path, const QByteArray &bytes) {
             keepTimes(path, [&] {
                 QFile file(path);
                 ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                 ASSERT_EQ(file.write(bytes.left(file.size())), qMin<qint64>(bytes.size(), file.size()));
             });
         }},
        {"removed and made again, its size and time kept",
         [&](const QString &path, const QByteArray &bytes) {
             keepTimes(path, [&] {
                 ASSERT_TRUE(QFile::remove(path));
                 QFile file(path);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                 file.write(bytes);
             });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        auto a = shared.computer(QStringLiteral("a"));
        auto b = shared.computer(QStringLiteral("b"));
        QList<Record> records;
        for (int i = 0; i < 250; ++i)
            records << recordWith(recordNameFor('a', qPrintable(QStringLiteral("0A0B0C0D-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')))),
                                  QByteArray("note ") + QByteArray::number(1000 + i));
        ASSERT_EQ(a->saveRecords(zone, records).saved.size(), 250);
        const ZoneChanges first = b->fetchZoneChanges(zone, std::nullopt);
        EXPECT_TRUE(first.moreComing);
        EXPECT_EQ(first.modified.size(), CloudServer::pageSize);
        const ZoneChanges second = b->fetchZoneChanges(zone, first.changeToken);
        EXPECT_EQ(second.modified.size(), 50);
        EXPECT_FALSE(second.moreComing);
        QSet<QString> names;
        for (const Record &record : first.modified + second.modified) names.insert(record.recordID.recordName);
        EXPECT_EQ(names.size(), 250);
        // The times that say "unchanged" are old by now.
        QThread::sleep(3);
        EXPECT_TRUE(b->fetchZoneChanges(zone, second.changeToken).modified.isEmpty());

        // Record 7 gets the file of another save of it: the same size, another content.
        const QString target = shared.zoneFolder + QLatin1Char('/') + a->writer() + QLatin1Char('/') + records[7].recordID.recordName;
        const QString donorFolder = shared.dir.path() + QStringLiteral("/donor");
        FolderCloudServer donor(shared.root, shared.secrets, donorFolder, false);
        ASSERT_EQ(donor.saveRecords(zone, {recordWith(records[7].recordID.recordName, "note 9999")}).saved.size(), 1);
        const QString donorFile = shared.zoneFolder + QLatin1Char('/') + donor.writer() + QLatin1Char('/') + records[7].recordID.recordName;
        const QByteArray bytes = testing_support::readBytes(donorFile);
        ASSERT_TRUE(QFile::remove(donorFile) && QDir().rmdir(QFileInfo(donorFile).path()));
        ASSERT_EQ(bytes.size(), testing_support::readBytes(target).size());
        c.write(target, bytes);
        const ZoneChanges changed = b->fetchZoneChanges(zone, second.changeToken);
        ASSERT_EQ(changed.modified.size(), 1);
        EXPECT_EQ(payloadOf(changed.modified[0]), QByteArray("note 9999"));
        EXPECT_TRUE(b->fetchZoneChanges(zone, changed.changeToken).modified.isEmpty());
    }
}

TEST(FolderCloudServer, ReadsFileSyncToolsClashCopiesAsVersionsOfTheirRecord)
{
    const QString name = recordNameFor('c');
    const QString hash = name.left(64);
    const QString writer = name.mid(64);
    EXPECT_EQ(FolderCloudServer::recordNameOfFile(name), name);
    const QStringList copies{
        hash + QStringLiteral(".sync-conflict-20250314-101502-ABCDEFG") + writer,
        hash + QStringLiteral(" (Maria's MacBook's conflicted copy 2025-03-14)") + writer,
        hash + QStringLiteral(" (conflicted copy 2025-03-14 101502)") + writer,
    };
    for (const QString &copy : copies) EXPECT_EQ(FolderCloudServer::recordNameOfFile(copy), name) << copy.toStdString();
    for (const QString &other : {QStringLiteral(".syncthing.") + name + QStringLiteral(".tmp"), name + QStringLiteral("~"), hash + writer.toLower(),
                                 QStringLiteral("notes.txt")})
        EXPECT_FALSE(FolderCloudServer::recordNameOfFile(other)) << other.toStdString();

    SharedFolder shared;
    auto a = shared.computer(QStringLiteral("a"));
    auto b = shared.computer(QStringLiteral("b"));
    ASSERT_EQ(a->saveRecords(zone, {recordWith(name, "first")}).saved.size(), 1);
    const QString own = shared.zoneFolder + QLatin1Char('/') + a->writer() + QLatin1Char('/');
    const QByteArray first = testing_support::readBytes(own + name);
    ASSERT_EQ(a->saveRecords(zone, {recordWith(name, "second")}).saved.size(), 1);
    // The tool kept the older version as a clash copy, in the writer's folder and in the first layout's.
    platform::atomicReplace(own + copies[0], first, 0600);
    platform::atomicReplace(shared.zoneFolder + QLatin1Char('/') + copies[1], first, 0600);
    const ZoneChanges changes = b->fetchZoneChanges(zone, std::nullopt);
    EXPECT_TRUE(changes.setAside.isEmpty());
    QStringList payloads;
    for (const Record &record : changes.modified) {
        EXPECT_EQ(record.recordID.recordName, name);
        payloads << QString::fromUtf8(payloadOf(record));
    }
    std::sort(payloads.begin(), payloads.end());
    EXPECT_EQ(payloads, (QStringList{QStringLiteral("first"), QStringLiteral("first"), QStringLiteral("second")}));
}

// A clash copy that does not read is an old version: it counts as set aside only while its record reads
// from no file at all. The owner is told which files of its own are there, with their tags.
TEST(FolderCloudServer, AClashCopyThatDoesNotReadCountsOnlyWhileItsRecordReadsNowhereElse)
{
    SharedFolder shared;
    auto a = shared.computer(QStringLiteral("a"));
    auto b = shared.computer(QStringLiteral("b"));
    const QString name = recordNameFor('f');
    ASSERT_EQ(a->saveRecords(zone, {recordWith(name, "whole")}).saved.size(), 1);
    const QString own = shared.zoneFolder + QLatin1Char('/') + a->writer() + QLatin1Char('/');
    const QByteArray whole = testing_support::readBytes(own + name);
    const QString copy = name.left(64) + QStringLiteral(".sync-conflict-20250314-101502-ABCDEFG") + name.mid(64);
    platform::atomicReplace(own + copy, whole.left(whole.size() / 2), 0600);

    const ZoneChanges first = b->fetchZoneChanges(zone, std::nullopt);
    EXPECT_TRUE(first.setAside.isEmpty());
    EXPECT_EQ(payloadsByName(first.modified), (QHash<QString, QByteArray>{{name, "whole"}}));
    // The record's own file torn as well: now the copy counts too.
    platform::atomicReplace(own + name, whole.left(10), 0600);
    const ZoneChanges second = b->fetchZoneChanges(zone, first.changeToken);
    EXPECT_EQ(second.setAside, (QList<std::pair<QString, QString>>{{a->writer() + QLatin1Char('/') + name, QStringLiteral("unreadable")},
                                                                   {a->writer() + QLatin1Char('/') + copy, QStringLiteral("unreadable")}}));
    // Its owner gets its own files with their tags (a clash copy is not one of them), and nothing else's.
    const ZoneChanges owner = a->fetchZoneChanges(zone, std::nullopt);
    ASSERT_TRUE(owner.ownFiles);
    EXPECT_EQ(owner.ownFiles->keys(), QStringList{name});
    EXPECT_FALSE(owner.ownFiles->value(name).isEmpty());
    EXPECT_EQ(owner.rewrite, QStringList{name});
    ASSERT_TRUE(b->fetchZoneChanges(zone, std::nullopt).ownFiles);
    EXPECT_TRUE(b->fetchZoneChanges(zone, std::nullopt).ownFiles->isEmpty());
}

// As an earlier version made folders: its account named in "account.json" alone.
QByteArray asEarlierVersionMadeIt(const QString &folder, const QString &account)
{
    const QByteArray bytes = testing_support::readBytes(folder + QStringLiteral("/accounts/") + account + QStringLiteral(".json"));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/accounts")).removeRecursively());
    platform::atomicReplace(folder + QStringLiteral("/account.json"), bytes, 0600);
    return bytes;
}

// Two computers of an earlier version each made an account for the folder (the second chose its empty
// copy before the first's arrived) and the file-sync tool kept the newer "account.json", the other as a
// clash copy: every computer takes the older account; the first writes "account.json" again to name it,
// the second's journal is to move to it, and the second's own account's files go once it holds the key
// and wrote nothing under it.
TEST(FolderCloudServer, ClashingAccountFilesResolveToTheOlderAccountOnEveryComputer)
{
    QTemporaryDir dir;
    const platform::SecretStore firstSecrets = platform::SecretStore::inMemory();
    const platform::SecretStore secondSecrets = platform::SecretStore::inMemory();
    const QString first = dir.path() + QStringLiteral("/first");
    const QString second = dir.path() + QStringLiteral("/second");
    const QString older = FolderCloudServer::createAccount(first, firstSecrets, dir.path() + QStringLiteral("/first-local"));
    QThread::msleep(5);
    const QString newer = FolderCloudServer::createAccount(second, secondSecrets, dir.path() + QStringLiteral("/second-local"));
    ASSERT_NE(older, newer);
    const QByteArray olderFile = asEarlierVersionMadeIt(first, older);
    const QByteArray newerFile = asEarlierVersionMadeIt(second, newer);
    const QString clash = QStringLiteral("/account.sync-conflict-20250314-101502-ABCDEFG.json");
    for (const QString &folder : {first, second}) {
        platform::atomicReplace(folder + QStringLiteral("/account.json"), newerFile, 0600);
        platform::atomicReplace(folder + clash, olderFile, 0600);
        EXPECT_EQ(FolderCloudServer::accountName(folder), older);
    }
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/other")));
    for (const QString &name : {QStringLiteral("account (Maria's conflicted copy 2025-03-14).json"),
                                QStringLiteral("account (conflicted copy 2025-03-14 101502).json")}) {
        platform::atomicReplace(dir.path() + QStringLiteral("/other/account.json"), newerFile, 0600);
        platform::atomicReplace(dir.path() + QStringLiteral("/other/") + name, olderFile, 0600);
        EXPECT_EQ(FolderCloudServer::accountName(dir.path() + QStringLiteral("/other")), older) << name.toStdString();
        QFile::remove(dir.path() + QStringLiteral("/other/") + name);
    }

    FolderCloudServer onFirst(first, firstSecrets, dir.path() + QStringLiteral("/first-local"), false);
    EXPECT_EQ(onFirst.userRecordName(), older);
    EXPECT_EQ(testing_support::readBytes(first + QStringLiteral("/account.json")), olderFile);
    EXPECT_FALSE(QFileInfo::exists(first + clash));
    EXPECT_TRUE(onFirst.replacedAccounts().isEmpty());
    // The second computer cannot write the older account's file without its key; it still names it.
    FolderCloudServer onSecond(second, secondSecrets, dir.path() + QStringLiteral("/second-local"), false);
    EXPECT_EQ(onSecond.userRecordName(), older);
    EXPECT_EQ(testing_support::readBytes(second + QStringLiteral("/account.json")), newerFile);
    EXPECT_EQ(onSecond.replacedAccounts(), QStringList{newer});
    // The user deleted the clash copy, and the tool brought "account.json" as the first computer wrote it
    // again: the account made here is still one the folder's replaced, for this computer only.
    QFile::remove(second + clash);
    ASSERT_TRUE(QDir(second + QStringLiteral("/accounts")).removeRecursively());
    platform::atomicReplace(second + QStringLiteral("/account.json"), olderFile, 0600);
    EXPECT_EQ(onSecond.replacedAccounts(), QStringList{newer});
    FolderCloudServer onThird(second, secondSecrets, dir.path() + QStringLiteral("/third-local"), false);
    EXPECT_TRUE(onThird.replacedAccounts().isEmpty());
    platform::atomicReplace(second + QStringLiteral("/account.json"), newerFile, 0600);
    platform::atomicReplace(second + clash, olderFile, 0600);

    // With the key, and nothing of its own written under its account, the second computer drops its file.
    FolderCloudServer::enterKey(second, secondSecrets, *FolderCloudServer::keyText(first, firstSecrets).text);
    platform::atomicReplace(second + QStringLiteral("/account.json"), olderFile, 0600);
    platform::atomicReplace(second + clash, newerFile, 0600);
    EXPECT_EQ(onSecond.userRecordName(), older);
    EXPECT_EQ(testing_support::readBytes(second + QStringLiteral("/account.json")), olderFile);
    EXPECT_FALSE(QFileInfo::exists(second + clash));
    EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral("/accounts/") + newer + QStringLiteral(".json")));
    EXPECT_EQ(onSecond.replacedAccounts(), QStringList{newer});
    // What it writes now is sealed under the folder's account and names it: nothing keeps the other.
    platform::atomicReplace(second + clash, newerFile, 0600);
    onSecond.saveZone(zone);
    ASSERT_EQ(onSecond.saveRecords(zone, {recordWith(recordNameFor('a'), "written")}).saved.size(), 1);
    EXPECT_TRUE(testing_support::readBytes(second + QStringLiteral("/zones/") + zone + QLatin1Char('/') + onSecond.writer() + QLatin1Char('/') +
                                           recordNameFor('a'))
                    .contains(older.toLatin1()));
    EXPECT_EQ(onSecond.userRecordName(), older);
    EXPECT_FALSE(QFileInfo::exists(second + clash));
}

namespace {

// What arrives in a copy of the folder: one version of one file.
struct Arrival {
    QString path;
    QByteArray bytes;
};

// Every file of a copy, as arrivals.
QList<Arrival> arrivalsOf(const QString &copy)
{
    QList<Arrival> arrivals;
    for (const QString &path : filesUnder(copy)) arrivals.append({path, testing_support::readBytes(copy + QLatin1Char('/') + path)});
    return arrivals;
}

// A computer looking at a copy of the folder: its keyring and its own local state.
struct Onlooker {
    QString name;
    platform::SecretStore secrets;
    QString local;
};

} // namespace

// Two computers each made an account for their still-empty copy; a third joined the first's with its key
// on a copy that held the first's account file before the first wrote it again (so there are two
// versions of that file, or, where an earlier version made the account, its "account.json" and the own
// file the third wrote beside it); the account files carry times of clocks that disagree and ages at first
// sight that an earlier build wrote. Whatever order a copy
// receives these files in, whichever of the computers are running (looking, or syncing and so writing),
// every one of them takes the same account from the moment both accounts' files are there, the same in
// every order; it does not change as the others leave, join or take its key. An account an earlier
// version's "account.json" names is the one, even after its own file was written beside it.
TEST(FolderCloudServer, TheFoldersAccountIsTheSameWhateverOrderTheFilesArriveInAndWhoeverRunsAndItStays)
{
    for (const int variant : {0, 1, 2, 3}) {
        const bool earlier = variant & 1;
        // Account names are made at random: each case is tried with the first's name before the second's and after it.
        const bool firstSortsFirst = variant & 2;
        SCOPED_TRACE(earlier ? "the first made by an earlier version" : "both made by this version");
        SCOPED_TRACE(firstSortsFirst ? "the first's name sorts first" : "the second's name sorts first");
        QTemporaryDir dir;
        const QString root = dir.path();
        Onlooker studio{QStringLiteral("studio"), platform::SecretStore::inMemory(), root + QStringLiteral("/studio-local")};
        Onlooker loft{QStringLiteral("loft"), platform::SecretStore::inMemory(), root + QStringLiteral("/loft-local")};
        Onlooker den{QStringLiteral("den"), platform::SecretStore::inMemory(), root + QStringLiteral("/den-local")};
        Onlooker newcomer{QStringLiteral("newcomer"), platform::SecretStore::inMemory(), root + QStringLiteral("/newcomer-local")};

        // Each computer on a copy of its own, before the tool brought them together; the second's clock a day behind.
        const QString first = root + QStringLiteral("/first"), second = root + QStringLiteral("/second"), third = root + QStringLiteral("/third");
        const qint64 now = 1'750'000'000'000;
        const QString a = FolderCloudServer::createAccount(first, studio.secrets, studio.local, [&] { return now; }, QStringLiteral("Studio"));
        QString b;
        do {
            ASSERT_TRUE(QDir(second).removeRecursively());
            ASSERT_TRUE(QDir(loft.local).removeRecursively());
            b = FolderCloudServer::createAccount(second, loft.secrets, loft.local, [&] { return now - 86'400'000; }, QStringLiteral("Loft"));
        } while ((a < b) != firstSortsFirst);
        const QString key = *FolderCloudServer::keyText(first, studio.secrets).text;
        // What a computer of the account writes.
        const auto writeRecord = [](const QString &copy, const Onlooker &who, char record) {
            FolderCloudServer server(copy, who.secrets, who.local, false);
            server.saveZone(zone);
            ASSERT_EQ(server.saveRecords(zone, {recordWith(recordNameFor(record), "written")}).saved.size(), 1);
        };
        writeRecord(first, studio, 'a');
        writeRecord(second, loft, 'b');
        // The third's copy has the first's account file as it was then.
        const auto joinFirst = [&](const QString &file) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(third + file).path()));
            ASSERT_TRUE(QFile::copy(first + file, third + file));
            FolderCloudServer::enterKey(third, den.secrets, key);
            writeRecord(third, den, 'c');
        };
        if (!earlier) joinFirst(QStringLiteral("/accounts/") + a + QStringLiteral(".json"));
        // What an earlier build wrote of how old each was when it met the other, each saying it was the older.
        for (const auto &[copy, account, other] : {std::tuple{first, a, b}, std::tuple{second, b, a}}) {
            const QString file = copy + QStringLiteral("/accounts/") + account + QStringLiteral(".json");
            nlohmann::json json = nlohmann::json::parse(testing_support::readBytes(file).toStdString());
            json["met"][other.toStdString()] = 999'999'999;
            platform::atomicReplace(file, QByteArray::fromStdString(json.dump()), 0600);
        }
        if (earlier) {
            const QByteArray made = testing_support::readBytes(first + QStringLiteral("/accounts/") + a + QStringLiteral(".json"));
            ASSERT_TRUE(QDir(first + QStringLiteral("/accounts")).removeRecursively());
            platform::atomicReplace(first + QStringLiteral("/account.json"), made, 0600);
            joinFirst(QStringLiteral("/account.json"));
        }
        QList<Arrival> arrivals = arrivalsOf(first) + arrivalsOf(second) + arrivalsOf(third);
        arrivals.removeIf([](const Arrival &arrival) { return QFileInfo(arrival.path).fileName().startsWith(QLatin1Char('.')); });

        // Whether a file of the copy names the account as its own.
        const auto named = [](const QString &copy, const QString &account) {
            for (const QString &path : filesUnder(copy)) {
                if (!path.startsWith(QLatin1String("accounts/")) && path.contains(QLatin1Char('/'))) continue;
                const nlohmann::json json = nlohmann::json::parse(testing_support::readBytes(copy + QLatin1Char('/') + path).toStdString(), nullptr, false);
                if (json.is_object() && json.value("userRecordName", std::string()) == account.toStdString()) return true;
            }
            return false;
        };
        std::optional<QString> everywhere;
        std::mt19937 random(29);
        for (int order = 0; order < 40; ++order) {
            SCOPED_TRACE(order);
            std::shuffle(arrivals.begin(), arrivals.end(), random);
            const QString copy = root + QStringLiteral("/look-") + QString::number(order);
            ASSERT_TRUE(QDir().mkpath(copy));
            // Each copy is one computer's: its local state starts afresh, so what it remembers is of this copy.
            QList<Onlooker> computers;
            for (const Onlooker &who : {studio, loft, den, newcomer})
                computers.append({who.name, who.secrets, root + QStringLiteral("/") + who.name + QStringLiteral("-") + QString::number(order)});
            std::optional<QString> decided;
            // Each file in turn, and at the end every computer once more.
            for (qsizetype step = 0; step <= arrivals.size(); ++step) {
                if (step < arrivals.size()) {
                    const Arrival &arrival = arrivals.at(step);
                    QDir().mkpath(QFileInfo(copy + QLatin1Char('/') + arrival.path).path());
                    platform::atomicReplace(copy + QLatin1Char('/') + arrival.path, arrival.bytes, 0600);
                }
                const bool both = named(copy, a) && named(copy, b);
                for (const Onlooker &who : std::as_const(computers)) {
                    const int running = step == arrivals.size() ? 2 : int(random() % 3);
                    if (running == 0) continue;
                    FolderCloudServer server(copy, who.secrets, who.local, false);
                    // Syncing writes what a computer of the account writes; looking writes nothing.
                    const QString seen = running == 2 && server.currentAccount() ? server.userRecordName() : server.currentAccount().value_or(QString());
                    if (!both) continue;
                    if (!decided) decided = seen;
                    EXPECT_EQ(seen, *decided) << who.name.toStdString();
                    EXPECT_EQ(FolderCloudServer::accountName(copy), *decided);
                }
            }
            ASSERT_TRUE(decided);
            if (!everywhere) everywhere = decided;
            EXPECT_EQ(decided, everywhere);
            if (earlier) EXPECT_EQ(decided, a);
        }
        ASSERT_TRUE(everywhere);

        // Afterwards, on the last copy: the other account's maker takes the key and moves on, the kept
        // account's maker leaves, a newcomer joins, the joined computer leaves; the account stays.
        const QString copy = root + QStringLiteral("/look-39");
        const Onlooker &keeper = *everywhere == a ? studio : loft;
        const Onlooker &mover = *everywhere == a ? loft : studio;
        const auto stays = [&](const char *step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(FolderCloudServer::accountName(copy), everywhere);
            for (const Onlooker &who : {studio, loft, den, newcomer})
                EXPECT_EQ(FolderCloudServer(copy, who.secrets, who.local + QStringLiteral("-after"), false).userRecordName(), *everywhere);
        };
        stays("as it is");
        FolderCloudServer::enterKey(copy, mover.secrets, *FolderCloudServer::keyText(copy, keeper.secrets).text);
        FolderCloudServer(copy, mover.secrets, root + QLatin1Char('/') + mover.name + QStringLiteral("-39"), false).userRecordName();
        stays("the other's maker took the key");
        FolderCloudServer::leaveFolder(copy, root + QLatin1Char('/') + keeper.name + QStringLiteral("-39"));
        stays("its maker left");
        FolderCloudServer::enterKey(copy, newcomer.secrets, *FolderCloudServer::keyText(copy, keeper.secrets).text);
        stays("a newcomer joined");
        FolderCloudServer::leaveFolder(copy, root + QStringLiteral("/den-39"));
        stays("the joined computer left");
    }
}

namespace {

// A file-sync tool between two copies: a file changed on one side goes to the other, and one removed on
// one side (and as it was on the other when they last agreed) goes there too.
struct TwoCopies {
    QString a;
    QString b;
    QHash<QString, QByteArray> agreed;

    void sync()
    {
        QStringList paths = filesUnder(a) + filesUnder(b);
        paths.removeDuplicates();
        for (const QString &path : std::as_const(paths)) {
            const auto read = [&](const QString &copy) -> std::optional<QByteArray> {
                if (!QFileInfo::exists(copy + QLatin1Char('/') + path)) return std::nullopt;
                return testing_support::readBytes(copy + QLatin1Char('/') + path);
            };
            const std::optional<QByteArray> inA = read(a), inB = read(b);
            const std::optional<QByteArray> base = agreed.contains(path) ? std::optional<QByteArray>(agreed.value(path)) : std::nullopt;
            std::optional<QByteArray> settled = inA;
            if (inA != inB) {
                if (!inA && inB == base) settled = std::nullopt;
                else if (!inB && inA == base) settled = std::nullopt;
                else settled = inA && inA != base ? inA : inB;
            }
            for (const QString &copy : {a, b}) {
                if (!settled) {
                    QFile::remove(copy + QLatin1Char('/') + path);
                } else if (read(copy) != settled) {
                    QDir().mkpath(QFileInfo(copy + QLatin1Char('/') + path).path());
                    platform::atomicReplace(copy + QLatin1Char('/') + path, *settled, 0600);
                }
            }
            if (settled) agreed.insert(path, *settled);
            else agreed.remove(path);
        }
    }
};

} // namespace

// The folder keeps Loft's account (its name comes first) and Studio waits for its key. Loft stops using the
// folder; before Studio's copy shows that, Studio stops too, and takes its own account's file and records
// along (the folder's account was another's then). When Studio chooses the folder again, every account the
// folder names is one whose computers all left: Studio names its own again and goes on under it, asked for
// nothing; Loft, coming back later, is the one asked, for the key Studio shows.
TEST(FolderCloudServer, AComputerWhoseStopTookItsAccountAlongGoesOnUnderItWhenEveryComputerOfTheOtherLeft)
{
    QTemporaryDir dir;
    const QString studioCopy = dir.path() + QStringLiteral("/studio-copy"), loftCopy = dir.path() + QStringLiteral("/loft-copy");
    const platform::SecretStore studioKeys = platform::SecretStore::inMemory(), loftKeys = platform::SecretStore::inMemory();
    const QString studioLocal = dir.path() + QStringLiteral("/studio"), loftLocal = dir.path() + QStringLiteral("/loft");
    const QString a = FolderCloudServer::createAccount(studioCopy, studioKeys, studioLocal, {}, QStringLiteral("Studio"));
    QString b;
    do {
        ASSERT_TRUE(QDir(loftCopy).removeRecursively());
        ASSERT_TRUE(QDir(loftLocal).removeRecursively());
        b = FolderCloudServer::createAccount(loftCopy, loftKeys, loftLocal, {}, QStringLiteral("Loft"));
    } while (b > a);
    const auto writeOne = [](const QString &copy, const platform::SecretStore &keys, const QString &local, const QString &name, char record) {
        FolderCloudServer server(copy, keys, local, false);
        server.setComputerName(name);
        server.userRecordName();
        server.saveZone(zone);
        ASSERT_EQ(server.saveRecords(zone, {recordWith(recordNameFor(record), "written")}).saved.size(), 1);
    };
    writeOne(studioCopy, studioKeys, studioLocal, QStringLiteral("Studio"), 'a');
    writeOne(loftCopy, loftKeys, loftLocal, QStringLiteral("Loft"), 'b');
    TwoCopies tool{studioCopy, loftCopy, {}};
    tool.sync();
    {
        FolderCloudServer studio(studioCopy, studioKeys, studioLocal, false);
        studio.setComputerName(QStringLiteral("Studio"));
        EXPECT_EQ(studio.userRecordName(), b);
        EXPECT_FALSE(FolderCloudServer::keyText(studioCopy, studioKeys).text);
        try {
            studio.fetchZoneChanges(zone, std::nullopt);
            ADD_FAILURE() << "read without the key";
        } catch (const CloudError &error) {
            EXPECT_EQ(error.description(), FolderCloudServer::missingKeyText({}, {QStringLiteral("Loft")}));
        }
    }
    FolderCloudServer::leaveFolder(loftCopy, loftLocal);
    FolderCloudServer::leaveFolder(studioCopy, studioLocal);
    EXPECT_FALSE(QFileInfo::exists(studioCopy + QStringLiteral("/accounts/") + a + QStringLiteral(".json")));
    tool.sync();
    EXPECT_EQ(FolderCloudServer::accountName(studioCopy), b);
    EXPECT_EQ(FolderCloudServer::accountName(loftCopy), b);

    // Studio comes back: nobody could show Loft's key, so it goes on under its own account.
    EXPECT_EQ(FolderCloudServer::createAccount(studioCopy, studioKeys, studioLocal, {}, QStringLiteral("Studio")), a);
    FolderCloudServer studio(studioCopy, studioKeys, studioLocal, false);
    studio.setComputerName(QStringLiteral("Studio"));
    EXPECT_EQ(studio.userRecordName(), a);
    EXPECT_TRUE(FolderCloudServer::keyText(studioCopy, studioKeys).text);
    EXPECT_TRUE(studio.replacedAccounts().contains(b));
    EXPECT_NO_THROW(studio.fetchZoneChanges(zone, std::nullopt));

    // Loft comes back to a copy that has Studio's files: it is the one asked, for the key Studio shows.
    tool.sync();
    EXPECT_EQ(FolderCloudServer::createAccount(loftCopy, loftKeys, loftLocal, {}, QStringLiteral("Loft")), a);
    FolderCloudServer loft(loftCopy, loftKeys, loftLocal, false);
    loft.setComputerName(QStringLiteral("Loft"));
    EXPECT_EQ(loft.userRecordName(), a);
    EXPECT_FALSE(FolderCloudServer::keyText(loftCopy, loftKeys).text);
    try {
        loft.fetchZoneChanges(zone, std::nullopt);
        ADD_FAILURE() << "read without the key";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.description(), FolderCloudServer::missingKeyText({}, {QStringLiteral("Studio")}));
    }
    tool.sync();
    EXPECT_EQ(studio.userRecordName(), a);
    EXPECT_TRUE(FolderCloudServer::keyText(studioCopy, studioKeys).text);
}

// A computer that may read the folder but not write it (a share mounted read-only, another user's folder):
// what the folder holds still arrives; its own writes are refused with the sentence that says so, not a
// file system error naming one file.
TEST(FolderCloudServer, AFolderThisComputerMayOnlyReadSaysSoAndStillReads)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    QTemporaryDir dir;
    for (QString path = dir.path(); path.size() > 1; path = QFileInfo(path).path()) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        if (path != dir.path() && (info.st_mode & 0001) == 0) GTEST_SKIP() << path.toStdString() << " is closed to other users";
    }
    const platform::SecretStore secrets = platform::SecretStore::inMemory();
    const QString root = dir.path() + QStringLiteral("/sync");
    FolderCloudServer::createAccount(root, secrets);
    const QString otherName = recordNameFor('1');
    const QString ownName = recordNameFor('2', "0A0B0C0D-0000-4000-8000-000000000002");
    {
        FolderCloudServer other(root, secrets, dir.path() + QStringLiteral("/other"), false);
        other.saveZone(zone);
        ASSERT_EQ(other.saveRecords(zone, {recordWith(otherName, "from the other computer")}).saved.size(), 1);
        // This computer wrote before the folder became read-only to it: its writer folder is there.
        FolderCloudServer earlier(root, secrets, dir.path() + QStringLiteral("/local"), false);
        ASSERT_EQ(earlier.saveRecords(zone, {recordWith(ownName, "written earlier")}).saved.size(), 1);
    }
    // Everything readable by others, nothing writable; this computer's local state is its own.
    for (QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), it.fileInfo().isDir() ? 0755 : 0644), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    constexpr uid_t nobody = 65534;
    for (QDirIterator it(dir.path() + QStringLiteral("/local"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        ASSERT_EQ(::chown(QFile::encodeName(it.next()).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chown(QFile::encodeName(dir.path() + QStringLiteral("/local")).constData(), nobody, nobody), 0);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
        QStringList said;
        try {
            FolderCloudServer server(root, secrets, dir.path() + QStringLiteral("/local"), false);
            server.saveZone(zone);
            QStringList read;
            for (const Record &record : server.fetchZoneChanges(zone, std::nullopt).modified) read << QString::fromUtf8(payloadOf(record));
            read.sort();
            said << read.join(QLatin1Char(','));
            try {
                server.saveRecords(zone, {recordWith(ownName, "written now")});
                said << QStringLiteral("saved");
            } catch (const CloudError &error) {
                said << error.description();
            }
        } catch (const std::exception &error) {
            said << QStringLiteral("failed: ") + QString::fromUtf8(error.what());
        }
        const QByteArray bytes = said.join(QLatin1Char('\n')).toUtf8();
        const bool written = ::write(channel[1], bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
        ::_exit(written ? 0 : 101);
    }
    ::close(channel[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(QString::fromUtf8(said).split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("from the other computer,written earlier"),
                           QStringLiteral("The sync folder cannot be written: %1. Changes from other computers still arrive; this computer's "
                                          "changes wait here.")
                               .arg(root)}));
}

TEST(FolderCloudServer, SetsAsideAFileItCannotReadAndReadsItAgainWhenItChanges)
{
    struct Case {
        const char *name;
        std::function<QByteArray(const QByteArray &good)> damage;
        const char *kind;
    };
    const Case cases[] = {
        {"torn", [](const QByteArray &good) { return good.left(good.size() / 2); }, "unreadable"},
        {"empty", [](const QByteArray &) { return QByteArray(); }, "unreadable"},
        {"newer format", [](const QByteArray &good) { return QByteArray(good).replace("\"format\":2", "\"format\":3"); }, "newer"},
        {"bad sealing tag",
         [](const QByteArray &good) {
             // The record's sealed field with the last byte of its authentication tag flipped.
             nlohmann::json json = nlohmann::json::parse(good.toStdString());
             auto &field = json["fields"]["payload"]["bytes"];
             const QByteArray envelopeBytes = QByteArray::fromBase64(QByteArray::fromStdString(field.get<std::string>()));
             nlohmann::json envelope = nlohmann::json::parse(envelopeBytes.toStdString());
             QByteArray box = QByteArray::fromBase64(QByteArray::fromStdString(envelope["sealed"].get<std::string>()));
             box[box.size() - 1] = char(box.at(box.size() - 1) ^ 1);
             envelope["sealed"] = box.toBase64().toStdString();
             field = QByteArray::fromStdString(envelope.dump()).toBase64().toStdString();
             return QByteArray::fromStdString(json.dump());
         },
         "unreadable"},
        {"change tag of the wrong type", [](const QByteArray &good) { return QByteArray("{\"tag\":7,") + good.mid(1); }, "unreadable"},
        {"not JSON", [](const QByteArray &) { return QByteArray("not json at all"); }, "unreadable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        auto a = shared.computer(QStringLiteral("a"));
        auto b = shared.computer(QStringLiteral("b"));
        const QString bad = recordNameFor('d');
        const QString good = recordNameFor('e');
        ASSERT_EQ(a->saveRecords(zone, {recordWith(bad, "soon damaged"), recordWith(good, "fine")}).saved.size(), 2);
        const QString path = a->writer() + QLatin1Char('/') + bad;
        const QString file = shared.zoneFolder + QLatin1Char('/') + path;
        const QByteArray whole = testing_support::readBytes(file);
        ASSERT_TRUE(whole.contains("\"format\":2")) << whole.left(80).toStdString();
        platform::atomicReplace(file, c.damage(whole), 0600);

        // Read by the other computer: the file is set aside by name, the other record arrives.
        const ZoneChanges first = b->fetchZoneChanges(zone, std::nullopt);
        EXPECT_EQ(payloadsByName(first.modified), (QHash<QString, QByteArray>{{good, "fine"}}));
        EXPECT_EQ(first.setAside, (QList<std::pair<QString, QString>>{{path, QString::fromLatin1(c.kind)}}));
        EXPECT_TRUE(first.rewrite.isEmpty());
        // Still set aside while it stays as it is, and not read again.
        const ZoneChanges second = b->fetchZoneChanges(zone, first.changeToken);
        EXPECT_TRUE(second.modified.isEmpty());
        EXPECT_EQ(second.setAside, first.setAside);
        // Its owner is asked to write a file it cannot read again whole (no trouble to report: it mends
        // it); a newer version's file is kept as it is, and set aside.
        const ZoneChanges owner = a->fetchZoneChanges(zone, std::nullopt);
        const QList<std::pair<QString, QString>> ownerSetsAside =
            QString::fromLatin1(c.kind) == QLatin1String("unreadable") ? QList<std::pair<QString, QString>>() : first.setAside;
        EXPECT_EQ(owner.setAside, ownerSetsAside);
        EXPECT_EQ(owner.rewrite, QString::fromLatin1(c.kind) == QLatin1String("unreadable") ? QStringList{bad} : QStringList());
        const SaveResults again = a->saveRecords(zone, {recordWith(bad, "whole again")});
        if (QString::fromLatin1(c.kind) == QLatin1String("newer")) {
            ASSERT_EQ(again.failed.size(), 1);
            EXPECT_EQ(errorText(again.failed[0].second),
                      QStringLiteral("The sync folder holds a file made by a newer version of Orvane: %1. Update Orvane on this computer.").arg(path));
            EXPECT_EQ(testing_support::readBytes(file), c.damage(whole));
            continue;
        }
        ASSERT_EQ(again.saved.size(), 1);
        // Read again once it changed: the record arrives and nothing is set aside.
        const ZoneChanges mended = b->fetchZoneChanges(zone, second.changeToken);
        EXPECT_EQ(payloadsByName(mended.modified), (QHash<QString, QByteArray>{{bad, "whole again"}}));
        EXPECT_TRUE(mended.setAside.isEmpty());
        // A new computer joins a folder with a file it cannot read.
        platform::atomicReplace(file, c.damage(whole), 0600);
        auto joining = shared.computer(QStringLiteral("new"));
        const ZoneChanges joined = joining->fetchZoneChanges(zone, std::nullopt);
        EXPECT_EQ(payloadsByName(joined.modified), (QHash<QString, QByteArray>{{good, "fine"}}));
        EXPECT_EQ(joined.setAside, first.setAside);
    }
}

TEST(FolderCloudServer, AMissingFolderWaitsAndOnlyAnEmptyChosenFolderGetsANewAccount)
{
    QTemporaryDir dir;
    const platform::SecretStore secrets = platform::SecretStore::inMemory();
    const QString root = dir.path() + QStringLiteral("/sync");
    EXPECT_EQ(FolderCloudServer::folderKind(root), FolderCloudServer::FolderKind::missing);
    const QString user = FolderCloudServer::createAccount(root, secrets);
    EXPECT_EQ(FolderCloudServer::folderKind(root), FolderCloudServer::FolderKind::account);
    // Choosing it again keeps its account.
    EXPECT_EQ(FolderCloudServer::createAccount(root, secrets), user);
    FolderCloudServer server(root, secrets, dir.path() + QStringLiteral("/local"), false);
    server.saveZone(zone);
    ASSERT_EQ(server.saveRecords(zone, {recordWith(recordNameFor('a'), "kept")}).saved.size(), 1);

    // The folder goes (an unmounted share): every call waits with the sentence, nothing is made.
    const QString away = dir.path() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(root, away));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/other")));
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { server.accountStatus(); }, [&] { server.userRecordName(); }, [&] { server.fetchZoneChanges(zone, std::nullopt); },
             [&] { server.saveRecords(zone, {recordWith(recordNameFor('b'), "waits")}); }, [&] { server.saveZone(zone); }}) {
        try {
            call();
            ADD_FAILURE() << "a call went through without the folder";
        } catch (const CloudError &e) {
            EXPECT_TRUE(FolderCloudServer::isMissingFolderError(std::make_exception_ptr(e)));
            EXPECT_EQ(e.description(), QStringLiteral("The sync folder is missing: ") + root);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    // An empty folder in its place (a mount point without its share) has no account, and gets none.
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_EQ(server.accountStatus(), AccountStatus::noAccount);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/account.json")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/accounts")));
    ASSERT_TRUE(QDir().rmdir(root));
    // Back: the same account, with its records.
    ASSERT_TRUE(QDir().rename(away, root));
    EXPECT_EQ(server.accountStatus(), AccountStatus::available);
    EXPECT_EQ(server.userRecordName(), user);
    EXPECT_EQ(payloadsByName(server.fetchZoneChanges(zone, std::nullopt).modified), (QHash<QString, QByteArray>{{recordNameFor('a'), "kept"}}));

    // A chosen empty folder gets a new account; a folder holding other things is refused.
    const QString fresh = dir.path() + QStringLiteral("/fresh");
    ASSERT_TRUE(QDir().mkpath(fresh + QStringLiteral("/.stfolder")));
    EXPECT_EQ(FolderCloudServer::folderKind(fresh), FolderCloudServer::FolderKind::empty);
    EXPECT_NE(FolderCloudServer::createAccount(fresh, secrets), user);
    const QString busy = dir.path() + QStringLiteral("/busy");
    platform::createDirectories(busy, 0700);
    platform::atomicReplace(busy + QStringLiteral("/photo.jpg"), "jpeg");
    EXPECT_EQ(FolderCloudServer::folderKind(busy), FolderCloudServer::FolderKind::other);
    EXPECT_THROW(FolderCloudServer::createAccount(busy, secrets), CloudError);
    EXPECT_FALSE(QFileInfo::exists(busy + QStringLiteral("/account.json")));
    EXPECT_FALSE(QFileInfo::exists(busy + QStringLiteral("/accounts")));
}

TEST(FolderCloudServer, TheKeyMovesBetweenComputersAsText)
{
    QTemporaryDir dir;
    const platform::SecretStore first = platform::SecretStore::inMemory();
    const platform::SecretStore second = platform::SecretStore::inMemory();
    const QString root = dir.path() + QStringLiteral("/sync");
    const QString user = FolderCloudServer::createAccount(root, first);
    const std::optional<QString> key = FolderCloudServer::keyText(root, first).text;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64);
    EXPECT_FALSE(FolderCloudServer::keyText(root, second).text);

    // The second computer's copy of the folder has no account file yet: the key is kept, and the account
    // is the folder's once its file arrives. Nothing is written meanwhile that could say otherwise of it.
    const QString copy = dir.path() + QStringLiteral("/copy");
    ASSERT_TRUE(QDir().mkpath(copy));
    EXPECT_THROW(FolderCloudServer::enterKey(copy, second, QStringLiteral("not a key")), CloudError);
    FolderCloudServer::enterKey(copy, second, key->toUpper().insert(16, QLatin1Char('-')));
    EXPECT_TRUE(filesUnder(copy).isEmpty()) << filesUnder(copy).join(' ').toStdString();
    EXPECT_FALSE(FolderCloudServer::accountName(copy));
    const QString accountFile = QStringLiteral("/accounts/") + user + QStringLiteral(".json");
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/accounts")));
    ASSERT_TRUE(QFile::copy(root + accountFile, copy + accountFile));
    EXPECT_EQ(FolderCloudServer::accountName(copy), user);
    EXPECT_EQ(FolderCloudServer::keyText(copy, second).text, key);
    // A clash copy of the account's own file says nothing more: the file the first computer wrote is kept.
    const QString clash = QStringLiteral("/accounts/") + user + QStringLiteral(".sync-conflict-20250101-120000-ABCDEFG.json");
    ASSERT_TRUE(QFile::copy(root + accountFile, copy + clash));
    FolderCloudServer onCopy(copy, second, dir.path() + QStringLiteral("/copy-local"), false);
    EXPECT_EQ(onCopy.userRecordName(), user);
    EXPECT_TRUE(onCopy.replacedAccounts().isEmpty());
    EXPECT_EQ(testing_support::readBytes(copy + accountFile), testing_support::readBytes(root + accountFile));
    EXPECT_FALSE(QFileInfo::exists(copy + clash));
    // Another folder's key does not open this one.
    const QString other = dir.path() + QStringLiteral("/other");
    FolderCloudServer::createAccount(other, first);
    EXPECT_THROW(FolderCloudServer::enterKey(root, second, *FolderCloudServer::keyText(other, first).text), CloudError);
    EXPECT_EQ(FolderCloudServer::accountName(root), user);
}

TEST(FolderCloudServer, RecordsOfTheFirstLayoutAreReadAndCarriedOver)
{
    SharedFolder shared;
    auto a = shared.computer(QStringLiteral("a"));
    ASSERT_EQ(a->saveRecords(zone, {recordWith(recordNameFor('a'), "old layout")}).saved.size(), 1);
    // Moved to the zone folder itself with the first layout's members, as an earlier version wrote it.
    const QString own = shared.zoneFolder + QLatin1Char('/') + a->writer();
    QByteArray bytes = testing_support::readBytes(own + QLatin1Char('/') + recordNameFor('a'));
    bytes.replace("{\"fields\"", "{\"fields\"").replace("\"format\":2,", "").replace("\"type\"", "\"sequence\":41,\"tag\":\"41\",\"type\"");
    platform::atomicReplace(shared.zoneFolder + QLatin1Char('/') + recordNameFor('a'), bytes, 0600);
    platform::atomicReplace(shared.zoneFolder + QStringLiteral("/sequence"), "41", 0600);
    platform::atomicReplace(shared.zoneFolder + QStringLiteral("/index"), "orvane-zone-index 1 5\n", 0600);
    ASSERT_TRUE(QFile::remove(own + QLatin1Char('/') + recordNameFor('a')));
    auto b = shared.computer(QStringLiteral("b"));
    const ZoneChanges changes = b->fetchZoneChanges(zone, QStringLiteral("41"));
    EXPECT_EQ(payloadsByName(changes.modified), (QHash<QString, QByteArray>{{recordNameFor('a'), "old layout"}}));
    EXPECT_TRUE(changes.setAside.isEmpty());
}

TEST(FolderCloudServer, ABatchWithARecordThatCannotBeWrittenFailsAndLeavesOnlyWholeRecords)
{
    SharedFolder shared;
    auto server = shared.computer(QStringLiteral("a"));
    const QString own = shared.zoneFolder + QLatin1Char('/') + server->writer();
    QStringList names;
    QList<Record> records;
    for (int n = 1; n <= 12; ++n) {
        names << recordNameFor('a', qPrintable(QStringLiteral("0A0B0C0D-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
        records << recordWith(names.last(), QByteArray("note ") + QByteArray::number(n));
    }
    ASSERT_EQ(server->saveRecords(zone, {records[0]}).saved.size(), 1);
    // A folder where the sixth record's file would go: its replacement fails.
    ASSERT_TRUE(QDir().mkpath(own + QLatin1Char('/') + names[5]));
    EXPECT_THROW(server->saveRecords(zone, records), platform::FileError);
    // No temporary file is left, and each record written holds what was sent.
    EXPECT_EQ(QDir(own).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
    const ZoneChanges changes = server->fetchZoneChanges(zone, std::nullopt);
    EXPECT_GE(changes.modified.size(), 1);
    for (const Record &record : changes.modified)
        EXPECT_EQ(payloadOf(record), QByteArray("note ") + QByteArray::number(names.indexOf(record.recordID.recordName) + 1));
    ASSERT_TRUE(QDir().rmdir(own + QLatin1Char('/') + names[5]));
    EXPECT_EQ(server->saveRecords(zone, records).saved.size(), 12);
}

TEST(FolderWatcher, TellsOfOtherComputersChangesAndOfAccountChanges)
{
    SharedFolder shared;
    const std::shared_ptr<FolderCloudServer> own = shared.computer(QStringLiteral("own"));
    own->saveRecords(zone, {recordWith(recordNameFor('c'), "mine")});
    const QString ownFolder = shared.zoneFolder + QLatin1Char('/') + own->writer();
    const QByteArray older = testing_support::readBytes(ownFolder + QLatin1Char('/') + recordNameFor('c'));
    FolderWatcher watcher(shared.root, own);
    QSignalSpy changes(&watcher, &CloudNotifications::changesAvailable);
    QSignalSpy accounts(&watcher, &CloudNotifications::accountChanged);
    // This computer's own writes are no news to it.
    own->saveRecords(zone, {recordWith(recordNameFor('c'), "mine again")});
    EXPECT_FALSE(changes.wait(1'000));
    // Another computer's server on the same folder, as a file-sync tool would bring its writes.
    auto other = shared.computer(QStringLiteral("other"));
    const QString away = shared.dir.path() + QStringLiteral("/away");
    struct Step {
        const char *what;
        std::function<void()> act;
        int changes;
        int accounts;
    };
    const std::vector<Step> steps{
        {"another computer's first record", [&] { other->saveRecords(zone, {recordWith(recordNameFor('a'), "one")}); }, 1, 0},
        {"a file beside the records, then another record",
         [&] {
             platform::atomicReplace(shared.zoneFolder + QStringLiteral("/notes.txt"), "not ours");
             other->saveRecords(zone, {recordWith(recordNameFor('b'), "two")});
         },
         1, 0},
        // This computer's own files changed by another hand are news too: it writes them again.
        {"an older copy of this computer's own file put back",
         [&] { platform::atomicReplace(ownFolder + QLatin1Char('/') + recordNameFor('c'), older); }, 1, 0},
        {"this computer's own folder deleted", [&] { ASSERT_TRUE(QDir(ownFolder).removeRecursively()); }, 1, 0},
        {"the folder goes away", [&] { ASSERT_TRUE(QDir().rename(shared.root, away)); }, 1, 0},
        {"the folder comes back", [&] { ASSERT_TRUE(QDir().rename(away, shared.root)); }, 1, 0},
        {"another account", [&] { other->switchAccount(); }, 0, 1},
        {"the zone deleted", [&] { other->deleteZone(zone); }, 1, 0},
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

namespace {

} // namespace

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

    // The application's server makes no account: a missing folder waits, an empty one has none until chosen.
    QTemporaryDir dir;
    const platform::SecretStore secrets = platform::SecretStore::inMemory();
    const QString path = dir.path() + QStringLiteral("/sync");
    const Container folder = applicationContainer(path, secrets, dir.path() + QStringLiteral("/local"));
    const auto *server = dynamic_cast<FolderCloudServer *>(folder.server().get());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->folder(), path);
    EXPECT_TRUE(folder.notifications());
    try {
        testing_support::waitFor(folder.accountStatus());
        ADD_FAILURE() << "a missing folder had an account";
    } catch (const CloudError &e) {
        EXPECT_TRUE(e.userFacing && e.is(CloudErrorCode::accountTemporarilyUnavailable));
        EXPECT_EQ(e.description(), QStringLiteral("The sync folder is missing: ") + path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(testing_support::waitFor(folder.accountStatus()), AccountStatus::noAccount);
    FolderCloudServer::createAccount(path, secrets);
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
