/*
 * Runs the journal store against real folders, key files and helper processes, and checks what
 * reaches the disk as well as what the calls return. Store calls yield asynchronous work, which
 * the tests wait for; a second store opened on the same folder plays the part of a restart. An
 * update goes to a log beside the sealed journal file, and a long log is folded into a new file.
 * The later tests cut, swap, lock or kill around those two files and compare the reopened state
 * with the last update that finished.
 */
#include "SyncFixtures.h"

#include "FileModeSupport.h"
#include "ProcessTreeSupport.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/FileOperations.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

using namespace orvane;
using namespace syncfixtures;

namespace {

// Gives the permission bits, including set-id and sticky, without the file type. A path that
// cannot be read gives 0, so a missing file fails a comparison with 0600 or 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A key store over files that counts its calls.
struct CountedKeys {
    // The lambdas made by store() capture this object, so it has to outlive the stores that use
    // them. Tests that want a key without raising the counts read through inner.
    explicit CountedKeys(const QString &folder) : inner(folderKeyStore(folder)) {}
    ContentKeyStore store()
    {
        ContentKeyStore keys;
        keys.read = [this](const QUuid &id) {
            ++reads;
            return inner.read(id);
        };
        keys.write = [this](const QUuid &id, const QByteArray &key) {
            ++writes;
            inner.write(id, key);
        };
        return keys;
    }
    ContentKeyStore inner;
    // Atomic because a store does its work away from the test's thread while the test reads the
    // counts.
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
};

// Gives each test its own temporary folder. The data folder below it is only named here, not
// created, so a test can see the store create it.
class WorkspaceSyncStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    QString root() const { return m_temp.filePath(QStringLiteral("data")); }
    QString keysFolder() const { return m_temp.filePath(QStringLiteral("keys")); }
    QString journalFile() const { return root() + QStringLiteral("/workspace-sync/Production/state.orvanesync"); }

    // The error a store call gave, as its type and text.
    template <typename T>
    static QString failureOf(const platform::CoreWork<T> &work)
    {
        // The prefix tells a vault error from a box error, and a plain user error comes back as
        // its text alone. Success gives an empty string. An exception of another type is not
        // caught here and fails the test.
        try {
            testing_support::waitFor(work);
        } catch (const ContentVaultError &error) {
            return QStringLiteral("vault: ") + error.userText();
        } catch (const SealedBoxError &error) {
            return error.kind() == SealedBoxError::Kind::incorrectParameterSize ? QStringLiteral("box: size") : QStringLiteral("box: authentication");
        } catch (const platform::UserError &error) {
            return error.userText();
        }
        return QString();
    }

    void startHelper(QProcess &process, const QStringList &arguments, const QByteArray &line)
    {
        process.start(QStringLiteral(SYNC_JOURNAL_HELPER_PATH), arguments);
        // The search runs over all output gathered so far, so a line split between two reads is
        // still found. The loop ends when the line is there, when the helper exits, or after 60
        // seconds of silence.
        QByteArray output;
        while (!output.contains(line) && process.waitForReadyRead(60'000)) output += process.readAllStandardOutput();
        ASSERT_TRUE(output.contains(line)) << output.toStdString() << process.readAllStandardError().toStdString();
    }

    // Waits for something a background step brings about, with a bound that only stops a broken test.
    template <typename Condition>
    static bool waitUntil(Condition done)
    {
        // 60,000 rounds of 2 ms allow at least two minutes. The condition is asked once more at
        // the end, so a change during the last sleep still counts.
        for (int round = 0; round < 60'000 && !done(); ++round) QThread::msleep(2);
        return done();
    }

    QTemporaryDir m_temp;
};

} // namespace

// Follows one journal from an empty folder through a change, a repeated change and a mutation that
// throws. The bytes of the file and of the log are compared each time, since an equal state in
// memory would not show a needless write.
TEST_F(WorkspaceSyncStoreTest, FirstUseMakesTheFoldersTheLockTheFileAndOneKey)
{
    CountedKeys keys(keysFolder());
    WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, keys.store());
    // Building a store touches nothing on disk; the load on the next line makes the folders and
    // files.
    EXPECT_FALSE(QFileInfo::exists(root()));
    const WorkspaceSyncState journal = testing_support::waitFor(store.load());
    EXPECT_EQ(store.filePath(), journalFile());
    EXPECT_EQ(modeOf(root() + "/workspace-sync"), 0700u);
    EXPECT_EQ(modeOf(root() + "/workspace-sync/Production"), 0700u);
    EXPECT_EQ(modeOf(root() + "/workspace-sync/Production/.lock"), 0600u);
    EXPECT_EQ(modeOf(journalFile()), 0600u);
    EXPECT_EQ(keys.writes.load(), 1);
    EXPECT_EQ(journal.version, 1);
    EXPECT_TRUE(journal.enabled);

    // Opens the file by hand with the key named in its envelope, so the check does not lean on the
    // store's own reading.
    const SealedEnvelope envelope = SealedEnvelope::read(testing_support::readBytes(journalFile()));
    const QByteArray aad = SealedEnvelope::authenticatedData(workspaceSyncLabel, 1, envelope.id);
    // The label, the version and two slashes take 23 characters, and the id as text takes 36,
    // which makes 59.
    EXPECT_EQ(aad.size(), 59);
    EXPECT_TRUE(aad.startsWith("Orvane.WorkspaceSync/1/"));
    const QByteArray key = *keys.inner.read(envelope.id);
    EXPECT_EQ(decodeWorkspaceSyncState(envelope.openBox(key, workspaceSyncLabel)), journal);

    // A change goes to the log beside the file; a change that changes nothing writes nothing.
    const QString log = journalFile() + QStringLiteral("-log");
    const QByteArray second = testing_support::readBytes(journalFile());
    const QByteArray emptyLog = testing_support::readBytes(log);
    // A log without entries is only its header: 18 characters of magic and version, 32 that name
    // the journal file it belongs to, and a newline, 51 bytes in all.
    EXPECT_EQ(emptyLog.size(), QByteArray("orvane-sync-log 1 ").size() + 33);
    testing_support::waitFor(store.update([](WorkspaceSyncState &state) { state.counter = 5; }));
    const QByteArray logged = testing_support::readBytes(log);
    EXPECT_GT(logged.size(), emptyLog.size());
    testing_support::waitFor(store.update([](WorkspaceSyncState &state) { state.counter = 5; }));
    EXPECT_EQ(testing_support::readBytes(journalFile()), second);
    EXPECT_EQ(testing_support::readBytes(log), logged);
    // A second store on the same folder has to combine the unchanged file with the log to arrive
    // at 5.
    EXPECT_EQ(testing_support::waitFor(WorkspaceSyncStore(root(), WorkspaceSyncEnvironment::production, keys.store()).load()).counter, 5u);
    // A mutation that throws keeps the journal and the file.
    EXPECT_EQ(failureOf(store.update([](WorkspaceSyncState &state) {
                  state.counter = 6;
                  throw platform::HarnessError(QStringLiteral("no"));
              })),
              "no");
    EXPECT_EQ(testing_support::readBytes(journalFile()), second);
    EXPECT_EQ(testing_support::readBytes(log), logged);
    EXPECT_EQ(testing_support::waitFor(store.current()).counter, 5u);

    // Without an environment the journal and its lock sit directly in workspace-sync, beside the
    // Production folder and apart from its journal.
    WorkspaceSyncStore ownership(root(), std::nullopt, keys.store());
    testing_support::waitFor(ownership.load());
    EXPECT_EQ(ownership.filePath(), root() + "/workspace-sync/state.orvanesync");
    EXPECT_EQ(modeOf(root() + "/workspace-sync/.lock"), 0600u);
    EXPECT_EQ(modeOf(root() + "/workspace-sync/state.orvanesync"), 0600u);
}

// Only the exact spellings select development or preview. A missing entry, a different case such
// as "development", and a value that is no string all end up as production.
TEST(WorkspaceSyncEnvironment, TheBuildInformationNamesIt)
{
    const struct {
        QVariant value;
        WorkspaceSyncEnvironment environment;
    } cases[] = {
        {QVariant(), WorkspaceSyncEnvironment::production},
        {QStringLiteral("Development"), WorkspaceSyncEnvironment::development},
        {QStringLiteral("development"), WorkspaceSyncEnvironment::production},
        {QStringLiteral("Preview"), WorkspaceSyncEnvironment::preview},
        {QStringLiteral("Production"), WorkspaceSyncEnvironment::production},
        {QVariant(1), WorkspaceSyncEnvironment::production},
    };
    for (const auto &c : cases) {
        QVariantMap info;
        // An invalid QVariant stands for a missing entry, so the key is left out of the map
        // instead of being stored with a null value.
        if (c.value.isValid()) info.insert(QStringLiteral("OrvaneCloudEnvironment"), c.value);
        EXPECT_EQ(workspaceSyncEnvironment(platform::Bundle(QStringLiteral("b"), info)), c.environment) << c.value.toString().toStdString();
    }
    platform::Bundle::BuildValues build = platform::Bundle::BuildValues::generated();
    EXPECT_EQ(build.cloudEnvironment, QString());
    build.cloudEnvironment = QStringLiteral("Preview");
    EXPECT_EQ(workspaceSyncEnvironment(platform::Bundle::fromBuild(build)), WorkspaceSyncEnvironment::preview);
}

// Each case writes an envelope that differs from the good one in a single respect, then checks the
// error, the number of key reads and that the failed load left the file as it was.
TEST_F(WorkspaceSyncStoreTest, AnAlteredFileDoesNotOpen)
{
    {
        WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, folderKeyStore(keysFolder()));
        testing_support::waitFor(store.load());
    }
    const QByteArray original = testing_support::readBytes(journalFile());
    const SealedEnvelope envelope = SealedEnvelope::read(original);
    const QUuid knownOther = fixedID(77);
    // Stores the same key under a second id. Opening under that id then finds the right key and
    // still fails, which shows that the id is part of the authenticated data.
    folderKeyStore(keysFolder()).write(knownOther, *folderKeyStore(keysFolder()).read(envelope.id));
    const auto withEnvelope = [&](const QUuid &id, const QByteArray &sealed, int version) {
        return "{\"version\":" + QByteArray::number(version) + ",\"id\":\"" + contentIdText(id).toLatin1() + "\",\"sealed\":\"" + sealed.toBase64() + "\"}";
    };
    // The key reads show how far opening got. Version 2 is refused before a key is looked up,
    // hence 0; the other cases fail at or after the lookup, hence 1. The last case flips the
    // lowest bit of byte 20 of the box.
    const struct {
        const char *name;
        QByteArray file;
        QString failure;
        int keyReads;
    } cases[] = {
        {"an id without key", withEnvelope(fixedID(78), envelope.sealed, 1), "vault: " + ContentVaultError::missingKey().userText(), 1},
        {"an id whose key is the same", withEnvelope(knownOther, envelope.sealed, 1), "box: authentication", 1},
        {"version 2", withEnvelope(envelope.id, envelope.sealed, 2), "vault: " + ContentVaultError::invalidData().userText(), 0},
        {"27 bytes of box", withEnvelope(envelope.id, envelope.sealed.left(27), 1), "box: size", 1},
        {"one bit changed", withEnvelope(envelope.id, QByteArray(envelope.sealed).replace(20, 1, QByteArray(1, char(envelope.sealed[20] ^ 1))), 1),
         "box: authentication", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::atomicReplace(journalFile(), c.file);
        // Fresh counters for each case, so that keyReads is compared with the reads of this load
        // alone.
        CountedKeys keys(keysFolder());
        WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, keys.store());
        EXPECT_EQ(failureOf(store.load()), c.failure);
        EXPECT_EQ(keys.reads.load(), c.keyReads);
        EXPECT_EQ(testing_support::readBytes(journalFile()), c.file);
    }
}

// Covers the log's life between folds: entries hold only what changed, a torn last entry is
// ignored and later overwritten, and a log that names another journal file is not applied.
TEST_F(WorkspaceSyncStoreTest, AnUpdateAppendsWhatItChangedAndARestartReadsTheFileAndItsLog)
{
    const ContentKeyStore keys = folderKeyStore(keysFolder());
    const QString log = journalFile() + QStringLiteral("-log");
    WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, keys);
    testing_support::waitFor(store.load());
    const QByteArray file = testing_support::readBytes(journalFile());
    ASSERT_TRUE(testing_support::readBytes(log).startsWith("orvane-sync-log 1 "));
    EXPECT_EQ(modeOf(log), 0600u);
    const auto reopened = [&] { return testing_support::waitFor(WorkspaceSyncStore(root(), WorkspaceSyncEnvironment::production, keys).load()); };
    const QUuid project = fixedID(1);
    const auto writeNote = [&](int n, const QString &body) {
        // One update touches several parts of the state, so its log entry must carry insertions
        // and removals together. With n = 3 it writes note 103 to the state and the baseline and
        // removes note 102 from the baseline; with n = 0 it removes 99, which was never there.
        return testing_support::waitFor(store.update([&](WorkspaceSyncState &state) {
            state.write(WorkspaceSyncValue::note(sharedNote(fixedID(100 + n), QStringLiteral("N"), body)), noteKey(project, fixedID(100 + n)));
            state.baseline.insert(noteKey(project, fixedID(100 + n)), WorkspaceSyncValue::note(sharedNote(fixedID(100 + n), QStringLiteral("N"), body)));
            state.engineState = QByteArray::number(n);
            if (n % 3 == 0) state.baseline.remove(noteKey(project, fixedID(100 + n - 1)));
        }));
    };
    // Each update adds what it changed to the log, the journal file stays as it was.
    for (int n = 0; n < 40; ++n) writeNote(n % 10, QString(4096, QLatin1Char('a' + n % 26)));
    EXPECT_EQ(testing_support::readBytes(journalFile()), file);
    const qint64 logged = QFileInfo(log).size();
    const WorkspaceSyncState last = writeNote(3, QString(4096, QLatin1Char('z')));
    // The bound is 14,336 bytes. The one changed body occurs twice, in the state and in the
    // baseline, which is 8,192 bytes before encoding; the ten bodies of the whole journal would
    // come to 40,960.
    EXPECT_LT(QFileInfo(log).size() - logged, 3 * 4096 + 2048);
    // The body is a run of z, so finding "zzzz" would mean that the log holds the note as plain
    // text.
    EXPECT_FALSE(testing_support::readBytes(log).contains("zzzz"));
    EXPECT_EQ(reopened(), last);
    // An update that changes nothing writes nothing.
    const qint64 settled = QFileInfo(log).size();
    testing_support::waitFor(store.update([](WorkspaceSyncState &) {}));
    EXPECT_EQ(QFileInfo(log).size(), settled);

    // A write cut short: the entry is not read, the journal is the one before it; the next update
    // overwrites what was cut short.
    const qint64 whole = QFileInfo(log).size();
    const WorkspaceSyncState before = testing_support::waitFor(store.update([](WorkspaceSyncState &state) { state.counter = 77; }));
    const qint64 grown = QFileInfo(log).size();
    // Cuts off the last byte, the last seven, and all but the first byte of the newest entry. In
    // each case the store must open with the state from before that entry.
    for (const qint64 cut : {qint64(1), qint64(7), grown - whole - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(QFile::resize(log, grown - cut));
        WorkspaceSyncState opened = reopened();
        EXPECT_EQ(opened, last);
        // Growing the file fills it with zero bytes and does not bring back what was cut. The cuts
        // are therefore listed from small to large.
        ASSERT_TRUE(QFile::resize(log, grown));
    }
    // After the loop the newest entry is one real byte followed by zeros, so this load meets a
    // tail that is zero-filled as well as short.
    ASSERT_TRUE(QFile::resize(log, grown - 5));
    WorkspaceSyncStore afterCut(root(), WorkspaceSyncEnvironment::production, keys);
    EXPECT_NE(testing_support::waitFor(afterCut.load()).counter, 77u);
    // The update must write from the end of the last whole entry. Appended after the damaged one,
    // it would not be found by the reopened store.
    const WorkspaceSyncState mended = testing_support::waitFor(afterCut.update([](WorkspaceSyncState &state) { state.counter = 78; }));
    EXPECT_EQ(reopened(), mended);
    Q_UNUSED(before);

    // A log that belongs to another journal file (the file was written again, the log not yet) is not read.
    const QByteArray header = testing_support::readBytes(log).left(QByteArray("orvane-sync-log 1 ").size() + 33);
    QByteArray foreign = testing_support::readBytes(log);
    // Changes only the 32 characters that name the journal file; the entries after them stay
    // intact. The counter of 0 then shows that they were passed over because of the header, since
    // the journal file itself still holds the state of first use.
    foreign.replace(0, header.size(), QByteArray("orvane-sync-log 1 ") + QByteArray(32, '0') + '\n');
    platform::atomicReplace(log, foreign, 0600);
    EXPECT_EQ(reopened().counter, 0u);
}

// Fills the log past its limit and checks that the fold replaces the journal file, starts a short
// log, loses no change and leaves no working file behind.
TEST_F(WorkspaceSyncStoreTest, ALongLogIsFoldedIntoTheJournalFile)
{
    const ContentKeyStore keys = folderKeyStore(keysFolder());
    const QString log = journalFile() + QStringLiteral("-log");
    WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, keys);
    testing_support::waitFor(store.load());
    const QByteArray file = testing_support::readBytes(journalFile());
    WorkspaceSyncState last;
    // 12 changes of 500 KB: past 4 MiB the log is folded in, beside the edits, and starts again.
    for (int n = 0; n < 12; ++n)
        last = testing_support::waitFor(store.update([n](WorkspaceSyncState &state) {
            // Twelve values of 500,000 bytes are 6,000,000 bytes, over the limit of 4,194,304.
            // Each replaces the one before, so the log grows while the journal itself stays at
            // about one value.
            state.engineState = QByteArray(500'000, char('a' + n));
        }));
    // Updates leave the journal file alone, so a change in its bytes is the sign that a fold has
    // put its file in place.
    ASSERT_TRUE(waitUntil([&] { return testing_support::readBytes(journalFile()) != file; }));
    // The new log takes the old one's place a moment after the file, in the same step on the store's
    // queue: a read queued now runs once that step is over.
    testing_support::waitFor(store.current());
    EXPECT_LT(QFileInfo(log).size(), qint64(4) * 1024 * 1024);
    EXPECT_EQ(testing_support::waitFor(WorkspaceSyncStore(root(), WorkspaceSyncEnvironment::production, keys).load()), last);
    // Nothing of the fold is left beside the journal.
    EXPECT_EQ(QDir(QFileInfo(journalFile()).path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".lock"), QStringLiteral("state.orvanesync"), QStringLiteral("state.orvanesync-log")}));
}

// The fold writes the whole journal while edits go on: none waits for it (a fold held before it writes
// anything lets every edit finish, each durable at once), and each edit made meanwhile is in the journal
// the fold leaves, after a restart too; a fold cut short anywhere leaves every edit.
TEST_F(WorkspaceSyncStoreTest, EditsGoOnWhileTheLogIsFoldedAndAFoldCutShortLosesNone)
{
    const ContentKeyStore keys = folderKeyStore(keysFolder());
    const QString log = journalFile() + QStringLiteral("-log");
    const QString next = journalFile() + QStringLiteral("-log-next");
    const auto reopened = [&] { return testing_support::waitFor(WorkspaceSyncStore(root(), WorkspaceSyncEnvironment::production, keys).load()); };
    // Held by pointer because the test destroys the store in the middle and later makes another in
    // the same variable.
    auto store = std::make_unique<WorkspaceSyncStore>(root(), WorkspaceSyncEnvironment::production, keys);
    // A journal of some size, so that its fold takes a moment.
    testing_support::waitFor(store->update([](WorkspaceSyncState &state) {
        // 100 fields of 4,096 bytes give the journal 409,600 bytes of content.
        for (int n = 0; n < 100; ++n) state.systemFields.insert(QStringLiteral("r%1").arg(n), QByteArray(4096, char('a' + n % 26)));
    }));
    const QByteArray file = testing_support::readBytes(journalFile());
    // Captures the pointer variable by reference, so the same lambda also works on the store
    // created near the end. Each edit rewrites one of three fields with 100,000 bytes, which
    // lengthens the log without making the journal much larger.
    const auto edit = [&store](int n) {
        return store->update([n](WorkspaceSyncState &state) {
            state.counter = quint64(n);
            state.systemFields.insert(QStringLiteral("r%1").arg(n % 3), QByteArray(100'000, char('A' + n % 26)));
        });
    };
    // An edit that waited for a held fold would not finish: each is awaited for a while only.
    const auto finished = [&edit](int n) -> std::optional<WorkspaceSyncState> {
        const QFuture<WorkspaceSyncState> made = edit(n).future();
        if (!waitUntil([&] { return made.isFinished(); })) return std::nullopt;
        return made.result();
    };
    WorkspaceSyncState last;
    // Taken before the edits, so that the fold they set off is sure to stop at the hold.
    std::unique_ptr<WorkspaceSyncStore::FoldHold> hold = store->holdFolds();
    // 44 edits of 100,000 bytes are 4,400,000, past the 4,194,304 at which a fold begins.
    for (int n = 0; n < 44; ++n) {
        const std::optional<WorkspaceSyncState> made = finished(n);
        ASSERT_TRUE(made) << n;
        last = *made;
    }
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // The fold under way and held: edits finish all the same, each durable when it does.
    for (int n = 44; n < 50; ++n) {
        const std::optional<WorkspaceSyncState> made = finished(n);
        ASSERT_TRUE(made) << n;
        last = *made;
    }
    // While the fold is held, the old file is untouched and the edits live in the log alone.
    // Reopening here shows that they are already durable.
    EXPECT_EQ(testing_support::readBytes(journalFile()), file);
    EXPECT_EQ(reopened(), last);
    // Releases the fold. The edits made while it was held must then be found through the new file
    // and its log.
    hold.reset();
    ASSERT_TRUE(waitUntil([&] { return testing_support::readBytes(journalFile()) != file; }));
    EXPECT_EQ(reopened(), last);
    const QByteArray logBefore = testing_support::readBytes(log);

    // More edits on the new file, then the fold's last step undone: its file in place, its log beside the
    // log of the file before, as when the process stops between the two renames.
    for (int n = 50; n < 54; ++n)
        last = testing_support::waitFor(store->update([n](WorkspaceSyncState &state) { state.counter = quint64(n); }));
    // The store has to be gone before its files are moved about underneath it.
    store.reset();
    ASSERT_TRUE(QFile::rename(log, next));
    QByteArray old = logBefore;
    // Gives the old log a name that fits no file here. The log in place then does not belong to
    // the journal, while the one beside it does, and the load must choose by that name.
    old.replace(QByteArray("orvane-sync-log 1 ").size(), 32, QByteArray(32, 'f'));
    platform::atomicReplace(log, old, 0600);
    EXPECT_EQ(reopened(), last);
    // The load has put the matching log in its proper place, not merely read it. The next check
    // depends on this, because it overwrites the file beside and still expects the last state.
    EXPECT_FALSE(QFileInfo::exists(next));
    // A log beside that names no journal file: a fold that never put its file in place; it goes.
    platform::atomicReplace(next, old, 0600);
    EXPECT_EQ(reopened(), last);
    EXPECT_FALSE(QFileInfo::exists(next));
    // A fold file of a process that is gone goes; one of a process still running stays.
    const QString folder = QFileInfo(journalFile()).path();
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(gone.waitForStarted(60'000));
    // Read before the kill, since QProcess gives 0 once the process has ended. Waiting for the end
    // then ensures that the id no longer belongs to this child.
    const qint64 gonePid = gone.processId();
    gone.kill();
    ASSERT_TRUE(gone.waitForFinished(60'000));
    // The process id in the file name decides its fate at the next load: the id of the ended child
    // marks a leftover, and the test's own id marks a fold that may still be at work.
    const QString stray = folder + QStringLiteral("/.state.orvanesync-fold-%1-stray").arg(gonePid);
    const QString running = folder + QStringLiteral("/.state.orvanesync-fold-%1-running").arg(QCoreApplication::applicationPid());
    platform::atomicReplace(stray, "half a journal", 0600);
    platform::atomicReplace(running, "half a journal", 0600);
    EXPECT_EQ(reopened(), last);
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(running));
    QFile::remove(running);

    // A store gone while its fold runs: the fold changes nothing, and the next store folds again.
    store = std::make_unique<WorkspaceSyncStore>(root(), WorkspaceSyncEnvironment::production, keys);
    hold = store->holdFolds();
    for (int n = 54; n < 98; ++n) last = testing_support::waitFor(edit(n));
    ASSERT_TRUE(waitUntil([&] { return hold->reached(); }));
    // The store goes first, while its fold is still held, and the hold is released after it. In
    // the other order the fold could finish before the store is gone.
    store.reset();
    hold.reset();
    EXPECT_EQ(reopened(), last);
}

// A store does not write over a journal that changed since it last read it. The update is refused
// until reloadIfChanged takes in the other process's state, and a removed file is reported and
// stays removed.
TEST_F(WorkspaceSyncStoreTest, AnotherProcesssWriteIsAdoptedAndARemovedFileIsNotRecreated)
{
    WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, folderKeyStore(keysFolder()));
    testing_support::waitFor(store.load());
    QProcess other;
    startHelper(other, {QStringLiteral("update"), root(), keysFolder(), QStringLiteral("other")}, "updated");
    // Waiting for the helper's exit ensures its write is complete before the store compares its
    // own view with the disk.
    ASSERT_TRUE(other.waitForFinished(60'000));

    EXPECT_EQ(failureOf(store.update([](WorkspaceSyncState &state) { state.counter = 1; })), "vault: " + ContentVaultError::changedOnDisk().userText());
    EXPECT_EQ(testing_support::waitFor(store.reloadIfChanged()).account, "other");
    EXPECT_EQ(testing_support::waitFor(store.update([](WorkspaceSyncState &state) { state.counter = 1; })).counter, 1u);

    QFile::remove(journalFile());
    EXPECT_EQ(failureOf(store.update([](WorkspaceSyncState &state) { state.counter = 2; })), "vault: " + ContentVaultError::changedOnDisk().userText());
    EXPECT_EQ(failureOf(store.reloadIfChanged()), "The workspace ownership file was removed. Sync is paused.");
    EXPECT_FALSE(QFileInfo::exists(journalFile()));
}

// Uses no store: the payloads go straight to the decoders, and each must end in an ordinary error
// with a fixed text, even when nested 100,000 levels deep or carrying a huge title.
TEST_F(WorkspaceSyncStoreTest, HostilePayloadsAreDecodingOrValidationErrors)
{
    const QByteArray nested = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    // Opens the revision object and leaves it open. A case adds a key, which brings its own comma,
    // then a clock, which does not, and closes the brace itself.
    const QByteArray revisionStart =
        R"({"version":1,"id":"00000000-0000-0000-0000-000000000001","replica":"00000000-0000-0000-0000-000000000002",)"
        R"("actor":"00000000-0000-0000-0000-000000000002",)";
    const QByteArray fontKey = R"("key":{"kind":"fontSize"},)";
    const QByteArray noteKeyJson = R"("key":{"kind":"note","project":"00000000-0000-0000-0000-000000000003","item":"00000000-0000-0000-0000-000000000004"},)";
    const QByteArray clock = R"("clock":["00000000-0000-0000-0000-000000000002",1])";
    // The note's id equals the item in the key, so the two agree and the 700,000-byte title is
    // what breaks the limit.
    const QByteArray longNote = revisionStart + noteKeyJson + clock
        + R"(,"value":{"note":{"_0":{"value":{"id":"00000000-0000-0000-0000-000000000004","title":")" + QByteArray(700'000, 'x')
        + R"(","body":"","isPrompt":false,"pinned":false,"modified":0}}}}})";
    const struct {
        const char *name;
        QByteArray payload;
        QString error;
    } cases[] = {
        {"100,000 nested arrays", nested, "The JSON nests deeper than 64 levels."},
        {"nested arrays in a value", revisionStart + fontKey + clock + ",\"value\":" + nested + "}", "The JSON nests deeper than 64 levels."},
        {"invalid UTF-8", revisionStart + fontKey + clock + ",\"value\":{\"claude\":{\"_0\":{\"enabled\":true,\"name\":\"\xff\xfe\"}}}}",
         "The given data was not valid JSON."},
        {"a count of 2^64", revisionStart + fontKey + R"("clock":["00000000-0000-0000-0000-000000000002",18446744073709551616]})",
         "A count is no unsigned 64-bit integer."},
        {"a negative count", revisionStart + fontKey + R"("clock":["00000000-0000-0000-0000-000000000002",-1]})", "A count is negative."},
        {"an odd clock", revisionStart + fontKey + R"("clock":["00000000-0000-0000-0000-000000000002"]})", "Expected an even number of elements."},
        {"a value of the wrong case", revisionStart + fontKey + clock + R"(,"value":{"wrapConsole":{"_0":true}}})",
         "The shared workspace record has an incorrect content type."},
        {"a 700,000-byte title", longNote, "A shared workspace record is invalid or exceeds 700 KB. Its local content was retained."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Decoding and validating run together because some payloads are well-formed. A
        // wrapConsole value under a fontSize key, for instance, is sound JSON whose parts do not
        // fit each other.
        EXPECT_EQ(thrownText([&] { decodeWorkspaceSyncRevision(c.payload).validate(); }), c.error);
    }
    // The same guard stands before the journal's own decoder.
    EXPECT_EQ(thrownText([&] { decodeWorkspaceSyncState(nested); }), "The JSON nests deeper than 64 levels.");
}

// The rounds share one folder, so each helper starts from whatever the kill before it left behind.
TEST_F(WorkspaceSyncStoreTest, AnUpdateKilledAnywhereLeavesAJournalThatOpens)
{
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        QProcess updating;
        // Waits for update 2, 3, 4 or 1 in turn, so the kills land at different points. At least
        // one update is confirmed each time, which is why the counter must be 1 or more
        // afterwards.
        startHelper(updating, {QStringLiteral("loop"), root(), keysFolder()}, "updated " + QByteArray::number(1 + round % 4));
        // Every other kill is aimed at a write in progress: the helper has a file of the journal's folder
        // open for writing (it may have closed it again by the time the signal lands).
        if (round % 2) {
            const QString folder = root() + QStringLiteral("/workspace-sync/Production");
            // Looks without sleeping, as a write may be over very quickly. After 200,000 looks
            // without a hit the helper is killed all the same.
            for (int look = 0; look < 200'000 && !testing_support::writingInto(updating.processId(), folder); ++look) {}
        }
        updating.kill();
        ASSERT_TRUE(updating.waitForFinished(60'000));
        EXPECT_EQ(updating.exitStatus(), QProcess::CrashExit);
        WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, folderKeyStore(keysFolder()));
        EXPECT_GE(testing_support::waitFor(store.load()).counter, 1u);
        // Still one key after all the restarts: a damaged journal was not quietly replaced by a
        // new one under a new key.
        EXPECT_EQ(QDir(keysFolder()).entryList(QDir::Files).size(), 1);
    }
}

TEST_F(WorkspaceSyncStoreTest, AnUpdateWaitsForAnotherProcesssLockAndGoesOnWhenThatProcessIsKilled)
{
    WorkspaceSyncStore store(root(), WorkspaceSyncEnvironment::production, folderKeyStore(keysFolder()));
    // Loads first, so that the folder and the lock file exist before the helper is asked to lock
    // it.
    testing_support::waitFor(store.load());
    QProcess holder;
    startHelper(holder, {QStringLiteral("hold"), store.lockPath()}, "locked");
    const platform::CoreWork<WorkspaceSyncState> updating = store.update([](WorkspaceSyncState &state) { state.counter = 9; });
    // The kernel lists this process's wait for the lock.
    const QString waiter = QStringLiteral("-> FLOCK  ADVISORY  WRITE %1 ").arg(QCoreApplication::applicationPid());
    // Without this wait the next check could pass merely because the update had not yet reached
    // the lock. The arrow in /proc/locks marks a request that is blocked, and the number is this
    // process's id.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return QString::fromLatin1(testing_support::readBytes(QStringLiteral("/proc/locks"))).contains(waiter); }, 10'000));
    EXPECT_FALSE(updating.future().isFinished());
    // The kernel drops a flock when the last descriptor holding it closes, which the death of the
    // helper brings about. The waiting update then goes on by itself.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(60'000));
    EXPECT_EQ(testing_support::waitFor(updating).counter, 9u);
}
