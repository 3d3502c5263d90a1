/*
 * Drives the workspace's cloud transport from end to end against in-memory and folder servers, and
 * checks what reaches the journal, the server and the failure callback. A test builds one or more
 * machines, writes edits into their journals, then either runs whole syncs or starts the engine
 * and hands the transport single events. Machines share state through the server or folder they
 * are given, while each has a journal and keys in its own data folder. Reopening a machine stands
 * for a restart, so what a test reads afterwards came from disk. Two tests run a helper process
 * that kills itself partway, and the later ones damage, move, restore or delete files in the
 * folder between syncs.
 */
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Sync/SyncFixtures.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"
#include "OrvanePresentation/Sync/WorkspaceSyncDriver.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"
#include "TavrinCore/TavrinLogger.h"
#include "ProcessTreeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

using namespace orvane;
namespace sf = syncfixtures;
using cloud::CloudError;
using cloud::CloudErrorCode;


namespace {

// These sentences are compared whole with what a sync throws or the callback receives, so a change
// of wording in the application has to be made here too.
const QString accountText = QStringLiteral("Choose a sync folder in Settings to sync this workspace. Local changes stay on this computer.");
// Expected when a start finds the journal already bound to another account. An account that
// changes while the engine runs gives accountChangedText instead, so the two tell a test which
// check stopped the sync.
const QString mismatchText = QStringLiteral("This workspace belongs to a different sync folder account. Local changes are safe. Choose this "
                                            "workspace's original sync folder to resume sync.");
const QString removedRecordsText = QStringLiteral(
    "Shared records were removed outside Orvane. Local content is retained. Sync stays paused until this workspace is recovered.");
const QString removedZoneText =
    QStringLiteral("The workspace in the sync folder was removed. Local content is retained. Sync stays paused until this workspace is recovered.");
const QString accountChangedText = QStringLiteral(
    "The sync folder's account changed. Local changes are retained. Sync will resume only with this workspace's original sync folder account.");

WorkspaceSyncKey fontKey() { return sf::preferenceKey(WorkspaceSyncKey::Kind::fontSize); }

// One machine: its sync journal in a data folder of its own, and a transport on the given server.
struct SyncMachine {
    // Root of everything the machine keeps on disk: keys under /keys, the journal under
    // /workspace-sync. Two machines built on the same folder open the same journal, which the
    // killed-helper test uses to look at what the helper left behind.
    QString folder;
    // Built from folder, so it has to stay declared after it: members are initialised in
    // declaration order. It outlives each reopen, and the new stores get the same keys to read the
    // files the old ones wrote.
    ContentKeyStore keys;
    std::unique_ptr<WorkspaceSyncStore> store;
    // A second store on the same journal folder, opened with no environment, and null unless a
    // test asks for it. The transport consults it as a gate, so a test can switch sync off there
    // without touching the store being synced.
    std::unique_ptr<WorkspaceSyncStore> ownership;
    // Holds raw pointers to both stores. Members are destroyed in reverse order of declaration, so
    // keeping it below them makes it go before they do.
    std::unique_ptr<WorkspaceCloudTransport> transport;
    // Sentences from the failure callback, in order of arrival. A reopen does not empty the list,
    // so a test that compares it whole after a restart has to clear it first.
    QStringList failures;
    std::shared_ptr<cloud::CloudServer> server;

    SyncMachine(QString dataFolder, std::shared_ptr<cloud::CloudServer> cloudServer, bool withOwnership = false)
        : folder(std::move(dataFolder)), keys(sf::folderKeyStore(folder + QStringLiteral("/keys"))), server(std::move(cloudServer))
    {
        reopen(withOwnership);
    }
    // As after a restart: new stores on the same files, a new transport.
    void reopen(bool withOwnership = false)
    {
        // The transport goes first because it points into the stores that the next lines replace.
        // The server is left alone, so a memory server keeps its records and its list of calls
        // across the restart.
        transport.reset();
        store = std::make_unique<WorkspaceSyncStore>(folder + QStringLiteral("/workspace-sync"), WorkspaceSyncEnvironment::development, keys);
        ownership.reset();
        if (withOwnership) ownership = std::make_unique<WorkspaceSyncStore>(folder + QStringLiteral("/workspace-sync"), std::nullopt, keys);
        // The container is built from the current value of server. A test that moves the machine
        // to another folder therefore assigns server first and calls reopen afterwards; the
        // assignment alone would leave the old transport in use.
        transport = std::make_unique<WorkspaceCloudTransport>(WorkspaceCloudTransport::defaultZoneName(), ownership.get(), store.get(),
                                                              cloud::Container(server));
        // The callback captures this, so a machine must stay at one address once built. Where a
        // helper function has to return one, it does so through a unique_ptr.
        transport->failure = [this](const QString &text) { failures << text; };
    }
    WorkspaceSyncState journal() { return testing_support::waitFor(store->current()); }
    // Returns the journal as it stands after the mutation, so a test can pick the new revision out
    // of pending without a second read. The wait ends before edit returns, which is why mutations
    // may capture the test's locals by reference.
    WorkspaceSyncState edit(WorkspaceSyncStore::Mutation mutation) { return testing_support::waitFor(store->update(std::move(mutation))); }
    // The sentence the sync threw, or "" when it completed.
    QString sync()
    {
        // An empty result means that nothing was thrown, not that anything was sent: a start that
        // was cancelled also returns "". Tests that care look at the journal, the server's calls
        // or the log as well.
        try {
            testing_support::waitFor(transport->sync());
        } catch (const std::exception &error) {
            return platform::errorDescription(error);
        }
        return QString();
    }
};

// Collects log lines for as long as it lives. The sink is one per process and a new capture
// replaces the previous one, so a test keeps a single capture, declared before the machines whose
// lines it wants.
struct SyncLogCapture {
    QStringList lines;
    SyncLogCapture()
    {
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel, const QString &, const QString &line) { lines << line; });
    }
    // The sink holds a pointer to this object, so it is taken out before lines is destroyed; a
    // later log line would otherwise be appended to a list that no longer exists.
    ~SyncLogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }
    bool has(const QString &text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
    }
};

// Wraps a revision as the cloud record that carries it, with no system fields from a journal. The
// default tag makes it look like a record the server has already stored; pass nullopt for one that
// is being saved for the first time, as the paging test does when it fills its server.
cloud::Record recordOf(const WorkspaceSyncRevision &revision, std::optional<QString> tag = QStringLiteral("1"))
{
    cloud::Record record = WorkspaceCloudTransport::writeRecord(revision, WorkspaceCloudTransport::defaultZoneName(), {});
    record.changeTag = std::move(tag);
    return record;
}

// A memory server that cancels the caller's task once the named call has answered.
class CancellingServer final : public cloud::CloudServer {
public:
    CancellingServer(std::shared_ptr<cloud::MemoryCloudServer> inner, QString call, platform::Cancellation task)
        : m_inner(std::move(inner)), m_call(std::move(call)), m_task(std::move(task))
    {
    }
    // The inner server is asked while the argument is being evaluated, so the cancel in answered
    // comes after the call has taken effect and been recorded. The start then holds a good answer
    // and a cancelled task at once, which is the situation under test.
    cloud::AccountStatus accountStatus() override { return answered(QStringLiteral("accountStatus"), m_inner->accountStatus()); }
    QString userRecordName() override { return answered(QStringLiteral("userRecordName"), m_inner->userRecordName()); }
    void saveZone(const QString &zoneName) override
    {
        m_inner->saveZone(zoneName);
        answered(QStringLiteral("saveZone"), 0);
    }
    void saveSubscription(const QString &subscriptionID, const QString &recordType) override
    {
        m_inner->saveSubscription(subscriptionID, recordType);
        answered(QStringLiteral("saveSubscription"), 0);
    }
    // The fetches and the record save pass straight through without a chance to cancel: the
    // cancellation test is about the four calls a start makes before the engine accepts work.
    cloud::DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override { return m_inner->fetchDatabaseChanges(token); }
    cloud::ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override
    {
        return m_inner->fetchZoneChanges(zoneName, token);
    }
    cloud::SaveResults saveRecords(const QString &zoneName, const QList<cloud::Record> &records) override
    {
        return m_inner->saveRecords(zoneName, records);
    }

private:
    // Returns the value unchanged whether or not it cancels, so the caller cannot learn of the
    // cancellation from the answer. The void calls pass 0 because the template needs some value to
    // hand back.
    template <typename T>
    T answered(const QString &call, T value)
    {
        if (call == m_call) m_task.cancel();
        return value;
    }

    std::shared_ptr<cloud::MemoryCloudServer> m_inner;
    QString m_call;
    // A copy of the test's flag. Cancelling this copy has to be seen through the one in the test's
    // task scope, so the arrangement rests on copies sharing one state.
    platform::Cancellation m_task;
};

} // namespace

// A start runs its checks in order and stops at the first that fails: a usable account, then a
// journal bound to that account, then no reset demanded. Each block breaks one of these and also
// looks at which server calls were not made, since a refused start must leave the zone and its
// records alone.
TEST(WorkspaceCloudTransport, StartChecksTheAccountTheJournalAndItsState)
{
    QTemporaryDir dir;
    // Shared by all the blocks, so a search sees lines from earlier ones too. The text "saved
    // engine state=true" still proves the second start, because the first start of the fresh
    // machine logs false.
    SyncLogCapture log;
    {
        auto server = std::make_shared<cloud::MemoryCloudServer>();
        server->setAccount(cloud::AccountStatus::noAccount, QStringLiteral("_a"));
        SyncMachine machine(dir.path() + QStringLiteral("/unavailable"), server);
        // A folder without its account yet (the file-sync tool has not brought it).
        EXPECT_EQ(machine.sync(), QStringLiteral("The sync folder holds no Orvane workspace yet. Wait for your file-sync tool to bring it, or "
                                                 "enter the folder's key in Settings. Local changes stay on this computer."));
        // Without a server at all the container says there is no folder.
        SyncMachine none(dir.path() + QStringLiteral("/none"), nullptr);
        EXPECT_EQ(none.sync(), accountText);
    }
    {
        auto server = std::make_shared<cloud::MemoryCloudServer>();
        SyncMachine machine(dir.path() + QStringLiteral("/other"), server);
        // Binds the journal to a foreign account before the first sync and adds a pending edit.
        // Without that edit there would be nothing to send, and the check that saveRecords was not
        // called would prove nothing.
        machine.edit([](WorkspaceSyncState &state) {
            state.account = QStringLiteral("_someoneElse");
            state.write(WorkspaceSyncValue::fontSize(14), fontKey());
        });
        EXPECT_EQ(machine.sync(), mismatchText);
        EXPECT_FALSE(server->calls().contains(QStringLiteral("saveRecords")));
        // The binding must survive the refusal. Rebinding the journal to the account just found
        // would let the next sync send this workspace's edits into somebody else's folder.
        EXPECT_EQ(machine.journal().account, QStringLiteral("_someoneElse"));
    }
    {
        auto server = std::make_shared<cloud::MemoryCloudServer>();
        SyncMachine machine(dir.path() + QStringLiteral("/reset"), server);
        // The reset sentence is stored in the journal and comes back word for word as the sync's
        // failure. The check that saveZone was not called shows that the start gave up before it
        // could create the zone again.
        machine.edit([](WorkspaceSyncState &state) { state.resetRequired = QStringLiteral("Reset, please."); });
        EXPECT_EQ(machine.sync(), QStringLiteral("Reset, please."));
        EXPECT_FALSE(server->calls().contains(QStringLiteral("saveZone")));
    }
    {
        auto server = std::make_shared<cloud::MemoryCloudServer>();
        SyncMachine machine(dir.path() + QStringLiteral("/fresh"), server);
        EXPECT_EQ(machine.sync(), QString());
        EXPECT_TRUE(log.has(QStringLiteral("Started the CloudKit sync engine for zone Workspace-v1; saved engine state=false; pending records=0.")));
        const QStringList first = server->calls();
        EXPECT_LT(first.indexOf(QStringLiteral("saveZone")), first.indexOf(QStringLiteral("saveSubscription")));
        EXPECT_TRUE(machine.journal().fetched);
        EXPECT_TRUE(machine.journal().engineState);

        // Once a fetch completed, a start saves only the subscription.
        machine.reopen();
        EXPECT_EQ(machine.sync(), QString());
        // The server's call list keeps growing across restarts, so the first sync's calls are cut
        // off the front. If the first sync made 8 calls, this starts at index 8 and holds just
        // what the second start did.
        const QStringList second = server->calls().mid(first.size());
        EXPECT_FALSE(second.contains(QStringLiteral("saveZone")));
        EXPECT_TRUE(second.contains(QStringLiteral("saveSubscription")));
        EXPECT_TRUE(log.has(QStringLiteral("saved engine state=true")));

        // A saved state that does not read is cleared, and everything is fetched again.
        machine.edit([](WorkspaceSyncState &state) {
            // Bytes that cannot be decoded as an engine state. The edit beside them shows that
            // dropping the state costs no local work: it is still pending after the restart and
            // has to be uploaded by the same sync that fetches everything again.
            state.engineState = QByteArray("{not an engine state");
            state.write(WorkspaceSyncValue::fontSize(15), fontKey());
        });
        machine.reopen();
        const int fetchedBefore = static_cast<int>(server->calls().count(QStringLiteral("fetchZoneChanges")));
        EXPECT_EQ(machine.sync(), QString());
        EXPECT_GT(server->calls().count(QStringLiteral("fetchZoneChanges")), fetchedBefore);
        EXPECT_TRUE(log.has(QStringLiteral("The saved sync engine state cannot be read")));
        EXPECT_TRUE(machine.journal().pending.isEmpty());
        ASSERT_TRUE(machine.journal().engineState);
        // The journal must end with a state that decodes, not merely with some bytes. If the bad
        // state were left in place, each later start would fetch the whole zone again.
        EXPECT_NO_THROW(cloud::EngineState::decode(*machine.journal().engineState));
    }
}

// A batch has two limits, 100 records looked at and 800,000 payload bytes, and the notes are sized
// so that the byte limit is reached first. The rest of the test shows that a suppressed record is
// left out until the next sync and that no batch is built for a changed account.
TEST(WorkspaceCloudTransport, UploadBatchesAreBoundedAndSkipSuppressedRecords)
{
    QTemporaryDir dir;
    auto server = std::make_shared<cloud::MemoryCloudServer>();
    SyncMachine machine(dir.path(), server);
    EXPECT_EQ(machine.sync(), QString());

    // 150 notes of about 10 KB: the first 100 are considered, and 80 of them fit in 800,000 bytes.
    const QUuid project = sf::fixedID(1);
    machine.edit([&](WorkspaceSyncState &state) {
        for (int i = 0; i < 150; ++i)
            state.write(WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(100 + i), QStringLiteral("N"), QString(9'800, QLatin1Char('x')))),
                        sf::noteKey(project, sf::fixedID(100 + i)));
    });
    // The edits went into the journal while an engine from the first sync was in place. A new
    // transport makes its engine from the journal, so all 150 edits are in the engine's queue
    // before a batch is asked for.
    machine.reopen();
    testing_support::waitFor(machine.transport->start());
    cloud::SyncEngine *engine = machine.transport->engine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->pendingSaves().size(), 150);
    const auto batch = testing_support::waitFor(machine.transport->nextRecordZoneChangeBatch(cloud::SendContext{{QStringLiteral("Workspace-v1")}}, engine));
    ASSERT_TRUE(batch);
    const int count = static_cast<int>(batch->recordsToSave.size());
    // Bounds rather than an exact count, as the size of a payload includes more than the note's
    // body. With 9,800 bytes of body, 800,000 / 9,800 gives at most 81 records, well inside 50 to
    // 100; reaching 100 would mean that the byte limit was not applied.
    EXPECT_LT(count, 100);
    EXPECT_GT(count, 50);
    qint64 bytes = 0;
    QSet<QString> considered;
    // The first 100 in the engine's own order, which need not be the order in which the notes were
    // written. The batch has to come from these and must not skip ahead to later records to fill
    // the remaining bytes.
    for (int i = 0; i < 100; ++i) considered.insert(engine->pendingSaves()[i].recordName);
    for (const auto &record : batch->recordsToSave) {
        bytes += std::get<QByteArray>(record.encryptedValues.at(QStringLiteral("payload"))).size();
        EXPECT_TRUE(considered.contains(record.recordID.recordName));
    }
    EXPECT_LE(bytes, 800'000);

    // A suppressed record waits for the next sync: one the batch held, which the same request would give again.
    const cloud::Record record = batch->recordsToSave.first();
    const QString held = record.recordID.recordName;
    // A failed save other than a newer server copy suppresses the record.
    testing_support::waitFor(machine.transport->handleEvent(
        cloud::events::SentRecordZoneChanges{{}, {{record, std::make_exception_ptr(CloudError(CloudErrorCode::zoneBusy, QStringLiteral("Busy")))}}},
        engine));
    EXPECT_TRUE(machine.transport->suppressedRecords().contains(held));
    // The same request as before, with nothing sent in between. The held record is still pending
    // in the engine, so it is the suppression that keeps it out, while other records go on being
    // offered.
    const auto next = testing_support::waitFor(machine.transport->nextRecordZoneChangeBatch(cloud::SendContext{{QStringLiteral("Workspace-v1")}}, engine));
    ASSERT_TRUE(next);
    for (const auto &candidate : next->recordsToSave) EXPECT_NE(candidate.recordID.recordName, held);
    EXPECT_EQ(machine.sync(), QString());
    EXPECT_TRUE(machine.journal().pending.isEmpty());
    // Suppression ends with the next sync. The record reached the server and nothing stayed
    // pending, so a busy answer delays a write and does not lose it.
    EXPECT_TRUE(server->record(QStringLiteral("Workspace-v1"), held));

    // Another account since the start: nothing is answered.
    machine.edit([](WorkspaceSyncState &state) { state.write(WorkspaceSyncValue::fontSize(11), fontKey()); });
    machine.reopen();
    testing_support::waitFor(machine.transport->start());
    // The user changes after the engine started, with an edit waiting. The account is checked
    // again when a batch is built; relying on the check made at the start would send this
    // workspace's edit to the new user.
    server->setAccount(cloud::AccountStatus::available, QStringLiteral("_another"));
    machine.failures.clear();
    EXPECT_FALSE(testing_support::waitFor(machine.transport->nextRecordZoneChangeBatch(cloud::SendContext{{QStringLiteral("Workspace-v1")}},
                                                                      machine.transport->engine())));
    EXPECT_EQ(machine.failures, QStringList{QStringLiteral("The sync folder's account changed. Sync is paused.")});
}

// Hands events straight to a running transport and separates three outcomes: a record set aside
// while sync goes on, a stop that lasts for this run, and a durable failure written to the journal
// that a restart does not clear.
TEST(WorkspaceCloudTransport, EventsThatPauseOrFailDurably)
{
    QTemporaryDir dir;
    const QUuid project = sf::fixedID(1);
    const QUuid otherReplica = sf::fixedID(900);
    // Builds a revision by another replica, as if it had been fetched. Each n gives its own note
    // and revision id: remote(3) is note 203 with revision 503, so the revisions never meet on one
    // key and each one merged adds one register.
    const auto remote = [&](int n) {
        return sf::revisionOf(sf::fixedID(500 + n), sf::noteKey(project, sf::fixedID(200 + n)), {{otherReplica, 1}},
                          WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(200 + n), QStringLiteral("Remote %1").arg(n))), otherReplica);
    };
    // Syncs once and then starts again, so the account is bound and an engine exists before an
    // event is handed over. Each machine gets its own subfolder and memory server, which keeps one
    // block's pause out of the next.
    const auto started = [&](const QString &name, bool withOwnership = false) {
        auto machine = std::make_unique<SyncMachine>(dir.path() + QLatin1Char('/') + name, std::make_shared<cloud::MemoryCloudServer>(), withOwnership);
        EXPECT_EQ(machine->sync(), QString());
        testing_support::waitFor(machine->transport->start());
        return machine;
    };

    {
        // Set aside by name, never a pause: the other records merge.
        SCOPED_TRACE("one unreadable record among many");
        auto machine = started(QStringLiteral("unreadable"));
        cloud::events::FetchedRecordZoneChanges event;
        for (int i = 0; i < 5; ++i) event.modifications << recordOf(remote(i));
        // A string where bytes are expected makes record 3 of 0 to 4 unreadable. The other four
        // must still merge, hence 4 registers, and the one failure has to name the record by its
        // origin.
        event.modifications[3].encryptedValues[QStringLiteral("payload")] = QStringLiteral("text, not bytes");
        event.modifications[3].origin = QStringLiteral("WRITER/") + event.modifications[3].recordID.recordName;
        testing_support::waitFor(machine->transport->handleEvent(event, machine->transport->engine()));
        EXPECT_EQ(machine->journal().registers.size(), 4);
        EXPECT_FALSE(machine->transport->durableFailure());
        EXPECT_EQ(machine->failures, QStringList{WorkspaceCloudTransport::setAsideText(
                                         WorkspaceCloudTransport::defaultZoneName(), {event.modifications[3].origin, QStringLiteral("unreadable")})});
    }
    {
        SCOPED_TRACE("account change while receiving");
        auto machine = started(QStringLiteral("receiving"));
        cloud::SyncEngine *engine = machine->transport->engine();
        // The hook runs after the event arrives and before its records are merged. Signing out at
        // this point checks that the transport looks at the account again after waiting: the
        // fetched record belongs to the old account and must not enter the journal.
        machine->transport->prepareForReceive = [&]() -> QCoro::Task<> {
            cloud::events::AccountChange signOut{cloud::events::AccountChangeType::signOut, std::nullopt};
            co_await machine->transport->handleEvent(std::move(signOut), engine);
        };
        testing_support::waitFor(machine->transport->handleEvent(cloud::events::FetchedRecordZoneChanges{{recordOf(remote(1))}, {}}, engine));
        EXPECT_TRUE(machine->journal().registers.isEmpty());
        EXPECT_EQ(machine->failures, QStringList{accountChangedText});
        EXPECT_FALSE(machine->transport->account());
        EXPECT_FALSE(machine->transport->accepting());
    }
    {
        SCOPED_TRACE("modified and removed records in one event");
        auto machine = started(QStringLiteral("removed"));
        const auto revision = remote(2);
        // The event holds one changed and one removed record. The change is still merged, although
        // the removal then pauses sync for good; dropping the whole event would lose content that
        // had already arrived.
        testing_support::waitFor(machine->transport->handleEvent(
            cloud::events::FetchedRecordZoneChanges{{recordOf(revision)}, {cloud::RecordID{remote(3).recordName(), QStringLiteral("Workspace-v1")}}},
            machine->transport->engine()));
        EXPECT_TRUE(machine->journal().registers.contains(revision.key));
        EXPECT_EQ(machine->journal().resetRequired, removedRecordsText);
        EXPECT_EQ(machine->failures, QStringList{removedRecordsText});
        EXPECT_TRUE(machine->transport->durableFailure());
    }
    {
        SCOPED_TRACE("removed zone");
        auto machine = started(QStringLiteral("zone"));
        cloud::events::FetchedDatabaseChanges event;
        // The same event object is used twice and its deletions add up: first Elsewhere alone,
        // then Elsewhere and Workspace-v1. Deleting a foreign zone must change nothing, and its
        // presence in the list must not hide the deletion of our own.
        event.deletions << cloud::events::ZoneDeletion{QStringLiteral("Elsewhere")};
        testing_support::waitFor(machine->transport->handleEvent(event, machine->transport->engine()));
        EXPECT_FALSE(machine->journal().resetRequired);
        event.deletions << cloud::events::ZoneDeletion{QStringLiteral("Workspace-v1")};
        testing_support::waitFor(machine->transport->handleEvent(event, machine->transport->engine()));
        EXPECT_EQ(machine->failures, QStringList{removedZoneText});
        // A new store reads the journal from disk. The reason for the pause has to be there, as
        // the next sync throws it before it could create the removed zone again.
        machine->reopen();
        EXPECT_EQ(machine->journal().resetRequired, removedZoneText);
        EXPECT_EQ(machine->sync(), removedZoneText);
    }
    {
        SCOPED_TRACE("ownership gate");
        auto machine = started(QStringLiteral("ownership"), true);
        // Written through the ownership store, the way another holder of the shared setting would
        // do it. The transport notices at the next event, drops its engine and keeps its account,
        // unlike a sign-out, which clears the account as well.
        testing_support::waitFor(machine->ownership->update([](WorkspaceSyncState &state) { state.enabled = false; }));
        testing_support::waitFor(machine->transport->handleEvent(cloud::events::WillFetchChanges{}, machine->transport->engine()));
        EXPECT_EQ(machine->failures, QStringList{QStringLiteral("Workspace sync is paused by its shared account or sync setting.")});
        EXPECT_TRUE(machine->transport->account());
        EXPECT_FALSE(machine->transport->engine());
    }
    {
        SCOPED_TRACE("sign-in of the same user, then of another");
        auto machine = started(QStringLiteral("account"));
        // Signing in again as the user already in use is no change and must not pause anything.
        // The second event differs just in the user's name and does.
        testing_support::waitFor(machine->transport->handleEvent(
            cloud::events::AccountChange{cloud::events::AccountChangeType::signIn, machine->transport->account()}, machine->transport->engine()));
        EXPECT_TRUE(machine->failures.isEmpty());
        testing_support::waitFor(machine->transport->handleEvent(cloud::events::AccountChange{cloud::events::AccountChangeType::signIn, QStringLiteral("_other")},
                                                machine->transport->engine()));
        EXPECT_EQ(machine->failures, QStringList{accountChangedText});
    }
}

// The server refuses a save because its copy changed, and returns that copy. The transport merges
// it instead of failing: an older copy leaves the local revision pending with the server's new
// tag, while a copy equal to the pending revision means that an earlier save had arrived after
// all.
TEST(WorkspaceCloudTransport, ARefusedSaveMergesTheServerCopy)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        bool serverIsThePending; // else the server holds an older revision of the record
        bool stillPending;
    };
    for (const Case &c : {Case{"older-server-copy", false, true}, Case{"the-pending-revision-itself", true, false}}) {
        SCOPED_TRACE(c.name);
        SyncMachine machine(dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name), std::make_shared<cloud::MemoryCloudServer>());
        EXPECT_EQ(machine.sync(), QString());
        std::optional<WorkspaceSyncRevision> older;
        const auto state = machine.edit([&](WorkspaceSyncState &journal) {
            journal.write(WorkspaceSyncValue::fontSize(19), fontKey());
            // Captured between the two writes, while 19 is the pending value. The write of 20 then
            // takes its place in pending, so the first entry of the returned state is the newer
            // revision of the same key.
            older = journal.pending.begin().value();
            journal.write(WorkspaceSyncValue::fontSize(20), fontKey());
        });
        testing_support::waitFor(machine.transport->start());
        const WorkspaceSyncRevision pending = state.pending.begin().value();
        const WorkspaceSyncRevision serverCopy = c.serverIsThePending ? pending : *older;
        CloudError error(CloudErrorCode::serverRecordChanged, QStringLiteral("Changed"));
        error.serverRecord = recordOf(serverCopy, QStringLiteral("42"));
        cloud::SyncEngine *engine = machine.transport->engine();
        // Empties the engine's queue first, so its size after the event counts just what the
        // handler put back: 1 when the local revision still has to be sent, 0 when the server has
        // it already.
        engine->removePendingSaves(engine->pendingSaves());
        testing_support::waitFor(machine.transport->handleEvent(
            cloud::events::SentRecordZoneChanges{{}, {{recordOf(pending, std::nullopt), std::make_exception_ptr(error)}}}, engine));
        const auto after = machine.journal();
        EXPECT_FALSE(machine.transport->durableFailure());
        EXPECT_TRUE(machine.failures.isEmpty());
        // In both cases the pending revision ends as the single tip. The older server copy is
        // covered by it and must not stay beside it as a conflict.
        EXPECT_EQ(after.registers.value(pending.key).tips, QList<WorkspaceSyncRevision>{pending});
        EXPECT_EQ(after.pending.contains(pending.recordName()), c.stillPending);
        EXPECT_EQ(engine->pendingSaves().size(), c.stillPending ? 1 : 0);
        // The server copy's tag, "42", has to be kept under the record's name. A retry with the
        // old fields would be refused again in the same way, and the edit would never get through.
        EXPECT_EQ(after.systemFields.value(pending.recordName()), WorkspaceCloudTransport::archiveSystemFields(*error.serverRecord));
    }
}

// The servers are built without createAccount, unlike those from computerOn. Follows one note from
// A to B, checks that its text cannot be read in the folder, then replays a save whose answer A
// never recorded.
TEST(WorkspaceCloudTransport, TwoMachinesShareAFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/shared");
    const auto secrets = platform::SecretStore::inMemory();
    auto serverA = std::make_shared<cloud::FolderCloudServer>(folder, secrets);
    auto serverB = std::make_shared<cloud::FolderCloudServer>(folder, secrets);
    SyncMachine a(dir.path() + QStringLiteral("/a"), serverA);
    SyncMachine b(dir.path() + QStringLiteral("/b"), serverB);
    const QUuid project = sf::fixedID(1);
    const WorkspaceSyncKey key = sf::noteKey(project, sf::fixedID(2));
    const auto written = a.edit([&](WorkspaceSyncState &state) {
        state.write(WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(2), QStringLiteral("Plan"), QStringLiteral("a secret plan"))), key);
    });
    const WorkspaceSyncRevision revision = written.pending.begin().value();
    EXPECT_EQ(a.sync(), QString());
    EXPECT_EQ(b.sync(), QString());
    EXPECT_TRUE(b.journal().registers.value(key).tips.contains(revision));

    QStringList files;
    bool clear = true;
    // Goes through all files, hidden ones included, not just records, because the plain text must
    // not turn up in a list or account file either. One note gives one record file, named after
    // its revision's record name.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (cloud::FolderCloudServer::isRecordName(it.fileName())) files << it.fileName();
        if (testing_support::readBytes(path).contains("a secret plan")) clear = false;
    }
    EXPECT_EQ(files, QStringList{revision.recordName()});
    EXPECT_TRUE(clear);

    // A's save reaches the folder, but A stops before its journal records it; A writes the key again.
    const auto third = a.edit([&](WorkspaceSyncState &state) {
        state.write(WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(2), QStringLiteral("Plan"), QStringLiteral("third"))), key);
    });
    const WorkspaceSyncRevision accepted = third.pending.begin().value();
    cloud::Record sent = WorkspaceCloudTransport::writeRecord(accepted, QStringLiteral("Workspace-v1"), third.systemFields);
    // Saves past the transport, so the folder takes the third body while A's journal still holds
    // it as pending under the old tag. That is the state a computer is in when it stops between
    // the server's answer and writing its journal.
    ASSERT_EQ(serverA->saveRecords(QStringLiteral("Workspace-v1"), {sent}).saved.size(), 1);
    const auto fourth = a.edit([&](WorkspaceSyncState &state) {
        state.write(WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(2), QStringLiteral("Plan"), QStringLiteral("fourth"))), key);
    });
    const WorkspaceSyncRevision newest = fourth.pending.begin().value();
    a.reopen();
    // A now offers the fourth body with a tag the folder has moved past. One sync has to take the
    // refusal, merge the folder's third revision beneath the newer local one and send again,
    // ending with nothing pending.
    EXPECT_EQ(a.sync(), QString());
    EXPECT_TRUE(a.journal().pending.isEmpty());
    const auto stored = serverA->fetchZoneChanges(QStringLiteral("Workspace-v1"), std::nullopt);
    // One record and not two: the fourth body replaces the third under the same record name.
    ASSERT_EQ(stored.modified.size(), 1);
    EXPECT_EQ(WorkspaceCloudTransport::revision(stored.modified[0]).revision, newest);
    EXPECT_EQ(b.sync(), QString());
    EXPECT_EQ(b.journal().registers.value(key).tips, QList<WorkspaceSyncRevision>{newest});
}

TEST(WorkspaceCloudTransport, SyncKilledAnywhereLeavesWholeRecordsAndAJournalThatOpens)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    const QString folder = dir.path() + QStringLiteral("/shared");
    const QString zoneFolder = folder + QStringLiteral("/zones/Workspace-v1");
    // Where the helper kills itself, counted over its own run: every step of a cycle, a batch cut in half
    // under the folder's lock, and records the folder accepted that the journal has not recorded yet.
    const QStringList kills{
        QStringLiteral("after-saveRecords:1"),        QStringLiteral("within-saveRecords:1"),    QStringLiteral("prepareForReceive:1"),
        QStringLiteral("after-saveRecords:2"),        QStringLiteral("changed:2"),               QStringLiteral("within-saveRecords:2"),
        QStringLiteral("before-saveRecords:2"),       QStringLiteral("after-fetchZoneChanges:2"), QStringLiteral("after-saveSubscription:1"),
        QStringLiteral("after-saveRecords:2"),        QStringLiteral("changed:4"),               QStringLiteral("before-fetchZoneChanges:1"),
        QStringLiteral("after-fetchDatabaseChanges:2"), QStringLiteral("within-saveRecords:2"),  QStringLiteral("after-userRecordName:1"),
        QStringLiteral("prepareForReceive:2"),        QStringLiteral("changed:1"),               QStringLiteral("after-saveRecords:1"),
        QStringLiteral("before-userRecordName:1"),    QStringLiteral("within-saveRecords:1"),
    };
    ASSERT_EQ(kills.size(), 20);
    // The secrets live in files under the data folder because the helper is another process and
    // needs the same folder key; an in-memory store could not be shared with it.
    auto server = std::make_shared<cloud::FolderCloudServer>(folder, sf::folderSecretStore(data + QStringLiteral("/secrets")));
    // The data and sync folders are carried from one round to the next, so each helper starts from
    // whatever the previous kill left. The damage of 20 kills can add up, which a fresh folder for
    // each step would not show.
    for (const QString &kill : kills) {
        SCOPED_TRACE(kill.toStdString());
        QProcess helper;
        // The arguments are the mode, the data folder, the sync folder and the step to die at. The
        // step "changed:2", for instance, ends the helper at the second time it reaches "changed"
        // in this run.
        helper.start(QStringLiteral(SYNC_TRANSPORT_HELPER_PATH), {QStringLiteral("loop"), data, folder, kill});
        ASSERT_TRUE(helper.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(testing_support::finishesWhilePrinting(helper, output)) << "the helper fell silent and still runs after: " << output.toStdString();
        EXPECT_FALSE(output.contains("failed ")) << output.toStdString();
        // Killed at its step, not ended by running out of rounds.
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << output.toStdString();

        for (QDirIterator it(zoneFolder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (!cloud::FolderCloudServer::isRecordName(it.fileName())) continue;
            // With exceptions turned off a torn file parses to a discarded value, which is not an
            // object, so the check fails with the file's path and the loop goes on to the
            // remaining files.
            const auto json = nlohmann::json::parse(testing_support::readBytes(path).toStdString(), nullptr, false);
            EXPECT_TRUE(json.is_object()) << path.toStdString();
        }
        // Opens the journal the killed helper used, without syncing, so the next round finds it as
        // the kill left it. The machine is gone at the end of the round, before another helper
        // opens the same files.
        SyncMachine opened(data, server);
        EXPECT_NO_THROW(opened.journal());
    }
    SyncMachine machine(data, server);
    EXPECT_EQ(machine.sync(), QString());
    const WorkspaceSyncState journal = machine.journal();
    EXPECT_TRUE(journal.pending.isEmpty());
    // A set, because the walk covers the subfolders of the zone and a record name found in two of
    // them should count once. The helper's rounds come to 6 distinct records however often it was
    // restarted.
    QSet<QString> names;
    for (QDirIterator it(zoneFolder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (cloud::FolderCloudServer::isRecordName(it.fileName())) names.insert(it.fileName());
    }
    EXPECT_EQ(names.size(), 6);
    // Nothing was lost: a new machine on the folder ends with the same registers.
    SyncMachine other(dir.path() + QStringLiteral("/other"),
                      std::make_shared<cloud::FolderCloudServer>(folder, sf::folderSecretStore(data + QStringLiteral("/secrets"))));
    EXPECT_EQ(other.sync(), QString());
    EXPECT_EQ(other.journal().registers, journal.registers);
}

// A fetch leaves a list of what was read, and its token names that list. The helper is killed
// while writing the next list, cut at different lengths, and the earlier token must still work
// each time, since the journal may hold no newer one.
TEST(WorkspaceCloudTransport, AReadListWriteKilledLeavesATokenThatReads)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    const QString folder = dir.path() + QStringLiteral("/shared");
    const QString zone = WorkspaceCloudTransport::defaultZoneName();
    const QString local = data + QStringLiteral("/folder-state");
    const platform::SecretStore secrets = sf::folderSecretStore(data + QStringLiteral("/secrets"));
    cloud::FolderCloudServer::createAccount(folder, secrets);
    cloud::FolderCloudServer writer(folder, secrets, dir.path() + QStringLiteral("/writer"), false);
    writer.saveZone(zone);
    QList<cloud::Record> records;
    for (int n = 0; n < 150; ++n) {
        // The name is 64 letters, a dot and a UUID whose last group is n in 12 decimal digits: n =
        // 7 ends in 000000000007. It has to have the shape of a real record name for the folder
        // server to take the file as a record.
        cloud::Record record{QStringLiteral("WorkspaceRevision"),
                             cloud::RecordID{QString(64, QLatin1Char('a')) + QStringLiteral(".0A0B0C0D-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')), zone},
                             std::nullopt,
                             {},
                             {}};
        record.encryptedValues[QStringLiteral("payload")] = QByteArray::number(n);
        records << record;
    }
    ASSERT_EQ(writer.saveRecords(zone, records).saved.size(), 150);
    // What this computer has read: a token the journal would have recorded.
    const QString token = cloud::FolderCloudServer(folder, secrets, local, false).fetchZoneChanges(zone, std::nullopt).changeToken;
    ASSERT_TRUE(token.startsWith(QStringLiteral("seen:")));
    // The token is "seen:" followed by the list's file name, so dropping 5 characters leaves the
    // name under this computer's local state.
    const QString list = local + QStringLiteral("/seen/") + token.mid(5);
    const qint64 listBytes = testing_support::readBytes(list).size();
    // More than 9,000 bytes also keeps the limits below in rising order: half the list is then
    // over 4,500 and so beyond 4,096. For a list of 15,000 bytes they are 0, 1, 4,096, 7,500 and
    // 14,936.
    ASSERT_GT(listBytes, 150 * 60);
    // The last is short of the end by less than a line: the list written anew may be a few bytes shorter
    // than this one (an inode number or the checksum with fewer digits), so one byte short could be whole.
    const qint64 limits[] = {0, 1, 4096, listBytes / 2, listBytes - 64};
    int round = 0;
    for (const qint64 limit : limits) {
        SCOPED_TRACE(limit);
        // A record changed since the token, so that the fetch writes a new list.
        cloud::Record record = records[round++ * 7];
        record.encryptedValues[QStringLiteral("payload")] = QByteArray("changed ") + QByteArray::number(limit);
        ASSERT_EQ(writer.saveRecords(zone, {record}).saved.size(), 1);
        QProcess helper;
        helper.start(QStringLiteral(SYNC_TRANSPORT_HELPER_PATH), {QStringLiteral("index"), data, folder, QString::number(limit), token});
        ASSERT_TRUE(helper.waitForStarted());
        ASSERT_TRUE(helper.waitForFinished(120'000));
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardOutput().toStdString();
        // On Unix, QProcess reports the signal's number as the exit code of a process that a
        // signal ended. This tells the intended kill from a crash of the helper's own.
        EXPECT_EQ(helper.exitCode(), SIGKILL);
        // The list the token names is still whole: the next fetch with it brings every change since.
        EXPECT_EQ(testing_support::readBytes(list).size(), listBytes);
        // A new server object on the same local state, given the original token and not a newer
        // one. Each fetch therefore brings all the changes since the start: after the third round
        // that is records 0, 7 and 14, so 3 payloads.
        const cloud::ZoneChanges changes = cloud::FolderCloudServer(folder, secrets, local, false).fetchZoneChanges(zone, token);
        QStringList payloads;
        for (const cloud::Record &changed : changes.modified) payloads << QString::fromUtf8(std::get<QByteArray>(changed.encryptedValues.at(QStringLiteral("payload"))));
        EXPECT_TRUE(payloads.contains(QStringLiteral("changed ") + QString::number(limit))) << payloads.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(payloads.size(), round);
    }
}

TEST(WorkspaceCloudTransport, WhatTheEventsKeptIsWrittenWhenTheSyncEnds)
{
    // Fetched pages and engine states are kept in memory as they arrive; whether the sync completes or a
    // later page fails, the journal file ends up holding all of it.
    const QString zone = WorkspaceCloudTransport::defaultZoneName();
    const QUuid project = sf::fixedID(1);
    const QUuid otherReplica = sf::fixedID(900);
    const int pageSize = cloud::CloudServer::pageSize;
    struct Case {
        const char *name;
        bool unreadableOnTheLastPage;
    };
    for (const Case c : {Case{"completed", false}, Case{"an unreadable record on the third page", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto memory = std::make_shared<cloud::MemoryCloudServer>();
        memory->saveZone(zone);
        QList<cloud::Record> records;
        // Two full pages and 5 records on a third. The unreadable record is the last one, so two
        // pages have been merged in memory by the time it turns up; with it, 2 * pageSize + 4
        // registers are expected.
        for (int n = 0; n < 2 * pageSize + 5; ++n) {
            const QUuid item = sf::fixedID(2000 + n);
            records << recordOf(sf::revisionOf(sf::fixedID(5000 + n), sf::noteKey(project, item), {{otherReplica, 1}},
                                               WorkspaceSyncValue::note(sf::sharedNote(item, QStringLiteral("Remote %1").arg(n))), otherReplica),
                                std::nullopt);
        }
        if (c.unreadableOnTheLastPage) records.last().encryptedValues[QStringLiteral("payload")] = QStringLiteral("text, not bytes");
        memory->saveRecords(zone, records);

        SyncMachine machine(dir.path(), memory);
        EXPECT_EQ(machine.sync(), QString());
        EXPECT_EQ(machine.failures.size(), c.unreadableOnTheLastPage ? 1 : 0);
        const WorkspaceSyncState kept = machine.journal();
        EXPECT_EQ(kept.registers.size(), c.unreadableOnTheLastPage ? 2 * pageSize + 4 : 2 * pageSize + 5);
        ASSERT_TRUE(kept.engineState);
        // The fetch position has to be kept together with the registers, in the unreadable case
        // too. Without it the next sync would fetch all three pages again.
        EXPECT_TRUE(cloud::EngineState::decode(*kept.engineState).zoneToken);
        machine.reopen();
        // Compares the journal held in memory with the one read back from disk by a new store.
        // Content that was merged but not written out at the end of the sync would show up here as
        // a difference.
        EXPECT_EQ(machine.journal(), kept);
    }
}

// Cancels the start at each of its four server calls in turn. The start must notice as soon as
// that call returns, leave the transport without an engine or account, and spoil nothing for a
// later start.
TEST(WorkspaceCloudTransport, AStartWhoseTaskIsCancelledGivesUpAfterTheCallItWaitedFor)
{
    for (const QString call : {QStringLiteral("accountStatus"), QStringLiteral("userRecordName"), QStringLiteral("saveZone"),
                               QStringLiteral("saveSubscription")}) {
        SCOPED_TRACE(call.toStdString());
        QTemporaryDir dir;
        SyncLogCapture log;
        auto memory = std::make_shared<cloud::MemoryCloudServer>();
        // The flag is made before the server so that both the server and the task scope below can
        // hold it. The edit comes before the scope, so it is not part of the cancelled work, and
        // it gives the final sync something to send.
        const platform::Cancellation task;
        SyncMachine machine(dir.path(), std::make_shared<CancellingServer>(memory, call, task));
        machine.edit([](WorkspaceSyncState &state) { state.write(WorkspaceSyncValue::fontSize(14), fontKey()); });
        QString thrown;
        {
            // As in the sync model's owned task, whose flag the call cancels.
            const platform::TaskContextScope scope(platform::TaskContext{nullptr, task, nullptr});
            thrown = machine.sync();
        }
        // A cancelled start is not an error for the caller, so the empty result alone would look
        // like a success. The log line and the absent engine show that the sync was in fact
        // skipped.
        EXPECT_EQ(thrown, QString());
        EXPECT_TRUE(log.has(QStringLiteral("Sync skipped: the engine is not accepting work.")));
        EXPECT_EQ(machine.transport->engine(), nullptr);
        EXPECT_FALSE(machine.transport->accepting());
        EXPECT_FALSE(machine.transport->account());
        // Nothing was asked after the cancelled call, and the journal is bound only once the user is known.
        EXPECT_EQ(memory->calls().last(), call);
        // Expected to be unbound for accountStatus and userRecordName, and bound for saveZone and
        // saveSubscription. Binding earlier would tie the journal to a user who had not been
        // confirmed.
        EXPECT_EQ(machine.journal().account.has_value(), call != QLatin1String("accountStatus") && call != QLatin1String("userRecordName"));
        // Another start, not cancelled, completes.
        EXPECT_EQ(machine.sync(), QString());
        EXPECT_TRUE(machine.journal().pending.isEmpty());
    }
}

// Of several failures in one sync, the one that asks for the longest wait is kept, so that a retry
// does not come sooner than the server allowed.
TEST(WorkspaceCloudTransport, KeepsTheFailureThatAsksForTheLongestWait)
{
    QTemporaryDir dir;
    SyncMachine machine(dir.path(), std::make_shared<cloud::MemoryCloudServer>());
    const auto limited = [](double seconds) {
        CloudError error(CloudErrorCode::requestRateLimited, QStringLiteral("Slow down"));
        error.retryAfter = seconds;
        return std::make_exception_ptr(error);
    };
    // Kept in variables because exception pointers compare equal when they refer to the same
    // exception object. Two calls of limited(30) give different pointers, which is how the tie
    // below shows which of them was kept.
    const auto longer = limited(30);
    machine.transport->recordFailure(longer);
    machine.transport->recordFailure(limited(10));
    EXPECT_EQ(machine.transport->lastError(), longer);
    // On a tie the newer one wins; every failure reaches the callback.
    const auto tie = limited(30);
    machine.transport->recordFailure(tie);
    EXPECT_EQ(machine.transport->lastError(), tie);
    EXPECT_EQ(machine.failures.size(), 3);
}

namespace {

// A computer on a folder with its own local state, as the application has it.
std::shared_ptr<cloud::FolderCloudServer> computerOn(const QString &folder, const platform::SecretStore &secrets, const QString &local)
{
    // The last argument, false, is what these tests use for a folder that needs an account made
    // beforehand. The test with the folder that goes away relies on it: syncing on an empty folder
    // must fail and leave no account.json there.
    return std::make_shared<cloud::FolderCloudServer>(folder, secrets, local, false);
}

// One number gives both the note's id and its title, always in project 1, so a second call with
// the same item is an edit of that note and not a new one. The note is left pending until the
// machine syncs.
WorkspaceSyncState writeNote(SyncMachine &machine, int item, const QString &body)
{
    return machine.edit([&](WorkspaceSyncState &state) {
        state.write(WorkspaceSyncValue::note(sf::sharedNote(sf::fixedID(item), QStringLiteral("Note %1").arg(item), body)),
                    sf::noteKey(sf::fixedID(1), sf::fixedID(item)));
    });
}

// Reads the merged view and not the raw registers, so a deleted note counts as absent. A note that
// is absent and a note with an empty body both give "", which is why the tests write bodies that
// are not empty.
QString bodyOf(const WorkspaceSyncState &state, int item)
{
    const WorkspaceSyncValues shown = state.projection();
    const auto found = shown.constFind(sf::noteKey(sf::fixedID(1), sf::fixedID(item)));
    if (found == shown.cend()) return QString();
    return std::get<SharedWorkspaceNote>(found->payload).value.body;
}

} // namespace

// Damages one of A's two record files in four ways, then syncs B, A and a newcomer around it. A
// file that cannot be read is rewritten by its owner from the journal, but one in a newer format
// is left untouched, since rewriting it would destroy what a newer version had saved.
TEST(WorkspaceCloudTransport, ABadRecordFileIsSetAsideByNameAndTheRestKeepsSyncingBothWays)
{
    struct Case {
        const char *name;
        // Has to give the same result each time for the same bytes: it is called to damage the
        // file, to compare the file afterwards and to damage it again before the newcomer joins.
        std::function<QByteArray(const QByteArray &)> damage;
        bool rewritten; // its owner writes it again whole
        const char *text;
    };
    const char *unreadable = "The sync folder holds a file Orvane cannot read: %1. Other changes keep syncing.";
    const char *newer = "The sync folder holds a file made by a newer version of Orvane: %1. Other changes keep syncing.";
    // Torn keeps the first third, so 900 bytes become 300. The newer format changes a single
    // digit, and works only while the file spells its format as "format":2 with no space. The bad
    // tag drops the opening brace and puts it back with an array as tag, so the file is still
    // valid JSON with a member of the wrong type.
    const Case cases[] = {
        {"torn", [](const QByteArray &good) { return good.left(good.size() / 3); }, true, unreadable},
        {"empty", [](const QByteArray &) { return QByteArray(); }, true, unreadable},
        {"newer format", [](const QByteArray &good) { return QByteArray(good).replace("\"format\":2", "\"format\":3"); }, false, newer},
        {"bad tag member", [](const QByteArray &good) { return QByteArray("{\"tag\":[],") + good.mid(1); }, true, unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/shared");
        const auto secrets = platform::SecretStore::inMemory();
        cloud::FolderCloudServer::createAccount(folder, secrets);
        const auto serverA = computerOn(folder, secrets, dir.path() + QStringLiteral("/a-local"));
        SyncMachine a(dir.path() + QStringLiteral("/a"), serverA);
        SyncMachine b(dir.path() + QStringLiteral("/b"), computerOn(folder, secrets, dir.path() + QStringLiteral("/b-local")));
        writeNote(a, 11, QStringLiteral("eleven"));
        writeNote(a, 12, QStringLiteral("twelve"));
        ASSERT_EQ(a.sync(), QString());
        const WorkspaceSyncRevision damaged = a.journal().registers.value(sf::noteKey(sf::fixedID(1), sf::fixedID(11))).tips.first();
        // Records lie in a subfolder named after the writing computer, so the path is
        // writer/record name. The failure sentence gives this path within the sync folder, so a
        // user can find the file.
        const QString relative = serverA->writer() + QLatin1Char('/') + damaged.recordName();
        const QString file = folder + QStringLiteral("/zones/Workspace-v1/") + relative;
        // The intact bytes are kept because the later comparisons and the second round of damage
        // all start from them, not from what is in the file by then.
        const QByteArray whole = testing_support::readBytes(file);
        platform::atomicReplace(file, c.damage(whole), 0600);
        const QString text = QString::fromLatin1(c.text).arg(QStringLiteral("zones/Workspace-v1/") + relative);

        // B syncs: the message names the file, nothing pauses, the other note arrives.
        EXPECT_EQ(b.sync(), QString());
        EXPECT_TRUE(b.failures.contains(text)) << b.failures.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(b.transport->durableFailure());
        EXPECT_EQ(bodyOf(b.journal(), 12), QStringLiteral("twelve"));
        EXPECT_EQ(bodyOf(b.journal(), 11), QString());
        // Both ways: B's edit reaches A.
        writeNote(b, 13, QStringLiteral("from b"));
        EXPECT_EQ(b.sync(), QString());
        EXPECT_EQ(a.sync(), QString());
        EXPECT_EQ(bodyOf(a.journal(), 13), QStringLiteral("from b"));
        // In the rewritten cases A may have just found its file damaged and put the record back in
        // its queue, so a pending entry is accepted here and the next sync settles it. With a
        // newer format nothing may be queued at all.
        EXPECT_TRUE(a.journal().pending.isEmpty() || c.rewritten);
        // Its owner writes a file it cannot read again whole; a newer version's file stays as it is.
        EXPECT_EQ(a.sync(), QString());
        if (c.rewritten) {
            EXPECT_NE(testing_support::readBytes(file), c.damage(whole));
            // Cleared so that the last check of this branch sees new sentences alone: once the
            // file is whole again, B must stop reporting it.
            b.failures.clear();
            EXPECT_EQ(b.sync(), QString());
            EXPECT_EQ(bodyOf(b.journal(), 11), QStringLiteral("eleven"));
            EXPECT_FALSE(b.failures.contains(text));
        } else {
            EXPECT_EQ(testing_support::readBytes(file), c.damage(whole));
        }
        // A new computer joins with the file as it is.
        platform::atomicReplace(file, c.damage(whole), 0600);
        SyncMachine joining(dir.path() + QStringLiteral("/c"), computerOn(folder, secrets, dir.path() + QStringLiteral("/c-local")));
        EXPECT_EQ(joining.sync(), QString());
        EXPECT_TRUE(joining.failures.contains(text));
        EXPECT_EQ(bodyOf(joining.journal(), 12), QStringLiteral("twelve"));
        EXPECT_EQ(bodyOf(joining.journal(), 13), QStringLiteral("from b"));
    }
}

// Takes the folder away, puts an empty one in its place and then brings the original back. Both of
// the first two must fail without side effects, and an edit written in the meantime must reach the
// other computer in the end.
TEST(WorkspaceCloudTransport, AFolderThatGoesAwayPausesSyncUntilItIsBackWithTheSameAccount)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/shared");
    const auto secrets = platform::SecretStore::inMemory();
    const QString account = cloud::FolderCloudServer::createAccount(folder, secrets);
    SyncMachine a(dir.path() + QStringLiteral("/a"), computerOn(folder, secrets, dir.path() + QStringLiteral("/a-local")));
    SyncMachine b(dir.path() + QStringLiteral("/b"), computerOn(folder, secrets, dir.path() + QStringLiteral("/b-local")));
    writeNote(a, 11, QStringLiteral("before"));
    ASSERT_EQ(a.sync(), QString());
    ASSERT_EQ(b.sync(), QString());

    // Unmounted: the folder is gone, or an empty folder is in its place.
    const QString away = dir.path() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(folder, away));
    writeNote(a, 12, QStringLiteral("while away"));
    // Kept as an exception pointer and not as text, because the driver chooses both the user's
    // sentence and the retry delay from the error itself.
    std::exception_ptr error;
    try {
        testing_support::waitFor(a.transport->sync());
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(WorkspaceSyncDriver::userText(error), QStringLiteral("The sync folder is missing: ") + folder);
    // Retried by itself with the back-off.
    EXPECT_TRUE(WorkspaceSyncDriver::retryDelay(error, 1));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_NE(a.sync(), QString());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/account.json")));
    // rmdir removes a folder only when it is empty, so this also proves that the failed sync left
    // nothing in the substitute. The name has to be free again for the rename that follows.
    ASSERT_TRUE(QDir().rmdir(folder));

    // Back: the same account, and nothing lost either way.
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_EQ(a.sync(), QString());
    EXPECT_EQ(a.journal().account, account);
    EXPECT_TRUE(a.journal().pending.isEmpty());
    EXPECT_EQ(b.sync(), QString());
    EXPECT_EQ(bodyOf(b.journal(), 11), QStringLiteral("before"));
    EXPECT_EQ(bodyOf(b.journal(), 12), QStringLiteral("while away"));
}

// A workspace does not follow a newly chosen folder by itself: the new account is refused until
// the journal is moved to it. The move then makes content that was already saved in the first
// folder go out again to the second.
TEST(WorkspaceCloudTransport, AChosenEmptyFolderIsANewAccountThatTheWorkspaceMovesTo)
{
    QTemporaryDir dir;
    const auto secrets = platform::SecretStore::inMemory();
    const QString first = dir.path() + QStringLiteral("/first");
    const QString account = cloud::FolderCloudServer::createAccount(first, secrets);
    SyncMachine a(dir.path() + QStringLiteral("/a"), computerOn(first, secrets, dir.path() + QStringLiteral("/a-local")));
    writeNote(a, 11, QStringLiteral("carried over"));
    ASSERT_EQ(a.sync(), QString());

    const QString second = dir.path() + QStringLiteral("/second");
    ASSERT_TRUE(QDir().mkpath(second));
    const QString newAccount = cloud::FolderCloudServer::createAccount(second, secrets);
    EXPECT_NE(newAccount, account);
    // Without the move the journal refuses the other account.
    a.server = computerOn(second, secrets, dir.path() + QStringLiteral("/a-local"));
    a.reopen();
    EXPECT_EQ(a.sync(), mismatchText);
    a.edit([&](WorkspaceSyncState &state) { state.moveToAccount(newAccount); });
    EXPECT_EQ(a.sync(), QString());
    EXPECT_EQ(a.journal().account, newAccount);
    SyncMachine b(dir.path() + QStringLiteral("/b"), computerOn(second, secrets, dir.path() + QStringLiteral("/b-local")));
    EXPECT_EQ(b.sync(), QString());
    // A had nothing pending after its sync with the first folder. The note can be here only
    // because moving the account made the journal send everything it holds.
    EXPECT_EQ(bodyOf(b.journal(), 11), QStringLiteral("carried over"));
}

namespace {

QString zoneFolderOf(const QString &folder) { return folder + QStringLiteral("/zones/Workspace-v1"); }

// One folder with its account, and the computers on it, each with a data folder and local state of its own.
struct OneFolder {
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/shared");
    platform::SecretStore secrets = platform::SecretStore::inMemory();

    OneFolder() { cloud::FolderCloudServer::createAccount(folder, secrets); }
    // Each call makes a new server. The name picks the local state, so calls with different names
    // act as different computers, and two calls with one name would share a single computer's
    // state.
    std::shared_ptr<cloud::FolderCloudServer> server(const QString &name)
    {
        return computerOn(folder, secrets, dir.path() + QLatin1Char('/') + name + QStringLiteral("-local"));
    }
    QString data(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
};

// Every record file of the zone with its bytes, by path within the zone.
QHash<QString, QByteArray> zoneFiles(const QString &folder)
{
    QHash<QString, QByteArray> files;
    const QDir zone(zoneFolderOf(folder));
    for (QDirIterator it(zone.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files.insert(zone.relativeFilePath(path), testing_support::readBytes(path));
    }
    return files;
}

// Puts the zone back as it was: each file as it was, the files made since gone, as a backup restores it.
void restoreZone(const QString &folder, const QHash<QString, QByteArray> &files)
{
    const QDir zone(zoneFolderOf(folder));
    // Removes the files that are not in the copy first. The list of paths is complete before the
    // first removal, so deleting does not disturb a walk of the folder in progress.
    for (const QString &path : zoneFiles(folder).keys())
        if (!files.contains(path)) ASSERT_TRUE(QFile::remove(zone.filePath(path)));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(zone.filePath(it.key())).path()));
        platform::atomicReplace(zone.filePath(it.key()), it.value(), 0600);
    }
}

} // namespace

// The folder (or this computer's part of it) goes back to an older copy: each computer writes again what
// it saved since, so the others, and a computer that joins later, receive every saved write.
TEST(WorkspaceCloudTransport, AFolderRestoredFromAnOlderCopyGetsEveryComputersLaterWritesAgain)
{
    OneFolder shared;
    const QString &folder = shared.folder;
    SyncMachine a(shared.data(QStringLiteral("a")), shared.server(QStringLiteral("a")));
    SyncMachine b(shared.data(QStringLiteral("b")), shared.server(QStringLiteral("b")));
    writeNote(a, 11, QStringLiteral("first"));
    writeNote(a, 12, QStringLiteral("kept"));
    writeNote(b, 21, QStringLiteral("first from b"));
    ASSERT_EQ(a.sync(), QString());
    ASSERT_EQ(b.sync(), QString());
    ASSERT_EQ(a.sync(), QString());
    // Taken after A's second sync, so the copy holds the first writes of both computers and both
    // have read each other's. What follows is therefore known to the journals but not to the copy.
    const QHash<QString, QByteArray> older = zoneFiles(folder);

    // Saved and synced after the copy was taken: an edit of each computer's note, and a new note.
    writeNote(a, 11, QStringLiteral("later"));
    writeNote(a, 13, QStringLiteral("new after the copy"));
    writeNote(b, 21, QStringLiteral("later from b"));
    ASSERT_EQ(a.sync(), QString());
    ASSERT_EQ(b.sync(), QString());
    EXPECT_TRUE(a.journal().pending.isEmpty());

    // The journals are not put back, and nothing is pending in them. The computers have to find
    // out from the folder itself that their own saved files went back to older versions or
    // disappeared.
    restoreZone(folder, older);
    // Each reads the folder and writes again what went back; then each receives the other's.
    EXPECT_EQ(a.sync(), QString());
    EXPECT_EQ(b.sync(), QString());
    // A needs a second turn: at its first, B had not yet written its note again. The order is A
    // restores 11 and 13, B restores 21 and reads A's, then A reads 21.
    EXPECT_EQ(a.sync(), QString());
    EXPECT_TRUE(a.journal().pending.isEmpty());
    EXPECT_TRUE(b.journal().pending.isEmpty());
    EXPECT_EQ(bodyOf(a.journal(), 21), QStringLiteral("later from b"));
    EXPECT_EQ(bodyOf(b.journal(), 11), QStringLiteral("later"));
    EXPECT_EQ(bodyOf(b.journal(), 13), QStringLiteral("new after the copy"));

    // A computer that joins now reads every saved write from the folder alone.
    SyncMachine joining(shared.data(QStringLiteral("c")), shared.server(QStringLiteral("c")));
    EXPECT_EQ(joining.sync(), QString());
    EXPECT_EQ(bodyOf(joining.journal(), 11), QStringLiteral("later"));
    EXPECT_EQ(bodyOf(joining.journal(), 12), QStringLiteral("kept"));
    EXPECT_EQ(bodyOf(joining.journal(), 13), QStringLiteral("new after the copy"));
    EXPECT_EQ(bodyOf(joining.journal(), 21), QStringLiteral("later from b"));
    // Equal registers are a stronger check than equal bodies: the newcomer must hold the same
    // revisions, so writing the files again has not turned old edits into new ones.
    EXPECT_TRUE(joining.journal().registers == a.journal().registers);

    // Only this computer's own file put back (a file-sync tool's old version): the same, and its clash
    // copy of the newer version stays an old version beside it.
    writeNote(a, 12, QStringLiteral("kept, edited"));
    ASSERT_EQ(a.sync(), QString());
    // The path of A's own file for note 12. An edit keeps the record name of its key on the same
    // computer, so the older copy has an entry at this path, and it is the version before the
    // edit.
    const QString own = zoneFolderOf(folder) + QLatin1Char('/') + std::static_pointer_cast<cloud::FolderCloudServer>(a.server)->writer() +
                        QLatin1Char('/') + a.journal().registers.value(sf::noteKey(sf::fixedID(1), sf::fixedID(12))).tips.first().recordName();
    const QString relative = QDir(zoneFolderOf(folder)).relativeFilePath(own);
    const QByteArray newer = testing_support::readBytes(own);
    platform::atomicReplace(own, older.value(relative), 0600);
    // The marker goes in front of the last dot of the record name: a file x.y gets a copy named
    // x.marker.y. The copy holds the newer bytes while the proper file holds the old ones, so A
    // must repair its own file and not take the copy for the record.
    platform::atomicReplace(own.left(own.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".sync-conflict-20250101-120000-ABCDEFG") +
                                own.mid(own.lastIndexOf(QLatin1Char('.'))),
                            newer, 0600);
    EXPECT_EQ(a.sync(), QString());
    // A's sync has to have replaced the old bytes. The newcomer's sync below then shows that the
    // file holds the edited note again.
    EXPECT_TRUE(testing_support::readBytes(own) != older.value(relative));
    EXPECT_EQ(joining.sync(), QString());
    EXPECT_EQ(bodyOf(joining.journal(), 12), QStringLiteral("kept, edited"));
    EXPECT_EQ(a.sync(), QString());
    EXPECT_TRUE(a.journal().pending.isEmpty());
}

// A computer's writer folder deleted (by hand, or a file-sync tool's): the computer writes it again from
// its journal at its next sync, and a computer that joins later receives everything.
TEST(WorkspaceCloudTransport, AComputersDeletedWriterFolderIsWrittenAgainFromItsJournal)
{
    OneFolder shared;
    const QString &folder = shared.folder;
    const auto serverA = shared.server(QStringLiteral("a"));
    SyncMachine a(shared.data(QStringLiteral("a")), serverA);
    SyncMachine b(shared.data(QStringLiteral("b")), shared.server(QStringLiteral("b")));
    for (int item = 11; item <= 15; ++item) writeNote(a, item, QStringLiteral("note %1").arg(item));
    a.edit([](WorkspaceSyncState &state) { state.write(WorkspaceSyncValue::fontSize(16), fontKey()); });
    ASSERT_EQ(a.sync(), QString());
    // A note deleted: its deletion is a saved write too.
    a.edit([](WorkspaceSyncState &state) { state.write(std::nullopt, sf::noteKey(sf::fixedID(1), sf::fixedID(15))); });
    ASSERT_EQ(a.sync(), QString());
    writeNote(b, 21, QStringLiteral("from b"));
    ASSERT_EQ(b.sync(), QString());

    const QString writerFolder = zoneFolderOf(folder) + QLatin1Char('/') + serverA->writer();
    const qsizetype written = QDir(writerFolder).entryList(QDir::Files).size();
    // Five notes and the font size make 6 files. Deleting note 15 rewrites its file with the
    // deletion and leaves the count as it was, and B's note is in B's own writer folder.
    ASSERT_EQ(written, 6);
    ASSERT_TRUE(QDir(writerFolder).removeRecursively());

    EXPECT_EQ(a.sync(), QString());
    // The journal has no pending edits, so these files come from its saved revisions. The full 6
    // include the deletion of note 15; with 5, a computer that still had that note would never
    // learn that it was deleted.
    EXPECT_EQ(QDir(writerFolder).entryList(QDir::Files).size(), written);
    EXPECT_TRUE(a.journal().pending.isEmpty());
    SyncMachine joining(shared.data(QStringLiteral("c")), shared.server(QStringLiteral("c")));
    EXPECT_EQ(joining.sync(), QString());
    for (int item = 11; item <= 14; ++item) EXPECT_EQ(bodyOf(joining.journal(), item), QStringLiteral("note %1").arg(item));
    // An empty body alone cannot tell a deleted note from one whose record never came back. The
    // comparison of registers further down settles it, since A's registers include the deletion.
    EXPECT_EQ(bodyOf(joining.journal(), 15), QString());
    EXPECT_EQ(bodyOf(joining.journal(), 21), QStringLiteral("from b"));
    EXPECT_EQ(joining.journal().projection().value(fontKey()), WorkspaceSyncValue::fontSize(16));
    EXPECT_TRUE(joining.journal().registers == a.journal().registers);
    // Nothing is written again once the files are there.
    const QHash<QString, QByteArray> settled = zoneFiles(folder);
    // Compares the bytes as well as the names. A sync that kept rewriting files already in place
    // would give a file-sync tool new work each time without any change in content.
    EXPECT_EQ(a.sync(), QString());
    EXPECT_EQ(zoneFiles(folder), settled);
}
