/*
 * Checks how a sync journal turns local snapshots and received revisions into registers, pending
 * uploads and a baseline. The journal tests build state from fixed ids and compare fields, or
 * whole journals, afterwards. Local edits enter through write, captureLocalChanges or connect;
 * another machine's revisions enter through merge, and the conflict test passes the pending
 * revisions of two journals to each other. Project redirects, interrupted projections and upload
 * batches have tests of their own. Order matters inside a test, since later steps build on the
 * registers and baseline left by earlier ones.
 */
#include "SyncFixtures.h"

#include "OrvaneHarnessCore/Sync/WorkspaceSyncState.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;
using namespace syncfixtures;

namespace {

// The fixed replica makes the clocks and actors derived from it repeatable, so two journals made
// with the same number can be compared whole.
WorkspaceSyncState journalWithReplica(int n)
{
    WorkspaceSyncState state = WorkspaceSyncState::make();
    state.replica = fixedID(n);
    return state;
}

// The list is a copy, so it keeps the revisions of this moment when the journal is merged or
// written to afterwards.
QList<WorkspaceSyncRevision> pendingOf(const WorkspaceSyncState &state) { return state.pending.values(); }

} // namespace

TEST(WorkspaceSyncState, JsonOfANewJournalAndItsRequiredMembers)
{
    // The whole text is compared, so the member order is fixed too. Account and last sync time are
    // unset here and are left out rather than written as null.
    WorkspaceSyncState state = journalWithReplica(1);
    const QByteArray fresh = encodeSyncJson(state);
    EXPECT_EQ(fresh, QByteArray(R"({"version":1,"replica":"00000000-0000-0000-0000-000000000001","enabled":true,"bindings":[],"registers":[],)"
                                R"("pending":{},"systemFields":{},"baseline":[],"observed":[],"counter":0,"localFailures":[],"captured":false,"fetched":false})"));
    // The largest 64-bit count cannot be held exactly by a double, so it shows that the counter
    // keeps its integer digits on the way out and back.
    state.counter = std::numeric_limits<quint64>::max();
    // A map keyed by ids becomes a flat array of key, value, key, value, while systemFields, keyed
    // by text, becomes an object. The bytes 01 02 are written as base64, "AQI=".
    state.bindings.insert(fixedID(2), fixedID(3));
    state.systemFields.insert(QStringLiteral("r"), QByteArray("\x01\x02"));
    state.lastSynced = ContentDate{12.5};
    // The name holds a slash because the encoder escapes it: a/b is written as a\/b. The decoder
    // must undo this for the round trip below to be equal.
    state.write(WorkspaceSyncValue::claude({true, QStringLiteral("a/b")}), {WorkspaceSyncKey::Kind::claude, fixedID(3), std::nullopt});
    const QByteArray full = encodeSyncJson(state);
    EXPECT_TRUE(full.contains(R"("bindings":["00000000-0000-0000-0000-000000000002","00000000-0000-0000-0000-000000000003"])"));
    EXPECT_TRUE(full.contains(R"("counter":18446744073709551615)"));
    EXPECT_TRUE(full.contains(R"("systemFields":{"r":"AQI="})"));
    EXPECT_TRUE(full.contains(R"("name":"a\/b")"));
    EXPECT_EQ(decodeWorkspaceSyncState(full), state);

    // Unknown members are ignored; a missing required one fails; a missing optional one is absent.
    nlohmann::json json = syncjson::parse(full);
    json["later"] = 1;
    EXPECT_EQ(workspaceSyncStateFromJson(json), state);
    // The erasures add up: lastSynced is still missing when captured is erased, yet the error
    // names only captured.
    json.erase("lastSynced");
    EXPECT_FALSE(workspaceSyncStateFromJson(json).lastSynced);
    json.erase("captured");
    EXPECT_EQ(thrownText([&] { workspaceSyncStateFromJson(json); }), "No value associated with key \"captured\".");
}

TEST(WorkspaceSyncState, TheFirstAccountBindsTheJournal)
{
    WorkspaceSyncState state = WorkspaceSyncState::make();
    // Binding the same account again is accepted without effect. Another account is refused before
    // the field changes, so the journal still belongs to A after the throw.
    state.bindAccount(QStringLiteral("A"));
    state.bindAccount(QStringLiteral("A"));
    EXPECT_EQ(thrownText([&] { state.bindAccount(QStringLiteral("B")); }),
              "This workspace belongs to a different sync folder account. Local changes are safe. Choose this workspace's original sync folder to resume sync.");
    EXPECT_EQ(state.account, "A");
}

TEST(WorkspaceSyncState, ProjectGroupsAreRootedAtTheSmallestID)
{
    // Redirects join projects into groups whatever their direction, and the smallest id is the
    // root. With 4 to 6 and 8 to 6 the group is 4, 6 and 8, so 6 maps to 4 although the redirect
    // points the other way. An id known only as a target, such as 3 in the first case, counts as a
    // member.
    const struct {
        const char *name;
        QList<std::pair<int, std::optional<int>>> records; // project, redirect
        QHash<int, int> roots;
    } cases[] = {
        {"redirect to a smaller id", {{5, 3}}, {{5, 3}, {3, 3}}},
        {"redirect to a larger id", {{3, 5}}, {{5, 3}, {3, 3}}},
        {"two into one", {{4, 6}, {8, 6}}, {{4, 4}, {6, 4}, {8, 4}}},
        {"alone", {{7, std::nullopt}}, {{7, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceSyncState state = journalWithReplica(100);
        for (const auto &[project, redirect] : c.records) {
            const std::optional<QUuid> target = redirect ? std::optional(fixedID(*redirect)) : std::nullopt;
            state.write(projectValue(fixedID(project), QStringLiteral("P%1").arg(project), target), projectKey(fixedID(project)));
        }
        // The sizes are compared first because the loop only looks up expected ids and would not
        // notice an extra one.
        const QHash<QUuid, QUuid> roots = state.projectRoots();
        EXPECT_EQ(roots.size(), c.roots.size());
        for (auto root = c.roots.cbegin(); root != c.roots.cend(); ++root) EXPECT_EQ(roots.value(fixedID(root.key())), fixedID(root.value()));
        // A group is listed once and without a redirect, even when the root has no record of its
        // own (5 to 3) or its own record redirects (3 to 5).
        const QList<SharedWorkspaceProject> shared = state.sharedProjects();
        ASSERT_EQ(shared.size(), 1);
        EXPECT_FALSE(shared.first().redirectTo);
    }
    WorkspaceSyncState state = journalWithReplica(100);
    // An id the journal has never seen is its own root.
    EXPECT_EQ(state.canonicalProject(fixedID(9)), fixedID(9));
    // Numbers in names compare by value, so "App 2" comes before "App 10". Plain text order and id
    // order would both give the reverse.
    state.write(projectValue(fixedID(20), QStringLiteral("App 10")), projectKey(fixedID(20)));
    state.write(projectValue(fixedID(21), QStringLiteral("App 2")), projectKey(fixedID(21)));
    const QList<SharedWorkspaceProject> shared = state.sharedProjects();
    ASSERT_EQ(shared.size(), 2);
    EXPECT_EQ(shared[0].name, "App 2");
    EXPECT_EQ(shared[1].name, "App 10");
}

TEST(WorkspaceSyncState, MergeStopsAtTheFirstFailure)
{
    const QUuid other = fixedID(2);
    const WorkspaceSyncKey key = preferenceKey(WorkspaceSyncKey::Kind::fontSize);
    // The counts rise from 7 to 9 for one actor, so an accepted later revision would replace the
    // earlier tip. The second has a size out of range and the third a value of the wrong type for
    // its key.
    const auto r1 = revisionOf(fixedID(11), key, {{other, 7}}, WorkspaceSyncValue::fontSize(12), other);
    const auto r2 = revisionOf(fixedID(12), key, {{other, 8}}, WorkspaceSyncValue::fontSize(30), other);
    const auto r3 = revisionOf(fixedID(13), key, {{other, 9}}, WorkspaceSyncValue::wrapConsole(true), other);
    WorkspaceSyncState state = journalWithReplica(1);
    // The merge is not all or nothing: the first revision stays applied. The message is the second
    // one's, so the third was not reached, and the counter stops at 7, the highest count accepted.
    EXPECT_EQ(thrownText([&] { state.merge({r1, r2, r3}); }), "Invalid shared font size.");
    EXPECT_EQ(state.registers.value(key).tips, QList{r1});
    EXPECT_EQ(state.counter, 7u);

    // Saved revisions leave the pending map unless a newer write of the key waits under the same name.
    WorkspaceSyncState mine = journalWithReplica(1);
    // A record name comes from the key and the replica, so the write of 13 takes the place of 12
    // in the pending map. This is the state when a value changes while its upload is under way.
    mine.write(WorkspaceSyncValue::fontSize(12), key);
    const WorkspaceSyncRevision uploaded = pendingOf(mine).first();
    mine.write(WorkspaceSyncValue::fontSize(13), key);
    // The saved revision has the waiting one's name but not its content. Removing by name alone
    // would lose the write of 13 before it was uploaded.
    mine.markSaved(uploaded);
    EXPECT_EQ(mine.pending.size(), 1);
    mine.markSaved(pendingOf(mine).first());
    EXPECT_TRUE(mine.pending.isEmpty());
}

TEST(WorkspaceSyncState, CaptureOfLocalChanges)
{
    const QUuid p = fixedID(1);
    const WorkspaceSyncKey font = preferenceKey(WorkspaceSyncKey::Kind::fontSize);
    const WorkspaceSyncKey wrap = preferenceKey(WorkspaceSyncKey::Kind::wrapConsole);
    const WorkspaceSyncKey fits = noteKey(p, fixedID(2));
    const WorkspaceSyncKey tooLarge = noteKey(p, fixedID(3));
    // Measures the value with an empty body, then fills the rest with x, which takes one byte each
    // in JSON. The length is that of the value alone, without the revision around it.
    const auto noteOfLength = [](const QUuid &id, qsizetype length) {
        ProjectNote note = sharedNote(id, QStringLiteral("N"), QString());
        const qsizetype bare = syncJsonLength(WorkspaceSyncValue::note(note));
        note.body = QString(length - bare, QLatin1Char('x'));
        return WorkspaceSyncValue::note(note);
    };
    WorkspaceSyncSnapshot snapshot;
    snapshot.connectedProjects = {p};
    snapshot.values.insert(font, WorkspaceSyncValue::fontSize(13));
    snapshot.values.insert(wrap, WorkspaceSyncValue::wrapConsole(true));
    snapshot.values.insert(fits, noteOfLength(fixedID(2), 650'000));
    snapshot.values.insert(tooLarge, noteOfLength(fixedID(3), 650'001));
    ASSERT_EQ(syncJsonLength(snapshot.values.value(fits)), 650'000);

    WorkspaceSyncState state = journalWithReplica(5);
    // Preferences go into the baseline without a register, so only a later change to them counts
    // as an edit. The oversized note gets neither a register nor a baseline entry, only its
    // failure text.
    state.captureLocalChanges(snapshot);
    // The first capture publishes no preference; the large note stays here with its sentence.
    ASSERT_EQ(state.registers.keys(), QList{fits});
    EXPECT_EQ(state.localFailures.value(tooLarge), "A note exceeds the 650 KB sync limit. It stays on this computer. Other changes continue to sync.");
    EXPECT_TRUE(state.captured);
    EXPECT_TRUE(state.baseline.contains(font) && state.baseline.contains(wrap) && !state.baseline.contains(tooLarge));
    // Content of a project is counted under an actor derived from the replica and the project, not
    // under the replica itself.
    EXPECT_EQ(state.registers.value(fits).tips.first().clock, (WorkspaceSyncClock{{WorkspaceSyncRevision::actorFor(fixedID(5), fits), 1}}));

    // Capturing an unchanged snapshot must leave the whole journal equal, counter included;
    // otherwise repeated captures would keep producing uploads.
    const WorkspaceSyncState once = state;
    state.captureLocalChanges(snapshot);
    EXPECT_EQ(state, once);

    // The font now differs from the baseline (13 to 14) and gets its first register. The note is
    // missing from the snapshot although its project is connected, so it is captured as a
    // deletion.
    snapshot.values.insert(font, WorkspaceSyncValue::fontSize(14));
    snapshot.values.remove(fits);
    state.captureLocalChanges(snapshot);
    EXPECT_EQ(state.registers.value(font).tips.size(), 1);
    // The deletion is a revision without a value, built on the earlier tip. It dominates that tip,
    // which is why one tip remains rather than two.
    ASSERT_EQ(state.registers.value(fits).tips.size(), 1);
    EXPECT_FALSE(state.registers.value(fits).tips.first().value);
    EXPECT_FALSE(state.baseline.contains(fits));
}

TEST(WorkspaceSyncState, ConcurrentEditsBecomeTheSameConflictCopiesOnBothMachines)
{
    const QUuid p = fixedID(1);
    const WorkspaceSyncKey note = noteKey(p, fixedID(2));
    const WorkspaceSyncKey list = listKey(p, fixedID(3));
    WorkspaceSyncState first = journalWithReplica(10);
    WorkspaceSyncState second = journalWithReplica(11);
    WorkspaceSyncSnapshot original;
    original.connectedProjects = {p};
    original.values.insert(note, WorkspaceSyncValue::note(sharedNote(fixedID(2), QStringLiteral("N"))));
    original.values.insert(list, WorkspaceSyncValue::list(sharedList(fixedID(3), QStringLiteral("L"), {fixedID(4)})));
    // Both journals start from the same revisions. The two edits below therefore build on a common
    // ancestor without having seen each other, which makes them concurrent.
    first.captureLocalChanges(original);
    second.merge(pendingOf(first));
    second.applyLocal(original, second);

    // Changes the note body and the task text but keeps ids and titles, so both machines edit the
    // same two records.
    const auto edited = [&](const QString &text) {
        WorkspaceSyncSnapshot snapshot = original;
        snapshot.values.insert(note, WorkspaceSyncValue::note(sharedNote(fixedID(2), QStringLiteral("N"), text)));
        ProjectTaskList changed = sharedList(fixedID(3), QStringLiteral("L"), {fixedID(4)});
        changed.tasks[0].text = text;
        snapshot.values.insert(list, WorkspaceSyncValue::list(changed));
        return snapshot;
    };
    first.captureLocalChanges(edited(QStringLiteral("first")));
    second.captureLocalChanges(edited(QStringLiteral("second")));
    // Taken before the merge, because merging adds conflict copies to the first journal's pending
    // map. The second journal must work out the copies itself rather than receive them.
    const QList<WorkspaceSyncRevision> fromFirst = pendingOf(first);
    first.merge(pendingOf(second));
    second.merge(fromFirst);

    for (const WorkspaceSyncState *state : {&first, &second}) EXPECT_EQ(state->conflictCount(), 2);
    QList<WorkspaceSyncRevision> copies;
    for (const WorkspaceSyncRevision &revision : std::as_const(first.pending)) {
        // A payload holds one type, so at most one of these pointers is set; other payloads give
        // an empty title and are passed over.
        const auto *shared = std::get_if<SharedWorkspaceNote>(&revision.value->payload);
        const auto *sharedTasks = std::get_if<SharedWorkspaceList>(&revision.value->payload);
        const QString title = shared ? shared->value.title : sharedTasks ? sharedTasks->value.title : QString();
        if (title.endsWith(QStringLiteral(" — Conflict copy"))) copies.append(revision);
    }
    ASSERT_EQ(copies.size(), 2);
    for (const WorkspaceSyncRevision &copy : copies) {
        // Equality covers the revision id, and the record name matches as well, so both machines
        // upload one and the same record instead of a copy each. The copy's item id is its
        // revision id.
        EXPECT_EQ(second.pending.value(copy.recordName()), copy);
        EXPECT_EQ(copy.key.item, copy.id);
    }
    // Resolving again must find nothing to do; new copies here would multiply with further merges.
    const WorkspaceSyncState resolved = first;
    first.resolveConflicts();
    EXPECT_EQ(first, resolved);
    EXPECT_EQ(first.projection(), second.projection());
}

TEST(WorkspaceSyncState, RecoveredLocalVersionsKeepTheirID)
{
    const QUuid p = fixedID(1);
    const WorkspaceSyncKey key = noteKey(p, fixedID(2));
    // The journal holds a projection from "Mine" to "Theirs" while the content given to recovery
    // is still "Mine", the state before that projection took effect.
    WorkspaceSyncState state = journalWithReplica(7);
    WorkspaceSyncSnapshot before;
    before.connectedProjects = {p};
    before.values.insert(key, WorkspaceSyncValue::note(sharedNote(fixedID(2), QStringLiteral("Mine"))));
    WorkspaceSyncSnapshot after = before;
    after.values.insert(key, WorkspaceSyncValue::note(sharedNote(fixedID(2), QStringLiteral("Theirs"))));
    state.baseline = before.values;
    state.projectionBefore = before;
    state.projectionAfter = after;
    state.projectionObservedBefore = WorkspaceSyncClocks();

    QList<QUuid> ids;
    // Both runs start from the same saved state. The id is computed from the key and the value
    // alone, so a recovery that is repeated from the start writes the same copy and not a second
    // one.
    for (int run = 0; run < 2; ++run) {
        WorkspaceSyncState recovering = state;
        recovering.recoverLocalVersions(before);
        const QUuid id = workspaceSyncRecoveryID(key, before.values.value(key));
        const WorkspaceSyncRegister copy = recovering.registers.value(noteKey(p, id));
        ASSERT_EQ(copy.tips.size(), 1);
        EXPECT_EQ(std::get<SharedWorkspaceNote>(copy.tips.first().value->payload).value.title, "Mine — Recovered local version");
        // Recovery writes only the copy under its new id and leaves the original key without a
        // register.
        EXPECT_FALSE(recovering.registers.contains(key));
        ids.append(id);
        // Again on the recovered journal: the copy exists, nothing more is written.
        const WorkspaceSyncState recovered = recovering;
        recovering.recoverLocalVersions(before);
        EXPECT_EQ(recovering.registers, recovered.registers);
    }
    EXPECT_EQ(ids[0], ids[1]);
    // Without a recorded projection there is nothing to recover, and the journal stays as it was.
    WorkspaceSyncState untouched = journalWithReplica(7);
    untouched.recoverLocalVersions(before);
    EXPECT_EQ(untouched, journalWithReplica(7));
}

TEST(WorkspaceSyncBatch, PrefixesInRecordNameOrderWithinTheLimits)
{
    const QUuid replica = fixedID(1);
    QList<WorkspaceSyncRevision> small;
    // Record names start with a hash of the key, so the order of this list is not the order of the
    // names. At these sizes the limit of 100 revisions is reached before the byte limit.
    for (int i = 0; i < 101; ++i) {
        const WorkspaceSyncKey key = noteKey(fixedID(2), fixedID(100 + i));
        small.append(revisionOf(fixedID(1000 + i), key, {{replica, 1}}, std::nullopt, replica));
    }
    const QList<WorkspaceSyncRevision> batch = WorkspaceSyncBatch::next(small, 800'000, 100);
    ASSERT_EQ(batch.size(), 100);
    QStringList names;
    for (const WorkspaceSyncRevision &revision : small) names.append(revision.recordName());
    names.sort();
    // The batch holds the 100 smallest names, indexes 0 to 99, so only the largest name waits for
    // the next batch.
    EXPECT_EQ(batch.last().recordName(), names[99]);
    EXPECT_TRUE(WorkspaceSyncBatch::next({}, 800'000, 100).isEmpty());

    // Revisions of given JSON sizes, in record-name order.
    const auto sized = [&](const QList<qsizetype> &sizes) {
        // The name does not depend on the revision id or the value, so throwaway revisions are
        // enough to rank 20 items. The size at index i then goes to the item with the i-th
        // smallest name, which allows at most 20 sizes.
        QList<std::pair<QString, int>> order;
        for (int i = 0; i < 20; ++i) order.append({revisionOf(fixedID(1), noteKey(fixedID(3), fixedID(200 + i)), {}, std::nullopt, replica).recordName(), i});
        std::sort(order.begin(), order.end());
        QList<WorkspaceSyncRevision> result;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QUuid item = fixedID(200 + order[i].second);
            WorkspaceSyncRevision revision =
                revisionOf(fixedID(300 + int(i)), noteKey(fixedID(3), item), {{replica, 1}}, WorkspaceSyncValue::note(sharedNote(item, "N", "")), replica);
            const qsizetype bare = syncJsonLength(revision);
            std::get<SharedWorkspaceNote>(revision.value->payload).value.body = QString(sizes[i] - bare, QLatin1Char('x'));
            result.append(revision);
        }
        return result;
    };
    // Two of 400,000 add up to exactly 800,000 and fit; one byte more leaves a batch of one. In
    // the last case the 100,000 would fit beside the 500,000, but a batch is a prefix and does not
    // skip the 400,000 between them.
    const struct {
        QList<qsizetype> sizes;
        qsizetype firstBatch;
    } cases[] = {
        {{400'000, 400'000}, 2},
        {{400'000, 400'001}, 1},
        {{500'000, 400'000, 100'000}, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(WorkspaceSyncBatch::next(sized(c.sizes), 800'000, 100).size(), c.firstBatch);
    // A revision larger than the limit by itself could never be sent, so it throws instead of
    // giving an empty batch.
    EXPECT_EQ(thrownText([&] { WorkspaceSyncBatch::next(sized({1000}), 999, 100); }), "A shared record exceeds the upload batch limit.");
}

TEST(WorkspaceSyncState, ConnectingSharedProjects)
{
    const QUuid local = fixedID(1);
    const QUuid otherLocal = fixedID(2);
    const QUuid shared = fixedID(20);
    WorkspaceSyncState state = journalWithReplica(9);
    // The shared project already holds a note that differs from the local one and one that is the same.
    state.write(projectValue(shared, QStringLiteral("App")), projectKey(shared));
    const ProjectNote same = sharedNote(fixedID(30), QStringLiteral("Same"));
    state.write(WorkspaceSyncValue::note(same), noteKey(shared, same.id));
    state.write(WorkspaceSyncValue::note(sharedNote(fixedID(31), QStringLiteral("Theirs"))), noteKey(shared, fixedID(31)));

    ProjectContent content = ProjectContent::make(local, QStringLiteral("App"), QStringLiteral("/a/App.xcodeproj"));
    // Only the modification date differs from the shared note, and that does not make it another
    // note: no copy is written for it.
    ProjectNote sameLocal = same;
    sameLocal.modified = ContentDate{77};
    ProjectNote mine = sharedNote(fixedID(31), QStringLiteral("Mine"));
    content.notes = {sameLocal, mine, sharedNote(fixedID(32), QStringLiteral("New"))};
    content.lists = {sharedList(fixedID(33), QStringLiteral("L"), {fixedID(34)})};
    const qsizetype registersBefore = state.registers.size();
    state.connect(local, shared, content, {local, otherLocal});
    EXPECT_EQ(state.bindings.value(local), shared);
    EXPECT_EQ(state.registers.size(), registersBefore + 3); // the copy of "Mine", "New" and the list
    bool copied = false;
    for (auto entry = state.registers.cbegin(); entry != state.registers.cend(); ++entry) {
        // Finds the copy by its title, because its id is new. The id inside the note and the one
        // in the register key must agree.
        const WorkspaceSyncRevision &tip = entry.value().tips.last();
        if (const auto *note = tip.value ? std::get_if<SharedWorkspaceNote>(&tip.value->payload) : nullptr; note && note->value.title == "Mine — From this Mac") {
            copied = true;
            EXPECT_NE(note->value.id, mine.id);
            EXPECT_EQ(entry.key(), noteKey(shared, note->value.id));
        }
    }
    EXPECT_TRUE(copied);

    // The shared project is refused while the project bound to it is among the listed local ones.
    // Without that project in the list, its binding no longer blocks another. The second call runs
    // on a copy, so local stays bound in state.
    EXPECT_EQ(thrownText([&] { state.connect(otherLocal, shared, std::nullopt, {local, otherLocal}); }),
              "This shared project is already connected on this computer.");
    WorkspaceSyncState gone = state;
    gone.connect(otherLocal, shared, std::nullopt, {otherLocal});
    EXPECT_EQ(gone.bindings.value(otherLocal), shared);

    // Moving to another shared project: the smaller root wins, the other is redirected, the baseline follows.
    const QUuid smaller = fixedID(10);
    state.write(projectValue(smaller, QStringLiteral("Other")), projectKey(smaller));
    state.baseline.insert(noteKey(shared, fixedID(32)), WorkspaceSyncValue::note(sharedNote(fixedID(32), QStringLiteral("New"))));
    state.connect(local, smaller, std::nullopt, {local});
    EXPECT_EQ(state.bindings.value(local), smaller);
    EXPECT_EQ(state.canonicalProject(shared), smaller);
    EXPECT_TRUE(state.baseline.contains(noteKey(smaller, fixedID(32))));
    // The reverse direction: the project asked for has the larger id, so 40 is redirected to 10
    // and the binding stays at 10.
    const QUuid larger = fixedID(40);
    state.write(projectValue(larger, QStringLiteral("Third")), projectKey(larger));
    state.connect(local, larger, std::nullopt, {local});
    EXPECT_EQ(state.bindings.value(local), smaller);
    EXPECT_EQ(state.canonicalProject(larger), smaller);
}
