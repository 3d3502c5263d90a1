#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <gtest/gtest.h>

using orvane::textLess;

namespace {

TEST(TextOrder, ScalarOrderAfterCanonicalComposition)
{
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    // Plain text: by code point, upper case before lower case.
    EXPECT_TRUE(textLess(S("B"), S("a")));
    EXPECT_TRUE(textLess(S("Z"), S("é")));
    EXPECT_TRUE(textLess(S("ab"), S("abc")));
    EXPECT_FALSE(textLess(S("abc"), S("abc")));
    // Canonically equal texts are neither before the other.
    EXPECT_FALSE(textLess(S("caf\u00e9"), S("cafe\u0301")));
    EXPECT_FALSE(textLess(S("cafe\u0301"), S("caf\u00e9")));
    EXPECT_TRUE(textLess(S("cafz"), S("cafe\u0301"))); // é (U+00E9) is above z
    // Scalars, not UTF-16 units: U+FFFD is below U+1F600 though its unit is above the surrogate.
    EXPECT_TRUE(textLess(S("\uFFFD"), S("\U0001F600")));
    EXPECT_FALSE(textLess(S("\U0001F600"), S("\uFFFD")));
    EXPECT_TRUE(textLess(S("a"), S("\U0001F600")));
}

} // namespace
