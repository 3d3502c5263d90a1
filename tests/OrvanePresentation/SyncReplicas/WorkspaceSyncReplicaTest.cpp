// Two computers, each on its own copy of the sync folder, and a simulated file-sync tool between the
// copies: it copies files in random order and with random delay, and makes clash copies as Syncthing names
// them. 1,000 random operations (writes, deletions, syncs) with kill -9 of either computer; at the end
// both converge, every write a computer answered for is in both journals (or causally written over), and
// no item deleted last comes back. The same on one folder that both computers use directly, and with a
// tool that puts back older versions of files, followed by a computer that joins.
#include "OrvaneHarnessCore/Sync/SimulatedSyncTool.h"
#include "OrvaneHarnessCore/Sync/SyncFixtures.h"
#include "TestSupport.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace orvane;
namespace sf = syncfixtures;

namespace {

// One computer: the helper process, started again after each kill.
class Replica {
public:
    Replica(QString data, QString folder, QString secrets) : m_data(std::move(data)), m_folder(std::move(folder)), m_secrets(std::move(secrets))
    {
        start();
    }
    ~Replica() { stop(); }

    void start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->start(QStringLiteral(SYNC_REPLICA_HELPER_PATH), {m_data, m_folder, m_secrets});
        ASSERT_TRUE(m_process->waitForStarted());
    }

    void stop()
    {
        if (!m_process) return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(30'000)) m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
    }

    void kill()
    {
        m_process->kill();
        m_process->waitForFinished();
        ++m_kills;
        start();
    }

    void send(const QByteArray &line) { m_process->write(line + '\n'); }

    // The answer to the line numbered `number`.
    QByteArray answer(int number)
    {
        const QByteArray prefix = QByteArray::number(number) + ' ';
        for (;;) {
            while (!m_process->canReadLine())
                if (!m_process->waitForReadyRead(60'000)) return QByteArray();
            const QByteArray line = m_process->readLine().chopped(1);
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0 && line.mid(blank + 1).startsWith(prefix)) return line.mid(blank + 1 + prefix.size());
        }
    }

    WorkspaceSyncState journal() const
    {
        WorkspaceSyncStore store(m_data, WorkspaceSyncEnvironment::production, sf::folderKeyStore(m_data + QStringLiteral("/keys")));
        QFuture<WorkspaceSyncState> future = store.current().future();
        future.waitForFinished();
        return future.result();
    }

    int kills() const { return m_kills; }

private:
    QString m_data;
    QString m_folder;
    QString m_secrets;
    std::unique_ptr<QProcess> m_process;
    int m_kills = 0;
};

struct Operation {
    int replica;
    int key;
    bool deletion;
    bool answered = false;
};

struct SoakOptions {
    // Before these operations the tool puts back older versions of a few files.
    QList<int> putBackAt = {};
    // At the end a third computer joins with a copy of the folder and must receive every saved write.
    bool joiner = false;
};

void runReplicaSoak(bool sharedFolder, unsigned seed, int operations, SoakOptions options = {})
{
    QTemporaryDir dir;
    const QString secrets = dir.path() + QStringLiteral("/secrets");
    const QString folderA = dir.path() + QStringLiteral("/folder-a");
    const QString folderB = sharedFolder ? folderA : dir.path() + QStringLiteral("/folder-b");
    const platform::SecretStore secretStore = sf::folderSecretStore(secrets);
    cloud::FolderCloudServer::createAccount(folderA, secretStore);
    if (!sharedFolder) QDir().mkpath(folderB);
    // The tool draws from its own generator: how much it draws depends on which files the helpers have
    // written by then, and the operations and kills must stay those of the seed however fast they ran.
    std::mt19937 random(seed);
    std::mt19937 toolRandom(seed ^ 0x5eedu);
    syncfixtures::SimulatedSyncTool tool(folderA, folderB, toolRandom);
    if (!sharedFolder) tool.step(1.0);

    Replica a(dir.path() + QStringLiteral("/a"), folderA, secrets);
    Replica b(dir.path() + QStringLiteral("/b"), folderB, secrets);
    Replica *replicas[2] = {&a, &b};
    constexpr int keys = 24;
    QList<WorkspaceSyncRevision> answered;
    // The last operation sent for each key, in the order sent.
    QHash<int, Operation> last;
    std::uniform_real_distribution<double> chance(0, 1);
    int writes = 0;
    // For the files put back: each computer's writes by key as sent and as answered, its syncs that ended
    // without an error, which computer each journal replica is, and when each file was put back.
    QHash<int, QList<int>> sentWrites[2];
    QHash<int, QList<int>> answeredWrites[2];
    QList<int> syncedAt[2];
    QHash<QUuid, int> sideOfReplica;
    QList<std::pair<int, QString>> putBacks;
    QHash<QString, int> keyOfRecord;
    for (int key = 0; key < keys; ++key)
        keyOfRecord.insert(QString::fromLatin1(QCryptographicHash::hash(sf::noteKey(sf::fixedID(1), sf::fixedID(1000 + key)).identifier().toUtf8(),
                                                                        QCryptographicHash::Sha256)
                                                   .toHex()),
                           key);
    // The computer that writes a record file ("zones/<zone>/<writer>/<key's hash>.<replica>") and its key.
    const auto recordOf = [&](const QString &path) -> std::optional<std::pair<int, int>> {
        const QString name = QFileInfo(path).fileName();
        const auto side = sideOfReplica.constFind(QUuid::fromString(name.section(QLatin1Char('.'), 1)));
        const int key = keyOfRecord.value(name.section(QLatin1Char('.'), 0, 0), -1);
        if (side == sideOfReplica.cend() || key < 0) return std::nullopt;
        return std::pair(*side, key);
    };
    // The number of a computer's last write of a key sent before `before` (0: none).
    const auto lastWrite = [&](int side, int key, int before) {
        int found = 0;
        for (const int number : sentWrites[side].value(key))
            if (number < before) found = number;
        return found;
    };
    // That write was answered and reached the folder: a sync of the computer's own ended after it, before `before`.
    const auto reachedFolder = [&](int side, int key, int before) {
        const int written = lastWrite(side, key, before);
        const QList<int> &synced = syncedAt[side];
        return written > 0 && answeredWrites[side].value(key).contains(written) &&
               std::any_of(synced.cbegin(), synced.cend(), [&](int number) { return number > written && number < before; });
    };
    for (int number = 1; number <= operations; ++number) {
        if (options.putBackAt.contains(number)) {
            if (sharedFolder) tool.look();
            const qsizetype before = tool.putBack().size();
            tool.putBackOlder(3);
            for (qsizetype i = before; i < tool.putBack().size(); ++i) putBacks.append({number, tool.putBack().at(i)});
        }
        const int side = int(random() % 2);
        Replica &replica = *replicas[side];
        const double kind = chance(random);
        const int key = int(random() % keys);
        QByteArray line;
        bool isWrite = false;
        if (kind < 0.55) {
            line = "write " + QByteArray::number(number) + ' ' + QByteArray::number(key) + " s" + QByteArray::number(side) + "-op" +
                   QByteArray::number(number);
            isWrite = true;
        } else if (kind < 0.65) {
            line = "delete " + QByteArray::number(number) + ' ' + QByteArray::number(key);
            isWrite = true;
        } else {
            line = "sync " + QByteArray::number(number);
        }
        replica.send(line);
        if (isWrite) last.insert(key, Operation{side, key, kind >= 0.55});
        if (isWrite) sentWrites[side][key] << number;
        if (chance(random) < 0.07) {
            // Killed at once or a little later: anywhere in the write or the sync.
            QThread::usleep(unsigned(random() % 4000));
            replica.kill();
        } else {
            const QByteArray result = replica.answer(number);
            if (isWrite) {
                ASSERT_FALSE(result.isEmpty()) << line.toStdString();
                answered << decodeWorkspaceSyncRevision(result);
                sideOfReplica.insert(answered.last().replica, side);
                answeredWrites[side][key] << number;
                last[key].answered = true;
                ++writes;
            } else if (result.isEmpty()) {
                syncedAt[side] << number;
            }
        }
        if (!sharedFolder && chance(random) < 0.5) tool.step(0.5);
        if (sharedFolder && !options.putBackAt.isEmpty()) tool.look();
    }
    if (!options.putBackAt.isEmpty()) {
        // Once more after the last operation, files of keys their owner wrote last and synced: no write
        // follows, so only their owners' healing brings those writes back.
        if (sharedFolder) tool.look();
        const qsizetype before = tool.putBack().size();
        const int end = operations + 1;
        tool.putBackOlder(3, [&](const QString &path) {
            const auto record = recordOf(path);
            if (!record) return false;
            const auto [side, key] = *record;
            return reachedFolder(side, key, end) && lastWrite(1 - side, key, end) < lastWrite(side, key, end);
        });
        for (qsizetype i = before; i < tool.putBack().size(); ++i) putBacks.append({end, tool.putBack().at(i)});
    }

    // Everything settles: the tool copies all, both sync, until neither has anything to send and both agree.
    WorkspaceSyncState journalA;
    WorkspaceSyncState journalB;
    int number = operations;
    for (int round = 0; round < 12; ++round) {
        for (Replica *replica : replicas) {
            if (!sharedFolder) tool.step(1.0);
            replica->send("sync " + QByteArray::number(++number));
            const QByteArray result = replica->answer(number);
            EXPECT_TRUE(result.isEmpty() || round < 11) << result.toStdString();
        }
        if (!sharedFolder) tool.step(1.0);
        a.stop();
        b.stop();
        journalA = a.journal();
        journalB = b.journal();
        a.start();
        b.start();
        if (round >= 2 && journalA.pending.isEmpty() && journalB.pending.isEmpty() && journalA.registers == journalB.registers) break;
    }
    a.stop();
    b.stop();
    SCOPED_TRACE(QStringLiteral("answered writes %1, kills %2 and %3, clash copies %4, put back %5")
                     .arg(writes)
                     .arg(a.kills())
                     .arg(b.kills())
                     .arg(tool.clashes())
                     .arg(tool.putBack().size())
                     .toStdString());
    if (!options.putBackAt.isEmpty()) {
        // A file put back that only its owner's healing mends: the owner's write of its key had reached the
        // folder before the file went back, the owner wrote the key no more, and that write is still one the
        // owner shows (no later write of the other computer's covers it), so the others and a computer that
        // joins can have it from that file alone.
        int onlyHealed = 0;
        for (const auto &[at, path] : std::as_const(putBacks)) {
            const auto record = recordOf(path);
            if (!record) continue;
            const auto [side, key] = *record;
            if (!reachedFolder(side, key, at) || lastWrite(side, key, std::numeric_limits<int>::max()) >= at) continue;
            const WorkspaceSyncState &ownerJournal = side == 0 ? journalA : journalB;
            const QList<WorkspaceSyncRevision> tips = ownerJournal.registers.value(sf::noteKey(sf::fixedID(1), sf::fixedID(1000 + key))).tips;
            const QUuid owner = sideOfReplica.key(side);
            if (std::any_of(tips.cbegin(), tips.cend(), [&](const WorkspaceSyncRevision &tip) { return tip.replica == owner; })) ++onlyHealed;
        }
        EXPECT_GT(onlyHealed, 0) << "no file put back needed healing";
    }
    EXPECT_GT(a.kills() + b.kills(), operations / 25);
    EXPECT_TRUE(journalA.pending.isEmpty());
    EXPECT_TRUE(journalB.pending.isEmpty());
    EXPECT_EQ(journalA.registers, journalB.registers);

    // Every answered write: a tip of its key, or causally written over by one.
    int lost = 0;
    for (const WorkspaceSyncRevision &revision : std::as_const(answered)) {
        const QList<WorkspaceSyncRevision> tips = journalA.registers.value(revision.key).tips;
        const bool kept = std::any_of(tips.cbegin(), tips.cend(), [&](const WorkspaceSyncRevision &tip) {
            return tip.id == revision.id || tip.dominates(revision);
        });
        if (!kept) ++lost;
    }
    EXPECT_EQ(lost, 0);
    // An item whose last operation was its deletion, answered (durable), does not come back; concurrent
    // edits show as copies. (A deletion killed before its answer may never have happened.)
    const WorkspaceSyncValues shown = journalA.projection();
    int returned = 0;
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        if (it.value().deletion && it.value().answered && shown.contains(sf::noteKey(sf::fixedID(1), sf::fixedID(1000 + it.key())))) ++returned;
    EXPECT_EQ(returned, 0);
    if (!options.joiner) return;

    // A third computer joins: the file-sync tool brings it a copy of the folder; it reads every saved
    // write from the folder alone.
    const QString folderC = dir.path() + QStringLiteral("/folder-c");
    ASSERT_TRUE(testing_support::copyFolder(folderA, folderC));
    Replica c(dir.path() + QStringLiteral("/c"), folderC, secrets);
    c.send("sync " + QByteArray::number(++number));
    EXPECT_EQ(c.answer(number), QByteArray());
    c.stop();
    const WorkspaceSyncState journalC = c.journal();
    EXPECT_TRUE(journalC.registers == journalA.registers);
    int missing = 0;
    for (const WorkspaceSyncRevision &revision : std::as_const(answered)) {
        const QList<WorkspaceSyncRevision> tips = journalC.registers.value(revision.key).tips;
        if (!std::any_of(tips.cbegin(), tips.cend(), [&](const WorkspaceSyncRevision &tip) { return tip.id == revision.id || tip.dominates(revision); }))
            ++missing;
    }
    EXPECT_EQ(missing, 0);
}

} // namespace

TEST(WorkspaceSyncReplicas, TwoFoldersKeptEqualByAFileSyncToolConvergeThroughKills)
{
    runReplicaSoak(false, 87, 1000);
}

TEST(WorkspaceSyncReplicas, OneSharedFolderConvergesThroughKills)
{
    runReplicaSoak(true, 88, 1000);
}

// A file-sync tool puts back older versions of a few files, some of them each computer's own, during the
// run: each computer writes its own again, and a computer that joins afterwards receives every saved write.
TEST(WorkspaceSyncReplicas, OlderVersionsPutBackByAFileSyncToolAreWrittenAgainAndReachAComputerThatJoins)
{
    runReplicaSoak(false, 97, 400, SoakOptions{{100, 200, 300, 390}, true});
}
