/*
 * Checks the rules a single revision follows and how a register chooses among revisions of one
 * key. Record names and actor ids are compared with SHA-256 digests computed here. Clocks give a
 * partial order: after builds a clock above the tips it is given, dominates compares two clocks,
 * and a register keeps only tips that no other dominates. Validation is run over a table in which
 * a case gives either the expected sentence or none.
 */
#include "SyncFixtures.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncRevision.h"
#include "QtPrinters.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;
using namespace syncfixtures;

namespace {

// Validation gives this one sentence for a bad clock, a missing actor entry and a wrong version as
// well as for size.
constexpr char tooLargeText[] = "A shared workspace record is invalid or exceeds 700 KB. Its local content was retained.";
constexpr quint64 topCount = std::numeric_limits<quint64>::max();

// An empty clock is replaced by one count for the derived actor, since validation requires that
// entry. A case that needs an empty clock must therefore clear it afterwards. A clock that is
// given is used as it stands, even without the actor.
WorkspaceSyncRevision revisionWith(const WorkspaceSyncKey &key, std::optional<WorkspaceSyncValue> value, WorkspaceSyncClock clock = {})
{
    const QUuid replica = fixedID(900);
    const QUuid actor = WorkspaceSyncRevision::actorFor(replica, key);
    if (clock.isEmpty()) clock.insert(actor, 1);
    return WorkspaceSyncRevision::make(fixedID(901), replica, key, std::move(clock), std::move(value), actor);
}

} // namespace

TEST(WorkspaceSyncRevision, RecordNamesAndActors)
{
    const QUuid project = fixedID(1);
    const QUuid note = fixedID(2);
    // This id contains letters, unlike the fixed ones, so the test shows that the record name
    // writes the replica in upper case.
    const QUuid replica = QUuid(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
    const WorkspaceSyncRevision revision = revisionOf(fixedID(3), noteKey(project, note), {{replica, 1}}, std::nullopt, replica);
    const QByteArray digest = QCryptographicHash::hash("note:00000000-0000-0000-0000-000000000001:00000000-0000-0000-0000-000000000002",
                                                       QCryptographicHash::Sha256);
    // The name is the digest of kind, project and item, a dot, and the replica: 64 + 1 + 36 = 101
    // characters.
    EXPECT_EQ(revision.recordName(), QString::fromLatin1(digest.toHex()) + ".ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(revision.recordName().size(), 101);

    // A preference key has no project to mix in, so its actor is the replica itself.
    EXPECT_EQ(WorkspaceSyncRevision::actorFor(replica, preferenceKey(WorkspaceSyncKey::Kind::fontSize)), replica);
    // A project whose digest's byte 6 carries no UUID version: the actor keeps every bit of it.
    int checked = 0;
    // Looks for three projects whose digest has 0 or 9 to 15 in the high half of byte 6. Code that
    // forced a UUID version into the actor would change those bits, and the raw comparison with
    // the first 16 bytes would fail.
    for (int n = 1; n < 200 && checked < 3; ++n) {
        const QByteArray hash = QCryptographicHash::hash(
            (contentIdText(fixedID(n)) + QLatin1Char(':') + contentIdText(replica)).toUtf8(), QCryptographicHash::Sha256);
        const int version = (quint8(hash[6]) >> 4);
        if (version >= 1 && version <= 8) continue;
        ++checked;
        const QUuid actor = WorkspaceSyncRevision::actorFor(replica, noteKey(fixedID(n), note));
        EXPECT_EQ(actor.toRfc4122(), hash.left(16));
        // Only the project and the replica enter the actor, so another kind of key in the same
        // project gives the same one.
        EXPECT_EQ(actor, WorkspaceSyncRevision::actorFor(replica, {WorkspaceSyncKey::Kind::claude, fixedID(n), std::nullopt}));
    }
    // Keeps the loop from passing without having checked anything.
    EXPECT_EQ(checked, 3);
}

TEST(WorkspaceSyncRevision, Dominance)
{
    // One clock dominates when none of its counts is smaller and at least one is larger. A missing
    // entry reads as 0, so {a:1} and {a:1, b:0} are equal and neither dominates. {a:2, b:1}
    // against {a:1, b:2} is concurrent. The last pair differs by one at the top of the range,
    // where a comparison through doubles would see no difference.
    const QUuid a = fixedID(1);
    const QUuid b = fixedID(2);
    const struct {
        WorkspaceSyncClock left, right;
        bool leftDominates, rightDominates;
    } cases[] = {
        {{{a, 2}, {b, 1}}, {{a, 1}, {b, 1}}, true, false},
        {{{a, 2}, {b, 1}}, {{a, 2}}, true, false},
        {{{a, 2}, {b, 1}}, {{a, 2}, {b, 1}}, false, false},
        {{{a, 2}, {b, 1}}, {{a, 1}, {b, 2}}, false, false},
        {{{a, 1}}, {{a, 1}, {b, 0}}, false, false},
        {{{a, topCount}}, {{a, topCount - 1}}, true, false},
    };
    for (const auto &c : cases) {
        const auto left = revisionOf(fixedID(5), preferenceKey(WorkspaceSyncKey::Kind::fontSize), c.left, std::nullopt, a);
        const auto right = revisionOf(fixedID(6), preferenceKey(WorkspaceSyncKey::Kind::fontSize), c.right, std::nullopt, a);
        EXPECT_EQ(left.dominates(right), c.leftDominates);
        EXPECT_EQ(right.dominates(left), c.rightDominates);
    }
}

TEST(WorkspaceSyncRevision, Validation)
{
    const QUuid p = fixedID(1);
    const QUuid n = fixedID(2);
    const WorkspaceSyncKey note = noteKey(p, n);
    const WorkspaceSyncKey claude{WorkspaceSyncKey::Kind::claude, p, std::nullopt};
    const WorkspaceSyncKey fontSize = preferenceKey(WorkspaceSyncKey::Kind::fontSize);
    const WorkspaceSyncKey project = projectKey(p);

    // A note whose revision JSON is exactly the limit, and one byte more.
    WorkspaceSyncRevision exact = revisionWith(note, WorkspaceSyncValue::note(sharedNote(n, QStringLiteral("T"), QString())));
    // Measures the whole revision with an empty body and fills it with x at one byte each, so the
    // total lands exactly on the limit.
    const qsizetype bare = syncJsonLength(exact);
    std::get<SharedWorkspaceNote>(exact.value->payload).value.body = QString(WorkspaceSyncRevision::maximumBytes - bare, QLatin1Char('x'));
    WorkspaceSyncRevision over = exact;
    std::get<SharedWorkspaceNote>(over.value->payload).value.body += QLatin1Char('x');
    ASSERT_EQ(syncJsonLength(exact), 700'000);
    // Breaks two rules at once to fix their order: the size sentence must win over the identity
    // one. Dropping the item shortens the JSON, and the 100 extra characters keep it above the
    // limit.
    WorkspaceSyncRevision overWrongShape = over;
    overWrongShape.key.item.reset();
    std::get<SharedWorkspaceNote>(overWrongShape.value->payload).value.body += QString(100, QLatin1Char('x'));

    WorkspaceSyncClock full;
    const QUuid noteActor = WorkspaceSyncRevision::actorFor(fixedID(900), note);
    // The actor's own entry and 255 others make 256. The actor has to be among them, or the case
    // would fail for another reason than the number of entries.
    full.insert(noteActor, 1);
    for (int i = 1; i < 256; ++i) full.insert(fixedID(1000 + i), 1);
    WorkspaceSyncClock tooMany = full;
    tooMany.insert(fixedID(5000), 1);
    // Here the replica has no entry either. In the next revision the clock names only the replica
    // and the actor is removed, so the replica's entry is the one that counts.
    WorkspaceSyncRevision withoutActorEntry = revisionWith(note, std::nullopt, {{fixedID(7), 1}});
    WorkspaceSyncRevision replicaStandsIn = revisionWith(note, std::nullopt, {{fixedID(900), 1}});
    replicaStandsIn.actor.reset();

    // An e with a combining accent is two UTF-16 units but one character to a reader. The text has
    // 160 units and still passes as 80 characters; one more x makes 81.
    const QString eightyCharacters = QString(QStringLiteral("e\u0301")).repeated(80);
    QList<SharedSentryAssociation> tooManyAssociations(257, SharedSentryAssociation{"u", "h", "o", "p"});
    // Two tasks share an id in the first list; in the second, a task names a parent that is not in
    // the list. Both are reported with the content vault's sentence rather than a sync one.
    ProjectTaskList repeated = sharedList(n, QStringLiteral("L"), {fixedID(3), fixedID(3)});
    ProjectTaskList orphan = sharedList(n, QStringLiteral("L"), {fixedID(3)});
    orphan.tasks[0].parentID = fixedID(99);

    const QString vaultInvalid = ContentVaultError::invalidData().userText();
    const struct {
        const char *name;
        WorkspaceSyncRevision revision;
        QString error; // empty: valid
    } cases[] = {
        {"exactly 700,000 bytes", exact, QString()},
        {"700,001 bytes", over, tooLargeText},
        {"size before identity", overWrongShape, tooLargeText},
        {"256 clock entries", revisionWith(note, std::nullopt, full), QString()},
        {"257 clock entries", revisionWith(note, std::nullopt, tooMany), tooLargeText},
        {"no clock", [&] { auto r = revisionWith(note, std::nullopt); r.clock.clear(); return r; }(), tooLargeText},
        {"a zero count", [&] { auto r = revisionWith(note, std::nullopt); r.clock.insert(fixedID(8), 0); return r; }(), tooLargeText},
        {"no actor entry", withoutActorEntry, tooLargeText},
        {"the replica stands in for the actor", replicaStandsIn, QString()},
        {"version 2", [&] { auto r = revisionWith(note, std::nullopt); r.version = 2; return r; }(), tooLargeText},
        {"deleted note", revisionWith(note, std::nullopt), QString()},
        {"note without item", revisionWith({WorkspaceSyncKey::Kind::note, p, std::nullopt}, std::nullopt), "Invalid shared content identity."},
        {"font size with a project", revisionWith({WorkspaceSyncKey::Kind::fontSize, p, std::nullopt}, std::nullopt), "Invalid shared preference identity."},
        {"claude with an item", revisionWith({WorkspaceSyncKey::Kind::claude, p, n}, std::nullopt), "Invalid shared project identity."},
        {"list under a note key", revisionWith(note, WorkspaceSyncValue::list(sharedList(n, "L"))), "The shared workspace record has an incorrect content type."},
        {"font size 10", revisionWith(fontSize, WorkspaceSyncValue::fontSize(10)), QString()},
        {"font size 24", revisionWith(fontSize, WorkspaceSyncValue::fontSize(24)), QString()},
        {"font size 9.5", revisionWith(fontSize, WorkspaceSyncValue::fontSize(9.5)), "Invalid shared font size."},
        {"font size 24.5", revisionWith(fontSize, WorkspaceSyncValue::fontSize(24.5)), "Invalid shared font size."},
        {"Claude name of 80 characters", revisionWith(claude, WorkspaceSyncValue::claude({true, eightyCharacters})), QString()},
        {"Claude name of 81", revisionWith(claude, WorkspaceSyncValue::claude({true, eightyCharacters + "x"})), "Invalid shared Claude setup."},
        {"empty Claude name", revisionWith(claude, WorkspaceSyncValue::claude({true, QString()})), "Invalid shared Claude setup."},
        {"Claude name with U+0000", revisionWith(claude, WorkspaceSyncValue::claude({true, QString(QChar(0))})), "Invalid shared Claude setup."},
        {"workspace", revisionWith(project, WorkspaceSyncValue::project(SharedWorkspaceProject::make(p, "A", "A.xcworkspace"))), QString()},
        {"upper-case extension", revisionWith(project, WorkspaceSyncValue::project(SharedWorkspaceProject::make(p, "A", "App.XCODEPROJ"))), "Invalid shared project."},
        {"no extension", revisionWith(project, WorkspaceSyncValue::project(SharedWorkspaceProject::make(p, "A", "App"))), "Invalid shared project."},
        {"a slash", revisionWith(project, WorkspaceSyncValue::project(SharedWorkspaceProject::make(p, "A", "a/A.xcodeproj"))), "Invalid shared project."},
        {"another id", revisionWith(project, WorkspaceSyncValue::project(SharedWorkspaceProject::make(n, "A", "A.xcodeproj"))), "Invalid shared project."},
        {"note of another id", revisionWith(note, WorkspaceSyncValue::note(sharedNote(p, "N"))), "Invalid shared note."},
        {"repeated task id", revisionWith(listKey(p, n), WorkspaceSyncValue::list(repeated)), vaultInvalid},
        {"parent outside the list", revisionWith(listKey(p, n), WorkspaceSyncValue::list(orphan)), vaultInvalid},
        {"run selection with an empty scheme",
         revisionWith({WorkspaceSyncKey::Kind::runSelection, p, std::nullopt}, WorkspaceSyncValue::runSelection({"T", "", "C"})), "Invalid shared run selection."},
        {"no associations", revisionWith({WorkspaceSyncKey::Kind::sentry, p, std::nullopt}, WorkspaceSyncValue::sentry({})), QString()},
        {"257 associations", revisionWith({WorkspaceSyncKey::Kind::sentry, p, std::nullopt}, WorkspaceSyncValue::sentry(tooManyAssociations)),
         "Invalid shared Sentry associations."},
        {"empty region host", revisionWith({WorkspaceSyncKey::Kind::sentry, p, std::nullopt}, WorkspaceSyncValue::sentry({{"u", "", "o", "p"}})),
         "Invalid shared Sentry associations."},
    };
    // thrownText gives an empty string when nothing is thrown, so valid and invalid cases share
    // one comparison.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownText([&] { c.revision.validate(); }), c.error);
    }
    // A font size that cannot be written fails in the encoder.
    EXPECT_THROW(revisionWith(fontSize, WorkspaceSyncValue::fontSize(std::numeric_limits<double>::quiet_NaN())).validate(), platform::UserError);
}

TEST(WorkspaceSyncRegister, CausalInsertion)
{
    const QUuid a = fixedID(1);
    const QUuid b = fixedID(2);
    const WorkspaceSyncKey key = preferenceKey(WorkspaceSyncKey::Kind::wrapConsole);
    const auto wrap = [&](int id, WorkspaceSyncClock clock, bool value, QUuid replica) {
        return revisionOf(fixedID(id), key, std::move(clock), WorkspaceSyncValue::wrapConsole(value), replica);
    };
    const WorkspaceSyncRevision first = wrap(20, {{a, 1}}, true, a);
    WorkspaceSyncRegister reg;
    // Inserting an identical revision again changes nothing, so receiving the same record twice
    // does no harm.
    reg.insert(first);
    reg.insert(first);
    EXPECT_EQ(reg.tips, QList{first});

    // The clock {a:2} would dominate {a:1}, but the id is already taken by other content, and that
    // is refused first.
    EXPECT_EQ(thrownText([&] { reg.insert(wrap(20, {{a, 2}}, false, a)); }), "A shared revision changed without a new identifier.");
    // A new id with the same clock and another value is refused too, because the clocks could not
    // tell which came later. The failed insertions leave the tips as they were.
    const WorkspaceSyncRevision sameClock = wrap(21, {{a, 1}}, false, a);
    EXPECT_EQ(thrownText([&] { reg.insert(sameClock); }), "Two shared revisions have the same causal version.");
    EXPECT_EQ(reg.tips, QList{first});
    // The unchecked insertion accepts the same revision and keeps both as tips. It runs on a copy
    // so that the steps below continue from one tip.
    WorkspaceSyncRegister unchecked = reg;
    unchecked.insertUnchecked(sameClock);
    EXPECT_EQ(unchecked.tips, (QList{first, sameClock}));

    // Concurrent ones join sorted by id; an obsolete one changes nothing; a dominating one stays alone.
    const WorkspaceSyncRevision concurrent = wrap(10, {{b, 2}}, false, b);
    reg.insert(concurrent);
    EXPECT_EQ(reg.tips, (QList{concurrent, first}));
    // {b:1} is already covered by the tip {b:2}, so it is dropped without an error.
    reg.insert(wrap(30, {{b, 1}}, true, b));
    EXPECT_EQ(reg.tips, (QList{concurrent, first}));
    // {a:2, b:2} is above both {b:2} and {a:1} and replaces them, although its id is the smallest.
    // Ids order the tips but do not decide which one wins.
    const WorkspaceSyncRevision later = wrap(5, {{a, 2}, {b, 2}}, true, a);
    reg.insert(later);
    EXPECT_EQ(reg.tips, QList{later});
}

TEST(WorkspaceSyncRevision, NewRevisionsOnTopOfTips)
{
    const QUuid a = fixedID(1);
    const QUuid b = fixedID(2);
    const WorkspaceSyncKey key = preferenceKey(WorkspaceSyncKey::Kind::wrapConsole);
    const auto tip = [&](int id, WorkspaceSyncClock clock) { return revisionOf(fixedID(id), key, std::move(clock), std::nullopt, b); };
    // The new clock takes the larger count for each actor, a:3 and b:4, and then adds one to the
    // writer's own, giving a:4 and b:4. It so dominates both tips and joins them into one.
    const auto written = WorkspaceSyncRevision::after(a, key, WorkspaceSyncValue::wrapConsole(true), {tip(3, {{a, 3}, {b, 1}}), tip(4, {{a, 2}, {b, 4}})});
    EXPECT_EQ(written.clock, (WorkspaceSyncClock{{a, 4}, {b, 4}}));
    EXPECT_EQ(written.actor, a);
    // Without tips the writer starts at 1, as a count of 0 would not be valid.
    EXPECT_EQ(WorkspaceSyncRevision::after(a, key, std::nullopt, {}).clock, (WorkspaceSyncClock{{a, 1}}));
    // Adding one to the largest count would wrap around to 0 and put the new revision below its
    // tip, so it throws. One below the limit can still be raised to it.
    EXPECT_EQ(thrownText([&] { WorkspaceSyncRevision::after(a, key, std::nullopt, {tip(3, {{a, topCount}})}); }),
              "The workspace revision limit was reached.");
    EXPECT_EQ(WorkspaceSyncRevision::after(a, key, std::nullopt, {tip(3, {{a, topCount - 1}})}).clock.value(a), topCount);
}
