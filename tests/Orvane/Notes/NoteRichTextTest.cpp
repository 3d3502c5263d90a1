#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

using namespace orvane;
using namespace note_testing;

namespace {

NoteParagraph listParagraph(NoteTextList list, double head = 24)
{
    NoteParagraph p;
    p.headIndent = head;
    p.firstLineHeadIndent = head - 24;
    p.tabStops = {head};
    p.lists = {list};
    return p;
}

NoteAttributes inParagraph(NoteAttributes a, const NoteParagraph &p)
{
    a.paragraph = p;
    return a;
}

} // namespace

TEST(NoteRichTextTest, RtfRoundTripKeepsTheNormalizedRuns)
{
    const NoteTextList numbered{NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()};
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    NoteParagraph indented;
    indented.firstLineHeadIndent = 10;
    indented.headIndent = 30;
    indented.tabStops = {5, 40};
    indented.alignment = NoteAlignment::center;
    indented.paragraphSpacing = 6;
    NoteAttributes boldItalic = bold();
    boldItalic.italic = true;
    NoteAttributes helvetica;
    helvetica.family = QStringLiteral("Helvetica");
    helvetica.pointSize = 18;
    const NoteText original = text({
        {QStringLiteral("Plain "), plain()},
        {QStringLiteral("bold"), bold()},
        {QStringLiteral(" "), plain()},
        {QStringLiteral("both"), boldItalic},
        {QStringLiteral(" under"), underlined()},
        {QStringLiteral(" struck "), struck()},
        {QStringLiteral("a link"), linked(QStringLiteral("https://example.com/a?b=c"))},
        {QStringLiteral(" {braces} \\ caf\u00e9 \U0001F600\n"), plain()},
        {QStringLiteral("A second plain paragraph\n"), plain()},
        {QStringLiteral("Indented"), inParagraph(helvetica, indented)},
        {QStringLiteral("\n"), inParagraph(plain(), indented)},
        {QStringLiteral("5.\tfive\n"), inParagraph(plain(), listParagraph(numbered))},
        {QStringLiteral("6.\tsix\n"), inParagraph(plain(), listParagraph(numbered))},
        {QStringLiteral("\u2022\tbullet"), inParagraph(plain(), listParagraph(bullets, 48))},
    });
    const std::optional<QByteArray> rtf = NoteRtf::write(original);
    ASSERT_TRUE(rtf);
    EXPECT_TRUE(rtf->contains("\\fs26")) << rtf->constData();
    EXPECT_TRUE(rtf->contains("\\levelstartat5"));
    EXPECT_TRUE(rtf->contains("HYPERLINK \"https://example.com/a?b=c\""));
    const std::optional<NoteText> read = NoteRtf::read(*rtf);
    ASSERT_TRUE(read);
    EXPECT_EQ(describe(canonical(*read)), describe(canonical(original))) << rtf->constData();
    EXPECT_EQ(canonical(*read), canonical(original));
}

TEST(NoteRichTextTest, StoredNotesShowTheirBodyWhenTheRtfDisagrees)
{
    const NoteText boldWord = text({{QStringLiteral("word"), bold()}});
    const QByteArray rtf = *NoteRtf::write(boldWord);
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("word"), rtf)), boldWord);
    // One character off: the body wins, plain.
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("words"), rtf)), NoteText(QStringLiteral("words")));
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("wor"), rtf)), NoteText(QStringLiteral("wor")));
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("word"), QByteArray("not rtf"))), NoteText(QStringLiteral("word")));
}

TEST(NoteRichTextTest, ColourAndShadowAreDroppedAndTheFontKept)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
                           "\\f0\\fs36\\cf1\\cb1\\shad\\expnd4 red}";
    NoteAttributes expected;
    expected.family = QStringLiteral("Helvetica");
    expected.pointSize = 18;
    EXPECT_EQ(NoteRtf::read(rtf), text({{QStringLiteral("red"), expected}}));

    // The same through a document: its colour and shadow never come back out.
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    red.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    red.setFontPointSize(18);
    red.setTextOutline(QPen(Qt::black));
    cursor.insertText(QStringLiteral("red"), red);
    EXPECT_EQ(NoteRichText::read(document), text({{QStringLiteral("red"), expected}}));
}

TEST(NoteRichTextTest, APromptHidesItsUnderlineAndWritesItBack)
{
    const NoteText original = text({{QStringLiteral("under"), underlined()}, {QStringLiteral(" line"), plain()}});
    QTextDocument document;
    NoteRichText::load(document, original, true);
    const QTextFragment shown = document.begin().begin().fragment();
    EXPECT_FALSE(shown.charFormat().fontUnderline());
    EXPECT_EQ(shown.charFormat().fontFamilies().toStringList().value(0), NoteRichText::monospacedFamily());
    const NoteText read = NoteRichText::read(document);
    EXPECT_EQ(read, original);
    EXPECT_EQ(NoteRtf::read(*NoteRichText::richTextData(read)), original);
}

TEST(NoteRichTextTest, HasFormattingTable)
{
    const NoteTextList list{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    NoteParagraph centred;
    centred.alignment = NoteAlignment::center;
    NoteParagraph indented;
    indented.firstLineHeadIndent = 24;
    NoteParagraph tabsOnly;
    tabsOnly.tabStops = {36};
    const struct {
        const char *name;
        NoteText text;
        bool formatted;
    } cases[] = {
        {"empty", NoteText(), false},
        {"plain", NoteText(QStringLiteral("plain text")), false},
        {"tab stops alone", text({{QStringLiteral("t"), inParagraph(plain(), tabsOnly)}}), false},
        {"one bold character", text({{QStringLiteral("a"), plain()}, {QStringLiteral("b"), bold()}}), true},
        {"centred", text({{QStringLiteral("c"), inParagraph(plain(), centred)}}), true},
        {"first-line indent 24", text({{QStringLiteral("i"), inParagraph(plain(), indented)}}), true},
        {"in a list", text({{QStringLiteral("l"), inParagraph(plain(), listParagraph(list))}}), true},
        {"a link", text({{QStringLiteral("l"), linked(QStringLiteral("https://a"))}}), true},
        {"underlined", text({{QStringLiteral("u"), underlined()}}), true},
    };
    for (const auto &c : cases) EXPECT_EQ(NoteRichText::hasFormatting(c.text), c.formatted) << c.name;
}

TEST(NoteRichTextTest, ClipboardReadingChoosesItsSource)
{
    const QByteArray boldRtf = *NoteRtf::write(text({{QStringLiteral("bold"), bold()}}));
    {
        QMimeData mime;
        mime.setData(QStringLiteral("text/rtf"), boldRtf);
        mime.setText(QStringLiteral("the string"));
        EXPECT_EQ(NoteRichText::attributedString(mime, true), NoteText(QStringLiteral("the string")));
        EXPECT_EQ(NoteRichText::attributedString(mime, false), text({{QStringLiteral("bold"), bold()}}));
    }
    {
        QMimeData mime;
        mime.setData(QStringLiteral("text/rtf"), QByteArray("{\\notrtf"));
        mime.setHtml(QStringLiteral("<b>html</b>"));
        mime.setText(QStringLiteral("string"));
        EXPECT_EQ(NoteRichText::attributedString(mime, false), text({{QStringLiteral("html"), bold()}}));
    }
    {
        QMimeData mime;
        mime.setHtml(QString(NoteHTML::maximumInput + 1, QLatin1Char('x')));
        mime.setText(QStringLiteral("plain instead"));
        EXPECT_EQ(NoteRichText::attributedString(mime, false), NoteText(QStringLiteral("plain instead")));
    }
    QMimeData empty;
    EXPECT_FALSE(NoteRichText::attributedString(empty, false));
}

TEST(NoteRichTextTest, ListMarkersAreWrittenWhereMissing)
{
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    const NoteAttributes item = inParagraph(plain(), listParagraph(bullets));
    EXPECT_EQ(NoteRichText::withListMarkers(text({{QStringLiteral("word"), item}})).string(), QStringLiteral("\u2022\tword"));
    for (const char *marked : {"\u2022 word", "- word", "3. word", "b) word", "iv. word", "\u2022\tword", "-"}) {
        const QString characters = QString::fromUtf8(marked);
        EXPECT_EQ(NoteRichText::withListMarkers(text({{characters, item}})).string(), characters) << marked;
    }
    const NoteTextList fromFive{NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()};
    const NoteAttributes numbered = inParagraph(plain(), listParagraph(fromFive));
    const NoteText marked = NoteRichText::withListMarkers(text({{QStringLiteral("one\ntwo\nthree"), numbered}}));
    EXPECT_EQ(marked.string(), QStringLiteral("5.\tone\n6.\ttwo\n7.\tthree"));
    EXPECT_EQ(marked.attributesAt(0), numbered) << "the marker carries the paragraph's attributes";
}

// Where a paste lands: only markers go or come, never text of the items or of paragraphs in no list.
TEST(NoteRichTextTest, ALandingMovesOnlyMarkers)
{
    const NoteTextList numbers{NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()};
    const NoteAttributes item = inParagraph(plain(), listParagraph(numbers));
    const NoteText note = text({{QStringLiteral("1.\tAlpha\n2.\tBravo\n"), item}, {QStringLiteral("\u2022\tplain\n"), plain()}});
    // The note's paragraphs: "1.\tAlpha\n" from 0, "2.\tBravo\n" from 9, "•\tplain\n" from 18.
    const auto paragraphAt = [&](qsizetype position) -> std::pair<qsizetype, NoteText> {
        const qsizetype start = position >= 18 ? 18 : position >= 9 ? 9 : 0;
        return {start, note.mid(start, NoteRichText::openingLength)};
    };
    const NoteText pieceOfItem = text({{QStringLiteral("1.\ta. b"), item}});
    const struct Case {
        const char *name;
        NoteText pasted;
        qsizetype start, end;
        qsizetype landedStart, landedEnd;
        QString landed;
    } cases[] = {
        {"inside a marker, a piece goes in after it", pieceOfItem, 10, 10, 12, 12, QStringLiteral("a. b")},
        {"a marker-like text of the item stays", pieceOfItem, 14, 14, 14, 14, QStringLiteral("a. b")},
        {"into a paragraph in no list, nothing moves", text({{QStringLiteral("x"), plain()}}), 18, 18, 18, 18, QStringLiteral("x")},
        {"a plain paragraph's bullet-like text is no marker", text({{QStringLiteral("\u2022\tx"), plain()}}), 20, 20, 20, 20,
         QStringLiteral("\u2022\tx")},
        {"the rest of an item on a line of its own is numbered after the item before it", text({{QStringLiteral("1.\tX\n"), item}}), 4, 4, 4,
         4, QStringLiteral("X\n2.\t")},
        {"a selection from inside one item into the next ends after the next one's marker", text({{QStringLiteral("Y"), plain()}}), 5, 10, 5,
         12, QStringLiteral("Y")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [headStart, head] = paragraphAt(c.start);
        const auto [tailStart, tail] = paragraphAt(c.end);
        const NoteRichText::Landing landed = NoteRichText::landing(c.pasted, c.start, c.end, head, headStart, tail, tailStart);
        EXPECT_EQ(landed.start, c.landedStart);
        EXPECT_EQ(landed.end, c.landedEnd);
        EXPECT_EQ(landed.text.string(), c.landed);
    }
}

// What text taken out of a note leaves, for every range of a note of a bulleted list, a paragraph in no
// list and a numbered list: every paragraph left in a list opens with one marker, and besides the text
// taken only markers go or come (an item's own stays, the next one's goes, an item's rest gets its own).
TEST(NoteRichTextTest, WhatTextTakenOutLeavesHasOneMarkerAnItem)
{
    const NoteAttributes bullet = inParagraph(plain(), listParagraph({NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()}));
    const NoteAttributes number = inParagraph(plain(), listParagraph({NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()}));
    const NoteText note = text({{QStringLiteral("\u2022\tAlpha\n\u2022\tBravo\n"), bullet},
                                {QStringLiteral("Plain\n"), plain()},
                                {QStringLiteral("1.\tEcho\n2.\tGolf"), number}});
    const QString string = note.string();
    const auto paragraphAt = [&](qsizetype position) -> std::pair<qsizetype, NoteText> {
        const qsizetype start = position == 0 ? 0 : string.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
        const NoteParagraphRange range = noteParagraphAt(string, start);
        return {start, note.mid(start, std::min(range.length, NoteRichText::openingLength))};
    };
    // The marker an item opens with, in a paragraph of the text from `start`.
    const auto markerAt = [](const NoteText &text, const QString &characters, qsizetype start) -> qsizetype {
        if (text.attributesAt(start).paragraph.lists.isEmpty()) return 0;
        return NoteRtf::markerPrefixLength(QStringView(characters).mid(start, NoteRichText::openingLength));
    };
    for (qsizetype start = 0; start < string.size(); ++start) {
        for (qsizetype end = start + 1; end <= string.size(); ++end) {
            SCOPED_TRACE(QStringLiteral("[%1, %2)").arg(start).arg(end).toStdString());
            const auto [headStart, head] = paragraphAt(start);
            const auto [tailStart, tail] = paragraphAt(end);
            const NoteRichText::Landing left = NoteRichText::leaving(start, end, head, headStart, tail, tailStart);
            // What stays of the range is an item's marker, what goes past it the next one's.
            ASSERT_GE(left.start, start);
            ASSERT_LE(left.start, std::max(start, headStart + markerAt(note, string, headStart)));
            ASSERT_GE(left.end, end);
            ASSERT_LE(left.end, std::max(end, tailStart + markerAt(note, string, tailStart)));
            if (!left.text.isEmpty()) EXPECT_EQ(left.text, note.mid(tailStart, markerAt(note, string, tailStart)));
            NoteText rest = note;
            rest.replace(left.start, left.end - left.start, left.text);
            const QString characters = rest.string();
            for (const NoteParagraphRange &range : noteParagraphs(characters)) {
                if (range.length == 0 || rest.attributesAt(range.start).paragraph.lists.isEmpty()) continue;
                const QString line = characters.mid(range.start, range.length);
                const qsizetype marker = markerAt(rest, characters, range.start);
                EXPECT_GT(marker, 0) << line.toStdString();
                EXPECT_EQ(NoteRtf::markerPrefixLength(QStringView(line).mid(marker)), 0) << line.toStdString();
            }
        }
    }
}

TEST(NoteRichTextTest, MarkdownTable)
{
    NoteAttributes boldItalic = bold();
    boldItalic.italic = true;
    NoteAttributes underStruck = underlined();
    underStruck.strikeOut = true;
    NoteParagraph fifty;
    fifty.firstLineHeadIndent = 50;
    fifty.headIndent = 50;
    NoteParagraph far;
    far.firstLineHeadIndent = 900;
    far.headIndent = 900;
    const NoteTextList numbered{NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()};
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    const struct {
        const char *name;
        NoteText text;
        QString markdown;
    } cases[] = {
        {"bold italic", text({{QStringLiteral("word"), boldItalic}, {QStringLiteral(" after"), plain()}}), QStringLiteral("***word*** after")},
        {"underlined and struck", text({{QStringLiteral("word"), underStruck}}), QStringLiteral("~~<u>word</u>~~")},
        {"link", text({{QStringLiteral("site"), linked(QStringLiteral("https://a.b/x y)"))}}),
         QStringLiteral("[site](https://a.b/x%20y%29)")},
        {"50 points", text({{QStringLiteral("in"), inParagraph(plain(), fifty)}}), QStringLiteral("    in")},
        {"900 points", text({{QStringLiteral("far"), inParagraph(plain(), far)}}), QString(64, QLatin1Char(' ')) + QStringLiteral("far")},
        {"number from the text", text({{QStringLiteral("12.\ttwelve"), inParagraph(plain(), listParagraph(numbered, 24))}}),
         QStringLiteral("12. twelve")},
        {"bullet", text({{QStringLiteral("item"), inParagraph(plain(), listParagraph(bullets, 24))}}), QStringLiteral("- item")},
    };
    for (const auto &c : cases) {
        const ProjectNote stored = note(c.text.string(), NoteRtf::write(c.text));
        EXPECT_EQ(NoteRichText::markdown(stored), c.markdown) << c.name;
    }
    const QString body = QStringLiteral("**not** *changed*\n  kept");
    EXPECT_EQ(NoteRichText::markdown(note(body, NoteRtf::write(text({{body, bold()}})), true)), body) << "a prompt";
    EXPECT_EQ(NoteRichText::markdown(note(body)), body) << "no rich text";
}

TEST(NoteRichTextTest, CopyingANoteWritesRtfUnlessItIsAPrompt)
{
    const NoteText boldWord = text({{QStringLiteral("word"), bold()}});
    QMimeData rich;
    NoteRichText::copy(note(QStringLiteral("word"), NoteRtf::write(boldWord)), rich);
    EXPECT_EQ(rich.text(), QStringLiteral("word"));
    EXPECT_EQ(NoteRtf::read(rich.data(QStringLiteral("text/rtf"))), boldWord);
    QMimeData prompt;
    NoteRichText::copy(note(QStringLiteral("word"), NoteRtf::write(boldWord), true), prompt);
    EXPECT_EQ(prompt.formats(), QStringList{QStringLiteral("text/plain")});
}

TEST(NoteRichTextTest, DocumentsKeepTheNoteAttributes)
{
    const NoteTextList numbered{NoteTextList::Kind::decimal, 3, NoteTextList::newIdentity()};
    NoteParagraph indented;
    indented.firstLineHeadIndent = 10;
    indented.headIndent = 30;
    indented.tabStops = {5, 40};
    const NoteText original = text({
        {QStringLiteral("bold"), bold()},
        {QStringLiteral(" link\n"), linked(QStringLiteral("mailto:a@b.c"))},
        {QStringLiteral("indented\n"), inParagraph(plain(), indented)},
        {QStringLiteral("3.\tthree\n4.\tfour"), inParagraph(plain(), listParagraph(numbered))},
    });
    QTextDocument document;
    NoteRichText::load(document, original, false);
    EXPECT_EQ(document.toPlainText(), original.string());
    const QTextBlock second = document.begin().next();
    EXPECT_EQ(second.blockFormat().leftMargin(), 30);
    EXPECT_EQ(second.blockFormat().textIndent(), -20);
    const QTextBlock item = second.next();
    ASSERT_NE(item.textList(), nullptr);
    EXPECT_EQ(item.textList(), item.next().textList());
    EXPECT_EQ(item.textList()->format().property(NoteRichText::listStartProperty).toInt(), 3);
    EXPECT_EQ(describe(NoteRichText::read(document)), describe(original));
    EXPECT_EQ(NoteRichText::read(document), original);
}

// A list longer than the pieces Qt keeps it in reads back whole, items of another list between its own;
// its items are numbered once, in order, from its start, the other list's not at all (bullets).
TEST(NoteRichTextTest, ALongListReadsBackWholeAndIsNumberedInOrderFromItsStart)
{
    const NoteTextList numbered{NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()};
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    const int items = 5 * NoteRichText::listPieceLength + 3;
    NoteText original;
    for (int i = 0; i < items; ++i) {
        const bool bullet = i % 7 == 3;
        original.append(QStringLiteral("item %1\n").arg(i), inParagraph(plain(), listParagraph(bullet ? bullets : numbered)));
    }
    QTextDocument document;
    NoteRichText::load(document, original, false);
    EXPECT_EQ(NoteRichText::read(document), original);
    QSet<const QTextList *> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.textList()) pieces.insert(block.textList());
    EXPECT_GT(pieces.size(), 5);
    for (const QTextList *piece : pieces) EXPECT_LE(piece->count(), NoteRichText::listPieceLength);

    const QList<qint64> numbers = NoteRichText::itemNumbers(document);
    qint64 next = 5;
    for (QTextBlock block = document.begin(); block.isValid() && block.blockNumber() < items; block = block.next()) {
        const bool bullet = block.blockNumber() % 7 == 3;
        EXPECT_EQ(numbers.value(block.blockNumber()), bullet ? 0 : next) << block.blockNumber();
        if (!bullet) ++next;
    }
}

// Families this computer lacks become the system font with their traits; installed ones stay.
TEST(NoteRichTextTest, RtfInFamiliesNotInstalledShowsInTheSystemFontKeepingItsTraits)
{
    const QString installed = NoteRichText::monospacedFamily();
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss NoSuchFamily0-Bold;\\f1\\fswiss NoSuchFamily1-Bold;\\f2\\fmodern " + installed.toUtf8() +
                           ";}\\f0 one\\f1 two\\f2 three}";
    const std::optional<NoteText> read = NoteRichText::attributedString(rtf);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->runs().size(), 2) << "the two unknown families are one run";
    EXPECT_EQ(read->runs().at(0).text, QStringLiteral("onetwo"));
    EXPECT_TRUE(read->runs().at(0).attributes.family.isEmpty());
    EXPECT_TRUE(read->runs().at(0).attributes.bold);
    EXPECT_EQ(read->runs().at(1).attributes.family, installed);
}
