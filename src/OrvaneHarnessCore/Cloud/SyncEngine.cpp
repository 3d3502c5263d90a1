/*
 * Runs fetches and sends as coroutines that alternate between a server call made through
 * onServer() and an event awaited at the delegate. m_state holds the tokens and the pending list,
 * and is handed out encoded in a StateUpdate after each step that moves it forward. Each await may
 * outlast the engine or a cancel, so the code after it first looks at the shared alive flag and
 * then, before going on with the work, at the generation. Server calls capture copies of what they
 * need and do not touch the engine.
 */
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"

#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"

#include <nlohmann/json.hpp>

namespace orvane::cloud {

namespace {

// Events are made as named values before they are awaited: g++ 12 destroys temporaries of a co_await
// expression twice.
using EngineJson = nlohmann::json;

// The Cancellation is a new one with no tie to the engine, so cancelOperations() does not
// interrupt a running call; the caller notices once it returns.
template <typename Body>
auto onServer(Body body) -> QCoro::Task<std::invoke_result_t<Body &>>
{
    auto work = platform::coreWork(platform::Cancellation(), std::move(body));
    co_return co_await work;
}

// Returns a copy of the pointer, which keeps the server alive in a coroutine whose engine or
// container has gone.
std::shared_ptr<CloudServer> requireServer(const std::shared_ptr<CloudServer> &server)
{
    if (!server) throw CloudError(CloudErrorCode::notAuthenticated, QStringLiteral("No account"));
    return server;
}

} // namespace

QCoro::Task<AccountStatus> Container::accountStatus() const
{
    if (!m_server) co_return AccountStatus::noAccount;
    auto server = m_server;
    auto body = [server] { return server->accountStatus(); };
    co_return co_await onServer(std::move(body));
}

QCoro::Task<QString> Container::userRecordName() const
{
    auto server = requireServer(m_server);
    auto body = [server] { return server->userRecordName(); };
    co_return co_await onServer(std::move(body));
}

// No server gives an empty list here, while userRecordName() and the two saves throw
// notAuthenticated.
QCoro::Task<QStringList> Container::replacedAccounts() const
{
    if (!m_server) co_return QStringList();
    auto server = m_server;
    auto body = [server] { return server->replacedAccounts(); };
    co_return co_await onServer(std::move(body));
}

QCoro::Task<> Container::saveZone(QString zoneName) const
{
    auto server = requireServer(m_server);
    auto body = [server, zoneName] { server->saveZone(zoneName); };
    co_await onServer(std::move(body));
}

QCoro::Task<> Container::saveSubscription(QString subscriptionID, QString recordType) const
{
    auto server = requireServer(m_server);
    auto body = [server, subscriptionID, recordType] { server->saveSubscription(subscriptionID, recordType); };
    co_await onServer(std::move(body));
}

// Absent tokens and user are left out, but "pending" is written even when empty, because decode()
// requires it. Each pending save is a pair with the zone first.
QByteArray EngineState::encode() const
{
    EngineJson json = EngineJson::object();
    if (databaseToken) json["database"] = databaseToken->toStdString();
    if (zoneToken) json["zone"] = zoneToken->toStdString();
    if (user) json["user"] = user->toStdString();
    EngineJson pending = EngineJson::array();
    for (const RecordID &id : pendingSaves) pending.push_back(EngineJson::array({id.zoneName.toStdString(), id.recordName.toStdString()}));
    json["pending"] = pending;
    return QByteArray::fromStdString(json.dump());
}

EngineState EngineState::decode(const QByteArray &bytes)
{
    const auto invalid = [] { return platform::HarnessError(QStringLiteral("The saved sync engine state cannot be read.")); };
    // With exceptions turned off, a parse failure gives a discarded value, which is no object and
    // so ends in the same error as wrong content.
    const EngineJson json = EngineJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("pending") || !json["pending"].is_array()) throw invalid();
    EngineState state;
    const auto text = [&](const char *name, std::optional<QString> &into) {
        if (!json.contains(name)) return;
        if (!json[name].is_string()) throw invalid();
        into = QString::fromStdString(json[name].get<std::string>());
    };
    text("database", state.databaseToken);
    text("zone", state.zoneToken);
    text("user", state.user);
    for (const auto &item : json["pending"]) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) throw invalid();
        // The pair is turned round: ["z", "a"] becomes record name "a" in zone "z".
        state.pendingSaves.append(RecordID{QString::fromStdString(item[1].get<std::string>()), QString::fromStdString(item[0].get<std::string>())});
    }
    return state;
}

SyncEngine::SyncEngine(Container container, std::optional<EngineState> state, SyncEngineDelegate *delegate, QString zoneName)
    : m_container(std::move(container)), m_state(state.value_or(EngineState())), m_delegate(delegate), m_zone(std::move(zoneName))
{
    // m_pending must hold the same names as the list from the start, or addPendingSaves() would
    // append one twice.
    for (const RecordID &id : std::as_const(m_state.pendingSaves)) m_pending.insert(id);
}

// A suspended fetch or send holds its own reference to the flag; when resumed it reads false and
// returns quietly without touching a member.
SyncEngine::~SyncEngine()
{
    *m_alive = false;
}

// The set skips duplicates, while the list keeps the order in which names were first added.
void SyncEngine::addPendingSaves(const QList<RecordID> &ids)
{
    for (const RecordID &id : ids)
        if (!m_pending.contains(id)) {
            m_pending.insert(id);
            m_state.pendingSaves.append(id);
        }
}

void SyncEngine::removePendingSaves(const QList<RecordID> &ids)
{
    // `ids` may be the pending list itself.
    QSet<RecordID> removed;
    for (const RecordID &id : ids)
        if (m_pending.remove(id)) removed.insert(id);
    // The list changes only after the loop over `ids` has ended, and in one pass however many
    // names go.
    if (!removed.isEmpty()) m_state.pendingSaves.removeIf([&removed](const RecordID &id) { return removed.contains(id); });
}

// Cancels whatever is running now, not what starts later: a fetch begun at generation 4 finds 5 at
// its next check and throws, while a new one begins at 5.
void SyncEngine::cancelOperations()
{
    ++m_generation;
}

void SyncEngine::checkCancelled(quint64 generation) const
{
    if (generation != m_generation) throw CloudError(CloudErrorCode::operationCancelled, QStringLiteral("Operation cancelled"));
}

// Returns only when the delegate has finished with the event, and an exception from the delegate
// ends the fetch or send.
QCoro::Task<> SyncEngine::deliver(Event event)
{
    co_await m_delegate->handleEvent(std::move(event), this);
}

QCoro::Task<> SyncEngine::fetchChanges()
{
    const quint64 generation = m_generation;
    auto alive = m_alive;
    const auto server = requireServer(m_container.server());
    const QString zone = m_zone;

    {
        Event event = events::WillFetchChanges{};
        co_await deliver(std::move(event));
    }
    // This comes before checkCancelled(), which reads a member and so needs a living engine.
    if (!*alive) co_return;
    checkCancelled(generation);

    const QString user = co_await m_container.userRecordName();
    if (!*alive) co_return;
    checkCancelled(generation);
    // The first fetch has no stored user and just records the name. On a switch the fetch ends
    // here without DidFetchChanges, and the stored user and tokens stay as they were.
    if (m_state.user && *m_state.user != user) {
        {
            Event event = events::AccountChange{events::AccountChangeType::switchAccounts, user};
            co_await deliver(std::move(event));
        }
        co_return;
    }
    m_state.user = user;

    const auto databaseToken = m_state.databaseToken;
    auto databaseBody = [server, databaseToken] { return server->fetchDatabaseChanges(databaseToken); };
    const DatabaseChanges database = co_await onServer(std::move(databaseBody));
    if (!*alive) co_return;
    checkCancelled(generation);
    events::FetchedDatabaseChanges fetchedDatabase;
    for (const QString &deleted : database.deletedZones) fetchedDatabase.deletions.append({deleted});
    {
        Event event = std::move(fetchedDatabase);
        co_await deliver(std::move(event));
    }
    if (!*alive) co_return;
    checkCancelled(generation);
    // The token moves only after the delegate has handled the changes; if that throws, the next
    // fetch asks for them again.
    m_state.databaseToken = database.changeToken;
    {
        Event event = events::StateUpdate{m_state.encode()};
        co_await deliver(std::move(event));
    }
    if (!*alive) co_return;

    bool more = true;
    std::exception_ptr zoneError;
    while (more) {
        checkCancelled(generation);
        const auto zoneToken = m_state.zoneToken;
        auto zoneBody = [server, zone, zoneToken] { return server->fetchZoneChanges(zone, zoneToken); };
        ZoneChanges changes;
        try {
            changes = co_await onServer(std::move(zoneBody));
        } catch (const CloudError &error) {
            // A missing or deleted zone is an outcome to report, so it is kept for
            // DidFetchRecordZoneChanges; other errors end the fetch. The event cannot be sent from
            // here, as co_await is not allowed in a catch block.
            if (!error.is(CloudErrorCode::zoneNotFound) && !error.is(CloudErrorCode::userDeletedZone)) throw;
            zoneError = std::current_exception();
        }
        if (!*alive) co_return;
        checkCancelled(generation);
        if (zoneError) break;
        {
            Event event = events::FetchedRecordZoneChanges{changes.modified, changes.deleted, changes.setAside, changes.rewrite, changes.ownFiles, changes.otherAccounts};
            co_await deliver(std::move(event));
        }
        if (!*alive) co_return;
        checkCancelled(generation);
        // As with the database token, each page is handled first and its token stored after, so an
        // interrupted fetch resumes at the first page not yet handled.
        m_state.zoneToken = changes.changeToken;
        {
            Event event = events::StateUpdate{m_state.encode()};
            co_await deliver(std::move(event));
        }
        if (!*alive) co_return;
        more = changes.moreComing;
    }
    {
        Event event = events::DidFetchRecordZoneChanges{zone, zoneError};
        co_await deliver(std::move(event));
    }
    if (!*alive) co_return;
    checkCancelled(generation);
    {
        Event event = events::DidFetchChanges{};
        co_await deliver(std::move(event));
    }
}

QCoro::Task<> SyncEngine::sendChanges()
{
    const quint64 generation = m_generation;
    auto alive = m_alive;
    const auto server = requireServer(m_container.server());
    const QString zone = m_zone;
    for (int round = 0; round < maximumBatchesPerSend; ++round) {
        checkCancelled(generation);
        // Made before the await: GCC 12 cannot keep a braced list alive across it.
        SendContext context;
        context.zones.append(zone);
        const auto batch = co_await m_delegate->nextRecordZoneChangeBatch(std::move(context), this);
        if (!*alive) co_return;
        checkCancelled(generation);
        // No batch, or an empty one, is how the delegate says that nothing is left to send.
        if (!batch || batch->recordsToSave.isEmpty()) break;
        const QList<Record> records = batch->recordsToSave;
        auto saveBody = [server, zone, records] { return server->saveRecords(zone, records); };
        const SaveResults results = co_await onServer(std::move(saveBody));
        if (!*alive) co_return;
        // The records went out: whatever is still to be sent is queued again by the delegate.
        QList<RecordID> sent;
        for (const Record &record : records) sent << record.recordID;
        // Done before the cancel check, so a cancel during the save does not leave records queued
        // that the server has already answered. If saveRecords() throws, this is not reached and
        // they stay pending.
        removePendingSaves(sent);
        checkCancelled(generation);
        {
            Event event = events::SentRecordZoneChanges{results.saved, results.failed};
            co_await deliver(std::move(event));
        }
        if (!*alive) co_return;
        checkCancelled(generation);
        {
            // Encoded after the delegate has seen the results, so names it queued again while
            // handling them are in the saved state.
            Event event = events::StateUpdate{m_state.encode()};
            co_await deliver(std::move(event));
        }
        if (!*alive) co_return;
    }
}

} // namespace orvane::cloud
