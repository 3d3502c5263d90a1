/*
 * Checks RemoteStorage on a real temporary folder, one fresh folder and one fixed clock per test.
 * State goes in through the storage's own calls, or as raw text when the file has to be malformed,
 * and is read back as records, as JSON or as folder entries. The records lock is taken around
 * readRecords, savedRealms and repairsInLastDay, while writeRecords and savedNode are called
 * without it. The last two tests fork a child that shares the folder and kill it mid-work, to see
 * what the next process finds on disk.
 */
#include "FileModeSupport.h"
#include "Platform/FileOperations.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinRemote/Node/RemoteStorage.h"
#include "TavrinRemote/RemoteError.h"
#include "TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class RemoteStorageTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    RemoteStorage storage = RemoteStorage::forProject(folder.path(), QStringLiteral("p1"));
    // A fixed instant rather than the wall clock, so ages subtracted from it give the same stored
    // dates on every run.
    RemoteInstant now = RemoteStorage::instantFromReference(800'000'000);

    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Goes round writeRecords so a test can plant text that the storage would not write itself.
    // The folder is made first, because in a fresh project nothing has created the root yet.
    void writeFileText(const QByteArray &text)
    {
        platform::createDirectories(storage.root());
        platform::atomicReplace(storage.recordsPath(), text);
    }
    nlohmann::json fileJson() const { return nlohmann::json::parse(platform::readFile(storage.recordsPath()).toStdString()); }
    // Returns the records by value, so the lock is already released when the caller looks at them
    // and may call the storage again.
    RemoteStorage::Records locked() const
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        return storage.readRecords();
    }
    // Ages count back from `now`, so a negative one gives a date in the future: -1h is stored as
    // now + 1h. Dates are appended to those the realm already has; a caller that needs a clean
    // start erases them first.
    void storeRepairs(const QString &realm, const std::vector<std::chrono::seconds> &ago)
    {
        storage.writeRecords([&](RemoteStorage::Records &records) {
            for (const auto age : ago) records.repairs[realm].push_back(RemoteStorage::referenceSeconds(now - age));
        });
    }
    // Derived from the realm alone, so a test can build the same record again and compare it with
    // what was stored.
    static RemoteStorage::NodeRecord record(const QString &realm)
    {
        return {realm, QStringLiteral("node-") + realm, QStringLiteral("http://127.0.0.1:9"), true};
    }
};

} // namespace

TEST_F(RemoteStorageTest, WithoutAFileEverythingIsEmpty)
{
    EXPECT_EQ(storage.savedNode(QStringLiteral("r")), std::nullopt);
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        EXPECT_TRUE(storage.savedRealms().isEmpty());
        EXPECT_EQ(storage.repairsInLastDay(QStringLiteral("r"), now), 0);
    }
    // The questions above must not create anything; a bare realm folder, with no records file, is
    // then enough to count as state.
    EXPECT_FALSE(storage.hasAnyState());
    platform::createDirectories(storage.realmDirectory(QStringLiteral("r")));
    EXPECT_TRUE(storage.hasAnyState());
}

// One node without its `ephemeral` field empties the whole file, not just that node: the owner and
// the repair date 1.5 are lost with it.
TEST_F(RemoteStorageTest, ARecordWithoutEphemeralReadsAsEmptyAndTheNextWriteStartsOver)
{
    writeFileText(R"({"nodes":{"r":{"realmID":"r","nodeName":"n","controlURL":"c"}},"repairs":{"r":[1.5]},"owner":"o"})");
    EXPECT_EQ(locked(), RemoteStorage::Records());
    // The edit changes nothing, yet the file is rewritten from the empty records that were read,
    // which is how the unreadable content disappears.
    storage.writeRecords([](RemoteStorage::Records &) {});
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"nodes":{},"repairs":{}})"));
    // The mask leaves only the permission bits: the owner may read and write, nobody else
    // anything.
    EXPECT_EQ(testing_support::modeOf(storage.recordsPath()) & 0777, 0600u);
}

// The first device ID recorded stays, so `d-new` is ignored, while the key digest follows each
// save.
TEST_F(RemoteStorageTest, SavingANodeKeepsTheRecordedDeviceAndClearsItsPendingRepair)
{
    storage.writeRecords([](RemoteStorage::Records &records) {
        records.deviceID = QStringLiteral("d-old");
        // `r` is listed twice to show that saving its node removes every occurrence and leaves `s`
        // alone.
        records.pendingRepairs = QStringList{QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("r")};
        records.defaultRealm = QStringLiteral("s");
    });
    storage.saveNode(record(QStringLiteral("r")), false, QStringLiteral("d-new"), QStringLiteral("k"));
    auto records = locked();
    EXPECT_EQ(records.deviceID, QStringLiteral("d-old"));
    EXPECT_EQ(records.deviceKeyDigest, QStringLiteral("k"));
    EXPECT_EQ(records.defaultRealm, QStringLiteral("s"));
    EXPECT_EQ(records.pendingRepairs, QStringList{QStringLiteral("s")});
    EXPECT_EQ(storage.savedNode(QStringLiteral("r")), record(QStringLiteral("r")));

    // With `true` the saved realm becomes the default; the save of `r` above passed `false` and
    // left `s` in place.
    storage.saveNode(record(QStringLiteral("t")), true, QStringLiteral("d-new"), QStringLiteral("k2"));
    storage.admit(QStringLiteral("a"));
    storage.admit(QStringLiteral("a"));
    records = locked();
    EXPECT_EQ(records.defaultRealm, QStringLiteral("t"));
    EXPECT_EQ(records.admitted, QStringList{QStringLiteral("a")});
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        // Realms with a node (`r`, `t`) and realms only admitted (`a`) are joined into one list,
        // expected in alphabetical order.
        EXPECT_EQ(storage.savedRealms(), (QList<RemoteRealmID>{RemoteRealmID("a"), RemoteRealmID("r"), RemoteRealmID("t")}));
    }
    // Forgetting the default realm must clear the default too, or it would name a realm that has
    // no node.
    storage.writeRecords([](RemoteStorage::Records &r) { r.forget(QStringLiteral("t")); });
    records = locked();
    EXPECT_EQ(records.defaultRealm, std::nullopt);
    EXPECT_EQ(records.nodes.count(QStringLiteral("t")), 0u);
}

// An id of up to 64 ASCII letters, digits, `_` or `-` is its own folder name. Other ids become the
// first 32 hex digits of the SHA-256 of their UTF-8 bytes, so 64 characters are kept and 65 are
// hashed.
TEST_F(RemoteStorageTest, RealmFoldersAreTheIdOrItsHash)
{
    const QString sixtyFive(65, QLatin1Char('a'));
    const struct Row {
        QString realm;
        bool kept;
    } rows[] = {
        {QStringLiteral("ab_C-1"), true},
        {QString(64, QLatin1Char('b')), true},
        {sixtyFive, false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("é"), false},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../../x"), false},
    };
    for (const auto &row : rows) {
        const QString name = RemoteStorage::folderName(row.realm);
        if (row.kept) {
            EXPECT_EQ(name, row.realm);
        } else {
            EXPECT_EQ(name, TavrinToken::sha256Hex(row.realm.toUtf8()).left(32)) << row.realm.toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(name).hasMatch());
        }
        EXPECT_EQ(storage.realmDirectory(row.realm), storage.root() + QStringLiteral("/realms/") + name);
    }
    // Used as it stands, this id would climb out of the realms folder. Listing the project folder
    // afterwards shows that nothing was created beside `Remote`.
    const QString made = storage.stateDirectory(QStringLiteral("../../x"));
    EXPECT_TRUE(made.startsWith(storage.root() + QStringLiteral("/realms/")));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Remote")});
}

// `stored` is the count after the decision: an allowed repair adds its own date, a refused one
// adds none. The wait ends when the oldest date that counts leaves its window: 30 minutes old
// leaves the hour in 30 minutes, and 13 hours old leaves the day in 11 hours. In the last row the
// future date is taken as now, so the oldest of the three is 20 minutes old and the wait is 40
// minutes.
TEST_F(RemoteStorageTest, TheRepairBudgetAllowsThreeAnHourAndTwelveADay)
{
    const QString realm = QStringLiteral("r");
    const struct Row {
        const char *name;
        std::vector<std::chrono::seconds> ago;
        bool allowed;
        std::chrono::seconds notBeforeFromNow;
        std::size_t stored;
    } rows[] = {
        {"three in the hour", {10min, 20min, 30min}, false, 30min, 3},
        {"two in the hour", {10min, 20min}, true, 0s, 3},
        {"twelve in the day", {2h, 3h, 4h, 5h, 6h, 7h, 8h, 9h, 10h, 11h, 12h, 13h}, false, 11h, 12},
        {"old dates dropped", {25h, 26h, 10min}, true, 0s, 2},
        {"a future date counts as now", {-1h, 10min, 20min}, false, 40min, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one realm and storeRepairs appends, so dates left by the previous row
        // would count against this one.
        storage.writeRecords([&](RemoteStorage::Records &records) { records.repairs.erase(realm); });
        storeRepairs(realm, row.ago);
        const auto decision = storage.recordRepair(realm, now);
        EXPECT_EQ(decision.allowed, row.allowed);
        if (row.allowed) {
            EXPECT_EQ(decision.notBefore, std::nullopt);
        } else {
            ASSERT_TRUE(decision.notBefore);
            // Dates are stored as seconds in a double, hence the tolerance instead of an exact
            // comparison.
            EXPECT_NEAR(std::chrono::duration<double>(*decision.notBefore - now).count(), double(row.notBeforeFromNow.count()), 0.01);
        }
        const auto stored = locked().repairs[realm];
        EXPECT_EQ(stored.size(), row.stored);
        // The future date is not only counted as now but also written back so; left as it was, it
        // would hold its place in the window for longer.
        for (const double date : stored) EXPECT_LE(date, RemoteStorage::referenceSeconds(now));
    }
    // One date an hour ahead and one an hour old both count in the last day. They are stored
    // before the lock is taken, since storing goes through writeRecords.
    storeRepairs(QStringLiteral("f"), {-1h, 1h});
    std::lock_guard lock(RemoteStorage::recordsLock());
    EXPECT_EQ(storage.repairsInLastDay(QStringLiteral("f"), now), 2);
}

// The repair dates outlive a wipe, so wiping does not hand a realm a new repair budget.
TEST_F(RemoteStorageTest, WipesKeepTheRepairsAndSayWhatTheyDid)
{
    QStringList notices;
    // The sink holds a reference to `notices`, so it is taken down before the test ends. Only
    // notices of the remote category are kept, which lets the count below be exact.
    TavrinLogger::setSink([&](LogLevel level, const QString &category, const QString &line) {
        if (level == LogLevel::notice && category == remoteLog().category()) notices.append(line);
    });
    // Nothing is saved for `r` yet; the wipe succeeds all the same and still logs its notice, the
    // first of the two.
    storage.wipe(QStringLiteral("r"));
    storage.saveNode(record(QStringLiteral("r")), true, QStringLiteral("d"), QStringLiteral("k"));
    storage.admit(QStringLiteral("r"));
    storeRepairs(QStringLiteral("r"), {10min});
    platform::createDirectories(storage.stateDirectory(QStringLiteral("r")));
    storage.wipeEverything();
    TavrinLogger::setSink(std::nullopt);

    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].endsWith(QStringLiteral("Wiped the node state for realm r")));
    EXPECT_TRUE(notices[1].endsWith(QStringLiteral("Wiped every realm's node state on this device")));
    const auto json = fileJson();
    // Only `nodes` and `repairs` are left: the device, key digest, default realm and admitted list
    // have gone.
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["nodes"], nlohmann::json::object());
    EXPECT_EQ(json["repairs"]["r"].size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(storage.root() + QStringLiteral("/realms")));
}

// Two nodes of one realm share its folder: one's wipe while the other's engine is still making its files
// there removes the folder whole instead of failing with a file made meanwhile, and leaves nothing aside.
TEST_F(RemoteStorageTest, AWipeWhileAnotherNodeMakesFilesInTheRealmsFolderRemovesItWhole)
{
    const QString realm = QStringLiteral("r");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString directory = storage.stateDirectory(realm);
        // The old files give the wipe enough to remove that the engine's new ones can arrive in
        // the meantime.
        for (int n = 0; n < 200; ++n) platform::atomicReplace(QDir(directory).filePath(QStringLiteral("old-%1").arg(n)), "x");
        std::atomic<bool> started{false};
        std::atomic<bool> wiped{false};
        // The other engine writes file after file into the folder for as long as it is there.
        std::thread engine([&, directory] {
            for (int n = 0; !wiped; ++n) {
                const QByteArray path = QFile::encodeName(QDir(directory).filePath(QStringLiteral("new-%1").arg(n)));
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                // Set even when the open failed, or the loop waiting for `started` could spin for
                // good.
                started = true;
                if (fd < 0) return;
                ::close(fd);
            }
        });
        while (!started) std::this_thread::yield();
        // A throw is caught here, so the thread is still joined; destroying a joinable std::thread
        // would end the whole test program.
        EXPECT_NO_THROW(storage.wipe(realm));
        wiped = true;
        engine.join();
        EXPECT_FALSE(QFileInfo::exists(directory));
        // Hidden entries are listed too, so a folder moved aside under a dotted name would show
        // up.
        EXPECT_EQ(QDir(storage.root() + QStringLiteral("/realms")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
        if (HasFailure()) break;
    }
}

// What counts is the ending, `.log1.txt` or `.log2.txt` with its leading dot: `loopnet-log1.txt`
// lacks the dot, and `notes.log1.txt.bak` goes on after it.
TEST_F(RemoteStorageTest, OnlyTheEnginesLogFilesAreRemovedFromARealmFolder)
{
    const QString folderPath = storage.stateDirectory(QStringLiteral("r"));
    const struct Row {
        const char *name;
        bool removed;
    } rows[] = {
        {"loopnet.log1.txt", true},   {"loopnet.log2.txt", true},  {".log1.txt", true},
        {"loopnet-log1.txt", false},  {"loopnet.log3.txt", false}, {"loopback-node.state", false},
        {"notes.log1.txt.bak", false},
    };
    for (const auto &row : rows) platform::atomicReplace(QDir(folderPath).filePath(QString::fromLatin1(row.name)), "x");
    storage.removeEngineLogs(QStringLiteral("r"));
    for (const auto &row : rows) EXPECT_EQ(QFileInfo::exists(QDir(folderPath).filePath(QString::fromLatin1(row.name))), !row.removed) << row.name;
    EXPECT_TRUE(storage.hasNodeState(QStringLiteral("r")));
    storage.removeEngineLogs(QStringLiteral("missing")); // a folder that is not there is no error
}

// A file past a limit is read as empty as a whole, not cut down to the part that fits: 1,000
// realms are read, 1,001 give no records at all.
TEST_F(RemoteStorageTest, HostileFilesReadAsEmptyRecords)
{
    const auto realms = [](int count) {
        nlohmann::json nodes = nlohmann::json::object();
        for (int i = 0; i < count; ++i) {
            const std::string id = "r" + std::to_string(i);
            nodes[id] = {{"realmID", id}, {"nodeName", "n"}, {"controlURL", "c"}, {"ephemeral", false}};
        }
        return QByteArray::fromStdString(nlohmann::json{{"nodes", nodes}}.dump());
    };
    // The 12 are the characters around the filler, 10 before and 2 after, so the text is exactly
    // one byte over the limit; the last check of the test confirms it.
    const QByteArray large = R"({"owner":")" + QByteArray(RemoteStorage::maximumFileBytes + 1 - 12, 'x') + R"("})";
    const struct Row {
        const char *name;
        QByteArray text;
        bool empty;
    } rows[] = {
        {"1,000 realms", realms(1000), false},
        {"1,001 realms", realms(1001), true},
        {"10,000 nested arrays", R"({"owner":)" + QByteArray(10'000, '[') + QByteArray(10'000, ']') + "}", true},
        {"1 MiB and a byte", large, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFileText(row.text);
        EXPECT_EQ(locked() == RemoteStorage::Records(), row.empty);
    }
    EXPECT_EQ(qsizetype(large.size()), RemoteStorage::maximumFileBytes + 1);
}

// The child rewrites the records without pause until SIGKILL, which leaves it no chance to clean
// up, so the kill can land at any step of a write.
TEST_F(RemoteStorageTest, ProcessesKilledWhileWritingLeaveReadableRecords)
{
    const QString realm = QStringLiteral("r");
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (int i = 0;; ++i) {
                storage.writeRecords([&](RemoteStorage::Records &records) {
                    records.owner = QString(4096, QLatin1Char('o')) + QString::number(i);
                    records.nodes[realm] = record(realm);
                });
                // The byte is sent after the third write, so at least one complete file exists
                // before the parent kills. The child stays in its loop and never returns into the
                // test.
                if (i == 2) (void)!write(ready[1], "x", 1);
            }
        }
        // With the parent's own write end closed, a child that dies early gives end of file; left
        // open, it would make the read below block for ever.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto records = locked();
        // A half-written file would read as empty records, so a missing owner is the sign of a
        // torn write.
        ASSERT_TRUE(records.owner) << "round " << round;
        EXPECT_EQ(records.nodes.at(realm), record(realm));
    }
    QStringList leftovers = QDir(storage.root()).entryList(QDir::Files | QDir::Hidden);
    leftovers.removeAll(QStringLiteral("nodes.json"));
    EXPECT_LE(leftovers.size(), 20) << "temporary files of killed writers may stay, never more than one each";
}

// The wipe records that it is required before it removes anything, so a process that dies in
// between leaves the mark for the next one.
TEST_F(RemoteStorageTest, AWipeKilledAfterItsMarkIsStillRequiredForTheNextProcess)
{
    storage.saveNode(record(QStringLiteral("r")), true, QStringLiteral("d"), QStringLiteral("k"));
    storage.stateDirectory(QStringLiteral("r"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RemoteStorage inChild = storage;
        // The child stops itself right after the mark, which gives the parent a fixed point to
        // kill it at instead of a race.
        inChild.setAfterWipeMark([] { raise(SIGSTOP); });
        inChild.wipeEverything();
        // If the child ever gets this far it must leave without running destructors, as its copy
        // of the temporary folder would delete the parent's files.
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child as well; without it the parent would wait
    // for an exit that does not come.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_EQ(locked().wipeRequired, std::optional<bool>(true));
    // The node is still saved, which shows that the mark came first and the removal had not
    // reached the records.
    EXPECT_TRUE(storage.savedNode(QStringLiteral("r")));

    storage.wipeEverything();
    // A finished wipe takes the mark away altogether instead of storing false.
    EXPECT_EQ(locked().wipeRequired, std::nullopt);
    EXPECT_FALSE(storage.savedNode(QStringLiteral("r")));
}
