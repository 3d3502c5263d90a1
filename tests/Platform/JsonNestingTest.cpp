/*
 * Checks a scan of raw JSON text for its deepest bracket nesting, and a parser that gives no value
 * when that depth passes the limit or the text is malformed.
 */
#include "Platform/JsonNesting.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonNesting, DepthCountsBracketsOutsideStringsAndStopsPastTheLimit)
{
    // In the escaped-backslash row the string ends before the comma, so one outer and three inner
    // brackets make 4; were it still open, the count would stay at 1.
    const struct {
        const char *name;
        QByteArray text;
        int limit;
        int depth;
    } cases[] = {
        {"a scalar", "42", 8, 0},
        {"sixty-four arrays", QByteArray(64, '[') + QByteArray(64, ']'), 64, 64},
        {"brackets inside a string", R"(["[[[[",{}])", 64, 2},
        {"an escaped quote keeps the string open", R"(["\"[[[[",{}])", 64, 2},
        {"an escaped backslash closes it", R"(["\\",[[[]]]])", 64, 4},
        {"counting stops one past the limit", QByteArray(100000, '['), 512, 513},
        {"siblings do not add up", "[[],[],[[]]]", 8, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::jsonNestingDepth(c.text, c.limit), c.depth);
    }
}

TEST(JsonNesting, ParsingRefusesTooDeepAndMalformedText)
{
    const QByteArray atLimit = QByteArray(8, '[') + QByteArray(8, ']');
    ASSERT_TRUE(platform::parseNestedJson(atLimit, 8).has_value());
    // The limit is inclusive: eight levels pass with 8 and fail with 7.
    EXPECT_FALSE(platform::parseNestedJson(atLimit, 7).has_value());
    // This text is balanced, so only its depth can refuse it.
    EXPECT_FALSE(platform::parseNestedJson(QByteArray(100000, '[') + QByteArray(100000, ']'), 512).has_value());
    EXPECT_FALSE(platform::parseNestedJson(R"({"a":)", 8).has_value());
    EXPECT_EQ(platform::parseNestedJson(R"({"a":"[{"})", 8)->at("a"), "[{");
}

} // namespace
