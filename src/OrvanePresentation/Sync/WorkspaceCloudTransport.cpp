/*
 * Runs sync cycles for one workspace zone between a local journal and a shared cloud container.
 * sync() drives cycle(), which has start() bind the journals to the folder's account and build the
 * engine, then fetches, then sends. The engine calls back during both halves: handle() turns its
 * events into journal mutations, and nextBatch() picks pending revisions to upload. Failures
 * inside those callbacks are kept in m_lastError and thrown by cycle() afterwards. Because the
 * code is made of coroutines, state is checked again after a wait: m_alive tells whether the
 * object still exists, and m_epoch with m_engine tells whether the same engine still runs.
 */
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvanePresentation/Sync/WorkspaceSyncDriver.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

using platform::HarnessError;

const QString unreadableRecordText = QStringLiteral("A workspace record in the sync folder cannot be read. Update Orvane on both computers.");
// This text and the next are both thrown and stored in the journal's resetRequired, so a later
// start() stops with the same words.
const QString removedRecordsText =
    QStringLiteral("Shared records were removed outside Orvane. Local content is retained. Sync stays paused until this workspace is recovered.");
const QString removedZoneText =
    QStringLiteral("The workspace in the sync folder was removed. Local content is retained. Sync stays paused until this workspace is recovered.");

tavrin::LogSite transportSite(const char *function, int line)
{
    return tavrin::LogSite(QStringLiteral("OrvanePresentation/WorkspaceCloudTransport"), QString::fromLatin1(function), line);
}

bool isCancellationFailure(const std::exception_ptr &error) { return cloud::isCancellation(error); }

// Rethrowing is how the type behind an exception_ptr is found. The error must not be null, since
// rethrowing a null exception_ptr is undefined. A failure of another type gives null.
const cloud::CloudError *asCloudError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const cloud::CloudError &e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// A missing error, and one that has no retry delay, both count as 0 seconds, so recordFailure()
// can compare two failures with a plain number.
double delayOf(const std::exception_ptr &error)
{
    return error ? WorkspaceSyncDriver::retryDelay(error, 1).value_or(0) : 0;
}

// What a record adds to the journal, near enough: its payload.
qint64 payloadSize(const cloud::Record &record)
{
    const auto payload = record.encryptedValues.find(QStringLiteral("payload"));
    if (payload == record.encryptedValues.end()) return 0;
    const auto *bytes = std::get_if<QByteArray>(&payload->second);
    return bytes ? bytes->size() : 0;
}

// Whether a record's payload names a revision format after this version's.
bool madeByNewerVersion(const cloud::Record &record)
{
    // Called for records revision() has refused, to choose between the "newer" and "unreadable"
    // texts. Parsing runs with exceptions off, so broken JSON gives a value that is no object and
    // the answer is false. {"version":2} is newer; {"version":1}, {"version":"2"} and a payload
    // without a version are not.
    const auto payload = record.encryptedValues.find(QStringLiteral("payload"));
    if (payload == record.encryptedValues.end() || !std::holds_alternative<QByteArray>(payload->second)) return false;
    const QByteArray &bytes = std::get<QByteArray>(payload->second);
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return json.is_object() && json.contains("version") && json["version"].is_number_integer() && json["version"].get<qint64>() > 1;
}

// The text is captured by value, so the mutation does not depend on the caller's string. Once
// applied, start() refuses to build an engine and nextBatch() hands out nothing while the mark
// stands.
WorkspaceSyncStore::Mutation resetMark(QString text)
{
    return [text](WorkspaceSyncState &state) { state.resetRequired = text; };
}

} // namespace

// The ownership store may be null, and the checks against it are then skipped. The other store is
// the journal and is used without a null check, so it has to be given.
WorkspaceCloudTransport::WorkspaceCloudTransport(QString zoneName, WorkspaceSyncStore *ownership, WorkspaceSyncStore *store,
                                                 cloud::Container container)
    : m_zone(std::move(zoneName)), m_ownership(ownership), m_store(store), m_container(std::move(container))
{
}

// Suspended coroutines hold their own copy of this shared flag. They read it after a wait and
// leave before touching a member of the destroyed object.
WorkspaceCloudTransport::~WorkspaceCloudTransport()
{
    *m_alive = false;
}

// Both tests matter: stop() and pause() raise m_epoch, so work begun before either is recognised
// as stale even if a new engine has been started since.
bool WorkspaceCloudTransport::current(cloud::SyncEngine *engine, quint64 epoch) const
{
    return m_accepting && m_epoch == epoch && m_engine && m_engine.get() == engine;
}

void WorkspaceCloudTransport::trace(const QString &message) const
{
    m_log.debug(QStringLiteral("Engine: ") + message + QLatin1Char('.'), transportSite("trace(_:)", __LINE__));
}

// The order follows the hash and is unspecified. Names are paired with m_zone, which the journal's
// keys do not carry.
QList<cloud::RecordID> WorkspaceCloudTransport::pendingChanges(const QHash<QString, WorkspaceSyncRevision> &pending) const
{
    QList<cloud::RecordID> ids;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) ids << cloud::RecordID{it.key(), m_zone};
    return ids;
}

// Keeps the failure with the longest retry delay, so the caller backs off far enough. With 30
// seconds stored, a new failure of 5 leaves the stored one; on a tie the newer one replaces it.
// The failure callback is told of the new error either way.
void WorkspaceCloudTransport::recordFailure(const std::exception_ptr &error)
{
    if (!m_lastError || !(delayOf(m_lastError) > delayOf(error))) m_lastError = error;
    if (failure) failure(WorkspaceSyncDriver::userText(error));
}

// Binds the journals to the folder's account and creates the engine. It can return without one and
// without throwing, when sync is disabled, the start was overtaken or another start is running, so
// cycle() checks m_engine afterwards.
QCoro::Task<> WorkspaceCloudTransport::start()
{
    // A second call while one is under way returns at once; it does not wait for the first to
    // finish.
    if (m_engine || m_starting) co_return;
    m_starting = true;
    const quint64 epoch = m_epoch;
    auto alive = m_alive;
    // The caller's task: a start it no longer waits for gives up at the next check.
    const std::optional<platform::Cancellation> task = platform::TaskContext::cancellationOr(std::nullopt);
    // The order of tests matters: *alive comes first, so m_epoch is not read from a destroyed
    // object. A stop() during one of the waits below changes m_epoch and ends this start.
    const auto gone = [&] { return !*alive || m_epoch != epoch || (task && task->isCancelled()); };
    // Clears m_starting on the way out whether start() returns or throws. Left set, it would make
    // later starts return at once. It holds its own copy of the flag, since the transport may be
    // gone by then.
    struct ClearStarting {
        WorkspaceCloudTransport *transport;
        std::shared_ptr<bool> alive;
        ~ClearStarting()
        {
            if (*alive) transport->m_starting = false;
        }
    } clear{this, alive};

    // A disabled workspace leaves here, before the container is asked for its account or a missing
    // folder is reported as an error.
    if (m_ownership) {
        const WorkspaceSyncState ownership = co_await m_ownership->reloadIfChanged();
        if (!*alive || !ownership.enabled) co_return;
    }
    const cloud::AccountStatus status = co_await m_container.accountStatus();
    if (!*alive) co_return;
    if (status == cloud::AccountStatus::noAccount && m_container.server())
        throw HarnessError(QStringLiteral("The sync folder holds no Orvane workspace yet. Wait for your file-sync tool to bring it, or enter "
                                          "the folder's key in Settings. Local changes stay on this computer."));
    if (status != cloud::AccountStatus::available)
        throw HarnessError(QStringLiteral("Choose a sync folder in Settings to sync this workspace. Local changes stay on this computer."));
    if (gone()) co_return;
    const QString user = co_await m_container.userRecordName();
    if (gone()) co_return;
    const QStringList replaced = co_await m_container.replacedAccounts();
    if (gone()) co_return;

    // A workspace of an account the folder's own replaced (made here before the folder's arrived, or kept
    // by a file-sync tool as a clash copy beside the older one) moves to it with all it holds.
    const WorkspaceSyncStore::Mutation bind = [user, replaced](WorkspaceSyncState &state) {
        // The move has to come before the bind, while the journal still names its old account.
        // With the journal on A, the folder on B and A among the replaced accounts, the journal
        // moves to B and is then bound to it. If A was not replaced, or no account is set yet,
        // bindAccount() alone decides.
        if (state.account && *state.account != user && replaced.contains(*state.account)) state.moveToAccount(user);
        state.bindAccount(user);
    };
    // The shared ownership state is bound before the journal, and is read again first because time
    // has passed in the waits above. If it turns out disabled, the journal is left as it was.
    if (m_ownership) {
        co_await m_ownership->reloadIfChanged();
        if (!*alive) co_return;
        const WorkspaceSyncState ownership = co_await m_ownership->update(bind);
        if (gone() || !ownership.enabled) co_return;
    }
    WorkspaceSyncState state = co_await m_store->update(bind);
    if (gone() || !state.enabled) co_return;
    // A journal marked by resetMark() stops here, before the zone is saved or an engine exists, so
    // nothing is sent to a workspace that was removed.
    if (state.resetRequired) throw HarnessError(*state.resetRequired);
    // The zone is created only while the journal has not been fetched. Creating it later would
    // hide that a known zone was removed, which handle() detects by finding the zone missing when
    // state.fetched is set.
    if (!state.fetched) {
        co_await m_container.saveZone(m_zone);
        if (gone()) co_return;
    }
    co_await m_container.saveSubscription(subscriptionID(), QString::fromLatin1(recordType));
    if (gone()) co_return;

    // Set before the engine exists: handle() and nextBatch() drop their work while m_accepting is
    // false, and compare the ownership account with m_account.
    m_account = user;
    m_accepting = true;
    // Clearing this here is what lets a cycle work again after failDurably().
    m_durableFailure = false;

    std::optional<cloud::EngineState> engineState;
    bool undecodable = false;
    if (state.engineState) {
        try {
            engineState = cloud::EngineState::decode(*state.engineState);
        } catch (const std::exception &) {
            undecodable = true;
        }
    }
    if (undecodable) {
        // Fetching everything again is safe: merging by clock is idempotent.
        m_log.warning(QStringLiteral("The saved sync engine state cannot be read; it is cleared and the workspace is fetched again."),
                      transportSite("start()", __LINE__));
        // The bad state is removed from the journal too, so the next start does not meet it again.
        // engineState is still empty at this point, so the engine below begins without a saved
        // position.
        state = co_await m_store->update([](WorkspaceSyncState &journal) { journal.engineState.reset(); });
        if (gone() || !m_accepting) co_return;
    }

    m_engine = std::make_shared<cloud::SyncEngine>(m_container, engineState, this, m_zone);
    m_log.info(QStringLiteral("Started the CloudKit sync engine for zone %1; saved engine state=%2; pending records=%3.")
                   .arg(m_zone, engineState ? QStringLiteral("true") : QStringLiteral("false"), QString::number(state.pending.size())),
               transportSite("start()", __LINE__));
    // The journal is the lasting list of what must be uploaded. The engine's own list is filled
    // from it at start and again after merges.
    if (m_accepting && !m_durableFailure) m_engine->addPendingSaves(pendingChanges(state.pending));
}

// Ends the engine without touching the journal. The epoch is raised and m_engine emptied before
// operations are cancelled, so whatever the cancellation wakes already fails its current() check.
// m_durableFailure stays set until the next start().
QCoro::Task<> WorkspaceCloudTransport::stop()
{
    if (m_engine) m_log.info(QStringLiteral("Stopping the CloudKit sync engine for zone %1.").arg(m_zone), transportSite("stop()", __LINE__));
    ++m_epoch;
    m_accepting = false;
    const auto engine = std::move(m_engine);
    m_engine.reset();
    m_account.reset();
    if (engine) engine->cancelOperations();
    co_return;
}

// Runs one cycle, and a second one if the workspace moved to a new account on the way, then writes
// the journal whatever the outcome.
QCoro::Task<> WorkspaceCloudTransport::sync()
{
    auto alive = m_alive;
    std::exception_ptr failed;
    try {
        // Set by handle() or nextBatch() when the folder's account has replaced this one. Pausing
        // makes cycle() return quietly, and the flag below then asks for one more. A further move
        // during that second cycle is left to the next sync().
        m_moved = false;
        co_await cycle();
        // Moved to the folder's account part way: the cycle runs again for it.
        if (*alive && std::exchange(m_moved, false)) co_await cycle();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    // Events keep their journal changes in memory; whatever ended the cycle, they are written now.
    try {
        co_await m_store->save();
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("The sync journal could not be saved after a sync: %1.").arg(platform::errorDescription(error)),
                      transportSite("sync()", __LINE__));
        // An earlier failure of the cycle is the one to report. The save error takes its place
        // only when the cycle itself succeeded.
        if (!failed) failed = std::current_exception();
    }
    if (failed) std::rethrow_exception(failed);
}

// One fetch followed by one send. Both must run on the same engine and epoch; if either changes,
// the cycle ends without an error, as the work no longer belongs to it.
QCoro::Task<> WorkspaceCloudTransport::cycle()
{
    auto alive = m_alive;
    // Failures and refused records are remembered for one cycle only, so a record skipped after an
    // error is offered again in the next.
    m_lastError = nullptr;
    m_suppressedRecords.clear();
    // start() returns at once while m_engine exists, so the failed engine has to be stopped before
    // a new one can be made.
    if (m_durableFailure) {
        m_log.notice(QStringLiteral("Restarting the CloudKit sync engine after a durable failure."), transportSite("sync()", __LINE__));
        co_await stop();
    }
    co_await start();
    if (!*alive) co_return;
    if (!m_engine || !m_accepting) {
        m_log.debug(QStringLiteral("Sync skipped: the engine is not accepting work."), transportSite("sync()", __LINE__));
        co_return;
    }
    // This local reference keeps the engine alive through the waits below, even when stop() or
    // pause() empties m_engine meanwhile.
    const auto engine = m_engine;
    const quint64 epoch = m_epoch;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<platform::Cancellation> task = platform::TaskContext::cancellationOr(std::nullopt);
    const auto same = [&] { return *alive && current(engine.get(), epoch) && !(task && task->isCancelled()); };

    std::exception_ptr failed;
    bool fetching = true;
    try {
        co_await engine->fetchChanges();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    if (!failed) {
        m_log.debug(QStringLiteral("CloudKit fetch finished in %1.").arg(DiagnosticLogDetails::seconds(elapsed.nsecsElapsed() / 1e9)),
                    transportSite("sync()", __LINE__));
        // Failures met in event handling do not come out of fetchChanges(); they wait in
        // m_lastError. Throwing before finishFetch() keeps a fetch with failed events from being
        // recorded as finished.
        if (m_lastError) std::rethrow_exception(m_lastError);
        if (!same() || m_durableFailure) co_return;
        const WorkspaceSyncState state = co_await m_store->update([](WorkspaceSyncState &journal) { journal.finishFetch(); });
        if (!same()) co_return;
        // finishFetch() returns the journal as it now stands, and its pending records are handed
        // to the engine before sending starts. The changed callback also runs first, so fetched
        // content is announced before the upload.
        if (!m_durableFailure) engine->addPendingSaves(pendingChanges(state.pending));
        if (changed) co_await changed();
        if (!same()) co_return;
        fetching = false;
        try {
            co_await engine->sendChanges();
        } catch (...) {
            failed = std::current_exception();
        }
        if (!*alive) co_return;
        if (!failed) {
            m_log.debug(QStringLiteral("CloudKit sync finished in %1; pending records=%2.")
                            .arg(DiagnosticLogDetails::seconds(elapsed.nsecsElapsed() / 1e9), QString::number(state.pending.size())),
                        transportSite("sync()", __LINE__));
            if (m_lastError) std::rethrow_exception(m_lastError);
            if (!same() || m_durableFailure) co_return;
            // The time of last sync is set only when nothing waits and nothing failed locally. A
            // record refused during the send remains pending, so it keeps this time from moving.
            co_await m_store->update([](WorkspaceSyncState &journal) {
                if (journal.pending.isEmpty() && journal.localFailures.isEmpty()) journal.lastSynced = ContentDate::now();
            });
            if (!*alive) co_return;
            if (changed) co_await changed();
            co_return;
        }
    }
    // Cancellation becomes one plain error and skips recordFailure(), so the failure callback does
    // not show it to the user.
    if ((task && task->isCancelled()) || isCancellationFailure(failed)) throw HarnessError(QStringLiteral("Operation cancelled"));
    if (fetching)
        m_log.warning(QStringLiteral("CloudKit fetch failed after %1: %2.")
                          .arg(DiagnosticLogDetails::seconds(elapsed.nsecsElapsed() / 1e9), WorkspaceSyncDriver::logDescription(failed)),
                      transportSite("sync()", __LINE__));
    else
        m_log.warning(QStringLiteral("CloudKit send failed: %1.").arg(WorkspaceSyncDriver::logDescription(failed)), transportSite("sync()", __LINE__));
    // This call leaves m_lastError holding the failure with the longer delay. The error thrown
    // next may thus be one from an earlier event rather than the one that ended the cycle.
    recordFailure(failed);
    std::rethrow_exception(m_lastError ? m_lastError : failed);
}

// Records.

QByteArray WorkspaceCloudTransport::archiveSystemFields(const cloud::Record &record)
{
    // changeTagOf() searches this text directly, so it depends on the compact form dump() gives
    // without arguments. An indented dump would put a space after the colon and the tag would no
    // longer be found.
    nlohmann::json json{{"recordName", record.recordID.recordName.toStdString()}, {"zoneName", record.recordID.zoneName.toStdString()}};
    if (record.changeTag) json["changeTag"] = record.changeTag->toStdString();
    return QByteArray::fromStdString(json.dump());
}

// Checks type, payload, content and name in turn, and throws at the first that fails. While
// fetching, the caller sets such a record aside; for sent records the exception reaches the end of
// handle() and pauses sync.
WorkspaceCloudTransport::ReadRecord WorkspaceCloudTransport::revision(const cloud::Record &record)
{
    if (record.recordType != QLatin1String(recordType)) throw HarnessError(unreadableRecordText);
    const auto payload = record.encryptedValues.find(QStringLiteral("payload"));
    if (payload == record.encryptedValues.end() || !std::holds_alternative<QByteArray>(payload->second)) throw HarnessError(unreadableRecordText);
    WorkspaceSyncRevision revision = decodeWorkspaceSyncRevision(std::get<QByteArray>(payload->second));
    revision.validate();
    // The name is worked out again from the payload and must match the record's own. A valid
    // payload stored under another record's name would otherwise be merged under one identity and
    // have its system fields kept under that one.
    if (record.recordID.recordName != revision.recordName()) throw HarnessError(QStringLiteral("A workspace record in the sync folder has the wrong identity."));
    return ReadRecord{std::move(revision), archiveSystemFields(record)};
}

// Builds the record to upload, restoring the change tag last seen for that name. Without an
// archive the record carries no tag and goes to zoneName; with one, the archived zone is used
// instead.
cloud::Record WorkspaceCloudTransport::writeRecord(const WorkspaceSyncRevision &revision, const QString &zoneName,
                                                   const QHash<QString, QByteArray> &systemFields)
{
    const QString name = revision.recordName();
    cloud::Record record{QString::fromLatin1(recordType), cloud::RecordID{name, zoneName}, std::nullopt, {}, {}};
    if (const auto archive = systemFields.constFind(name); archive != systemFields.cend()) {
        // Parsing does not throw here; text that cannot be read gives no members and ends in the
        // error below. A missing changeTag is accepted, while a missing record name or zone, or a
        // name other than the revision's, is not.
        const auto json = nlohmann::json::parse(archive->constBegin(), archive->constEnd(), nullptr, false);
        const auto text = [&](const char *member) -> std::optional<QString> {
            if (!json.is_object() || !json.contains(member) || !json[member].is_string()) return std::nullopt;
            return QString::fromStdString(json[member].get<std::string>());
        };
        const auto restoredName = text("recordName");
        const auto restoredZone = text("zoneName");
        if (!restoredName || !restoredZone || *restoredName != name) throw HarnessError(QStringLiteral("Cannot restore the sync folder record version."));
        record.recordID.zoneName = *restoredZone;
        record.changeTag = text("changeTag");
    }
    // Validated before it is serialised, so a bad revision is not written out. The exception is
    // caught in nextBatch() and recorded as a failure.
    revision.validate();
    std::string json;
    appendSyncJson(json, revision);
    record.encryptedValues[QStringLiteral("payload")] = QByteArray::fromStdString(json);
    return record;
}

QString WorkspaceCloudTransport::setAsideText(const QString &zoneName, const std::pair<QString, QString> &file)
{
    // file.first is the path inside the zone's folder. Zone "w" and file "a/b" give "zones/w/a/b".
    const QString name = QStringLiteral("zones/") + zoneName + QLatin1Char('/') + file.first;
    if (file.second == QLatin1String("newer"))
        return QStringLiteral("The sync folder holds a file made by a newer version of Orvane: %1. Other changes keep syncing.").arg(name);
    return QStringLiteral("The sync folder holds a file Orvane cannot read: %1. Other changes keep syncing.").arg(name);
}

// One computer is passed on as one account with one computer. The nested list is spelled out to
// select the overload that builds the text.
QString WorkspaceCloudTransport::otherAccountText(const QString &computer) { return otherAccountText(QList<QStringList>{QStringList{computer}}); }

QString WorkspaceCloudTransport::otherAccountText(const QStringList &computers)
{
    // Without grouping, the computers count as one account apiece, so two of them read as having
    // made different accounts.
    QList<QStringList> accounts;
    for (const QString &computer : computers) accounts << QStringList{computer};
    return otherAccountText(accounts);
}

// An inner list holds the computers of one account, and an empty string stands for a computer that
// gave no name.
QString WorkspaceCloudTransport::otherAccountText(const QList<QStringList> &accounts)
{
    const QString tail = QStringLiteral("Show Key… here, Enter Key… there. Other changes keep syncing.");
    QStringList computers;
    // An account that lists no computer still counts as one unnamed computer; otherwise it would
    // vanish from the message.
    for (const QStringList &account : accounts) computers += account.isEmpty() ? QStringList{QString()} : account;
    if (computers.size() <= 1) {
        // value(0) gives an empty string for an empty list, so no accounts at all reads as
        // "Another computer" without a name.
        const QString computer = computers.value(0);
        const QString who = computer.isEmpty() ? QStringLiteral("Another computer") : QStringLiteral("Another computer (%1)").arg(computer);
        return who + QStringLiteral(" made a different account in this sync folder. Its changes arrive once it takes this workspace's key: ") + tail;
    }
    // Every one of them by the name it gave, so the user knows where to enter the key.
    QStringList names;
    // Unnamed computers are gathered into one entry at the end. "A" with two unnamed ones gives
    // "Other computers (A and 2 more)".
    qsizetype unnamed = 0;
    for (const QString &computer : std::as_const(computers)) {
        if (computer.isEmpty()) ++unnamed;
        else names << computer;
    }
    if (unnamed == 1) names << QStringLiteral("one more");
    else if (unnamed > 1) names << QString::number(unnamed) + QStringLiteral(" more");
    // At least two computers reach this point, so names has an entry to take. When none gave a
    // name, that entry is the count itself; names is then empty and the text is "Other computers"
    // without brackets.
    const QString last = names.takeLast();
    const QString who = names.isEmpty() ? QStringLiteral("Other computers") : QStringLiteral("Other computers (%1 and %2)").arg(names.join(QStringLiteral(", ")), last);
    // Two computers of one account: one that made it and one that took its key, or two that took it.
    const QString uses = accounts.size() == 1 ? QStringLiteral(" use a different account in this sync folder.")
                                              : QStringLiteral(" made different accounts in this sync folder.");
    return who + uses + QStringLiteral(" Their changes arrive once each takes this workspace's key: ") + tail;
}

std::optional<QString> WorkspaceCloudTransport::changeTagOf(const QByteArray &systemFields)
{
    // Our own archive, written with sorted members and no spaces; anything else reads as no tag.
    static const QByteArray member = QByteArrayLiteral("\"changeTag\":\"");
    // In {"changeTag":"ab12","recordName":"r"} the member begins at 1 and is 13 characters long,
    // so the tag runs from 14 to the quote at 18 and reads "ab12".
    const qsizetype at = systemFields.indexOf(member);
    if (at < 0) return std::nullopt;
    const qsizetype from = at + member.size();
    const qsizetype end = systemFields.indexOf('"', from);
    if (end < 0) return std::nullopt;
    return QString::fromLatin1(systemFields.mid(from, end - from));
}

WorkspaceSyncStore::Mutation WorkspaceCloudTransport::applyFetched(QList<FetchedRecord> records, QStringList rewrite,
                                                                   std::optional<QHash<QString, QString>> ownFiles)
{
    // Everything is captured by value, as the store runs the mutation after the caller has handed
    // it over.
    return [records, rewrite, ownFiles](WorkspaceSyncState &state) {
        QList<WorkspaceSyncRevision> revisions;
        revisions.reserve(records.size());
        for (const FetchedRecord &record : records) revisions << record.revision;
        // Merging comes first, because the checks below compare the files with the tips the
        // registers hold after the merge.
        state.merge(revisions);
        for (const FetchedRecord &record : records) {
            const QString name = record.revision.recordName();
            // For another computer's record, the fields just fetched replace the stored ones.
            if (record.revision.replica != state.replica) {
                state.systemFields.insert(name, record.systemFields);
                continue;
            }
            // This computer's own file: it holds what was saved, or an older version put back in its place,
            // which is written again. A clash copy beside it is an old version and stays one.
            if (record.copy) continue;
            const auto registered = state.registers.constFind(record.revision.key);
            if (registered == state.registers.cend()) continue;
            const auto &tips = registered.value().tips;
            const auto own = std::find_if(tips.cbegin(), tips.cend(), [&](const WorkspaceSyncRevision &tip) { return tip.replica == state.replica; });
            if (own == tips.cend()) continue;
            // With own tip r7, a file holding r7 refreshes the stored fields. A file holding r5
            // queues r7 for upload and leaves the stored fields alone, so they do not describe the
            // older file. A revision already pending under that name is kept.
            if (own->id == record.revision.id) state.systemFields.insert(name, record.systemFields);
            else if (!state.pending.contains(name)) state.pending.insert(name, *own);
        }
        if (!rewrite.isEmpty()) state.rewriteRecords(QSet<QString>(rewrite.cbegin(), rewrite.cend()));
        // No list and an empty list differ: without one the check is skipped, while an empty one
        // means that none of this computer's files were found, and its tips are queued again.
        if (!ownFiles) return;
        // Every tip of this computer's own has its file as it was saved; a missing one (its writer folder
        // deleted) or one that holds something else is written again.
        for (auto entry = state.registers.cbegin(); entry != state.registers.cend(); ++entry)
            for (const WorkspaceSyncRevision &tip : entry.value().tips) {
                if (tip.replica != state.replica) continue;
                const QString name = tip.recordName();
                if (state.pending.contains(name)) continue;
                const auto file = ownFiles->constFind(name);
                // A file is accepted when its listed tag is empty, or equals the tag stored for
                // that name. With "t1" listed and "t2" stored, or no tag stored, the tip is queued
                // again.
                if (file != ownFiles->cend() && (file->isEmpty() || changeTagOf(state.systemFields.value(name)) == *file)) continue;
                state.pending.insert(name, tip);
            }
    };
}

// Used after an upload. The revisions are the versions the server held where a save met a
// conflict; confirmed are the ones it accepted.
WorkspaceSyncStore::Mutation WorkspaceCloudTransport::applySaved(QList<WorkspaceSyncRevision> revisions, QHash<QString, QByteArray> systemFields,
                                                                 QList<WorkspaceSyncRevision> confirmed)
{
    return [revisions, systemFields, confirmed](WorkspaceSyncState &state) {
        // Merging nothing changes no register; skipping it spares a pass over all of them per batch.
        if (!revisions.isEmpty()) state.merge(revisions);
        // The server's fields replace the old ones, so a record that lost a conflict goes out next
        // time with the tag of the version just merged.
        for (auto it = systemFields.cbegin(); it != systemFields.cend(); ++it) state.systemFields.insert(it.key(), it.value());
        for (const auto &revision : confirmed) state.markSaved(revision);
        for (const auto &revision : revisions) state.markSaved(revision);
        // Tested last, when the marks above have been made, since it depends on what is still
        // pending.
        if (state.pending.isEmpty() && state.localFailures.isEmpty()) state.lastSynced = ContentDate::now();
    };
}

// Upload batches.

QCoro::Task<std::optional<cloud::RecordZoneChangeBatch>> WorkspaceCloudTransport::nextRecordZoneChangeBatch(cloud::SendContext context,
                                                                                                          cloud::SyncEngine *engine)
{
    co_return co_await nextBatch(std::move(context), engine);
}

QCoro::Task<std::optional<cloud::RecordZoneChangeBatch>> WorkspaceCloudTransport::nextBatch(cloud::SendContext context, cloud::SyncEngine *engine)
{
    // A request from an engine that has been replaced gets no batch, as does one made after a
    // durable failure.
    if (!m_accepting || m_durableFailure || !m_engine || m_engine.get() != engine) co_return std::nullopt;
    auto alive = m_alive;
    const quint64 epoch = m_epoch;
    // Copied now because stop() and pause() clear m_account during the waits below, and the
    // comparison must be with the account this batch began under.
    const auto account = m_account;
    std::exception_ptr failed;
    try {
        // Read again for each batch, so turning sync off or changing the account takes effect
        // between two batches of one send.
        if (m_ownership) {
            const WorkspaceSyncState ownership = co_await m_ownership->reloadIfChanged();
            if (!*alive || !ownership.enabled || ownership.account != account) co_return std::nullopt;
        }
        const QString user = co_await m_container.userRecordName();
        if (!*alive) co_return std::nullopt;
        if (account && *account != user) {
            // The folder's own account took the place of this workspace's since the engine started: the
            // cycle runs again for it, as when the engine tells of the change.
            const QStringList replaced = co_await m_container.replacedAccounts();
            if (!*alive) co_return std::nullopt;
            if (replaced.contains(*account) && current(engine, epoch)) {
                m_log.notice(QStringLiteral("The sync folder's account replaced this workspace's; the workspace moves to it."),
                             transportSite("nextRecordZoneChangeBatch(_:syncEngine:)", __LINE__));
                m_moved = true;
                // The empty text keeps this quiet: the user has nothing to do, and sync() runs the
                // cycle again because m_moved is set.
                pause(QString(), true, engine);
                co_return std::nullopt;
            }
        }
        // Another account that did not replace this one must not receive the records. The
        // exception is recorded below and the journal keeps them pending.
        if (!account || *account != user) throw HarnessError(QStringLiteral("The sync folder's account changed. Sync is paused."));
        if (m_durableFailure || !current(engine, epoch)) co_return std::nullopt;
        const WorkspaceSyncState state = co_await m_store->current();
        if (!*alive || !state.enabled || state.resetRequired || m_durableFailure || !current(engine, epoch)) co_return std::nullopt;

        QList<cloud::RecordID> taken;
        for (const cloud::RecordID &id : engine->pendingSaves()) {
            // Records refused earlier in this cycle are passed over, so they do not come back in
            // batch after batch. Those outside the scope the engine asked for are left as well.
            if (m_suppressedRecords.contains(id.recordName) || !context.contains(id)) continue;
            taken << id;
            if (taken.size() == maximumBatchRecords) break;
        }
        QList<WorkspaceSyncRevision> candidates;
        for (const auto &id : taken)
            if (const auto found = state.pending.constFind(id.recordName); found != state.pending.cend()) candidates << *found;
        // The count limit was applied to the names above; this step also applies the byte limit. A
        // revision left out stays in the engine's pending list for a later batch.
        QSet<QString> chosen;
        for (const auto &revision : WorkspaceSyncBatch::next(candidates, maximumBatchBytes, maximumBatchRecords)) chosen.insert(revision.recordName());

        cloud::RecordZoneChangeBatch batch;
        for (const auto &id : taken) {
            const auto found = state.pending.constFind(id.recordName);
            // The journal no longer wants this record uploaded, so the engine is told to forget
            // it. The loop runs over taken, a separate list, so removing from the engine's list
            // does not disturb it.
            if (found == state.pending.cend()) engine->removePendingSaves({id});
            else if (chosen.contains(id.recordName)) batch.recordsToSave << writeRecord(*found, m_zone, state.systemFields);
        }
        if (batch.recordsToSave.isEmpty()) co_return std::nullopt;
        co_return batch;
    } catch (...) {
        failed = std::current_exception();
    }
    // The engine sees only that there is no batch. cycle() finds the failure in m_lastError once
    // sendChanges() returns and throws it.
    if (*alive) recordFailure(failed);
    co_return std::nullopt;
}

// Events.

QCoro::Task<> WorkspaceCloudTransport::handleEvent(cloud::Event event, cloud::SyncEngine *engine)
{
    co_await handle(std::move(event), engine);
}

// Stops the engine from inside one of its own callbacks. As in stop(), the epoch and m_engine
// change before cancelling. m_account is dropped only when the account itself changed.
void WorkspaceCloudTransport::pause(const QString &text, bool accountChange, cloud::SyncEngine *)
{
    ++m_epoch;
    m_accepting = false;
    auto engine = std::move(m_engine);
    m_engine.reset();
    if (accountChange) m_account.reset();
    if (engine) {
        engine->cancelOperations();
        // Released later: the engine may be the caller of this very event.
        QTimer::singleShot(0, [engine] {});
    }
    if (failure && !text.isEmpty()) failure(text);
}

// Sets the flag that makes handle(), nextBatch() and requeue() refuse work. It lasts until the
// next cycle stops this engine and starts another.
void WorkspaceCloudTransport::failDurably(const std::exception_ptr &error)
{
    m_log.error(QStringLiteral("Sync paused after a failure while handling a CloudKit event: %1.").arg(WorkspaceSyncDriver::logDescription(error)),
                transportSite("handle(_:engine:)", __LINE__));
    m_durableFailure = true;
    recordFailure(error);
}

void WorkspaceCloudTransport::requeue(const WorkspaceSyncState &state)
{
    if (m_accepting && !m_durableFailure && m_engine) m_engine->addPendingSaves(pendingChanges(state.pending));
}

// Applies one engine event to the journal. Exceptions do not reach the engine: they end in
// failDurably(), after which further events are dropped. Expected troubles, such as a refused
// upload, go to recordFailure() instead and let sync continue.
QCoro::Task<> WorkspaceCloudTransport::handle(cloud::Event event, cloud::SyncEngine *engine)
{
    if (!m_accepting || !m_engine || m_engine.get() != engine || m_durableFailure) co_return;
    auto alive = m_alive;
    std::exception_ptr failed;
    try {
        if (m_ownership) {
            const WorkspaceSyncState ownership = co_await m_ownership->reloadIfChanged();
            // The wait may have let stop() or pause() run, so the engine is compared again before
            // the event is used.
            if (!*alive || !m_accepting || !m_engine || m_engine.get() != engine) co_return;
            if (!ownership.enabled || ownership.account != m_account) {
                pause(QStringLiteral("Workspace sync is paused by its shared account or sync setting."), false, engine);
                co_return;
            }
        }
        using namespace cloud::events;
        if (const auto *update = std::get_if<StateUpdate>(&event)) {
            const QByteArray bytes = update->serialization;
            const WorkspaceSyncStore::Mutation keep = [bytes](WorkspaceSyncState &state) { state.engineState = bytes; };
            // Staged rather than written at once; sync() saves the journal at its end. The size
            // passed along is the weight of the change, as for the record events below.
            co_await m_store->stage(keep, bytes.size());
        } else if (const auto *change = std::get_if<AccountChange>(&event)) {
            // Signing in to the account already in use changes nothing, so the engine keeps
            // running.
            if (change->type == AccountChangeType::signIn && m_account && change->user == m_account) co_return;
            const std::optional<QString> account = m_account;
            const QStringList replaced = co_await m_container.replacedAccounts();
            if (!*alive || !m_accepting || !m_engine || m_engine.get() != engine) co_return;
            if (change->type == AccountChangeType::switchAccounts && account && replaced.contains(*account)) {
                // The folder's own account arrived: the next start moves the workspace to it.
                m_log.notice(QStringLiteral("The sync folder's account replaced this workspace's; the workspace moves to it."),
                             transportSite("handle(_:engine:)", __LINE__));
                m_moved = true;
                pause(QString(), true, engine);
                co_return;
            }
            // Nothing is thrown here, so this is a pause and not a durable failure: m_engine is
            // empty and the next cycle goes through start() again.
            pause(QStringLiteral("The sync folder's account changed. Local changes are retained. Sync will resume only with this workspace's original "
                                 "sync folder account."),
                  true, engine);
        } else if (const auto *database = std::get_if<FetchedDatabaseChanges>(&event)) {
            trace(QStringLiteral("changed zones: %1, matching zone: %2")
                      .arg(database->modifiedZones.size())
                      .arg(database->modifiedZones.count(m_zone)));
            for (const auto &deletion : database->deletions) {
                if (deletion.zoneName != m_zone) continue;
                const WorkspaceSyncStore::Mutation zoneRemoved = resetMark(removedZoneText);
                // The mark is put in the journal before the throw. The exception stops this
                // engine, and the mark stops later starts.
                co_await m_store->update(zoneRemoved);
                throw HarnessError(removedZoneText);
            }
        } else if (const auto *fetched = std::get_if<FetchedRecordZoneChanges>(&event)) {
            QList<FetchedRecord> read;
            qsizetype matching = 0;
            for (const auto &record : fetched->modifications) {
                if (record.recordID.zoneName != m_zone) continue;
                ++matching;
            }
            trace(QStringLiteral("fetched records: %1, matching zone: %2").arg(fetched->modifications.size()).arg(matching));
            qint64 weight = 0;
            // A record that does not read is set aside by name; the others keep syncing.
            QList<std::pair<QString, QString>> setAside = fetched->setAside;
            for (const auto &record : fetched->modifications) {
                if (record.recordID.zoneName != m_zone) continue;
                std::optional<ReadRecord> one;
                // Caught record by record. Left to the outer catch, one unreadable file would
                // pause sync for the whole workspace.
                try {
                    one = revision(record);
                } catch (const std::exception &) {
                    setAside.append({record.origin.isEmpty() ? record.recordID.recordName : record.origin, madeByNewerVersion(record)
                                                                                                           ? QStringLiteral("newer")
                                                                                                           : QStringLiteral("unreadable")});
                    continue;
                }
                weight += payloadSize(record) + one->systemFields.size();
                // A file-sync tool's clash copy is an old version kept beside the record's own file.
                const bool copy = !record.origin.isEmpty() && QFileInfo(record.origin).fileName() != record.recordID.recordName;
                read << FetchedRecord{std::move(one->revision), std::move(one->systemFields), copy};
            }
            const QStringList rewrite = fetched->rewrite;
            const auto ownFiles = fetched->ownFiles;
            // Taken just before prepareForReceive(), which may wait. If sync stops or restarts
            // meanwhile, the records are not merged on behalf of the old engine.
            const quint64 epoch = m_epoch;
            if (prepareForReceive) co_await prepareForReceive();
            if (!*alive || !current(engine, epoch)) co_return;
            const WorkspaceSyncStore::Mutation received = applyFetched(read, rewrite, ownFiles);
            const WorkspaceSyncState merged = co_await m_store->stage(received, weight);
            if (!*alive) co_return;
            // The merge may have queued this computer's own records again, and the engine learns
            // of those here.
            requeue(merged);
            if (!fetched->otherAccounts.isEmpty() && failure) failure(otherAccountText(fetched->otherAccounts));
            if (!setAside.isEmpty()) {
                // Sorted so the file named to the user does not depend on the order of arrival.
                // One file is named; the count goes to the log.
                std::sort(setAside.begin(), setAside.end());
                trace(QStringLiteral("set aside: %1 files").arg(setAside.size()));
                if (failure) failure(setAsideText(m_zone, setAside.first()));
            }
            if (changed) co_await changed();
            if (!*alive) co_return;
            // Deletions are looked at after the merge, so records that came in the same event are
            // kept in the journal before sync is paused.
            for (const auto &deleted : fetched->deletions) {
                if (deleted.zoneName != m_zone) continue;
                const WorkspaceSyncStore::Mutation recordsRemoved = resetMark(removedRecordsText);
                co_await m_store->update(recordsRemoved);
                throw HarnessError(removedRecordsText);
            }
        } else if (const auto *sentDatabase = std::get_if<SentDatabaseChanges>(&event)) {
            if (!sentDatabase->failedZoneSaves.isEmpty()) recordFailure(sentDatabase->failedZoneSaves.first().second);
        } else if (const auto *sent = std::get_if<SentRecordZoneChanges>(&event)) {
            trace(QStringLiteral("sent records: %1, failures: %2").arg(sent->savedRecords.size()).arg(sent->failedRecordSaves.size()));
            QList<WorkspaceSyncRevision> saved;
            QList<WorkspaceSyncRevision> server;
            QHash<QString, QByteArray> systemFields;
            qint64 weight = 0;
            for (const auto &record : sent->savedRecords) {
                // Unlike in the fetch above, a record that cannot be read here is not set aside:
                // the exception leaves the loop and becomes a durable failure.
                auto read = revision(record);
                weight += payloadSize(record) + read.systemFields.size();
                systemFields.insert(read.revision.recordName(), read.systemFields);
                saved << std::move(read.revision);
            }
            for (const auto &[record, error] : sent->failedRecordSaves) {
                const cloud::CloudError *cloudError = asCloudError(error);
                // A conflict that brings the server's version is not reported as a failure. That
                // version is merged and its fields stored, and requeue() then offers whatever is
                // still pending.
                if (cloudError && cloudError->is(cloud::CloudErrorCode::serverRecordChanged) && cloudError->serverRecord) {
                    auto read = revision(*cloudError->serverRecord);
                    weight += payloadSize(*cloudError->serverRecord) + read.systemFields.size();
                    systemFields.insert(read.revision.recordName(), read.systemFields);
                    server << std::move(read.revision);
                    continue;
                }
                // Other failures keep the record pending in the journal but bar it from batches
                // until the next cycle clears the set.
                m_suppressedRecords.insert(record.recordID.recordName);
                recordFailure(error);
            }
            const WorkspaceSyncStore::Mutation confirmed = applySaved(server, systemFields, saved);
            const WorkspaceSyncState state = co_await m_store->stage(confirmed, weight);
            if (!*alive) co_return;
            requeue(state);
            if (changed) co_await changed();
        } else if (std::holds_alternative<WillFetchChanges>(event)) {
            trace(QStringLiteral("will fetch"));
        } else if (std::holds_alternative<DidFetchChanges>(event)) {
            trace(QStringLiteral("did fetch"));
        } else if (const auto *zoneFetch = std::get_if<DidFetchRecordZoneChanges>(&event)) {
            if (zoneFetch->error) {
                const cloud::CloudError *cloudError = asCloudError(zoneFetch->error);
                // A missing zone is judged by the journal below; other errors are ordinary
                // failures that a later cycle can retry.
                const bool missing = cloudError && (cloudError->is(cloud::CloudErrorCode::zoneNotFound) ||
                                                    cloudError->is(cloud::CloudErrorCode::userDeletedZone));
                if (!missing) {
                    recordFailure(zoneFetch->error);
                } else {
                    const std::exception_ptr error = zoneFetch->error;
                    const WorkspaceSyncState state = co_await m_store->current();
                    if (!*alive) co_return;
                    // Before a first completed fetch, a missing zone does not show that anything
                    // was removed, so it counts as an ordinary failure. After one, the zone did
                    // exist, and its absence marks the workspace as removed.
                    if (!state.fetched) {
                        recordFailure(error);
                    } else {
                        const WorkspaceSyncStore::Mutation zoneRemoved = resetMark(removedZoneText);
                        co_await m_store->update(zoneRemoved);
                        throw HarnessError(removedZoneText);
                    }
                }
            }
        }
    } catch (...) {
        failed = std::current_exception();
    }
    // If the transport was destroyed during a wait, the failure is dropped, since recording it
    // would touch its members.
    if (failed && *alive) failDurably(failed);
}

} // namespace orvane
