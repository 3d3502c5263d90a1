/*
 * Checks the values that pass in and out of the console index without opening one: their JSON
 * form, the signatures that tie cursors to queries, the placeholder summary of a remote run, and
 * the folding and measuring of text. Most JSON checks compare with a literal document and then
 * decode it again, so a mistake made alike in encoder and decoder cannot cancel out.
 */
#include "OrvaneHarnessCore/Console/ConsoleCoverage.h"
#include "OrvaneHarnessCore/Console/ConsoleHistoryQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleRecord.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

// An unset run is left out of the object and not written as null, and decoding an object without
// the key gives an unset run again.
TEST(ConsoleIndexValuesTest, QueryWithoutRunLeavesTheKeyOut)
{
    const json encoded = ConsoleQuery{std::nullopt, {QStringLiteral("out")}, QStringLiteral("x"), true};
    EXPECT_EQ(encoded, json::parse(R"({"streams":["out"],"text":"x","caseSensitive":true})"));
    EXPECT_EQ(json(ConsoleQuery{QStringLiteral("r"), {}, QString(), false})["sessionID"], "r");
    // The decoded text is empty while the default one is a null QString; Qt compares the two as
    // equal.
    EXPECT_EQ(json::parse(R"({"streams":[],"text":"","caseSensitive":false})").get<ConsoleQuery>(), ConsoleQuery());
}

TEST(ConsoleIndexValuesTest, RecordsAndCursorsSurviveCoding)
{
    // The fields are filled by position, so reordering the struct would change what this record
    // means; the literal JSON below shows which value belongs to which name.
    const ConsoleRecord record{7, QStringLiteral("run"), 3, 120, QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("out"),
                               QStringLiteral("ld\n"), QStringLiteral("hello wor"), false};
    const json encodedRecord = record;
    EXPECT_EQ(encodedRecord, json::parse(R"({"id":7,"sessionID":"run","sequence":3,"fileOffset":120,"receivedAt":"2024-05-01T10:00:00Z",
                                             "stream":"out","text":"ld\n","searchPrefix":"hello wor","continued":false})"));
    EXPECT_EQ(encodedRecord.get<ConsoleRecord>(), record);

    const ConsoleCursor cursor{QStringLiteral("GEN"), 42, ConsoleDirection::backward, QStringLiteral("abc")};
    const json encodedCursor = cursor;
    EXPECT_EQ(encodedCursor, json::parse(R"({"generation":"GEN","eventID":42,"direction":"backward","querySignature":"abc"})"));
    EXPECT_EQ(encodedCursor.get<ConsoleCursor>(), cursor);

    // The second field is left empty, and the cursor has to survive coding with it.
    const ConsoleHistoryCursor history{QStringLiteral("GEN"), QString(), QStringLiteral("r1"), QStringLiteral("sig")};
    EXPECT_EQ(json(history).get<ConsoleHistoryCursor>(), history);
    const ConsoleHistoryQuery filter{std::nullopt, QStringLiteral("Mac"), std::nullopt, std::nullopt};
    EXPECT_EQ(json(filter), json::parse(R"({"deviceName":"Mac"})"));
    EXPECT_EQ(json(filter).get<ConsoleHistoryQuery>(), filter);

    // Zero counts and false flags are written out, unlike unset optional values.
    ConsoleCoverage coverage;
    coverage.sessionID = QStringLiteral("r");
    coverage.sourceIssue = QStringLiteral("issue");
    EXPECT_EQ(json(coverage), json::parse(R"({"sessionID":"r","indexedBytes":0,"observedBytes":0,"eventCount":0,
                                              "awaitingFinalNewline":false,"sourceMissing":false,"sourceIssue":"issue"})"));
    EXPECT_EQ(json(coverage).get<ConsoleCoverage>(), coverage);
}

TEST(ConsoleIndexValuesTest, DirectionDecodesOnlyItsRawValues)
{
    EXPECT_EQ(json("backward").get<ConsoleDirection>(), ConsoleDirection::backward);
    EXPECT_EQ(json("forward").get<ConsoleDirection>(), ConsoleDirection::forward);
    // Names must match exactly, including case. An unknown name throws instead of turning into
    // some default direction.
    for (const char *other : {"Backward", "", "sideways"}) EXPECT_ANY_THROW(json(other).get<ConsoleDirection>()) << other;
    EXPECT_EQ(json("literalScan").get<ConsoleSearchMode>(), ConsoleSearchMode::literalScan);
    EXPECT_ANY_THROW(json("scan").get<ConsoleSearchMode>());
}

TEST(ConsoleIndexValuesTest, SignaturesFollowTheFields)
{
    const ConsoleQuery query{QStringLiteral("r"), {QStringLiteral("out")}, QStringLiteral("x"), false};
    // A copy must sign alike: the signature depends on the values of the fields, not on the
    // object.
    EXPECT_EQ(ConsoleIndex::querySignature(query), ConsoleIndex::querySignature(ConsoleQuery(query)));
    EXPECT_EQ(ConsoleIndex::querySignature(query).size(), 64);
    ConsoleQuery other = query;
    // One changed field is enough for another signature, and that is what lets a search refuse a
    // cursor from a different query.
    other.caseSensitive = true;
    EXPECT_NE(ConsoleIndex::querySignature(query), ConsoleIndex::querySignature(other));
    EXPECT_NE(ConsoleIndex::querySignature(ConsoleHistoryQuery()),
              ConsoleIndex::querySignature(ConsoleHistoryQuery{QStringLiteral("T"), std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ConsoleIndexValuesTest, RemoteRunPlaceholder)
{
    // With an empty project name there is no container at all, rather than a path with an empty
    // file name.
    const ConsoleSessionSummary empty = ConsoleSessionSummary::remote(QStringLiteral("R1"), QString(), std::nullopt,
                                                                      QStringLiteral("running"), std::nullopt);
    EXPECT_EQ(empty.directory, fileLocation(QStringLiteral("/remote"), true));
    EXPECT_EQ(empty.container, std::nullopt);
    EXPECT_EQ(empty.status, QStringLiteral("running"));
    EXPECT_EQ(empty.metadataJSON, QStringLiteral("{}"));
    ConsoleCoverage coverage;
    coverage.sessionID = QStringLiteral("R1");
    // The placeholder has no local journal, so its coverage names the run, reports the source as
    // missing and leaves the counts at zero.
    coverage.sourceMissing = true;
    EXPECT_EQ(empty.coverage, coverage);

    // The project name becomes part of the container path: "Shop" gives /remote/Shop.xcodeproj.
    const ConsoleSessionSummary named = ConsoleSessionSummary::remote(QStringLiteral("R2"), QStringLiteral("Shop"), QStringLiteral("App"),
                                                                      std::nullopt, QStringLiteral("2024-01-01T00:00:00Z"));
    EXPECT_EQ(named.container, QStringLiteral("/remote/Shop.xcodeproj"));
    EXPECT_EQ(named.targetName, QStringLiteral("App"));
    EXPECT_EQ(named.createdAt, QStringLiteral("2024-01-01T00:00:00Z"));
    EXPECT_EQ(named.kind, std::nullopt);
}

TEST(ConsoleIndexValuesTest, CaseFoldingAndMeasures)
{
    EXPECT_EQ(consoleCaseFold(std::string("ERROR Error")), "error error");
    // Full folding can lengthen text, which lowercasing does not do for these letters: ß and ẞ
    // become "ss" and the ligature becomes "fi". Every sigma becomes σ, also at the end of a word,
    // and İ becomes i with a combining dot.
    EXPECT_EQ(consoleCaseFold(std::string("Straße ẞ ΣΑΣ ﬁ İ")), "strasse ss σασ fi i̇");
    EXPECT_EQ(consoleCaseFold(QStringLiteral("ÄÖÜ")), QStringLiteral("äöü"));
    // The emoji is one scalar but two UTF-16 units, so QString::size() would give 4 and not 3. In
    // UTF-8 the text takes 1 + 2 + 4 = 7 bytes.
    EXPECT_EQ(scalarCount(std::string("aé😀")), 3);
    EXPECT_EQ(scalarCount(QStringLiteral("aé😀")), 3);
    EXPECT_EQ(utf8Length(QStringLiteral("aé😀")), 7);
    // The cut falls between scalars, never inside the four bytes of the emoji. A text shorter than
    // the count comes back whole.
    EXPECT_EQ(lastScalars("aé😀b", 2), "😀b");
    EXPECT_EQ(lastScalars("ab", 5), "ab");
}
