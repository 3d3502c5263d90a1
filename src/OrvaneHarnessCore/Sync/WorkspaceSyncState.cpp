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

namespace {

// Equality that looks at shared text first: the journal's copies of a value share their buffers, so an
// unchanged note is told in a few comparisons instead of a compare of its whole text.
bool sameText(const QString &a, const QString &b) { return a.size() == b.size() && (a.constData() == b.constData() || a == b); }

template <typename Value>
bool deltaSame(const Value &a, const Value &b)
{
    return a == b;
}

template <>
bool deltaSame(const WorkspaceSyncValue &a, const WorkspaceSyncValue &b)
{
    const auto *noteA = std::get_if<SharedWorkspaceNote>(&a.payload);
    const auto *noteB = std::get_if<SharedWorkspaceNote>(&b.payload);
    if (!noteA || !noteB) return a == b;
    const ProjectNote &x = noteA->value;
    const ProjectNote &y = noteB->value;
    const bool sameRich = x.richText.has_value() == y.richText.has_value() &&
                          (!x.richText || (x.richText->size() == y.richText->size() &&
                                           (x.richText->constData() == y.richText->constData() || *x.richText == *y.richText)));
    return x.id == y.id && x.isPrompt == y.isPrompt && x.pinned == y.pinned && x.modified == y.modified && x.deleted == y.deleted && sameRich &&
           sameText(x.title, y.title) && sameText(x.body, y.body);
}

// The changed entries of a map as a flat array alternating key and value, null for an entry that went.
template <typename Map, typename WriteKey, typename WriteValue>
bool appendMapDelta(std::string &out, const char *name, bool &first, const Map &before, const Map &after, WriteKey writeKey, WriteValue writeValue)
{
    // A map the update did not touch still shares its table with the one before.
    if (before.isSharedWith(after)) return false;
    std::string items;
    const auto separate = [&items] {
        if (!items.empty()) items.push_back(',');
    };
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        const auto old = before.constFind(entry.key());
        if (old != before.cend() && deltaSame(old.value(), entry.value())) continue;
        separate();
        writeKey(items, entry.key());
        items.push_back(',');
        writeValue(items, entry.value());
    }
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
        if (after.contains(entry.key())) continue;
        separate();
        writeKey(items, entry.key());
        items.append(",null");
    }
    if (items.empty()) return false;
    out.append(first ? "\"" : ",\"").append(name).append("\":[").append(items).push_back(']');
    first = false;
    return true;
}

template <typename Map, typename ReadKey, typename ReadValue>
void applyMapDelta(Map &map, const nlohmann::json &delta, const char *name, ReadKey readKey, ReadValue readValue)
{
    const syncjson::Json *items = syncjson::optional(delta, name);
    if (!items) return;
    const syncjson::Json &list = syncjson::array(*items);
    if (list.size() % 2 != 0) syncjson::fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("Expected an even number of elements."));
    for (size_t i = 0; i < list.size(); i += 2) {
        auto key = readKey(list[i]);
        if (list[i + 1].is_null()) map.remove(key);
        else map.insert(std::move(key), readValue(list[i + 1]));
    }
}

void writeKeyJson(std::string &into, const WorkspaceSyncKey &key) { appendSyncJson(into, key); }
void writeNameJson(std::string &into, const QString &name) { syncjson::appendText(into, name); }

// The fields other than the maps and the projections.
bool sameScalars(const WorkspaceSyncState &a, const WorkspaceSyncState &b)
{
    return a.version == b.version && a.replica == b.replica && a.account == b.account && a.enabled == b.enabled && a.engineState == b.engineState &&
           a.counter == b.counter && a.captured == b.captured && a.fetched == b.fetched && a.lastSynced == b.lastSynced &&
           a.nextAttemptAt == b.nextAttemptAt && a.resetRequired == b.resetRequired;
}

bool sameProjections(const WorkspaceSyncState &a, const WorkspaceSyncState &b)
{
    return a.projectionBefore == b.projectionBefore && a.projectionAfter == b.projectionAfter && a.projectionObservedBefore == b.projectionObservedBefore;
}

} // namespace

namespace {

// The changed entries of a tracked map: every key it noted, with its value now or null when it is gone.
template <typename K, typename V, typename WriteKey, typename WriteValue>
bool appendTrackedMapDelta(std::string &out, const char *name, bool &first, const TrackedHash<K, V> &after, WriteKey writeKey,
                           WriteValue writeValue)
{
    if (after.wholeBefore()) return appendMapDelta(out, name, first, *after.wholeBefore(), static_cast<const QHash<K, V> &>(after), writeKey, writeValue);
    std::string items;
    for (auto entry = after.changedBefore().cbegin(); entry != after.changedBefore().cend(); ++entry) {
        const auto now = after.constFind(entry.key());
        const bool present = now != after.cend();
        if (!present && !entry.value()) continue;
        if (present && entry.value() && deltaSame(*entry.value(), now.value())) continue;
        if (!items.empty()) items.push_back(',');
        writeKey(items, entry.key());
        items.push_back(',');
        if (present) writeValue(items, now.value());
        else items.append("null");
    }
    if (items.empty()) return false;
    out.append(first ? "\"" : ",\"").append(name).append("\":[").append(items).push_back(']');
    first = false;
    return true;
}

} // namespace

void WorkspaceSyncState::startTracking()
{
    bindings.startTracking();
    registers.startTracking();
    pending.startTracking();
    systemFields.startTracking();
    baseline.startTracking();
    observed.startTracking();
    localFailures.startTracking();
}

void WorkspaceSyncState::stopTracking()
{
    bindings.stopTracking();
    registers.stopTracking();
    pending.stopTracking();
    systemFields.stopTracking();
    baseline.stopTracking();
    observed.stopTracking();
    localFailures.stopTracking();
}

void WorkspaceSyncState::rollBack()
{
    bindings.rollBack();
    registers.rollBack();
    pending.rollBack();
    systemFields.rollBack();
    baseline.rollBack();
    observed.rollBack();
    localFailures.rollBack();
}

bool appendTrackedSyncJsonDelta(std::string &out, const WorkspaceSyncState &before, const WorkspaceSyncState &after)
{
    const std::size_t start = out.size();
    out.push_back('{');
    bool first = true;
    bool changed = false;
    changed |= appendTrackedMapDelta(out, "registers", first, after.registers, writeKeyJson,
                                     [](std::string &into, const WorkspaceSyncRegister &reg) { appendSyncJson(into, reg); });
    changed |= appendTrackedMapDelta(out, "pending", first, after.pending, writeNameJson,
                                     [](std::string &into, const WorkspaceSyncRevision &revision) { appendSyncJson(into, revision); });
    changed |= appendTrackedMapDelta(out, "systemFields", first, after.systemFields, writeNameJson, syncjson::appendData);
    changed |= appendTrackedMapDelta(out, "baseline", first, after.baseline, writeKeyJson,
                                     [](std::string &into, const WorkspaceSyncValue &value) { appendSyncJson(into, value); });
    changed |= appendTrackedMapDelta(out, "observed", first, after.observed, writeKeyJson,
                                     [](std::string &into, const WorkspaceSyncClock &clock) { appendSyncJson(into, clock); });
    changed |= appendTrackedMapDelta(out, "localFailures", first, after.localFailures, writeKeyJson, syncjson::appendText);
    changed |= appendTrackedMapDelta(out, "bindings", first, after.bindings, syncjson::appendUuid, syncjson::appendUuid);
    // The other fields, as the untracked delta writes them.
    std::string rest;
    WorkspaceSyncState scalarsAfter;
    scalarsAfter.version = after.version;
    scalarsAfter.replica = after.replica;
    scalarsAfter.account = after.account;
    scalarsAfter.enabled = after.enabled;
    scalarsAfter.engineState = after.engineState;
    scalarsAfter.counter = after.counter;
    scalarsAfter.captured = after.captured;
    scalarsAfter.fetched = after.fetched;
    scalarsAfter.lastSynced = after.lastSynced;
    scalarsAfter.nextAttemptAt = after.nextAttemptAt;
    scalarsAfter.resetRequired = after.resetRequired;
    scalarsAfter.projectionBefore = after.projectionBefore;
    scalarsAfter.projectionAfter = after.projectionAfter;
    scalarsAfter.projectionObservedBefore = after.projectionObservedBefore;
    if (appendSyncJsonDelta(rest, before, scalarsAfter)) {
        // {"state":…} and/or {"projections":…}, without the braces, after the maps.
        out.append(first ? "" : ",").append(rest.substr(1, rest.size() - 2));
        first = false;
        changed = true;
    }
    if (!changed) {
        out.resize(start);
        return false;
    }
    out.push_back('}');
    return true;
}

bool appendSyncJsonDelta(std::string &out, const WorkspaceSyncState &before, const WorkspaceSyncState &after)
{
    const std::size_t start = out.size();
    out.push_back('{');
    bool first = true;
    bool changed = false;
    changed |= appendMapDelta(out, "registers", first, before.registers, after.registers, writeKeyJson,
                              [](std::string &into, const WorkspaceSyncRegister &reg) { appendSyncJson(into, reg); });
    changed |= appendMapDelta(out, "pending", first, before.pending, after.pending, writeNameJson,
                              [](std::string &into, const WorkspaceSyncRevision &revision) { appendSyncJson(into, revision); });
    changed |= appendMapDelta(out, "systemFields", first, before.systemFields, after.systemFields, writeNameJson, syncjson::appendData);
    changed |= appendMapDelta(out, "baseline", first, before.baseline, after.baseline, writeKeyJson,
                              [](std::string &into, const WorkspaceSyncValue &value) { appendSyncJson(into, value); });
    changed |= appendMapDelta(out, "observed", first, before.observed, after.observed, writeKeyJson,
                              [](std::string &into, const WorkspaceSyncClock &clock) { appendSyncJson(into, clock); });
    changed |= appendMapDelta(out, "localFailures", first, before.localFailures, after.localFailures, writeKeyJson, syncjson::appendText);
    changed |= appendMapDelta(out, "bindings", first, before.bindings, after.bindings, syncjson::appendUuid, syncjson::appendUuid);
    if (!sameScalars(before, after)) {
        // The journal's own JSON without its maps and projections: its decoder reads the fields back.
        WorkspaceSyncState scalars = after;
        scalars.bindings.clear();
        scalars.registers.clear();
        scalars.pending.clear();
        scalars.systemFields.clear();
        scalars.baseline.clear();
        scalars.observed.clear();
        scalars.localFailures.clear();
        scalars.projectionBefore.reset();
        scalars.projectionAfter.reset();
        scalars.projectionObservedBefore.reset();
        out.append(first ? "\"state\":" : ",\"state\":");
        first = false;
        appendSyncJson(out, scalars);
        changed = true;
    }
    if (!sameProjections(before, after)) {
        out.append(first ? "\"projections\":" : ",\"projections\":");
        first = false;
        syncjson::ObjectWriter projections(out);
        projections.boolean("set", true);
        if (after.projectionBefore) appendSyncJson(projections.key("before"), *after.projectionBefore);
        if (after.projectionAfter) appendSyncJson(projections.key("after"), *after.projectionAfter);
        if (after.projectionObservedBefore) appendClocks(projections.key("observedBefore"), *after.projectionObservedBefore);
        changed = true;
    }
    if (!changed) {
        out.resize(start);
        return false;
    }
    out.push_back('}');
    return true;
}

void applySyncJsonDelta(WorkspaceSyncState &state, const nlohmann::json &delta)
{
    using namespace syncjson;
    object(delta);
    applyMapDelta(state.registers, delta, "registers", workspaceSyncKeyFromJson, workspaceSyncRegisterFromJson);
    applyMapDelta(state.pending, delta, "pending", [](const Json &json) { return text(json); }, workspaceSyncRevisionFromJson);
    applyMapDelta(state.systemFields, delta, "systemFields", [](const Json &json) { return text(json); }, [](const Json &json) { return data(json); });
    applyMapDelta(state.baseline, delta, "baseline", workspaceSyncKeyFromJson, workspaceSyncValueFromJson);
    applyMapDelta(state.observed, delta, "observed", workspaceSyncKeyFromJson, workspaceSyncClockFromJson);
    applyMapDelta(state.localFailures, delta, "localFailures", workspaceSyncKeyFromJson, [](const Json &json) { return text(json); });
    applyMapDelta(state.bindings, delta, "bindings", [](const Json &json) { return uuid(json); }, [](const Json &json) { return uuid(json); });
    if (const Json *fields = optional(delta, "state")) {
        const WorkspaceSyncState scalars = workspaceSyncStateFromJson(*fields);
        state.version = scalars.version;
        state.replica = scalars.replica;
        state.account = scalars.account;
        state.enabled = scalars.enabled;
        state.engineState = scalars.engineState;
        state.counter = scalars.counter;
        state.captured = scalars.captured;
        state.fetched = scalars.fetched;
        state.lastSynced = scalars.lastSynced;
        state.nextAttemptAt = scalars.nextAttemptAt;
        state.resetRequired = scalars.resetRequired;
    }
    if (const Json *projections = optional(delta, "projections")) {
        object(*projections);
        state.projectionBefore.reset();
        state.projectionAfter.reset();
        state.projectionObservedBefore.reset();
        if (const Json *before = optional(*projections, "before")) state.projectionBefore = workspaceSyncSnapshotFromJson(*before);
        if (const Json *after = optional(*projections, "after")) state.projectionAfter = workspaceSyncSnapshotFromJson(*after);
        if (const Json *clocks = optional(*projections, "observedBefore")) state.projectionObservedBefore = clocksFromJson(*clocks);
    }
}

} // namespace orvane
