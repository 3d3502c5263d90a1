/*
 * Checks the JSON text made from sorted and ordered values: escapes, number forms, layouts, key
 * order and the values refused with a UserError. The written helpers turn the result into a
 * std::string for comparison with literals, while direct calls to writeJson and appendJson cover
 * refusals, slashes and the caller's own buffer. Text, numbers and refusals are driven by tables
 * whose labels go into the failure trace.
 */
#include "Platform/JsonWriter.h"

#include "Platform/UserError.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using nlohmann::json;
using nlohmann::ordered_json;
using platform::JsonKeys;
using platform::JsonLayout;
using platform::writeJson;

namespace {

std::string written(const json &value, JsonLayout layout = JsonLayout::compact)
{
    return writeJson(value, layout).toStdString();
}

// The key order has no default here, because an ordered_json keeps insertion order and the two
// orders can give different text.
std::string written(const ordered_json &value, JsonKeys keys, JsonLayout layout = JsonLayout::compact)
{
    return writeJson(value, layout, keys).toStdString();
}

} // namespace

TEST(JsonWriter, EscapesTextLikeThePlatformEncoder)
{
    struct Row {
        const char *what;
        std::string text;
        std::string expected;
    };
    // The length matters in the nul row: without the 3, the std::string constructor would stop at
    // the zero byte and leave just a. The delete row uses plain literals, since a raw string would
    // keep \x7f as four characters.
    const Row rows[] = {
        {"empty", "", R"("")"},
        {"plain", "hello world", R"("hello world")"},
        {"slash", "a/b//c", R"("a\/b\/\/c")"},
        {"quote and backslash", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls in lower-case hex", "\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
        {"nul inside", std::string("a\0b", 3), R"("a\u0000b")"},
        {"delete is not a control here", "\x7f", "\"\x7f\""},
        {"non-ASCII as is", "Grüße ✓ 😀", "\"Grüße ✓ 😀\""},
        {"line separator as is", "a\u2028b", "\"a\u2028b\""},
        {"escapes around UTF-8", "/é\n", R"("\/é\n")"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(written(json(row.text)), row.expected);
        // Keys are escaped the same way.
        EXPECT_EQ(written(json{{row.text, 1}}), "{" + row.expected + ":1}");
        // And the output reads back as the same text.
        EXPECT_EQ(json::parse(row.expected).get<std::string>(), row.text);
    }
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8)
{
    struct Row {
        const char *what;
        std::string text;
    };
    // The bytes c0 af and e0 80 af both decode to 2f, a slash, in more bytes than needed; ed a0 80
    // would be U+D800, and f4 90 80 80 would be U+110000, one past the last code point. In the
    // last row 41 is the letter A where a continuation byte must stand.
    const Row rows[] = {
        {"stray byte", "a\xff"},
        {"truncated sequence", "\xc3"},
        {"continuation without lead", "\x80"},
        {"overlong slash", "\xc0\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
        {"bad continuation", "\xe2\x9c\x41"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The json constructor takes the bytes without checking them, so the throw comes from
        // writing.
        EXPECT_THROW(writeJson(json(row.text)), platform::UserError);
        EXPECT_THROW(writeJson(json{{row.text, 1}}), platform::UserError);
    }
}

TEST(JsonWriter, WritesNumbersExactlyAndShortest)
{
    struct Row {
        const char *what;
        json value;
        std::string expected;
    };
    // Among the whole doubles, 2^53 = 9007199254740992 is still plain and 2^54 gets an exponent;
    // at the small end the switch falls between 0.0001 and 1.5e-05. A whole double is written
    // without a fraction, so 5.0 becomes 5 and a JSON reader takes it for an integer.
    const Row rows[] = {
        {"zero", 0, "0"},
        {"negative integer", -1, "-1"},
        {"largest signed", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {"smallest signed", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {"largest unsigned", std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
        {"one tenth", 0.1, "0.1"},
        {"sum that does not round", 0.1 + 0.2, "0.30000000000000004"},
        {"whole double", 5.0, "5"},
        {"negative zero", -0.0, "-0"},
        {"positive zero double", 0.0, "0"},
        {"fraction", -2.25, "-2.25"},
        {"million stays plain", 1e6, "1000000"},
        {"2^53 stays plain", 9007199254740992.0, "9007199254740992"},
        {"above 2^53 is exponential", 18014398509481984.0, "1.8014398509481984e+16"},
        {"1e21", 1e21, "1e+21"},
        {"smallest plain", 1e-4, "0.0001"},
        {"below 1e-4 is exponential", 1.5e-5, "1.5e-05"},
        {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(written(row.value), row.expected);
        EXPECT_EQ(written(json::array({row.value}), JsonLayout::pretty), "[\n  " + row.expected + "\n]");
        // The text reads back as the identical number (a JSON reader takes "-0" for an integer,
        // so doubles are read as doubles).
        if (row.value.is_number_float()) {
            // Starts at 1 because from_chars leaves its target alone when it fails, and a start of
            // 0 would then equal the zero rows.
            double back = 1;
            const auto result = std::from_chars(row.expected.data(), row.expected.data() + row.expected.size(), back);
            EXPECT_EQ(result.ec, std::errc());
            EXPECT_EQ(back, row.value.get<double>());
            // -0.0 == 0.0 holds, so the comparison above cannot tell a lost minus sign.
            EXPECT_EQ(std::signbit(back), std::signbit(row.value.get<double>()));
        } else {
            // The parser stores 0 as unsigned where the row holds a signed int; the library
            // compares the two by value.
            EXPECT_EQ(json::parse(row.expected), row.value);
        }
    }
}

TEST(JsonWriter, RefusesNonFiniteNumbersWithASentence)
{
    struct Row {
        double value;
        const char *text;
    };
    const Row rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Caught by hand and not with EXPECT_THROW, because the sentence in the error is compared
        // as well; the line after the write runs only when nothing was thrown.
        try {
            writeJson(json{{"a", {1, row.value}}});
            ADD_FAILURE() << "no error";
        } catch (const platform::UserError &error) {
            EXPECT_EQ(error.userText(),
                      QStringLiteral("The value cannot be written as JSON: it contains a number that is not finite (%1).")
                          .arg(QLatin1String(row.text)));
        }
    }
}

TEST(JsonWriter, WritesLiteralsAndTheCompactFormWithoutBlanks)
{
    EXPECT_EQ(written(json(nullptr)), "null");
    EXPECT_EQ(written(json(true)), "true");
    EXPECT_EQ(written(json(false)), "false");
    // json keeps its objects sorted by key, so a comes before b although b was given first.
    EXPECT_EQ(written(json{{"b", {1, 2}}, {"a", 1}}), R"({"a":1,"b":[1,2]})");
    EXPECT_EQ(written(json{{"o", json::object()}, {"l", json::array()}, {"s", "x y"}}), R"({"l":[],"o":{},"s":"x y"})");
    EXPECT_EQ(written(json::array({json::array({json::array()}), nullptr})), "[[[]],null]");
}

TEST(JsonWriter, PrettyLayoutOfANestedValue)
{
    const json value = json::parse(R"({
        "name": "x/y", "list": [1, {"k": null, "e": []}], "empty": {}, "none": [],
        "nested": {"b": true, "a": {"deep": [2.5]}}
    })");
    // Each level adds two blanks, a colon has a blank on both sides, and empty containers stay on
    // one line. The keys come out sorted, not as parsed: name was first in the source and lands
    // after empty and list.
    const std::string expected = "{\n"
                                 "  \"empty\" : {},\n"
                                 "  \"list\" : [\n"
                                 "    1,\n"
                                 "    {\n"
                                 "      \"e\" : [],\n"
                                 "      \"k\" : null\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"name\" : \"x\\/y\",\n"
                                 "  \"nested\" : {\n"
                                 "    \"a\" : {\n"
                                 "      \"deep\" : [\n"
                                 "        2.5\n"
                                 "      ]\n"
                                 "    },\n"
                                 "    \"b\" : true\n"
                                 "  },\n"
                                 "  \"none\" : []\n"
                                 "}";
    EXPECT_EQ(written(value, JsonLayout::pretty), expected);
    EXPECT_EQ(written(json::object(), JsonLayout::pretty), "{}");
    EXPECT_EQ(written(json::array(), JsonLayout::pretty), "[]");
    EXPECT_EQ(written(json("top"), JsonLayout::pretty), "\"top\"");
}

TEST(JsonWriter, SortsKeysByBytesOrKeepsEncodingOrder)
{
    ordered_json value;
    value["b"] = 1;
    value["é"] = 2;
    value["a"] = ordered_json{{"z", 1}, {"y", 2}};
    value["_"] = 3;
    value["C"] = 4;
    value["ab"] = 5;

    // Bytes decide the order: C is 43, _ is 5f, a is 61, b is 62 and é starts with c3, so the
    // capital comes first and é last. A key sorts before a longer one it begins, as a before ab,
    // and the nested object is sorted too.
    EXPECT_EQ(written(value, JsonKeys::sorted), R"({"C":4,"_":3,"a":{"y":2,"z":1},"ab":5,"b":1,"é":2})");
    EXPECT_EQ(written(value, JsonKeys::encodingOrder), R"({"b":1,"é":2,"a":{"z":1,"y":2},"_":3,"C":4,"ab":5})");
    EXPECT_EQ(written(value, JsonKeys::encodingOrder, JsonLayout::pretty),
              "{\n  \"b\" : 1,\n  \"é\" : 2,\n  \"a\" : {\n    \"z\" : 1,\n    \"y\" : 2\n  },\n"
              "  \"_\" : 3,\n  \"C\" : 4,\n  \"ab\" : 5\n}");

    // Sorted is the default for both value types, and a sorted value writes the same either way.
    const json sortedValue = json::parse(value.dump());
    EXPECT_EQ(writeJson(value), writeJson(sortedValue));
    EXPECT_EQ(writeJson(sortedValue, JsonLayout::compact, JsonKeys::encodingOrder), writeJson(sortedValue));
}

TEST(JsonWriter, AppendsToTheCallersBufferAndNothingElse)
{
    std::string out = "prefix ";
    platform::appendJson(out, json{{"a", "/"}});
    // The second value follows the first with no separator, so a caller that needs one adds it
    // between the calls.
    platform::appendJson(out, ordered_json{{"z", 1}, {"y", 2}}, JsonLayout::compact, JsonKeys::encodingOrder);
    EXPECT_EQ(out, R"(prefix {"a":"\/"}{"z":1,"y":2})");
    // Pretty output ends at its closing brace; a final newline is left to the caller.
    EXPECT_FALSE(writeJson(json{{"a", 1}}, JsonLayout::pretty).endsWith('\n'));
}

TEST(JsonWriter, RefusesBinaryValues)
{
    // The library can hold raw bytes as a value, but JSON text has no form for them.
    EXPECT_THROW(writeJson(json::binary({1, 2, 3})), platform::UserError);
}

TEST(JsonWriter, LeavesSlashesUnescapedOnRequest)
{
    // The slash alone depends on the setting, in keys and values alike; the quote and the newline
    // are escaped in both results.
    const json value = {{"a/b", "c/d\"e"}, {"list", {"/x/", "\n/"}}};
    EXPECT_EQ(writeJson(value, JsonLayout::compact, JsonKeys::sorted, platform::JsonSlashes::unescaped).toStdString(),
              R"({"a/b":"c/d\"e","list":["/x/","\n/"]})");
    EXPECT_EQ(writeJson(value).toStdString(), R"({"a\/b":"c\/d\"e","list":["\/x\/","\n\/"]})");
    // A bare text is a JSON value of its own.
    EXPECT_EQ(writeJson(json("a/b\"c"), JsonLayout::compact, JsonKeys::sorted, platform::JsonSlashes::unescaped).toStdString(),
              R"("a/b\"c")");
}
