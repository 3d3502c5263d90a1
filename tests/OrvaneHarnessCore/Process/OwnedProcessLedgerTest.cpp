/*
 * Checks the file in which a ledger records the processes its owner has started: the exact
 * content, the moment of each write and how the content is read back. Tests open a ledger in a
 * temporary folder, register running helper processes and then update or remove the groups they
 * got back. Opening and registering write before they return, while updates and removals are
 * written after the delay given to open(). A test of the first kind therefore picks a delay that
 * does not come due, and one of the second kind picks a short delay and polls the file. close()
 * ends the writing: it deletes a ledger without groups and writes one that has some.
 */
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"

#include "ChildProcess.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"
#include "ProcessRecordPrinter.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using orvane::OwnedProcessLedger;
using orvane::ProcessRecord;

namespace {

// No such process needs to exist: the ledger takes the owner as given. Fixed values make the file
// name and the JSON predictable to the byte.
const ProcessRecord fixedOwner(4242, 1700000000, 123456, QStringLiteral("Orvane"));
// The keys are in alphabetical order and without spaces, as the ledger writes them; the byte
// comparisons below depend on this.
const QByteArray fixedOwnerJson = R"({"pid":4242,"role":"Orvane","startMicroseconds":123456,"startSeconds":1700000000})";
// Long enough that only a synchronous write can have put something on disk during a test.
constexpr std::chrono::milliseconds neverDue = 10min;
// Keeps the waiting brief. The tests poll for the result and do not assume that the write is done
// once this time has passed.
constexpr std::chrono::milliseconds shortDelay = 20ms;

// Reads what is on disk and not what the ledger holds in memory. Tests poll this while the ledger
// writes, and parsing throws on half a document, so the file has to be complete at every moment.
OwnedProcessLedger::Contents fileContents(const QString &path)
{
    return nlohmann::json::parse(testing_support::readBytes(path).toStdString()).get<OwnedProcessLedger::Contents>();
}

// Sorted, because the order of the processes in the file carries no meaning.
QStringList fileKeys(const QString &path)
{
    QStringList keys;
    for (const ProcessRecord &record : fileContents(path).processes) keys.push_back(record.key());
    keys.sort();
    return keys;
}

// The start times of helper processes differ from run to run, so their part of an expected file is
// produced here and put between fixed pieces of text.
QByteArray recordJson(const ProcessRecord &record)
{
    return platform::writeJson(nlohmann::json(record));
}

// Waits for a condition that a delayed write brings about; the limit only ends a broken run.
bool waitUntil(const std::function<bool()> &condition)
{
    // The condition is tested before the clock, so one that already holds returns at once without
    // sleeping.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gives each test its own temporary folder, which is removed after the test body and so after the
// ledgers that are local to it.
class OwnedProcessLedgerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }

    // Neither of the two levels exists at first, so opening a ledger also has to create the parent
    // folder.
    QString folder() const { return temporary.filePath(QStringLiteral("data/owned-processes")); }

    std::shared_ptr<OwnedProcessLedger> open(std::chrono::milliseconds delay)
    {
        return OwnedProcessLedger::open(folder(), fixedOwner, delay);
    }

    QTemporaryDir temporary;
};

} // namespace

TEST(OwnedProcessLedgerNames, FileNameIsPidSecondsAndMicroseconds)
{
    struct Row {
        ProcessRecord owner;
        const char *name;
    };
    // The numbers are joined without padding: 50000 microseconds stay "50000", and a process with
    // zeros gives "1-0-0".
    const Row rows[] = {
        {ProcessRecord(1, 0, 0, QStringLiteral("Orvane")), "1-0-0.json"},
        {fixedOwner, "4242-1700000000-123456.json"},
        {ProcessRecord(77, 1700000001, 50000, QStringLiteral("x")), "77-1700000001-50000.json"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnedProcessLedger::fileName(row.owner), QString::fromLatin1(row.name));
    }
}

TEST_F(OwnedProcessLedgerTest, FreshLedgerHoldsItsOwnerAndNoProcesses)
{
    const auto ledger = open(neverDue);
    EXPECT_EQ(ledger->path(), QDir(folder()).filePath(QStringLiteral("4242-1700000000-123456.json")));
    EXPECT_EQ(ledger->owner(), fixedOwner);
    // Opening alone puts a complete file on disk, with an empty process list and no "sessions"
    // key.
    EXPECT_EQ(testing_support::readBytes(ledger->path()), R"({"owner":)" + fixedOwnerJson + R"(,"processes":[],"version":1})");
    EXPECT_EQ(ledger->writeCount(), 1);
    EXPECT_EQ(ledger->lastError(), std::nullopt);

    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also contains.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // It names the user's processes: for the owner only, also after a rewrite.
    ASSERT_EQ(::stat(QFile::encodeName(ledger->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ChildProcess child({"wait-forever"});
    // Forces a second write, since the permissions could be right on the first file and be lost
    // when it is replaced.
    ASSERT_TRUE(ledger->registerProcess(child.pid(), QStringLiteral("xcodebuild")));
    ASSERT_EQ(::stat(QFile::encodeName(ledger->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OwnedProcessLedgerTest, OpeningWithoutOwnerIdentifiesThisProcess)
{
    const auto ledger = OwnedProcessLedger::open(folder());
    // Computed independently of the ledger. The records can be equal because pid and start time
    // stay the same for as long as this process runs.
    const std::optional<ProcessRecord> self = ProcessRecord::current(QStringLiteral("Orvane"));
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(ledger->owner(), *self);
    EXPECT_EQ(QFileInfo(ledger->path()).fileName(), OwnedProcessLedger::fileName(*self));
    EXPECT_EQ(fileContents(ledger->path()).owner, *self);
}

TEST_F(OwnedProcessLedgerTest, OpeningFailsWhenTheFolderCannotBeMade)
{
    // A plain file takes the place of the parent folder, so the path below it cannot be created,
    // whatever permissions the user has.
    QFile blocker(temporary.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(open(neverDue), platform::FileError);
}

TEST_F(OwnedProcessLedgerTest, RegistrationIsOnDiskBeforeRegisterReturns)
{
    // With this delay a scheduled write could not have happened yet, so whatever is on disk
    // afterwards was written by registerProcess() itself.
    const auto ledger = open(neverDue);
    ChildProcess child({"wait-forever"});
    ASSERT_GT(child.pid(), 0);

    const std::optional<QUuid> group = ledger->registerProcess(child.pid(), QStringLiteral("xcodebuild"));
    ASSERT_TRUE(group.has_value());
    const QByteArray expected = R"({"owner":)" + fixedOwnerJson + R"(,"processes":[)"
        + recordJson(recordOf(child.pid(), QStringLiteral("xcodebuild"))) + R"(],"version":1})";
    EXPECT_EQ(testing_support::readBytes(ledger->path()), expected);
    // One write from opening and one from the registration.
    EXPECT_EQ(ledger->writeCount(), 2);
}

TEST_F(OwnedProcessLedgerTest, TwoRegistrationsAreBothListedUntilOneIsRemoved)
{
    const auto ledger = open(shortDelay);
    ChildProcess first({"wait-forever"});
    ChildProcess second({"wait-forever"});
    const ProcessRecord firstRecord = recordOf(first.pid(), QStringLiteral("git"));
    const ProcessRecord secondRecord = recordOf(second.pid(), QStringLiteral("xcodebuild"));

    const std::optional<QUuid> firstGroup = ledger->registerProcess(first.pid(), QStringLiteral("git"));
    const std::optional<QUuid> secondGroup = ledger->registerProcess(second.pid(), QStringLiteral("xcodebuild"));
    ASSERT_TRUE(firstGroup && secondGroup);
    // Each registration makes its own group, so that removing one leaves the other in place.
    EXPECT_NE(*firstGroup, *secondGroup);

    // The order of "processes" carries no meaning: either order is the exact file.
    const QByteArray prefix = R"({"owner":)" + fixedOwnerJson + R"(,"processes":[)";
    const QByteArray suffix = R"(],"version":1})";
    const QByteArray bytes = testing_support::readBytes(ledger->path());
    EXPECT_TRUE(bytes == prefix + recordJson(firstRecord) + ',' + recordJson(secondRecord) + suffix
                || bytes == prefix + recordJson(secondRecord) + ',' + recordJson(firstRecord) + suffix)
        << bytes.toStdString();

    ledger->remove(*firstGroup);
    // The removal is written after the delay, so the file still lists both processes for a moment.
    ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()).size() == 1; }));
    EXPECT_EQ(fileContents(ledger->path()).processes, std::vector<ProcessRecord>{secondRecord});
}

// A terminal's child leads a session: the ledger names that session until its group is removed.
TEST_F(OwnedProcessLedgerTest, ASessionLeaderIsListedWithItsSessionFromTheStart)
{
    const auto ledger = open(shortDelay);
    ChildProcess leader({"wait-forever"});
    ChildProcess other({"wait-forever"});
    const ProcessRecord leaderRecord = recordOf(leader.pid(), QStringLiteral("terminal"));
    const ProcessRecord otherRecord = recordOf(other.pid(), QStringLiteral("xcodebuild"));

    // Registering by identity needs no lookup that could fail, so this form returns the group
    // itself and not an optional. The leader appears both among the processes and among the
    // sessions.
    const QUuid group = ledger->registerProcess(leaderRecord.identity(), QStringLiteral("terminal"), OwnedProcessLedger::Leads::session);
    EXPECT_EQ(testing_support::readBytes(ledger->path()), R"({"owner":)" + fixedOwnerJson + R"(,"processes":[)" + recordJson(leaderRecord)
                                                              + R"(],"sessions":[)" + recordJson(leaderRecord) + R"(],"version":1})");
    const QUuid otherGroup = ledger->registerProcess(otherRecord.identity(), QStringLiteral("xcodebuild"));
    // Without Leads::session a process is listed only among the processes.
    EXPECT_EQ(fileContents(ledger->path()).sessions, std::vector<ProcessRecord>{leaderRecord});

    // Refreshing the group's processes keeps its session.
    ledger->update(group, {leaderRecord.identity(), otherRecord.identity()}, QStringLiteral("terminal"));
    ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()).size() == 2 && fileContents(ledger->path()).processes.size() == 2; }));
    EXPECT_EQ(fileContents(ledger->path()).sessions, std::vector<ProcessRecord>{leaderRecord});

    ledger->remove(group);
    ASSERT_TRUE(waitUntil([&] { return fileContents(ledger->path()).sessions.empty(); }));
    // The update had put this process into the removed group as well; it stays listed because its
    // own group still holds it.
    EXPECT_EQ(fileContents(ledger->path()).processes, std::vector<ProcessRecord>{otherRecord});
    // Without sessions the key is left out altogether instead of being written as an empty list.
    EXPECT_FALSE(testing_support::readBytes(ledger->path()).contains("sessions"));
    ledger->remove(otherGroup);
}

TEST_F(OwnedProcessLedgerTest, AnEndedProcessRegistersNothing)
{
    const auto ledger = open(neverDue);
    ChildProcess child({"exit", "0"});
    const pid_t pid = child.pid();
    // Reaps the child, so its pid no longer names a process when it is registered.
    child.wait();
    const QByteArray before = testing_support::readBytes(ledger->path());

    EXPECT_EQ(ledger->registerProcess(pid, QStringLiteral("git")), std::nullopt);
    EXPECT_EQ(testing_support::readBytes(ledger->path()), before);
    // Still only the write from opening: a registration that finds no process does not touch the
    // file.
    EXPECT_EQ(ledger->writeCount(), 1);
}

TEST_F(OwnedProcessLedgerTest, TenRemovalsWithinTheDelayGiveOneWrite)
{
    // Long enough for ten removals to fall within one delay; a write that came due halfway through
    // them would add to the count.
    const auto ledger = open(300ms);
    ChildProcess child({"wait-forever"});
    std::vector<QUuid> groups;
    // The same process can be registered again and again. Each call gives a new group and writes
    // at once, so the count reaches 11: one from opening and ten registrations.
    for (int i = 0; i < 10; ++i) groups.push_back(*ledger->registerProcess(child.pid(), QStringLiteral("git")));
    ASSERT_EQ(ledger->writeCount(), 11);

    for (const QUuid &group : groups) ledger->remove(group);
    // The process stays in the file as long as one group holds it, so an empty list means that all
    // ten removals were written.
    ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()).isEmpty(); }));
    // A single write covers the ten removals: 11 + 1.
    EXPECT_EQ(ledger->writeCount(), 12);
}

TEST_F(OwnedProcessLedgerTest, UpdateWithTheSameProcessesChangesNothing)
{
    ChildProcess first({"wait-forever"});
    ChildProcess second({"wait-forever"});
    // Only the identity is used, so the role does not matter.
    const orvane_process_identity a = recordOf(first.pid(), QString()).identity();
    const orvane_process_identity b = recordOf(second.pid(), QString()).identity();
    struct Row {
        const char *name;
        std::vector<orvane_process_identity> processes;
        QString role;
    };
    // The group is recorded as {a, b} with the role "xcodebuild", and each row names the same set
    // in another way. {a, b, a} counts as the same two processes.
    const Row rows[] = {
        {"another order", {b, a}, QStringLiteral("xcodebuild")},
        {"another role", {a, b}, QStringLiteral("terminal")},
        {"another order and role", {b, a}, QStringLiteral("terminal")},
        {"a repeated process", {a, b, a}, QStringLiteral("xcodebuild")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        const auto ledger = OwnedProcessLedger::open(rowFolder.path(), fixedOwner, shortDelay);
        const QUuid group = *ledger->registerProcess(first.pid(), QStringLiteral("xcodebuild"));
        ledger->update(group, {a, b}, QStringLiteral("xcodebuild"));
        ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()).size() == 2; }));
        // Read only after the delayed write of the first update has reached the disk, so that this
        // write is not counted against the row's update.
        const int writes = ledger->writeCount();
        const QByteArray before = testing_support::readBytes(ledger->path());

        ledger->update(group, row.processes, row.role);
        EXPECT_EQ(ledger->writeCount(), writes);
        // close() writes what is recorded at once: the same records, same order, same role.
        ledger->close();
        // Exactly one more write, the one made by close() itself. The unchanged bytes then show
        // that the new order or role was not recorded in memory either.
        EXPECT_EQ(ledger->writeCount(), writes + 1);
        EXPECT_EQ(testing_support::readBytes(ledger->path()), before);
    }
}

TEST_F(OwnedProcessLedgerTest, UpdateReplacesTheGroupWhenTheProcessesChange)
{
    const auto ledger = open(shortDelay);
    ChildProcess first({"wait-forever"});
    ChildProcess second({"wait-forever"});
    const ProcessRecord a = recordOf(first.pid(), QStringLiteral("xcodebuild"));
    const ProcessRecord b = recordOf(second.pid(), QStringLiteral("xcodebuild"));
    const QUuid group = *ledger->registerProcess(first.pid(), QStringLiteral("xcodebuild"));

    ledger->update(group, {b.identity()}, QStringLiteral("xcodebuild"));
    // The file goes from the first process to the second alone: an update replaces the group's
    // processes and does not add to them.
    ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()) == QStringList{b.key()}; }));

    // An unknown group changes nothing.
    ledger->update(QUuid::createUuid(), {a.identity()}, QStringLiteral("git"));
    // Writes the current state at once, so an entry wrongly created for the unknown group would
    // appear in the file.
    ledger->close();
    EXPECT_EQ(fileContents(ledger->path()).processes, std::vector<ProcessRecord>{b});
}

TEST_F(OwnedProcessLedgerTest, TheSameProcessInTwoGroupsIsListedOnce)
{
    const auto ledger = open(shortDelay);
    ChildProcess first({"wait-forever"});
    ChildProcess second({"wait-forever"});
    const ProcessRecord a = recordOf(first.pid(), QStringLiteral("git"));
    const ProcessRecord b = recordOf(second.pid(), QStringLiteral("terminal"));

    // The group is not needed later, so its id is dropped; the group itself stays in the ledger.
    ledger->registerProcess(first.pid(), QStringLiteral("git"));
    const QUuid other = *ledger->registerProcess(first.pid(), QStringLiteral("git"));
    EXPECT_EQ(fileContents(ledger->path()).processes, std::vector<ProcessRecord>{a});

    // The first process is now in two groups with different roles. Only the keys are compared
    // afterwards, so the test does not settle which role is listed.
    ledger->update(other, {b.identity(), a.identity()}, QStringLiteral("terminal"));
    ASSERT_TRUE(waitUntil([&] { return fileKeys(ledger->path()).size() == 2; }));
    QStringList expected{a.key(), b.key()};
    expected.sort();
    EXPECT_EQ(fileKeys(ledger->path()), expected);
}

TEST_F(OwnedProcessLedgerTest, CloseDeletesAnEmptyLedgerAndKeepsOneWithGroups)
{
    ChildProcess child({"wait-forever"});
    struct Row {
        const char *name;
        bool withGroup;
    };
    // The same steps with and without a group, each in a folder of its own, because both ledgers
    // have the same owner and therefore the same file name.
    for (const Row &row : {Row{"no groups", false}, Row{"a group", true}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        const auto ledger = OwnedProcessLedger::open(rowFolder.path(), fixedOwner, neverDue);
        if (row.withGroup) ledger->registerProcess(child.pid(), QStringLiteral("git"));
        const int writes = ledger->writeCount();

        ledger->close();
        EXPECT_EQ(QFile::exists(ledger->path()), row.withGroup);
        // An empty ledger is deleted without being written again, while one with a group gets a
        // final write.
        EXPECT_EQ(ledger->writeCount(), row.withGroup ? writes + 1 : writes);
        if (row.withGroup) {
            EXPECT_EQ(fileContents(ledger->path()).processes,
                      std::vector<ProcessRecord>{recordOf(child.pid(), QStringLiteral("git"))});
        }
    }
}

TEST_F(OwnedProcessLedgerTest, AfterCloseARegisteredGroupIsNeverWritten)
{
    ChildProcess recorded({"wait-forever"});
    ChildProcess late({"wait-forever"});
    for (const bool withGroup : {false, true}) {
        SCOPED_TRACE(withGroup ? "closed with a group" : "closed empty");
        QTemporaryDir rowFolder;
        const auto ledger = OwnedProcessLedger::open(rowFolder.path(), fixedOwner, shortDelay);
        if (withGroup) ledger->registerProcess(recorded.pid(), QStringLiteral("git"));
        ledger->close();
        const QByteArray before = testing_support::readBytes(ledger->path());

        const std::optional<QUuid> group = ledger->registerProcess(late.pid(), QStringLiteral("xcodebuild"));
        // A closed ledger still hands out a group, so a caller that registers late needs no
        // special handling; the group just never reaches the disk.
        ASSERT_TRUE(group.has_value());
        ledger->update(*group, {recordOf(late.pid(), QString()).identity()}, QStringLiteral("xcodebuild"));
        // The file keeps the state it had at close(): absent if the ledger was empty, present if
        // it had a group.
        EXPECT_EQ(QFile::exists(ledger->path()), withGroup);
        EXPECT_EQ(testing_support::readBytes(ledger->path()), before);
    }
}

TEST_F(OwnedProcessLedgerTest, AFailedWriteIsKeptAsLastErrorUntilAWriteSucceeds)
{
    const auto ledger = open(shortDelay);
    ChildProcess child({"wait-forever"});
    const QUuid group = *ledger->registerProcess(child.pid(), QStringLiteral("git"));
    // Without its folder the next write has nowhere to go and must fail.
    ASSERT_TRUE(QDir(folder()).removeRecursively());

    ledger->remove(group);
    // The write fails after remove() has returned, so no caller is left to receive the error;
    // lastError() is where it can be found.
    ASSERT_TRUE(waitUntil([&] { return ledger->lastError().has_value(); }));
    EXPECT_TRUE(ledger->lastError()->startsWith(QStringLiteral("Could not write"))) << ledger->lastError()->toStdString();

    ASSERT_TRUE(QDir().mkpath(folder()));
    ledger->registerProcess(child.pid(), QStringLiteral("git"));
    // A registration writes before it returns, so its success has already cleared the error and no
    // waiting is needed.
    EXPECT_EQ(ledger->lastError(), std::nullopt);
    // One key, although the process was registered twice: the first group was removed, and the
    // failed write did not bring it back.
    EXPECT_EQ(fileKeys(ledger->path()), QStringList{recordOf(child.pid(), QString()).key()});
}

TEST_F(OwnedProcessLedgerTest, ADelayedWriteAfterTheLedgerIsReleasedDoesNothing)
{
    ChildProcess child({"wait-forever"});
    QString path;
    {
        const auto ledger = open(neverDue);
        // Copied because the file is read after the ledger is gone.
        path = ledger->path();
        const QUuid group = *ledger->registerProcess(child.pid(), QStringLiteral("git"));
        ledger->remove(group);
    }
    // The pending write runs at release, finds no ledger and leaves the registration on disk.
    EXPECT_EQ(fileContents(path).processes.size(), 1u);
}

TEST_F(OwnedProcessLedgerTest, ReleasingTheLedgerWhileADelayedWriteRunsIsSafe)
{
    // The delayed write may then hold the last reference and end the ledger on its own queue.
    ChildProcess child({"wait-forever"});
    // Which side finishes first changes from round to round, so many rounds give both orders a
    // chance to occur.
    for (int round = 0; round < 50; ++round) {
        QTemporaryDir roundFolder;
        // With no delay the write is due as soon as the group is removed, which brings it close to
        // the release below.
        auto ledger = OwnedProcessLedger::open(roundFolder.path(), fixedOwner, 0ms);
        const QUuid group = *ledger->registerProcess(child.pid(), QStringLiteral("git"));
        ledger->remove(group);
        // A weak pointer tells when the ledger has really ended without keeping it alive. reset()
        // drops only this test's reference; a running write may hold another.
        const std::weak_ptr<OwnedProcessLedger> left = ledger;
        ledger.reset();
        // The folder goes only after that write: a file written while it is removed would keep it on disk.
        ASSERT_TRUE(waitUntil([&] { return left.expired(); }));
    }
}

TEST_F(OwnedProcessLedgerTest, SharedLedgerIsSetAndCleared)
{
    const auto ledger = open(neverDue);
    // Depends on no earlier test in this process having left a shared ledger set.
    EXPECT_EQ(OwnedProcessLedger::shared(), nullptr);
    OwnedProcessLedger::setShared(ledger);
    EXPECT_EQ(OwnedProcessLedger::shared(), ledger);
    // Clearing it is part of the test and also cleanup: otherwise the shared pointer could keep
    // this ledger alive after its temporary folder is gone.
    OwnedProcessLedger::setShared(nullptr);
    EXPECT_EQ(OwnedProcessLedger::shared(), nullptr);
}

TEST(OwnedProcessLedgerContents, ReadingNeedsEveryKey)
{
    const std::string owner = fixedOwnerJson.toStdString();
    // The first three rows each lack one top-level key, and the next two lack a start time in the
    // owner or in a process. The others have a value of the wrong type, or a session with only a
    // pid.
    const std::string rows[] = {
        R"({"processes":[],"version":1})",
        R"({"owner":)" + owner + R"(,"version":1})",
        R"({"owner":)" + owner + R"(,"processes":[]})",
        R"({"owner":{"pid":1,"role":"Orvane","startSeconds":2},"processes":[],"version":1})",
        R"({"owner":)" + owner + R"(,"processes":[{"pid":1,"role":"git","startMicroseconds":0}],"version":1})",
        R"({"owner":)" + owner + R"(,"processes":{},"version":1})",
        R"({"owner":)" + owner + R"(,"processes":[],"version":"1"})",
        R"({"owner":)" + owner + R"(,"processes":[],"sessions":{},"version":1})",
        R"({"owner":)" + owner + R"(,"processes":[],"sessions":[{"pid":1}],"version":1})",
    };
    for (const std::string &row : rows) {
        SCOPED_TRACE(row);
        // A missing key and a value of the wrong type raise different exceptions in
        // nlohmann::json; the common base class covers both.
        EXPECT_THROW(nlohmann::json::parse(row).get<OwnedProcessLedger::Contents>(), nlohmann::json::exception);
    }
    // "version" is read but not checked.
    const auto contents = nlohmann::json::parse(R"({"owner":)" + owner + R"(,"processes":[],"version":7})")
                              .get<OwnedProcessLedger::Contents>();
    EXPECT_EQ(contents.version, 7);
    EXPECT_EQ(contents.owner, fixedOwner);
    EXPECT_TRUE(contents.sessions.empty()); // ledgers written before sessions were recorded
    const auto withSession = nlohmann::json::parse(R"({"owner":)" + owner + R"(,"processes":[],"sessions":[)" + fixedOwnerJson.toStdString()
                                                   + R"(],"version":1})")
                                 .get<OwnedProcessLedger::Contents>();
    // A session is stored in the same form as an owner or a process, so the owner's JSON can stand
    // in for one here.
    EXPECT_EQ(withSession.sessions, std::vector<ProcessRecord>{fixedOwner});
}
