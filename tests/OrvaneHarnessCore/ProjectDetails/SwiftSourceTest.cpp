/*
 * Checks a scanner of Swift source by asking it about byte offsets in small texts: where a comment
 * or literal ends, which parenthesis closes a call, how arguments split into tokens. Offsets count
 * UTF-8 bytes, and an end is the offset just past the last byte. The argument tests go through
 * argumentsOf, which feeds the answer of closingParenthesis to arguments. The last tests cover the
 * nesting limit and compare a source that has already answered questions with fresh ones.
 */
#include "OrvaneHarnessCore/ProjectDetails/SwiftSource.h"
#include "ProjectDetailsTestSupport.h"

#include <random>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Token = SwiftSource::Token;
using Range = SwiftSource::ByteRange;

using project_details_testing::S;
Token I(const char *text) { return Token::identifier(S(text)); }
Token P(const char *text) { return Token::punctuation(S(text)); }
// The range is half open and covers the bytes between the quotes: for "u" with its opening quote
// at offset 14 it is 15 to 16.
Token L(const char *value, qsizetype lower, qsizetype upper) { return Token::string({S(value), {lower, upper}}); }

// The argument groups of the first call's parentheses.
QList<SwiftSource::ArgumentGroup> argumentsOf(const QByteArray &text)
{
    const SwiftSource source(text);
    const qsizetype open = text.indexOf('(');
    const auto close = source.closingParenthesis(open);
    if (!close) return {};
    return source.arguments(open + 1, *close);
}

TEST(SwiftSource, CommentsAndLiteralsAreSkippedWhole)
{
    const SwiftSource source("// line\n/* a /* nested */ b */x\"str\"#\"raw\"#\"\"\"\nmulti\n\"\"\"/ /* open");
    EXPECT_EQ(source.skipComment(0), 7);
    EXPECT_EQ(source.skipComment(8), 30);
    EXPECT_EQ(source.skipComment(30), std::nullopt);
    EXPECT_EQ(source.skipComment(31), 36);
    EXPECT_EQ(source.skipComment(36), 43);
    EXPECT_EQ(source.skipComment(43), 56);
    EXPECT_EQ(source.skipComment(56), std::nullopt); // "/" then a blank
    EXPECT_EQ(source.skipComment(58), source.bytes().size()); // an unclosed block comment runs to the end
    EXPECT_EQ(source.skipComment(-1), std::nullopt);
    EXPECT_EQ(source.skipComment(source.bytes().size()), std::nullopt);
}

TEST(SwiftSource, LiteralValuesAndTheirRanges)
{
    struct Case {
        QByteArray text;
        // No literal here means that none starting at offset 0 is closed. A literal without a text
        // is closed, but has an escape, an interpolation or several lines, so only its range is
        // given.
        std::optional<SwiftSource::ScannedLiteral> literal;
    };
    const Case cases[] = {
        {"\"abc\" x", SwiftSource::ScannedLiteral{5, {1, 4}, S("abc")}},
        {"\"\"", SwiftSource::ScannedLiteral{2, {1, 1}, S("")}},
        {"\"a\\nb\"", SwiftSource::ScannedLiteral{6, {1, 5}, std::nullopt}},
        {"\"a\\(f(\")\"), b)c\"", SwiftSource::ScannedLiteral{16, {1, 15}, std::nullopt}},
        {"#\"a\\nb\"#", SwiftSource::ScannedLiteral{8, {2, 6}, S("a\\nb")}},
        {"#\"a\\#(b)\"#", SwiftSource::ScannedLiteral{10, {2, 8}, std::nullopt}},
        {"#\"say \"hi\"\"#", SwiftSource::ScannedLiteral{12, {2, 10}, S("say \"hi\"")}},
        {"##\"a\"#b\"##", SwiftSource::ScannedLiteral{10, {3, 7}, S("a\"#b")}},
        {"\"\"\"\nplain\n\"\"\"", SwiftSource::ScannedLiteral{13, {3, 10}, std::nullopt}},
        {"\"caf\xc3\xa9\"", SwiftSource::ScannedLiteral{7, {1, 6}, S("café")}},
        {"\"open\nline\"", std::nullopt},
        {"\"open", std::nullopt},
        {"\"", std::nullopt},
        {"#x", std::nullopt},
        {"\"ends with escape\\", std::nullopt},
        {"\"\"\"never closed\n", std::nullopt},
    };
    // The number of "#" decides what is special: with one, "\n" is two plain bytes while "\#("
    // interpolates; with two, a quote before a single "#" does not close the literal.
    for (const Case &c : cases) {
        EXPECT_EQ(SwiftSource(c.text).scanLiteral(0), c.literal) << c.text.toStdString();
    }
}

TEST(SwiftSource, ClosingParenthesisSkipsCommentsAndLiterals)
{
    const SwiftSource source("f(a, \")\", /* ) */ [b], {c}) // )\n(]");
    // The ")" at offset 6 lies in a literal and the one at 13 in a comment, so the first that
    // counts is at 26.
    EXPECT_EQ(source.closingParenthesis(1), 26);
    EXPECT_EQ(source.closingParenthesis(18), std::nullopt); // "[" closed by "]" at its level
    EXPECT_EQ(source.closingParenthesis(33), std::nullopt); // "(" closed by "]"
    // Kinds are not matched: a "]" that brings the level back ends the call without a ")".
    EXPECT_EQ(SwiftSource("f(a, [b)])").closingParenthesis(1), std::nullopt);
    EXPECT_EQ(source.closingParenthesis(0), std::nullopt);  // not an opener
    EXPECT_EQ(SwiftSource("((").closingParenthesis(0), std::nullopt);
}

TEST(SwiftSource, PackageCalls)
{
    EXPECT_EQ(SwiftSource(".package(").packageCall(0), 8);
    // The answer is the offset of the "(": the 8 bytes of ".package", then a blank, a newline and
    // a tab give 11.
    EXPECT_EQ(SwiftSource(".package \n\t(").packageCall(0), 11);
    EXPECT_EQ(SwiftSource(".packages(").packageCall(0), std::nullopt);
    EXPECT_EQ(SwiftSource(".packageX(").packageCall(0), std::nullopt);
    EXPECT_EQ(SwiftSource(".package").packageCall(0), std::nullopt);
    EXPECT_EQ(SwiftSource(".package   ").packageCall(0), std::nullopt);
    EXPECT_EQ(SwiftSource(".package\xc3\xa9(").packageCall(0), std::nullopt);
    EXPECT_EQ(SwiftSource("x.package(").packageCall(1), 9);
    EXPECT_EQ(SwiftSource("package(").packageCall(0), std::nullopt);
}

TEST(SwiftSource, ArgumentsSplitAtTheirOwnCommas)
{
    EXPECT_EQ(argumentsOf(".package(url: \"u\", from: \"1.0.0\",)"),
              (QList<SwiftSource::ArgumentGroup>{{I("url"), P(":"), L("u", 15, 16)}, {I("from"), P(":"), L("1.0.0", 26, 31)}}));
    // Only commas at the call's own level split, not those within brackets, braces, the comment or
    // the interpolation. The literal with an interpolation has no value to give and becomes the
    // token "?".
    EXPECT_EQ(argumentsOf("f(.upToNextMajor(from: \"1.0\"), [a, b], {c, d}, \"1\"..<\"2\", x...y, 5 /* , */, \"a\\(b, c)\")"),
              (QList<SwiftSource::ArgumentGroup>{
                  {P("."), I("upToNextMajor"), P("("), I("from"), P(":"), L("1.0", 24, 27), P(")")},
                  {P("["), I("a"), P(","), I("b"), P("]")},
                  {P("{"), I("c"), P(","), I("d"), P("}")},
                  {L("1", 48, 49), P("..<"), L("2", 54, 55)},
                  {I("x"), P("..."), I("y")},
                  {I("5")},
                  {P("?")},
              }));
    // An unclosed literal's quote is punctuation; a closer of another kind still lowers the level.
    EXPECT_EQ(argumentsOf("f(\"open\n, x, [a), y)"),
              (QList<SwiftSource::ArgumentGroup>{{P("\""), I("open")}, {I("x")}, {P("["), I("a"), P(")")}, {I("y")}}));
    // Unlike "..<" and "...", "&&" gives one token for each character.
    EXPECT_EQ(argumentsOf("f(a&&b, \xc3\xa9t\xc3\xa9)"), (QList<SwiftSource::ArgumentGroup>{{I("a"), P("&"), P("&"), I("b")}, {I("été")}}));
    EXPECT_TRUE(argumentsOf("f(,,)").isEmpty());
}

TEST(SwiftSource, TextOfTokens)
{
    EXPECT_EQ(SwiftSource::text({P("."), I("upToNextMajor"), P("("), I("from"), P(":"), L("1.0.0", 0, 0), P(")")}),
              S(".upToNextMajor(from:\"1.0.0\")"));
    // Ranges count when strings are compared but not for identifiers, which lets the expected
    // lists above leave them out.
    EXPECT_EQ(I("from"), Token::identifier(S("from"), {4, 8}));
    EXPECT_NE(L("a", 1, 2), L("a", 3, 4));
    EXPECT_NE(I("a"), P("a"));
}

TEST(SwiftSource, NestedInterpolationsStopAtTheDeepestLevel)
{
    // Literals nested within the limit are read; one level more is no literal.
    const auto nested = [](int levels) {
        QByteArray text;
        // One level gives "\(x)", quotes included; each further level puts that inside the
        // interpolation of another literal.
        for (int i = 0; i < levels; ++i) text += "\"\\(";
        text += "x";
        for (int i = 0; i < levels; ++i) text += ")\"";
        return text;
    };
    const QByteArray within = nested(SwiftSource::deepestLiteral);
    EXPECT_EQ(SwiftSource(within).scanLiteral(0).value().end, within.size());
    const QByteArray deeper = nested(SwiftSource::deepestLiteral + 1);
    const SwiftSource source(deeper);
    // Each opening takes three bytes, so this is the offset of the quote one level past the limit.
    const qsizetype innermost = 3 * SwiftSource::deepestLiteral;
    EXPECT_EQ(deeper.at(innermost), '"');
    ASSERT_TRUE(source.scanLiteral(0));
    // Asked from the outside, the innermost quote was met too deep and is no literal; its own
    // interpolation's parenthesis closes where the outer ones expect.
    EXPECT_EQ(source.scanLiteral(0)->end, deeper.size());
}

TEST(SwiftSource, RememberedAnswersEqualFreshOnes)
{
    // Answers given after others (and so partly from what was remembered) equal those of a source
    // asked nothing before, on text made of the bytes that make literals hard.
    std::mt19937 random(20240527);
    const char alphabet[] = {'"', '"', '\\', '#', '(', ')', '[', ']', 'x', '\n', '/', '*', ' '};
    // The fixed seed gives the same 160 texts on each run. Of every four, one gets escaped quotes
    // in front, one a run of "#", and two stay as drawn.
    for (int sample = 0; sample < 160; ++sample) {
        QByteArray text;
        const int length = 8 + int(random() % 700);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        if (sample % 4 == 0) text = QByteArray("\"\\").repeated(length / 2) + text; // escaped quotes before
        if (sample % 4 == 1) text = QByteArray(length, '#') + text;                 // a long "#" run before
        const SwiftSource shared(text);
        // Steps of three leave two of three offsets unasked, so the loop below meets both offsets
        // asked before and new ones.
        for (qsizetype at = text.size() - 1; at >= 0; at -= 3) shared.scanLiteral(at); // remember from the end
        for (qsizetype at = 0; at < text.size(); ++at) {
            const SwiftSource fresh(text);
            ASSERT_EQ(shared.scanLiteral(at), fresh.scanLiteral(at)) << text.toStdString() << " @" << at;
            // A second new source is needed, as the first has already scanned a literal and could
            // answer from that.
            const SwiftSource freshToo(text);
            ASSERT_EQ(shared.closingParenthesis(at), freshToo.closingParenthesis(at)) << text.toStdString() << " @" << at;
        }
    }
}

} // namespace
