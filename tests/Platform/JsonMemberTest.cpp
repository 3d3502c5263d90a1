/*
 * Checks typed lookups in a nested JSON value: a member comes back only when it exists and holds
 * the type asked for, and nullopt or a null pointer answers otherwise. Both tests read the same
 * constant sample.
 */
#include "Platform/JsonMember.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::optionalMember;

namespace {

// The library makes an object of a braced list only when every element is a pair starting with a
// string, so group is an object and {1, 2} an array.
const json sample = {{"text", "words"}, {"count", 5}, {"ratio", 0.5}, {"flag", true}, {"nothing", nullptr},
                     {"group", {{"name", "inner"}, {"deeper", {{"id", 7}}}}}, {"list", {1, 2}}};

} // namespace

TEST(JsonMember, AMemberCountsOnlyWithTheExpectedType)
{
    EXPECT_EQ(optionalMember<QString>(sample, "text"), QStringLiteral("words"));
    EXPECT_EQ(optionalMember<std::string>(sample, "text"), "words");
    EXPECT_EQ(optionalMember<std::int64_t>(sample, "count"), 5);
    // An integer widens to a double, but 0.5 is not cut to 0 for an integer below.
    EXPECT_EQ(optionalMember<double>(sample, "count"), 5.0);
    EXPECT_EQ(optionalMember<double>(sample, "ratio"), 0.5);
    EXPECT_EQ(optionalMember<bool>(sample, "flag"), true);

    EXPECT_EQ(optionalMember<QString>(sample, "count"), std::nullopt);
    EXPECT_EQ(optionalMember<std::int64_t>(sample, "ratio"), std::nullopt);
    EXPECT_EQ(optionalMember<std::int64_t>(sample, "text"), std::nullopt);
    EXPECT_EQ(optionalMember<bool>(sample, "count"), std::nullopt);
    EXPECT_EQ(optionalMember<QString>(sample, "nothing"), std::nullopt);
    EXPECT_EQ(optionalMember<QString>(sample, "missing"), std::nullopt);
    EXPECT_EQ(optionalMember<QString>(json::array({"text"}), "text"), std::nullopt);
    EXPECT_EQ(optionalMember<QString>(json("text"), "text"), std::nullopt);
}

TEST(JsonMember, PathsObjectsAndArrays)
{
    EXPECT_EQ(optionalMember<QString>(sample, {"group", "name"}), QStringLiteral("inner"));
    EXPECT_EQ(optionalMember<std::int64_t>(sample, {"group", "deeper", "id"}), 7);
    // A path can go on only through objects, and text holds a string.
    EXPECT_EQ(optionalMember<QString>(sample, {"text", "name"}), std::nullopt);
    EXPECT_EQ(optionalMember<QString>(sample, {"group", "missing", "name"}), std::nullopt);

    ASSERT_NE(platform::objectMember(sample, "group"), nullptr);
    EXPECT_EQ(platform::objectMember(sample, "group")->size(), 2u);
    EXPECT_EQ(platform::objectMember(sample, "list"), nullptr);
    ASSERT_NE(platform::arrayMember(sample, "list"), nullptr);
    EXPECT_EQ(platform::arrayMember(sample, "group"), nullptr);
    // A member holding null is still found, as the address inside sample and not of a copy.
    EXPECT_EQ(platform::findMember(sample, "nothing"), &sample.at("nothing"));
    EXPECT_EQ(platform::findMember(sample, "missing"), nullptr);
}
