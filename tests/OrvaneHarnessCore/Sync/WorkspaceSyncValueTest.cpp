/*
 * Fixes the JSON text of values, keys and revisions byte for byte and reads the same text back, so
 * a change of member order, escaping or number form shows up at once. Further cases set out what
 * the decoder refuses, what it ignores, and which differences count when values are compared. No
 * store or file takes part; values are built with the shared fixtures and pass only through the
 * encoder and the decoders.
 */
#include "SyncFixtures.h"

#include "OrvaneHarnessCore/Sync/WorkspaceSyncRevision.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace syncfixtures;

// A value is an object with one member named after its case, and the content sits under "_0". The
// table also fixes finer points: 13.0 is written as 13, a slash is escaped, an empty list stays a
// list, and a project without a redirect has no redirectTo member.
TEST(WorkspaceSyncValue, GoldenJsonOfEveryCase)
{
    const QUuid p = fixedID(1);
    SharedWorkspaceProject redirected = SharedWorkspaceProject::make(p, QStringLiteral("a/b"), QStringLiteral("A.xcodeproj"));
    // Set on a copy of an otherwise plain project, so that the table holds the form with the
    // optional member as well as the form without it.
    redirected.redirectTo = fixedID(2);
    ProjectNote note = sharedNote(fixedID(3), QStringLiteral("a/b"), QStringLiteral("x"));
    const struct {
        WorkspaceSyncValue value;
        const char *json;
    } cases[] = {
        {WorkspaceSyncValue::fontSize(13), R"({"fontSize":{"_0":13}})"},
        {WorkspaceSyncValue::fontSize(12.5), R"({"fontSize":{"_0":12.5}})"},
        {WorkspaceSyncValue::wrapConsole(true), R"({"wrapConsole":{"_0":true}})"},
        {WorkspaceSyncValue::sentry({}), R"({"sentry":{"_0":[]}})"},
        {WorkspaceSyncValue::sentry({{QStringLiteral("u"), QStringLiteral("us.sentry.io"), QStringLiteral("o"), QStringLiteral("p")}}),
         R"({"sentry":{"_0":[{"userID":"u","regionHost":"us.sentry.io","organizationID":"o","projectID":"p"}]}})"},
        {WorkspaceSyncValue::claude({true, QStringLiteral("Work")}), R"({"claude":{"_0":{"enabled":true,"name":"Work"}}})"},
        {WorkspaceSyncValue::runSelection({QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("C")}),
         R"({"runSelection":{"_0":{"target":"T","scheme":"S","configuration":"C"}}})"},
        {WorkspaceSyncValue::project(SharedWorkspaceProject::make(p, QStringLiteral("A"), QStringLiteral("A.xcodeproj"))),
         R"({"project":{"_0":{"id":"00000000-0000-0000-0000-000000000001","name":"A","containerName":"A.xcodeproj"}}})"},
        {WorkspaceSyncValue::project(redirected),
         R"({"project":{"_0":{"id":"00000000-0000-0000-0000-000000000001","name":"a\/b","containerName":"A.xcodeproj","redirectTo":"00000000-0000-0000-0000-000000000002"}}})"},
        {WorkspaceSyncValue::note(note),
         R"({"note":{"_0":{"value":{"id":"00000000-0000-0000-0000-000000000003","title":"a\/b","body":"x","isPrompt":false,"pinned":false,"modified":-63114076800}}}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        // Compares bytes, not parsed JSON, because parsing would hide a different member order or
        // escaping. The line after it checks the way back from the same text.
        EXPECT_EQ(encodeSyncJson(c.value), QByteArray(c.json));
        EXPECT_EQ(workspaceSyncValueFromJson(syncjson::parse(c.json)), c.value);
    }
}

// Exactly one known case must be present. Unknown members are not counted: "colour" alone leaves
// none and fails, while "extra" beside fontSize leaves one and decodes. Inside the case, missing
// or mistyped members are errors.
TEST(WorkspaceSyncValue, DecodingIsStrictAboutCasesAndMembers)
{
    const QString oneCase = QStringLiteral("Invalid number of keys found, expected one.");
    const struct {
        const char *json;
        QString detail; // empty: decodes
    } cases[] = {
        {R"({"fontSize":{"_0":13},"wrapConsole":{"_0":true}})", oneCase},
        {R"({})", oneCase},
        {R"({"colour":{"_0":1}})", oneCase},
        {R"({"fontSize":{"_0":13},"extra":1})", QString()},
        {R"({"fontSize":{}})", QStringLiteral("No value associated with key \"_0\".")},
        {R"({"fontSize":{"_0":"13"}})", QStringLiteral("Expected a number.")},
        {R"({"claude":{"_0":{"enabled":true}}})", QStringLiteral("No value associated with key \"name\".")},
        {R"({"project":{"_0":{"id":"nope","name":"A","containerName":"A.xcodeproj"}}})",
         QStringLiteral("Attempted to decode UUID from invalid UUID string.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(thrownText([&] { workspaceSyncValueFromJson(syncjson::parse(c.json)); }), c.detail);
    }
    // A null redirect reads as none, and none is never written.
    const auto read = workspaceSyncValueFromJson(syncjson::parse(
        R"({"project":{"_0":{"id":"00000000-0000-0000-0000-000000000001","name":"A","containerName":"A.xcodeproj","redirectTo":null}}})"));
    // std::get throws if the payload is not a project, so this line also checks the decoded case.
    EXPECT_FALSE(std::get<SharedWorkspaceProject>(read.payload).redirectTo);
    EXPECT_FALSE(encodeSyncJson(read).contains("redirectTo"));
}

// Plain equality sees every difference tried here except the Unicode form of a text. Normalising
// evens out a note's modified date and a task's collapsed flag, so two copies that differ only
// there compare equal.
TEST(WorkspaceSyncValue, EqualityAndNormalisation)
{
    ProjectNote a = sharedNote(fixedID(1), QStringLiteral("N"));
    ProjectNote b = a;
    b.modified = ContentDate{5};
    EXPECT_NE(WorkspaceSyncValue::note(a), WorkspaceSyncValue::note(b));
    EXPECT_EQ(WorkspaceSyncValue::note(syncNormalized(a)), WorkspaceSyncValue::note(syncNormalized(b)));
    ProjectTaskList list = sharedList(fixedID(2), QStringLiteral("L"), {fixedID(3)});
    ProjectTaskList collapsed = list;
    // Changes one task in a copy of the list, so the flag is the only difference between the two.
    collapsed.tasks[0].collapsed = true;
    EXPECT_NE(list, collapsed);
    EXPECT_EQ(syncNormalized(list), syncNormalized(collapsed));
    const SharedSentryAssociation x{QStringLiteral("u"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("1")};
    const SharedSentryAssociation y{QStringLiteral("u"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("2")};
    // The same two associations in another order make a different value, so the list is compared
    // as a sequence and not as a set.
    EXPECT_NE(WorkspaceSyncValue::sentry({x, y}), WorkspaceSyncValue::sentry({y, x}));
    // One accented letter written as a single code point and as a letter plus a combining accent.
    // The two are canonically equivalent and must compare equal.
    const SharedSentryAssociation composed{QStringLiteral("\u00e9"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("1")};
    const SharedSentryAssociation decomposed{QStringLiteral("e\u0301"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("1")};
    EXPECT_EQ(composed, decomposed);
    // Equal values need equal hashes; otherwise a hash lookup with one spelling could miss an
    // entry stored under the other.
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    // JSON has no form for NaN, so encoding has to throw instead of writing text that no reader
    // accepts.
    EXPECT_THROW(encodeSyncJson(WorkspaceSyncValue::fontSize(std::nan(""))), platform::UserError);
}

// The JSON leaves out a project or item that the key lacks, but the identifier keeps both colons.
// A preference is "fontSize::" and a project's key ends in one colon, so the position of each part
// stays fixed.
TEST(WorkspaceSyncKey, JsonFormsAndIdentifiers)
{
    const QUuid p = fixedID(10);
    const QUuid n = fixedID(11);
    const struct {
        WorkspaceSyncKey key;
        const char *json;
        const char *identifier;
    } cases[] = {
        {preferenceKey(WorkspaceSyncKey::Kind::fontSize), R"({"kind":"fontSize"})", "fontSize::"},
        {{WorkspaceSyncKey::Kind::sentry, p, std::nullopt}, R"({"kind":"sentry","project":"00000000-0000-0000-0000-000000000010"})",
         "sentry:00000000-0000-0000-0000-000000000010:"},
        {noteKey(p, n), R"({"kind":"note","project":"00000000-0000-0000-0000-000000000010","item":"00000000-0000-0000-0000-000000000011"})",
         "note:00000000-0000-0000-0000-000000000010:00000000-0000-0000-0000-000000000011"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encodeSyncJson(c.key), QByteArray(c.json));
        EXPECT_EQ(workspaceSyncKeyFromJson(syncjson::parse(c.json)), c.key);
        EXPECT_EQ(c.key.identifier(), QString::fromLatin1(c.identifier));
    }
    EXPECT_EQ(thrownText([] { workspaceSyncKeyFromJson(syncjson::parse(R"({"kind":"colour"})")); }),
              "Cannot initialize Kind from invalid String value.");
}

// The clock is one flat array in which a replica id is followed by its count, not an object keyed
// by id.
TEST(WorkspaceSyncRevision, JsonWithAFlatClockAndExactCounts)
{
    const QUuid replica = fixedID(20);
    // The count is 18446744073709551615, the largest 64-bit value. A path through double would
    // round it up to 18446744073709551616, so the exact digits show that it stays an integer in
    // both directions.
    const WorkspaceSyncRevision revision =
        revisionOf(fixedID(21), preferenceKey(WorkspaceSyncKey::Kind::wrapConsole), {{replica, std::numeric_limits<quint64>::max()}},
                   WorkspaceSyncValue::wrapConsole(false), replica);
    const QByteArray json = encodeSyncJson(revision);
    EXPECT_EQ(json, QByteArray(R"({"version":1,"id":"00000000-0000-0000-0000-000000000021","replica":"00000000-0000-0000-0000-000000000020",)"
                               R"("actor":"00000000-0000-0000-0000-000000000020","key":{"kind":"wrapConsole"},)"
                               R"("clock":["00000000-0000-0000-0000-000000000020",18446744073709551615],"value":{"wrapConsole":{"_0":false}}})"));
    EXPECT_EQ(decodeWorkspaceSyncRevision(json), revision);
    // No value is a deletion, no actor an absent one.
    const WorkspaceSyncRevision bare = decodeWorkspaceSyncRevision(
        R"({"version":1,"id":"00000000-0000-0000-0000-000000000021","replica":"00000000-0000-0000-0000-000000000020","key":{"kind":"fontSize"},"clock":[]})");
    EXPECT_FALSE(bare.value);
    EXPECT_FALSE(bare.actor);
}
