#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextSupport.h"

#include <QtCore/QRegularExpression>

#include <sys/resource.h>

#include <chrono>

using namespace orvane;
using namespace note_testing;

namespace {

NoteAttributes rtfListItem(int start, NoteTextList::Kind kind)
{
    NoteAttributes a;
    a.paragraph.firstLineHeadIndent = 0;
    a.paragraph.headIndent = 36;
    a.paragraph.tabStops = {11, 36};
    a.paragraph.lists = {NoteTextList{kind, start, 1}};
    return a;
}

long maximumResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// The fixtures are hand-made in the dialect macOS TextEdit and Notes write (font table, \cocoartf, list
// tables with \listtext, HYPERLINK fields, \uc0\uN and \'hh).
TEST(NoteRtfTest, HandMadeCocoaFixturesReadToTheExpectedRuns)
{
    NoteParagraph tabs;
    tabs.tabStops = {28, 56, 84};
    NoteAttributes fixtureBold = bold();
    fixtureBold.paragraph = tabs;
    NoteAttributes fixturePlain;
    fixturePlain.paragraph = tabs;
    NoteParagraph oneTab;
    oneTab.tabStops = {28};
    NoteAttributes linkPlain;
    linkPlain.paragraph = oneTab;
    NoteAttributes link = linkPlain;
    link.link = QStringLiteral("https://example.com/a%20b");
    const struct {
        const char *file;
        NoteText expected;
    } cases[] = {
        {"bold.rtf", text({{QStringLiteral("Plain and "), fixturePlain}, {QStringLiteral("bold"), fixtureBold}, {QStringLiteral(" text."), fixturePlain}})},
        {"list.rtf", text({{QStringLiteral("\t5.\tFirst\n\t6.\tSecond"), rtfListItem(5, NoteTextList::Kind::decimal)}})},
        {"link.rtf", text({{QStringLiteral("See "), linkPlain}, {QStringLiteral("the site"), link}, {QStringLiteral(" now."), linkPlain}})},
        {"nonascii.rtf", text({{QStringLiteral("Caf\u00e9 \u2192 na\u00efve \U0001F600"), linkPlain}})},
    };
    for (const auto &c : cases) {
        const std::optional<NoteText> read = NoteRtf::read(fixture(QString::fromLatin1(c.file)));
        ASSERT_TRUE(read) << c.file;
        EXPECT_EQ(describe(canonical(*read)), describe(canonical(c.expected))) << c.file;
        EXPECT_EQ(canonical(*read), canonical(c.expected)) << c.file;
    }
}

TEST(NoteRtfTest, HostileInputEndsQuicklyAndTheBodyIsShown)
{
    const QByteArray head = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 ";
    QByteArray fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 10000; ++i) fonts += "\\f" + QByteArray::number(i) + " Font" + QByteArray::number(i) + ';';
    fonts += "}\\f9999 x}";
    QByteArray oversized = head;
    oversized += QByteArray(NoteRtf::maximumInput + 1 - oversized.size() - 1, 'a');
    oversized += '}';
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"100,000 nested groups", "{\\rtf1" + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + '}'},
        {"\\bin past the end", head + "\\bin999999999 abc}"},
        {"\\u out of range", head + "\\u-70000?\\u99999999999?}"},
        {"bad hex", head + "\\'zz\\'4"},
        {"8 MiB and one byte", oversized},
        {"unterminated groups", head + "{{{{\\b bold"},
        {"10,000 fonts", fonts},
        {"javascript link", head + "{\\field{\\*\\fldinst{HYPERLINK \"javascript:alert(1)\"}}{\\fldrslt click}}}"},
        {"file link", head + "{\\field{\\*\\fldinst{HYPERLINK \"file:///etc/passwd\"}}{\\fldrslt click}}}"},
        {"long control word", head + "\\" + QByteArray(40, 'a') + " x}"},
    };
    const QString body = QStringLiteral("The body of the note");
    for (const auto &c : cases) {
        const long memoryBefore = maximumResidentKilobytes();
        const std::optional<NoteText> read = NoteRtf::read(c.data);
        // Bounded memory: no reading grows the process by more than a few times its input.
        EXPECT_LT(maximumResidentKilobytes() - memoryBefore, 64 * 1024 + c.data.size() / 1024 * 8) << c.name;
        if (read) {
            for (const NoteRun &run : read->runs()) EXPECT_TRUE(run.attributes.link.isEmpty()) << c.name;
        }
        EXPECT_EQ(NoteRichText::attributedString(note(body, c.data)), NoteText(body)) << c.name;
    }
    // The refused links stay as their text.
    for (const char *target : {"javascript:alert(1)", "file:///etc/passwd"}) {
        const QByteArray rtf = head + "{\\field{\\*\\fldinst{HYPERLINK \"" + target + "\"}}{\\fldrslt click}}}";
        NoteAttributes helvetica;
        helvetica.family = QStringLiteral("Helvetica");
        helvetica.pointSize = 12;
        EXPECT_EQ(NoteRtf::read(rtf), text({{QStringLiteral("click"), helvetica}})) << target;
    }
    EXPECT_FALSE(NoteRtf::read("{\\rtf1" + QByteArray(100000, '{') + '}'));
    EXPECT_FALSE(NoteRtf::read(oversized));
    EXPECT_TRUE(NoteRtf::read(oversized.left(NoteRtf::maximumInput - 1) + '}'));
}

// Families the reader is told are missing read as the system font, their style suffix still giving the
// traits, and runs that then look alike are one run; the others keep their family.
TEST(NoteRtfTest, FamiliesSaidToBeMissingReadAsTheSystemFontAndTheirRunsMerge)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 300; ++i) rtf += "\\f" + QByteArray::number(i) + "\\fswiss Missing" + QByteArray::number(i) + "-Bold;";
    rtf += "\\f300\\fswiss Present;}";
    for (int i = 0; i < 300; ++i) rtf += "\\f" + QByteArray::number(i) + " x";
    rtf += "\\f300 y}";
    std::vector<QString> asked;
    const std::optional<NoteText> read = NoteRtf::read(rtf, [&asked](const QString &family) {
        asked.push_back(family);
        return family == QLatin1String("Present");
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(asked.size(), 301u) << "once per font";
    ASSERT_EQ(read->runs().size(), 2);
    EXPECT_EQ(read->runs().at(0).text, QString(300, QLatin1Char('x')));
    EXPECT_TRUE(read->runs().at(0).attributes.family.isEmpty());
    EXPECT_TRUE(read->runs().at(0).attributes.bold);
    EXPECT_EQ(read->runs().at(1).text, QStringLiteral("y"));
    EXPECT_EQ(read->runs().at(1).attributes.family, QStringLiteral("Present"));
    EXPECT_FALSE(read->runs().at(1).attributes.bold);
    // Told nothing, the reader keeps every family as written.
    EXPECT_EQ(NoteRtf::read(rtf)->runs().size(), 301);
}

// A paragraph whose attributes are those of the paragraph before says nothing of them (they hold until
// the next \pard), and the text reads back the same: a long list's items take a few words each.
TEST(NoteRtfTest, AParagraphLikeTheOneBeforeWritesNoneOfItsAttributesAgain)
{
    const NoteAttributes item = rtfListItem(1, NoteTextList::Kind::disc);
    NoteAttributes centred;
    centred.paragraph.alignment = NoteAlignment::center;
    const NoteText original = text({
        {QStringLiteral("\u2022\tone\n\u2022\ttwo\n\u2022\tthree\n"), item},
        {QStringLiteral("between\n"), plain()},
        {QStringLiteral("\u2022\tfour\n\u2022\tfive\n"), item},
        {QStringLiteral("centr\u00e9"), centred},
    });
    const std::optional<QByteArray> rtf = NoteRtf::write(original);
    ASSERT_TRUE(rtf);
    const QString written = QString::fromLatin1(*rtf);
    EXPECT_EQ(written.count(QRegularExpression(QStringLiteral("\\\\pard(?![a-z])"))), 4) << rtf->constData();
    EXPECT_EQ(rtf->count("{\\listtext"), 5);
    // The text says \uc0 once, at the document's start: no character after it repeats it.
    EXPECT_TRUE(rtf->startsWith("{\\rtf1\\ansi\\ansicpg1252\\uc0"));
    EXPECT_FALSE(rtf->mid(rtf->indexOf("\\viewkind0")).contains("\\uc0")) << rtf->constData();
    const std::optional<NoteText> read = NoteRtf::read(*rtf);
    ASSERT_TRUE(read);
    EXPECT_EQ(canonical(*read), canonical(original)) << describe(*read);
}
