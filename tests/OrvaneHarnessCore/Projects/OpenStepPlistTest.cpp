/*
 * Parses property list text and compares the outcome with hand-built value trees, or with the line
 * number named in the error. Tables of rows cover tokens, escapes and invalid input, and the later
 * tests cover repeated keys, nesting depth, a project fixture and a large generated text. S, B, A
 * and D build the expected trees, and PrintTo renders them when a comparison fails. Parse errors
 * arrive as exceptions, which errorLine turns into plain numbers for the tables.
 */
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace orvane;

namespace orvane {
// Readable failures: the value in plist notation.
void PrintTo(const OpenStepValue &value, std::ostream *out)
{
    // GoogleTest finds this overload through the namespace of its argument, so it has to stand in
    // orvane and not in the unnamed namespace below. A dictionary with a = b prints as {a = "b";
    // }.
    switch (value.kind()) {
    case OpenStepValue::Kind::string:
        *out << '"' << value.string().toStdString() << '"';
        break;
    case OpenStepValue::Kind::data:
        *out << '<' << value.data().toHex().toStdString() << '>';
        break;
    case OpenStepValue::Kind::array:
        *out << '(';
        // Nested values go through the same function, so a failure shows the whole tree and not
        // just its outer level.
        for (const OpenStepValue &element : value.array()) {
            PrintTo(element, out);
            *out << ", ";
        }
        *out << ')';
        break;
    case OpenStepValue::Kind::dictionary:
        *out << '{';
        for (const QString &key : value.keys()) {
            *out << key.toStdString() << " = ";
            // The keys come from this same dictionary, so the lookup finds an entry and the
            // pointer can be dereferenced.
            PrintTo(*value.value(key), out);
            *out << "; ";
        }
        *out << '}';
        break;
    }
}
} // namespace orvane

namespace {

// Decodes UTF-8, so expected texts such as "Café" can be written directly in the tables.
OpenStepValue S(const char *text) { return OpenStepValue(QString::fromUtf8(text)); }
// QByteArray::fromHex skips characters that are not hex digits, so a typing slip here would change
// the expected bytes silently.
OpenStepValue B(const char *hex) { return OpenStepValue(QByteArray::fromHex(hex)); }
OpenStepValue A(std::vector<OpenStepValue> elements) { return OpenStepValue(std::move(elements)); }
// Takes a list of pairs and not a map, so the order of entries in an expected dictionary is the
// order written.
OpenStepValue D(std::vector<std::pair<QString, OpenStepValue>> entries) { return OpenStepValue(std::move(entries)); }

// The line an invalid document is reported at, or 0 when it parsed.
int errorLine(const QByteArray &text)
{
    // Only HarnessError is caught. Any other exception leaves the helper and fails the calling
    // test.
    try {
        parseOpenStepPlist(text);
    } catch (const platform::HarnessError &error) {
        const QString expectedStart = QStringLiteral("The project file is not a valid property list (line ");
        EXPECT_TRUE(error.description().startsWith(expectedStart)) << error.description().toStdString();
        EXPECT_TRUE(error.description().endsWith(QStringLiteral(").")));
        // What follows the fixed start is, for example, "4).", and dropping its last two
        // characters leaves "4".
        return error.description().mid(expectedStart.size()).chopped(2).toInt();
    }
    return 0;
}

QString fixturePath(const QString &name)
{
    // The macro must expand to a string literal, because it is joined to the rest of the path at
    // compile time.
    return QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Projects/fixtures/") + name;
}

TEST(OpenStepPlist, ParsesEveryTokenKind)
{
    struct Row {
        const char *text;
        OpenStepValue expected;
    };
    // Arrays accept one comma after the last element, and numbers stay strings, as in "quoted key"
    // = 1. In data, white space may separate whole bytes: "<0FBD\n\t77>" gives 0f bd 77. A space
    // inside a byte, as in "<0 f>", is rejected further down.
    const Row rows[] = {
        {"abc", S("abc")},
        {"Az09_$+/:.-", S("Az09_$+/:.-")},
        {"/usr/bin/env", S("/usr/bin/env")},
        {"a//b", S("a//b")}, // slashes inside an unquoted string start no comment
        {"\"with space; and {braces}\"", S("with space; and {braces}")},
        {"\"\"", S("")},
        {"\"two\nlines\"", S("two\nlines")},
        {"\"Café ü 😀\"", S("Café ü 😀")},
        {"<0fbd 7777>", B("0fbd7777")},
        {"<0FBD\n\t77>", B("0fbd77")},
        {"<>", B("")},
        {"()", A({})},
        {"( a )", A({S("a")})},
        {"(a, b,)", A({S("a"), S("b")})},
        {"(a, \"b c\", <00ff>, (d), {k = v;})",
         A({S("a"), S("b c"), B("00ff"), A({S("d")}), D({{"k", S("v")}})})},
        {"{}", D({})},
        {"{ a = b; }", D({{"a", S("b")}})},
        {"{ \"quoted key\" = 1; list = (x, y, ); data = <01>; sub = { z = \"\"; }; }",
         D({{"quoted key", S("1")},
            {"list", A({S("x"), S("y")})},
            {"data", B("01")},
            {"sub", D({{"z", S("")}})}})},
        {"\r\n{\r\n\ta = b;\r\n}\r\n", D({{"a", S("b")}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseOpenStepPlist(QByteArray(row.text)), row.expected);
    }
}

TEST(OpenStepPlist, DecodesEscapes)
{
    struct Row {
        const char *text;
        QString expected;
    };
    // Raw literals hand the backslashes to the parser unchanged, so even \0 arrives as two
    // characters and does not cut the C string short. Octal takes up to three digits: \1234 is
    // \123, the letter S, followed by "4", and \351 is 233, which gives U+00E9. A surrogate pair
    // joins into one character: \UD83D\UDE00 becomes U+1F600.
    const Row rows[] = {
        {R"("\\")", QStringLiteral("\\")},
        {R"("a\"b")", QStringLiteral("a\"b")},
        {R"("\n\t\r")", QStringLiteral("\n\t\r")},
        {R"("\a\b\f\v")", QStringLiteral("\a\b\f\v")},
        {R"("\101\102")", QStringLiteral("AB")},
        {R"("\1234")", QStringLiteral("S4")}, // at most three octal digits
        {R"("x\0y")", QString(QStringLiteral("x")) + QChar(0) + QStringLiteral("y")},
        {R"("\351")", QStringLiteral("é")},
        {R"("Caf\U00e9")", QStringLiteral("Café")},
        {R"("\U00E9\U20AC")", QStringLiteral("é€")},
        {R"("\UD83D\UDE00!")", QStringLiteral("😀!")},
        {R"("raw é then \U00e9")", QStringLiteral("raw é then é")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const OpenStepValue value = parseOpenStepPlist(QByteArray(row.text));
        EXPECT_TRUE(value.isString());
        EXPECT_EQ(value.string(), row.expected);
    }
}

TEST(OpenStepPlist, SkipsComments)
{
    // A // comment ends at its line feed, so `two` still belongs to the list after "// g". The
    // last one runs to the end of the text, with no line feed to close it.
    const QByteArray text = "// !$*UTF8*$!\n"
                            "/* before */ { /* a */ key /* b */ = /* c */ value /* d */ ; // to the end\n"
                            "  list = ( /* e */ one /* f */ , // g\n two );\n"
                            "  /* several\n lines */\n"
                            "} // after, no final line feed";
    EXPECT_EQ(parseOpenStepPlist(text), D({{"key", S("value")}, {"list", A({S("one"), S("two")})}}));
}

TEST(OpenStepPlist, DictionariesKeepFileOrderAndFindKeys)
{
    QByteArray text = "{ z = 1; a = 2; m = 3; a = 4; }";
    OpenStepValue small = parseOpenStepPlist(text);
    EXPECT_EQ(small.keys(), (QStringList{"z", "a", "m"}));
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(small.value("a"), nullptr);
    EXPECT_EQ(small.value("a")->string(), "4"); // a repeated key keeps its place and takes the last value
    EXPECT_EQ(small.value("missing"), nullptr);

    // Large enough to be indexed.
    text = "{";
    QStringList expectedKeys;
    // Counts down so that file order differs from ascending order. Keys returned in sorted order
    // would fail the comparison.
    for (int i = 99; i >= 0; --i) {
        text += " k" + QByteArray::number(i) + " = v" + QByteArray::number(i) + ";";
        expectedKeys.append(QStringLiteral("k%1").arg(i));
    }
    // The repeat comes after k0, yet k50 must stay at its first place, index 49, and the key list
    // must still hold 100 names.
    text += " k50 = again; }";
    const OpenStepValue large = parseOpenStepPlist(text);
    EXPECT_EQ(large.keys(), expectedKeys);
    for (int i = 0; i < 100; ++i) {
        const OpenStepValue *found = large.value(QStringLiteral("k%1").arg(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->string(), i == 50 ? QStringLiteral("again") : QStringLiteral("v%1").arg(i));
    }
    // The absent key k100 begins with the existing key k10, so a match on the beginning alone
    // would show up here.
    EXPECT_EQ(large.value("k100"), nullptr);
}

TEST(OpenStepPlist, AccessorsOfAnotherKindAreEmpty)
{
    // Asking for the wrong kind yields an empty result and no exception. value() is the exception
    // to that pattern, since it answers with a null pointer, which callers must check before they
    // go on.
    const OpenStepValue string = S("text");
    EXPECT_TRUE(string.isString());
    EXPECT_FALSE(string.isDictionary());
    EXPECT_TRUE(string.keys().isEmpty());
    EXPECT_TRUE(string.array().empty());
    EXPECT_TRUE(string.data().isEmpty());
    EXPECT_EQ(string.value("text"), nullptr);

    const OpenStepValue dictionary = parseOpenStepPlist("{ a = (b); }");
    EXPECT_TRUE(dictionary.isDictionary());
    EXPECT_TRUE(dictionary.string().isEmpty());
    EXPECT_TRUE(dictionary.value("a")->isArray());
    EXPECT_EQ(dictionary.value("a")->array().size(), 1u);
    // A default-constructed value counts as a string, so there is no separate kind for "nothing".
    EXPECT_TRUE(OpenStepValue().isString());
    EXPECT_TRUE(B("00").isData());
}

TEST(OpenStepPlist, RejectsInvalidTextWithItsLine)
{
    struct Row {
        // Holds a QByteArray and not a C string because one row contains a zero byte. Its length
        // of 10 is given explicitly, or the text would end at that byte.
        QByteArray text;
        int line;
    };
    const Row rows[] = {
        {"", 1},
        {"   \n\n", 3},
        {"// only a comment\n", 2},
        {"{ a = b }", 1},                       // entry without ";"
        {"{\n a = b;\n c = d\n}", 4},           // the "}" where ";" belongs
        {"{ a = b;; }", 1},
        {"{ a; }", 1},
        {"{ = b; }", 1},
        {"{ (a) = b; }", 1},                    // keys are strings
        {"{ a = ; }", 1},
        {"{\n a = b;\n\n", 1},                  // unterminated dictionary: where it began
        {"(\n a,\n b", 1},                      // unterminated array
        {"(a b)", 1},
        {"(,)", 1},
        {"(a,,)", 1},
        {"\n\n\"abc\n\ndef", 3},                // unterminated string: where it began
        {"\"abc\\", 1},
        {"/* never\nclosed", 1},
        {"{\n}\n/* never closed", 3},
        {"{ a = b; }\n\n junk", 3},             // trailing garbage
        {"a b", 1},
        {"{}}", 1},
        {"#", 1},
        {"{ a = b#c; }", 1},
        {"{ a = b;\n  c = 'd'; }", 2},
        {"é", 1},                              // only strings may hold non-ASCII text
        {QByteArray("{ a = \0; }", 10), 1},
        {"<0g>", 1},
        {"<0f0>", 1},
        {"<0 f>", 1},
        {"\n<0f", 2},
        {"\"\\x\"", 1},
        {"\"\\u00e9\"", 1},
        {"\"\\U12\"", 1},
        {"\"\\UZZZZ\"", 1},
        {"\"\\UD800\"", 1},                    // lone high surrogate
        {"\"\\UD800x\"", 1},
        {"\"\\UD800\\n\"", 1},
        {"\"\\UD800\\UD800\"", 1},
        {"\"\\UDC00\"", 1},                    // lone low surrogate
        {"\"\\400\"", 1},                      // octal above 0377
        {"(\"ok\",\n\"\xff\xfe\")", 2},         // not UTF-8
        {"\"\xc3\"", 1},                       // truncated UTF-8 sequence
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // Expected lines start at 1, so a row that parses by mistake returns 0 and fails.
        EXPECT_EQ(errorLine(row.text), row.line);
    }
}

TEST(OpenStepPlist, BoundsNesting)
{
    // Alternates arrays and dictionaries, beginning with an array. Every opening ends in a line
    // feed, so the collection at level n begins on line n, and a reported line is also a depth.
    const auto nested = [](int depth) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += i % 2 ? "{ k =\n" : "(\n";
        text += "leaf";
        // Closes from the innermost level outwards so that each closer matches its opener: depth 2
        // gives "(", "{ k =", "leaf", "; }" and ")".
        for (int i = depth - 1; i >= 0; --i)
            text += i % 2 ? "; }" : ")";
        return text;
    };
    const OpenStepValue deepest = parseOpenStepPlist(nested(512));
    EXPECT_TRUE(deepest.isArray());
    EXPECT_EQ(errorLine(nested(513)), 513); // where the collection too deep begins
    EXPECT_EQ(errorLine(nested(100000)), 513);
}

TEST(OpenStepPlist, ReadsAProjectFile)
{
    QFile file(fixturePath(QStringLiteral("project.pbxproj")));
    // Stops the test when the fixture cannot be opened, since the checks below would otherwise run
    // on empty text.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const OpenStepValue root = parseOpenStepPlist(file.readAll());

    ASSERT_TRUE(root.isDictionary());
    EXPECT_EQ(root.keys(), (QStringList{"archiveVersion", "classes", "objectVersion", "objects", "rootObject"}));
    EXPECT_EQ(root.value("objectVersion")->string(), "77");
    EXPECT_TRUE(root.value("classes")->isDictionary());
    EXPECT_TRUE(root.value("classes")->keys().isEmpty());
    const QString rootObject = root.value("rootObject")->string();
    EXPECT_EQ(rootObject, "A1B2C3D4E5F60718293A4B40");

    // This reference and the pointers below are not copies, so `root` has to live until the end of
    // the test.
    const OpenStepValue &objects = *root.value("objects");
    EXPECT_EQ(objects.keys().size(), 12);
    EXPECT_EQ(objects.keys().first(), "A1B2C3D4E5F60718293A4B01");
    // Objects refer to each other by identifier, so each step reads a string and looks it up in
    // `objects` again: root object, project, first target, configuration list, then the first
    // configuration.
    const OpenStepValue *project = objects.value(rootObject);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->value("isa")->string(), "PBXProject");
    EXPECT_EQ(project->value("projectDirPath")->string(), "");
    EXPECT_EQ(*project->value("knownRegions"), A({S("en"), S("Base")}));
    ASSERT_EQ(project->value("targets")->array().size(), 1u);

    const OpenStepValue *target = objects.value(project->value("targets")->array().front().string());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->value("name")->string(), QStringLiteral("Café"));
    EXPECT_EQ(target->value("productType")->string(), "com.apple.product-type.application");
    EXPECT_TRUE(target->value("buildRules")->array().empty());

    const OpenStepValue *list = objects.value(target->value("buildConfigurationList")->string());
    ASSERT_NE(list, nullptr);
    const auto &configurations = list->value("buildConfigurations")->array();
    ASSERT_EQ(configurations.size(), 2u);
    const OpenStepValue *debug = objects.value(configurations.front().string());
    EXPECT_EQ(debug->value("name")->string(), "Debug");
    const OpenStepValue &settings = *debug->value("buildSettings");
    EXPECT_EQ(settings.value("ASSETCATALOG_COMPILER_APPICON_NAME")->string(), "AppIcon");
    // The quotes around Beta are part of the value, since the parser has already removed the
    // escapes.
    EXPECT_EQ(settings.value("INFOPLIST_KEY_CFBundleDisplayName")->string(), QStringLiteral("Café \"Beta\""));
    EXPECT_EQ(settings.value("SWIFT_ACTIVE_COMPILATION_CONDITIONS")->string(), "DEBUG $(inherited)");
    // Compares the complete array, so the order of the two flags counts as well.
    EXPECT_EQ(*settings.value("OTHER_LDFLAGS"), A({S("-framework"), S("Foundation")}));

    const OpenStepValue *group = objects.value("A1B2C3D4E5F60718293A4B11");
    EXPECT_EQ(group->value("path")->string(), QStringLiteral("Café"));
    EXPECT_EQ(group->value("sourceTree")->string(), "<group>");
    EXPECT_EQ(objects.value("A1B2C3D4E5F60718293A4B01")->value("fileRef")->string(), "A1B2C3D4E5F60718293A4B02");
}

TEST(OpenStepPlist, ReadsALargeProjectFileQuickly)
{
    const int count = 15000;
    QByteArray text = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n";
    for (int i = 0; i < count; ++i) {
        // Gives every object a distinct name of 24 digits: for i = 10, the hex number 10000000000A
        // is padded on the left with twelve zeros. A repeated identifier would merge two entries
        // and make the key count below too small.
        const QByteArray id = QByteArray::number(0x100000000000LL + i, 16).toUpper().rightJustified(24, '0');
        text += "\t\t" + id + " /* File" + QByteArray::number(i) + ".swift */ = {isa = PBXFileReference; "
                "lastKnownFileType = sourcecode.swift; path = \"File" + QByteArray::number(i) +
                ".swift\"; sourceTree = \"<group>\"; children = (" + id + ", " + id + ", ); };\n";
    }
    // The root object names the entry written for i = 0.
    text += "\t};\n\trootObject = 000000000000100000000000;\n}\n";
    // Guards the size of the input. With 15000 entries this takes about 210 bytes each, so
    // shortening the entry text or lowering the count can trip it.
    ASSERT_GT(text.size(), 3 * 1024 * 1024);

    const OpenStepValue root = parseOpenStepPlist(text);

    const OpenStepValue &objects = *root.value("objects");
    EXPECT_EQ(objects.keys().size(), count);
    // Keys keep file order, so the last one belongs to i = 14999 and its path must be
    // File14999.swift.
    const OpenStepValue *last = objects.value(objects.keys().last());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value("path")->string(), QStringLiteral("File%1.swift").arg(count - 1));
}

} // namespace
