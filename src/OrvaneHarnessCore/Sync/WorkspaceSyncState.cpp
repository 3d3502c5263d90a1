#include "OrvaneHarnessCore/Sync/WorkspaceSyncState.h"

#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "Platform/HarnessError.h"

namespace orvane {

namespace {

void appendClocks(std::string &out, const WorkspaceSyncClocks &clocks)
{
    syncjson::appendFlatMap(
        out, clocks, [](std::string &into, const WorkspaceSyncKey &key) { appendSyncJson(into, key); },
        [](std::string &into, const WorkspaceSyncClock &clock) { appendSyncJson(into, clock); });
}

WorkspaceSyncClocks clocksFromJson(const nlohmann::json &json)
{
    return syncjson::flatMap<WorkspaceSyncClocks>(json, workspaceSyncKeyFromJson, workspaceSyncClockFromJson);
}

} // namespace

WorkspaceSyncState WorkspaceSyncState::make()
{
    WorkspaceSyncState state;
    state.replica = QUuid::createUuid();
    return state;
}

void WorkspaceSyncState::bindAccount(const QString &identifier)
{
    if (account && *account != identifier)
        throw platform::HarnessError(QStringLiteral("This workspace belongs to a different sync folder account. Local changes are safe. Choose "
                                                    "this workspace's original sync folder to resume sync."));
    account = identifier;
}

void appendSyncJson(std::string &out, const WorkspaceSyncState &state)
{
    using namespace syncjson;
    ObjectWriter object(out);
    object.integer("version", state.version);
    object.uuid("replica", state.replica);
    if (state.account) object.text("account", *state.account);
    object.boolean("enabled", state.enabled);
    appendFlatMap(object.key("bindings"), state.bindings, appendUuid, appendUuid);
    appendFlatMap(
        object.key("registers"), state.registers, [](std::string &into, const WorkspaceSyncKey &key) { appendSyncJson(into, key); },
        [](std::string &into, const WorkspaceSyncRegister &reg) { appendSyncJson(into, reg); });
    {
        ObjectWriter pending(object.key("pending"));
        for (auto entry = state.pending.cbegin(); entry != state.pending.cend(); ++entry) {
            const QByteArray name = entry.key().toUtf8();
            appendSyncJson(pending.key(name.constData()), entry.value());
        }
    }
    {
        ObjectWriter fields(object.key("systemFields"));
        for (auto entry = state.systemFields.cbegin(); entry != state.systemFields.cend(); ++entry) {
            const QByteArray name = entry.key().toUtf8();
            fields.data(name.constData(), entry.value());
        }
    }
    if (state.engineState) object.data("engineState", *state.engineState);
    appendSyncJson(object.key("baseline"), state.baseline);
    appendClocks(object.key("observed"), state.observed);
    object.count("counter", state.counter);
    appendFlatMap(
        object.key("localFailures"), state.localFailures, [](std::string &into, const WorkspaceSyncKey &key) { appendSyncJson(into, key); },
        appendText);
    object.boolean("captured", state.captured);
    object.boolean("fetched", state.fetched);
    if (state.lastSynced) object.date("lastSynced", *state.lastSynced);
    if (state.nextAttemptAt) object.date("nextAttemptAt", *state.nextAttemptAt);
    if (state.resetRequired) object.text("resetRequired", *state.resetRequired);
    if (state.projectionBefore) appendSyncJson(object.key("projectionBefore"), *state.projectionBefore);
    if (state.projectionAfter) appendSyncJson(object.key("projectionAfter"), *state.projectionAfter);
    if (state.projectionObservedBefore) appendClocks(object.key("projectionObservedBefore"), *state.projectionObservedBefore);
}

WorkspaceSyncState workspaceSyncStateFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    WorkspaceSyncState state;
    state.version = integer(required(json, "version"));
    state.replica = uuid(required(json, "replica"));
    if (const Json *account = optional(json, "account")) state.account = text(*account);
    state.enabled = boolean(required(json, "enabled"));
    state.bindings = flatMap<QHash<QUuid, QUuid>>(required(json, "bindings"), uuid, uuid);
    state.registers = flatMap<WorkspaceSyncRegisters>(required(json, "registers"), workspaceSyncKeyFromJson, workspaceSyncRegisterFromJson);
    for (const auto &[name, revision] : object(required(json, "pending")).items())
        state.pending.insert(QString::fromStdString(name), workspaceSyncRevisionFromJson(revision));
    for (const auto &[name, fields] : object(required(json, "systemFields")).items())
        state.systemFields.insert(QString::fromStdString(name), data(fields));
    if (const Json *engine = optional(json, "engineState")) state.engineState = data(*engine);
    state.baseline = workspaceSyncValuesFromJson(required(json, "baseline"));
    state.observed = clocksFromJson(required(json, "observed"));
    state.counter = count(required(json, "counter"));
    state.localFailures = flatMap<QHash<WorkspaceSyncKey, QString>>(required(json, "localFailures"), workspaceSyncKeyFromJson,
                                                                    [](const Json &value) { return text(value); });
    state.captured = boolean(required(json, "captured"));
    state.fetched = boolean(required(json, "fetched"));
    if (const Json *date = optional(json, "lastSynced")) state.lastSynced = syncjson::date(*date);
    if (const Json *date = optional(json, "nextAttemptAt")) state.nextAttemptAt = syncjson::date(*date);
    if (const Json *reason = optional(json, "resetRequired")) state.resetRequired = text(*reason);
    if (const Json *before = optional(json, "projectionBefore")) state.projectionBefore = workspaceSyncSnapshotFromJson(*before);
    if (const Json *after = optional(json, "projectionAfter")) state.projectionAfter = workspaceSyncSnapshotFromJson(*after);
    if (const Json *clocks = optional(json, "projectionObservedBefore")) state.projectionObservedBefore = clocksFromJson(*clocks);
    return state;
}

WorkspaceSyncState decodeWorkspaceSyncState(const QByteArray &bytes) { return workspaceSyncStateFromJson(syncjson::parse(bytes)); }

} // namespace orvane
