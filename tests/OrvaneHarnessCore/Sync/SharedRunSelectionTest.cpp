/*
 * Pins how a run selection is written to JSON, read back and compared. Written text, parsed values
 * and equality are checked separately, because the reader accepts more than the writer produces
 * and equality is looser than comparing code units. The printer makes failed comparisons readable.
 */
#include "OrvaneHarnessCore/Sync/SharedRunSelection.h"

#include "Platform/JsonWriter.h"
#include "QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace orvane {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// type.
inline void PrintTo(const SharedRunSelection &s, std::ostream *out)
{
    *out << '{' << s.target.toStdString() << ", " << s.scheme.toStdString() << ", " << s.configuration.toStdString() << '}';
}
} // namespace orvane

TEST(SharedRunSelection, JsonFormHasTheThreeKeys)
{
    const SharedRunSelection selection{QStringLiteral("Shop"), QStringLiteral("Shop/Debug"), QStringLiteral("Release")};
    const json encoded = selection;
    // Keys come out in alphabetical order and the slash is escaped as \/, so the bytes are fixed.
    EXPECT_EQ(platform::writeJson(encoded), QByteArray(R"({"configuration":"Release","scheme":"Shop\/Debug","target":"Shop"})"));
    EXPECT_EQ(encoded.get<SharedRunSelection>(), selection);
    // An unknown key is ignored, and an empty text is a valid value.
    const json withExtra = {{"target", "T"}, {"scheme", "S"}, {"configuration", ""}, {"later", 1}};
    EXPECT_EQ(withExtra.get<SharedRunSelection>(), (SharedRunSelection{QStringLiteral("T"), QStringLiteral("S"), QString()}));
}

TEST(SharedRunSelection, EveryKeyIsARequiredText)
{
    // Missing keys, null, a number and a non-object raise different exceptions, so their common
    // base is expected.
    for (const char *text : {R"({"scheme":"S","configuration":"C"})", R"({"target":"T","configuration":"C"})",
                             R"({"target":"T","scheme":"S"})", R"({"target":null,"scheme":"S","configuration":"C"})",
                             R"({"target":"T","scheme":1,"configuration":"C"})", R"([])"}) {
        EXPECT_THROW(json::parse(text).get<SharedRunSelection>(), json::exception) << text;
    }
}

TEST(SharedRunSelection, EqualityCountsEveryFieldByCanonicalEquivalence)
{
    // U+00E9 and "e" followed by U+0301 are the same text canonically, though QString's own
    // comparison tells them apart. Letter case still counts.
    const SharedRunSelection composed{QStringLiteral("Caf\u00e9"), QStringLiteral("App"), QStringLiteral("Debug")};
    const SharedRunSelection decomposed{QStringLiteral("Cafe\u0301"), QStringLiteral("App"), QStringLiteral("Debug")};
    EXPECT_EQ(composed, decomposed);
    for (const SharedRunSelection &other : {SharedRunSelection{QStringLiteral("Cafe"), QStringLiteral("App"), QStringLiteral("Debug")},
                                            SharedRunSelection{QStringLiteral("Caf\u00e9"), QStringLiteral("app"), QStringLiteral("Debug")},
                                            SharedRunSelection{QStringLiteral("Caf\u00e9"), QStringLiteral("App"), QStringLiteral("Release")}}) {
        EXPECT_NE(composed, other);
    }
}
