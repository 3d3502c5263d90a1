/*
 * Checks that note text keeps its formatting, or falls back to plain characters, as it moves
 * between attributed runs, RTF, Qt documents, clipboard data and Markdown. Most tests build a
 * NoteText from small run builders, push it through one conversion or a round trip, and compare
 * the outcome with the original or with a table of expected values. Paragraph format travels
 * inside the run attributes, and a list is known by its identity, so paragraphs belong to one list
 * only when they share the same NoteTextList identity. Lists read from RTF get identities of their
 * own, which decides whether a test compares texts directly or through canonical.
 */
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/ProjectContentPane.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

using namespace orvane;
using namespace note_testing;

namespace {

// Builds a hanging indent: the first line starts 24 points left of the rest, and a tab stop at the
// head makes text after the marker's tab line up with the wrapped lines. With the default head of
// 24 the marker sits at 0; with 48 it sits at 24.
NoteParagraph listParagraph(NoteTextList list, double head = 24)
{
    NoteParagraph p;
    p.headIndent = head;
    p.firstLineHeadIndent = head - 24;
    p.tabStops = {head};
    p.lists = {list};
    return p;
}

// Takes the attributes by value, so the caller's copy stays as it was, and replaces the whole
// paragraph format rather than merging it. The runs of one paragraph, its newline included, need
// the same paragraph passed here, or the paragraph would carry two formats.
NoteAttributes inParagraph(NoteAttributes a, const NoteParagraph &p)
{
    a.paragraph = p;
    return a;
}

} // namespace

// One text gathers the cases that are easy to lose in RTF: characters RTF reserves (braces and
// backslash), a letter outside ASCII, an emoji that takes two UTF-16 units, a font change inside
// an indented paragraph, and two lists.
TEST(NoteRichTextTest, RtfRoundTripKeepsTheNormalizedRuns)
{
    // Both numbered items below reuse this one value, so they share an identity and count as one
    // list that runs 5, 6. The bullets get another identity and stay a separate list.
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
    // The writer can return nothing, so the assertion has to stop the test before the result is
    // dereferenced.
    const std::optional<QByteArray> rtf = NoteRtf::write(original);
    ASSERT_TRUE(rtf);
    // RTF gives font sizes in half points: 26 stands for 13 points, while the 18-point Helvetica
    // run would be written as 36.
    EXPECT_TRUE(rtf->contains("\\fs26")) << rtf->constData();
    // The start of a numbered list has to be in the list definition itself, not just in the "5."
    // typed into the text.
    EXPECT_TRUE(rtf->contains("\\levelstartat5"));
    EXPECT_TRUE(rtf->contains("HYPERLINK \"https://example.com/a?b=c\""));
    const std::optional<NoteText> read = NoteRtf::read(*rtf);
    ASSERT_TRUE(read);
    // Reading creates new list identities, so both sides go through canonical first. The described
    // forms are compared before the values because they make a failure readable.
    EXPECT_EQ(describe(canonical(*read)), describe(canonical(original))) << rtf->constData();
    EXPECT_EQ(canonical(*read), canonical(original));
}

// A stored note holds its characters twice, as the body and inside the RTF. The RTF supplies
// formatting only when its characters equal the body exactly; otherwise the body is shown without
// formatting, so what the user sees is always one of these stored bodies in full.
TEST(NoteRichTextTest, StoredNotesShowTheirBodyWhenTheRtfDisagrees)
{
    const NoteText boldWord = text({{QStringLiteral("word"), bold()}});
    const QByteArray rtf = *NoteRtf::write(boldWord);
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("word"), rtf)), boldWord);
    // One character off: the body wins, plain.
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("words"), rtf)), NoteText(QStringLiteral("words")));
    // A body that is merely the beginning of the RTF's text is a mismatch too, so a prefix
    // comparison would not be enough.
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("wor"), rtf)), NoteText(QStringLiteral("wor")));
    EXPECT_EQ(NoteRichText::attributedString(note(QStringLiteral("word"), QByteArray("not rtf"))), NoteText(QStringLiteral("word")));
}

TEST(NoteRichTextTest, ColourAndShadowAreDroppedAndTheFontKept)
{
    // The space after the last control word ends that word and is not text, so the characters read
    // are "red" with no leading space. The size of 36 half points becomes the 18 points expected
    // below.
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
                           "\\f0\\fs36\\cf1\\cb1\\shad\\expnd4 red}";
    // Only family and size are set here, so any trace of the colours, shadow or spacing in the
    // result would make the comparison fail.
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

// Loading with the last argument true changes how the text looks, but must not change what is
// saved. The document shows a monospaced font and no underline, yet reading it gives back the
// underlined original.
TEST(NoteRichTextTest, APromptHidesItsUnderlineAndWritesItBack)
{
    const NoteText original = text({{QStringLiteral("under"), underlined()}, {QStringLiteral(" line"), plain()}});
    QTextDocument document;
    NoteRichText::load(document, original, true);
    // The first fragment of the first block is the word "under", the only run that was underlined.
    const QTextFragment shown = document.begin().begin().fragment();
    EXPECT_FALSE(shown.charFormat().fontUnderline());
    EXPECT_EQ(shown.charFormat().fontFamilies().toStringList().value(0), NoteRichText::monospacedFamily());
    // The read gets nothing but the document, so the hidden underline must be kept somewhere in it
    // other than the visible character format. Equality with the original also shows that the
    // monospaced family used for display does not leak into the note.
    const NoteText read = NoteRichText::read(document);
    EXPECT_EQ(read, original);
    EXPECT_EQ(NoteRtf::read(*NoteRichText::richTextData(read)), original);
}

// Decides which attributes count as formatting. A single differing run or paragraph is enough,
// while tab stops on their own do not count, so a text with nothing else stays plain.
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
    // The case name is streamed into the failure message, since the loop reports the same source
    // line for all rows.
    for (const auto &c : cases) EXPECT_EQ(NoteRichText::hasFormatting(c.text), c.formatted) << c.name;
}

// With the second argument true the plain string is taken even though RTF is offered. With it
// false the sources are tried from richest to poorest: RTF, then HTML, then the string, moving on
// when one cannot be used.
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
        // This opens like RTF but does not parse, so the choice must depend on a successful read
        // and not on the format merely being present. The HTML is next in line and gives the bold
        // word.
        mime.setData(QStringLiteral("text/rtf"), QByteArray("{\\notrtf"));
        mime.setHtml(QStringLiteral("<b>html</b>"));
        mime.setText(QStringLiteral("string"));
        EXPECT_EQ(NoteRichText::attributedString(mime, false), text({{QStringLiteral("html"), bold()}}));
    }
    {
        QMimeData mime;
        // One character above the limit is the smallest input that must be refused. The HTML is
        // then skipped as a whole, not cut to size, and the plain string takes its place.
        mime.setHtml(QString(NoteHTML::maximumInput + 1, QLatin1Char('x')));
        mime.setText(QStringLiteral("plain instead"));
        EXPECT_EQ(NoteRichText::attributedString(mime, false), NoteText(QStringLiteral("plain instead")));
    }
    // With no format to choose from, the result has to test false, which a caller can tell apart
    // from a text.
    QMimeData empty;
    EXPECT_FALSE(NoteRichText::attributedString(empty, false));
}

// Covers paragraphs that belong to a list but whose characters lack a marker. A missing marker is
// inserted followed by a tab; a paragraph that already opens with something like one is left
// exactly as it is.
TEST(NoteRichTextTest, ListMarkersAreWrittenWhereMissing)
{
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    const NoteAttributes item = inParagraph(plain(), listParagraph(bullets));
    EXPECT_EQ(NoteRichText::withListMarkers(text({{QStringLiteral("word"), item}})).string(), QStringLiteral("\u2022\tword"));
    // The item is in a bulleted list, yet numbers, letters and Roman numerals are accepted as
    // markers as well. A mismatch in kind must not lead to a second marker in front of the first.
    // The lone dash covers a paragraph that is nothing but its marker.
    for (const char *marked : {"\u2022 word", "- word", "3. word", "b) word", "iv. word", "\u2022\tword", "-"}) {
        const QString characters = QString::fromUtf8(marked);
        EXPECT_EQ(NoteRichText::withListMarkers(text({{characters, item}})).string(), characters) << marked;
    }
    const NoteTextList fromFive{NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()};
    const NoteAttributes numbered = inParagraph(plain(), listParagraph(fromFive));
    // One run spans three paragraphs, so markers have to be placed per paragraph and not per run.
    // Numbers count up from the list's start: 5, 5 + 1 = 6, 5 + 2 = 7. The last paragraph needs
    // its marker although no newline ends it.
    const NoteText marked = NoteRichText::withListMarkers(text({{QStringLiteral("one\ntwo\nthree"), numbered}}));
    EXPECT_EQ(marked.string(), QStringLiteral("5.\tone\n6.\ttwo\n7.\tthree"));
    EXPECT_EQ(marked.attributesAt(0), numbered) << "the marker carries the paragraph's attributes";
}

// Where a paste lands: only markers go or come, never text of the items or of paragraphs in no list.
TEST(NoteRichTextTest, ALandingMovesOnlyMarkers)
{
    const NoteTextList numbers{NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()};
    const NoteAttributes item = inParagraph(plain(), listParagraph(numbers));
    // Each numbered marker takes three characters, so Alpha's text starts at 3 and Bravo's at 9 +
    // 3 = 12. The last paragraph begins with a bullet and a tab but is in no list, so those two
    // characters are ordinary text.
    const NoteText note = text({{QStringLiteral("1.\tAlpha\n2.\tBravo\n"), item}, {QStringLiteral("\u2022\tplain\n"), plain()}});
    // The note's paragraphs: "1.\tAlpha\n" from 0, "2.\tBravo\n" from 9, "•\tplain\n" from 18.
    const auto paragraphAt = [&](qsizetype position) -> std::pair<qsizetype, NoteText> {
        // Maps a position to the start of its paragraph with fixed bounds, so a change to the
        // note's text above has to be carried over here. The landing code gets just the opening of
        // a paragraph and its start, never the whole note.
        const qsizetype start = position >= 18 ? 18 : position >= 9 ? 9 : 0;
        return {start, note.mid(start, NoteRichText::openingLength)};
    };
    // The item's text, "a. b", itself looks like a marker followed by a word. Only the real marker
    // "1." with its tab may be dropped; stripping repeatedly would eat the "a." as well.
    const NoteText pieceOfItem = text({{QStringLiteral("1.\ta. b"), item}});
    const struct Case {
        const char *name;
        NoteText pasted;
        // The selection being replaced; equal values stand for a bare cursor.
        qsizetype start, end;
        // Where the replacement has to happen after adjustment. A cursor at 10 lies inside Bravo's
        // marker, which covers 9 to 11, so it moves to 12; one at 14 is already in the item's text
        // and stays.
        qsizetype landedStart, landedEnd;
        // What has to be inserted. Pasting "1.", a tab, "X" and a newline at 4 splits Alpha after
        // its "A": the pasted marker goes, since "X" joins an item that has one, and "2." with a
        // tab is added so that the remaining "lpha" is an item of its own. For the selection 5 to
        // 10, the end moves to 12, so Bravo's marker goes too and the line reads "AlYBravo".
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
        // Head is the paragraph where the selection starts and tail the one where it ends; for a
        // cursor, or a selection inside one paragraph, they are the same.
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
    // The two lists have different identities and kinds, with a plain paragraph between them, so
    // ranges can join item to item, item to plain text, and one list to the other.
    const NoteAttributes bullet = inParagraph(plain(), listParagraph({NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()}));
    const NoteAttributes number = inParagraph(plain(), listParagraph({NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()}));
    const NoteText note = text({{QStringLiteral("\u2022\tAlpha\n\u2022\tBravo\n"), bullet},
                                {QStringLiteral("Plain\n"), plain()},
                                {QStringLiteral("1.\tEcho\n2.\tGolf"), number}});
    const QString string = note.string();
    const auto paragraphAt = [&](qsizetype position) -> std::pair<qsizetype, NoteText> {
        // Position 0 is handled apart because a search from -1 would begin at the end of the
        // string. Otherwise the search starts one character back, so a position just after a
        // newline counts as the start of the new paragraph: 16 finds the newline at 15 and gives
        // 16.
        const qsizetype start = position == 0 ? 0 : string.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
        const NoteParagraphRange range = noteParagraphAt(string, start);
        // The opening is cut at the paragraph's end, so a short paragraph does not bring along the
        // beginning of the next one.
        return {start, note.mid(start, std::min(range.length, NoteRichText::openingLength))};
    };
    // The marker an item opens with, in a paragraph of the text from `start`.
    const auto markerAt = [](const NoteText &text, const QString &characters, qsizetype start) -> qsizetype {
        // Marker-like characters count only in a list; outside one they are text, and their length
        // as a marker is zero.
        if (text.attributesAt(start).paragraph.lists.isEmpty()) return 0;
        return NoteRtf::markerPrefixLength(QStringView(characters).mid(start, NoteRichText::openingLength));
    };
    // The note has 37 characters, so the two loops cover 37 * 38 / 2 = 703 non-empty ranges,
    // including those that end at the very end of the text.
    for (qsizetype start = 0; start < string.size(); ++start) {
        for (qsizetype end = start + 1; end <= string.size(); ++end) {
            SCOPED_TRACE(QStringLiteral("[%1, %2)").arg(start).arg(end).toStdString());
            const auto [headStart, head] = paragraphAt(start);
            const auto [tailStart, tail] = paragraphAt(end);
            const NoteRichText::Landing left = NoteRichText::leaving(start, end, head, headStart, tail, tailStart);
            // What stays of the range is an item's marker, what goes past it the next one's.
            ASSERT_GE(left.start, start);
            // The start may move forward only as far as the end of the first item's marker. For a
            // range from 0 it can reach 2, keeping the bullet and tab; for one from 5 the maximum
            // is 5 itself, so it may not move.
            ASSERT_LE(left.start, std::max(start, headStart + markerAt(note, string, headStart)));
            ASSERT_GE(left.end, end);
            // The end may grow only over the marker of the item it falls in. With an end of 9,
            // inside Bravo's marker at 8 and 9, it can reach 10 but never take a letter of the
            // item.
            ASSERT_LE(left.end, std::max(end, tailStart + markerAt(note, string, tailStart)));
            // Anything put back must be the tail item's own marker with its attributes, not a
            // newly made one.
            if (!left.text.isEmpty()) EXPECT_EQ(left.text, note.mid(tailStart, markerAt(note, string, tailStart)));
            NoteText rest = note;
            // Applies the result the way a caller would: the adjusted range is replaced by the
            // returned text, which is empty when no marker has to go in.
            rest.replace(left.start, left.end - left.start, left.text);
            const QString characters = rest.string();
            for (const NoteParagraphRange &range : noteParagraphs(characters)) {
                // The length is tested first because an empty paragraph may have no character at
                // its start to ask for attributes.
                if (range.length == 0 || rest.attributesAt(range.start).paragraph.lists.isEmpty()) continue;
                const QString line = characters.mid(range.start, range.length);
                // Exactly one marker means two things: an opening marker is found, and the text
                // after it does not begin with another. The second check works only because the
                // item texts in this note do not look like markers themselves.
                const qsizetype marker = markerAt(rest, characters, range.start);
                EXPECT_GT(marker, 0) << line.toStdString();
                EXPECT_EQ(NoteRtf::markerPrefixLength(QStringView(line).mid(marker)), 0) << line.toStdString();
            }
        }
    }
}

// Each row is stored as a note with its RTF and then exported, so the expected Markdown also
// depends on the RTF being read back correctly.
TEST(NoteRichTextTest, MarkdownTable)
{
    NoteAttributes boldItalic = bold();
    boldItalic.italic = true;
    NoteAttributes underStruck = underlined();
    underStruck.strikeOut = true;
    NoteParagraph fifty;
    fifty.firstLineHeadIndent = 50;
    fifty.headIndent = 50;
    // Indentation turns into leading spaces up to a ceiling: 50 points give 4 spaces, at which
    // rate 900 points would give 72, but 64 are expected.
    NoteParagraph far;
    far.firstLineHeadIndent = 900;
    far.headIndent = 900;
    // This list starts at 1, yet its row expects "12.", because the number in the item's text wins
    // over the position in the list. The bulleted row has no marker in its text and gets its dash
    // from the list alone.
    const NoteTextList numbered{NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()};
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    // In the link row the space and the closing parenthesis are percent-encoded, since either
    // would end the link's target early in Markdown. Underline has no Markdown form, so it is
    // written as an HTML tag inside the strike marks.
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
    // The body is full of Markdown syntax, so any escaping or conversion would show. A prompt
    // returns it untouched even though its RTF says bold, and so does a note that has no RTF.
    const QString body = QStringLiteral("**not** *changed*\n  kept");
    EXPECT_EQ(NoteRichText::markdown(note(body, NoteRtf::write(text({{body, bold()}})), true)), body) << "a prompt";
    EXPECT_EQ(NoteRichText::markdown(note(body)), body) << "no rich text";
}

// The Markdown export of a note's lists, read back by a CommonMark reader (Qt's own), gives the same
// lists: paragraphs apart from the lists after them, numbered lists from 1 and from 98, four levels
// nested as in the note, tasks, two bulleted lists one after the other, and items whose text would
// otherwise start a block of its own.
TEST(NoteRichTextTest, MarkdownOfEveryKindOfListReadsBackAsTheSameLists)
{
    // Every call makes a new identity, so the three bulleted lists that start at 1 are still
    // different lists and must not merge on export.
    const auto list = [](NoteTextList::Kind kind, int start = 1) { return NoteTextList{kind, start, NoteTextList::newIdentity()}; };
    const NoteTextList fromOne = list(NoteTextList::Kind::decimal), bullets = list(NoteTextList::Kind::disc),
                       fromNinetyEight = list(NoteTextList::Kind::decimal, 98), tasks = list(NoteTextList::Kind::disc),
                       others = list(NoteTextList::Kind::disc);
    // The nesting path, outermost list first. A paragraph at depth n takes the first n entries, so
    // the later return to depth 3 or 1 continues the earlier list instead of opening a new one.
    const QList<NoteTextList> levels{list(NoteTextList::Kind::disc), list(NoteTextList::Kind::decimal), list(NoteTextList::Kind::disc),
                                     list(NoteTextList::Kind::decimal)};
    // A paragraph of the note: its lists (none for a plain one) and its characters, marker included.
    struct Paragraph {
        QList<NoteTextList> lists;
        QString characters;
    };
    const auto nested = [&levels](int depth) { return levels.mid(0, depth); };
    // The order matters. The last task is followed directly by an item of another bulleted list,
    // where a Markdown reader would join the two unless the export keeps them apart. The items 98
    // to 100 cross from two digits to three, which changes the width of the marker.
    const QList<Paragraph> paragraphs = {
        {{}, QStringLiteral("From 1:")},
        {{fromOne}, QStringLiteral("1.\tstep one")},
        {{fromOne}, QStringLiteral("2.\tstep two")},
        {{}, QStringLiteral("Bullets:")},
        {{bullets}, QStringLiteral("\u2022\talpha")},
        {{bullets}, QStringLiteral("\u2022\tbeta")},
        // Item texts that would start a block of their own stay text.
        {{bullets}, QStringLiteral("\u2022\t1986. a year")},
        {{bullets}, QStringLiteral("\u2022\t# no heading")},
        {{bullets}, QStringLiteral("\u2022\t- no list")},
        {{}, QStringLiteral("From 98:")},
        {{fromNinetyEight}, QStringLiteral("98.\tstep 98")},
        {{fromNinetyEight}, QStringLiteral("99.\tstep 99")},
        {{fromNinetyEight}, QStringLiteral("100.\tstep 100")},
        {{}, QStringLiteral("Four levels:")},
        {nested(1), QStringLiteral("\u2022\tone")},
        {nested(2), QStringLiteral("1.\ttwo")},
        {nested(3), QStringLiteral("\u2022\tthree")},
        {nested(4), QStringLiteral("1.\tfour")},
        {nested(4), QStringLiteral("2.\tfour again")},
        {nested(3), QStringLiteral("\u2022\tthree again")},
        {nested(1), QStringLiteral("\u2022\tone again")},
        {{}, QStringLiteral("Tasks:")},
        {{tasks}, QStringLiteral("\u2022\t[ ] open task")},
        {{tasks}, QStringLiteral("\u2022\t[x] done task")},
        {{others}, QStringLiteral("\u2022\tanother list")},
        {{}, QStringLiteral("The end.")},
    };
    NoteText rich;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        NoteParagraph paragraph;
        paragraph.lists = paragraphs[i].lists;
        // Indented as a word processor indents them: 36 points a level.
        paragraph.headIndent = 36.0 * double(paragraph.lists.size());
        paragraph.firstLineHeadIndent = paragraph.headIndent;
        if (!paragraph.lists.isEmpty()) paragraph.tabStops = {paragraph.headIndent + 18};
        // The newline goes into the same run as its paragraph, so it carries the same format. The
        // last paragraph gets none, otherwise the note would end in an extra empty paragraph.
        rich.append(paragraphs[i].characters + (i + 1 < paragraphs.size() ? QStringLiteral("\n") : QString()), inParagraph(plain(), paragraph));
    }
    ProjectContent project = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/App.xcodeproj"));
    project.notes.push_back(note(rich.string(), NoteRtf::write(rich)));
    project.notes.back().title = QStringLiteral("Lists");
    // The whole project export is used here, so the lists are also tested with the heading that
    // precedes them.
    const QString markdown = ProjectContentPane::markdownExport(project, false);

    QTextDocument read;
    // The default dialect is GitHub's, which the task boxes need; they are not part of plain
    // CommonMark.
    read.setMarkdown(markdown);
    // What the reader gives, paragraph by paragraph: the text, and for a list item its list (numbered
    // by first appearance), its depth, whether it is numbered and its task state.
    struct Block {
        QString text;
        int list = 0;
        int depth = 0;
        bool ordered = false;
        QTextBlockFormat::MarkerType task = QTextBlockFormat::MarkerType::NoMarker;
        bool operator==(const Block &) const = default;
    };
    QList<Block> got;
    // The document keeps one QTextList object for each list, so the pointer serves as its identity
    // while the document is alive.
    QHash<const QTextList *, int> readLists;
    for (QTextBlock block = read.begin(); block.isValid(); block = block.next()) {
        Block seen{block.text()};
        if (const QTextList *inList = block.textList()) {
            seen.list = int(readLists.size()) + 1;
            // A list seen for the first time gets the next number and is stored; a known one keeps
            // its number. Two blocks therefore share a number exactly when they are in the same
            // list, and the numbers can be compared with the note's, whose identities are
            // unrelated.
            seen.list = readLists.contains(inList) ? readLists.value(inList) : (readLists.insert(inList, seen.list), seen.list);
            seen.depth = inList->format().indent();
            seen.ordered = inList->format().style() == QTextListFormat::ListDecimal;
            seen.task = block.blockFormat().marker();
        }
        // Blank blocks outside lists are only spacing and are skipped. An empty list item is kept,
        // so a stray one would upset the count below.
        if (!seen.text.isEmpty() || seen.list) got.push_back(seen);
    }
    // The export's heading first: the note's title.
    QList<Block> expected{{QStringLiteral("Lists")}};
    QHash<quint64, int> noteLists;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const Paragraph &paragraph = paragraphs[i];
        if (paragraph.lists.isEmpty()) {
            expected.push_back({paragraph.characters, 0, 0, false});
            continue;
        }
        // Everything after the first tab, which drops the note's marker; the reader reports
        // markers as list format and not as text.
        QString itemText = paragraph.characters.section(QLatin1Char('\t'), 1);
        auto task = QTextBlockFormat::MarkerType::NoMarker;
        if (itemText.startsWith(QLatin1String("[ ] "))) task = QTextBlockFormat::MarkerType::Unchecked;
        if (itemText.startsWith(QLatin1String("[x] "))) task = QTextBlockFormat::MarkerType::Checked;
        // The box and its space are four characters, and the reader turns them into the block's
        // task state, so they are removed from the expected text too.
        if (task != QTextBlockFormat::MarkerType::NoMarker) itemText = itemText.mid(4);
        // The innermost list gives the item its number and kind, while the depth is the count of
        // all its lists: "four" is in four lists, and the last of them is numbered.
        const NoteTextList &inner = paragraph.lists.back();
        if (!noteLists.contains(inner.identity)) noteLists.insert(inner.identity, int(noteLists.size()) + 1);
        expected.push_back({itemText, noteLists.value(inner.identity), int(paragraph.lists.size()), inner.ordered(), task});
    }
    // Both lists are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ(got.size(), expected.size()) << markdown.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << i << "\n" << markdown.toStdString();
        EXPECT_EQ(got[i].list, expected[i].list) << got[i].text.toStdString() << "\n" << markdown.toStdString();
        EXPECT_EQ(got[i].depth, expected[i].depth) << got[i].text.toStdString() << "\n" << markdown.toStdString();
        EXPECT_EQ(got[i].ordered, expected[i].ordered) << got[i].text.toStdString();
        EXPECT_EQ(got[i].task, expected[i].task) << got[i].text.toStdString();
    }
    // Where a numbered list starts is its first item's number (the reader here keeps no start of its own).
    QStringList lines;
    // Nested items are indented in the export, so the lines are trimmed before the whole-line
    // comparison.
    for (const QString &line : markdown.split(QLatin1Char('\n'))) lines << line.trimmed();
    for (const char *first : {"1. step one", "98. step 98", "1. two", "1. four"}) EXPECT_TRUE(lines.contains(QLatin1String(first))) << first;
}

// A stored note may hold as much as the note's bound, and its own RTF may then be longer than a pasted
// one may be: a note of one-letter list items up to the bound is shown with its list, not plain.
TEST(NoteRichTextTest, ANoteOfListItemsUpToItsBoundReadsBackWithItsList)
{
    NoteParagraph paragraph;
    paragraph.lists = {NoteTextList{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()}};
    paragraph.headIndent = 36;
    paragraph.tabStops = {36};
    NoteAttributes item;
    item.paragraph = paragraph;
    // An item is four UTF-16 units: bullet, tab, letter and newline. The last one lacks the
    // newline, so a limit divisible by four is missed by just one; a limit of 1000 would give 249
    // * 4 + 3 = 999.
    const NoteText items(QStringLiteral("\u2022\tx\n").repeated(NoteRichText::noteLimit / 4 - 1) + QStringLiteral("\u2022\tx"), item);
    ASSERT_LE(items.length(), NoteRichText::noteLimit);
    const std::optional<QByteArray> rtf = NoteRichText::richTextData(items);
    ASSERT_TRUE(rtf);
    // A condition of the test itself: if the RTF were within the paste limit, the reading below
    // would succeed without the larger allowance for stored notes.
    ASSERT_GT(rtf->size(), NoteRtf::maximumInput) << "longer than a paste may be";
    const NoteText shown = NoteRichText::attributedString(note(items.string(), rtf));
    EXPECT_EQ(shown.string(), items.string());
    // One run means all items came back with the same list. The plain fallback would be one run as
    // well, so the list count after it is what tells the two apart.
    ASSERT_EQ(shown.runs().size(), 1);
    EXPECT_EQ(shown.runs().front().attributes.paragraph.lists.size(), 1) << "shown as the list it is";
}

// A long note's text that its RTF was just written from is what the note shows again, without reading
// the RTF again; a note with other characters, or other RTF, is read as stored.
TEST(NoteRichTextTest, ALongNoteShownAgainIsTheTextItsRtfWasWrittenFrom)
{
    const NoteText loaded = listNote(20000);
    const std::optional<QByteArray> rtf = NoteRichText::richTextData(loaded);
    ASSERT_TRUE(rtf);
    // A text shown from memory keeps its list identity, while one read from RTF gets a new one;
    // that is how this test sees which path was taken. It needs a first run that is in a list.
    const auto firstList = [](const NoteText &text) { return text.runs().front().attributes.paragraph.lists.front().identity; };
    // Read, every list is a new one.
    EXPECT_NE(firstList(NoteRichText::attributedString(note(loaded.string(), rtf))), firstList(loaded));
    ProjectNote stored = note(loaded.string(), rtf);
    // What is remembered is tied to this note's id, its RTF and its characters together. Another
    // note with equal contents must not receive it.
    NoteRichText::remember(stored.id, *rtf, loaded.string(), loaded);
    EXPECT_EQ(NoteRichText::attributedString(stored), loaded) << "the very text, its lists and all";
    // Another note with the same RTF is read; so is this note with a body the RTF does not read back as,
    // which shows the body plain, as ever.
    EXPECT_NE(firstList(NoteRichText::attributedString(note(loaded.string(), rtf))), firstList(loaded));
    // The body no longer equals the remembered characters, so the stored RTF is read, found to
    // differ from the body, and the body is shown plain.
    stored.body += QStringLiteral("!");
    EXPECT_EQ(NoteRichText::attributedString(stored), NoteText(stored.body));
}

// A normal note puts both its characters and its RTF on the clipboard, so the target can choose. A
// prompt offers plain text only, even when RTF is stored with it.
TEST(NoteRichTextTest, CopyingANoteWritesRtfUnlessItIsAPrompt)
{
    const NoteText boldWord = text({{QStringLiteral("word"), bold()}});
    QMimeData rich;
    NoteRichText::copy(note(QStringLiteral("word"), NoteRtf::write(boldWord)), rich);
    EXPECT_EQ(rich.text(), QStringLiteral("word"));
    EXPECT_EQ(NoteRtf::read(rich.data(QStringLiteral("text/rtf"))), boldWord);
    QMimeData prompt;
    NoteRichText::copy(note(QStringLiteral("word"), NoteRtf::write(boldWord), true), prompt);
    // Comparing the full list of formats also rules out HTML or any other rich form.
    EXPECT_EQ(prompt.formats(), QStringList{QStringLiteral("text/plain")});
}

// Loads a text into an editable document and reads it back, checking on the way how paragraph
// values are expressed in Qt's block and list formats.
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
    // The head indent becomes the block's left margin. Qt measures the first line from that
    // margin, so its indent is the difference, 10 - 30 = -20.
    EXPECT_EQ(second.blockFormat().leftMargin(), 30);
    EXPECT_EQ(second.blockFormat().textIndent(), -20);
    const QTextBlock item = second.next();
    // The list is dereferenced in the following checks, so a missing one has to stop the test.
    ASSERT_NE(item.textList(), nullptr);
    EXPECT_EQ(item.textList(), item.next().textList());
    // The list's start is kept in a custom property of the list format, from which reading can
    // recover the 3.
    EXPECT_EQ(item.textList()->format().property(NoteRichText::listStartProperty).toInt(), 3);
    EXPECT_EQ(describe(NoteRichText::read(document)), describe(original));
    // Unlike the RTF round trip, nothing is passed through canonical: the document has to give
    // back the original as it stands.
    EXPECT_EQ(NoteRichText::read(document), original);
}

// A list longer than the pieces Qt keeps it in reads back whole, items of another list between its own;
// its items are numbered once, in order, from its start, the other list's not at all (bullets).
TEST(NoteRichTextTest, ALongListReadsBackWholeAndIsNumberedInOrderFromItsStart)
{
    const NoteTextList numbered{NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()};
    const NoteTextList bullets{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()};
    // More than five full pieces of items in all, so however the two lists are divided, at least
    // six pieces are needed.
    const int items = 5 * NoteRichText::listPieceLength + 3;
    NoteText original;
    for (int i = 0; i < items; ++i) {
        // Every seventh paragraph, from index 3 on, is a bullet, so the numbered list is
        // interrupted again and again and must still read back as one.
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
    // The limit holds for each piece of either list, so splitting must also happen where the two
    // are interleaved.
    for (const QTextList *piece : pieces) EXPECT_LE(piece->count(), NoteRichText::listPieceLength);

    const QList<qint64> numbers = NoteRichText::itemNumbers(document);
    qint64 next = 5;
    // Each item ends in a newline, which leaves an empty block after the last one; the bound on
    // the block number keeps it out of the comparison.
    for (QTextBlock block = document.begin(); block.isValid() && block.blockNumber() < items; block = block.next()) {
        const bool bullet = block.blockNumber() % 7 == 3;
        // Blocks 0 to 2 have the numbers 5, 6 and 7, the bullet in block 3 has 0, and block 4 goes
        // on with 8. The single running counter also checks that numbering does not restart where
        // a new piece begins.
        EXPECT_EQ(numbers.value(block.blockNumber()), bullet ? 0 : next) << block.blockNumber();
        if (!bullet) ++next;
    }
}

// Families this computer lacks become the system font with their traits; installed ones stay.
TEST(NoteRichTextTest, RtfInFamiliesNotInstalledShowsInTheSystemFontKeepingItsTraits)
{
    const QString installed = NoteRichText::monospacedFamily();
    // No control word here sets bold; the trait comes only from the "-Bold" in the family names.
    // It must therefore be taken from the name before the unknown family is dropped.
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss NoSuchFamily0-Bold;\\f1\\fswiss NoSuchFamily1-Bold;\\f2\\fmodern " + installed.toUtf8() +
                           ";}\\f0 one\\f1 two\\f2 three}";
    const std::optional<NoteText> read = NoteRichText::attributedString(rtf);
    ASSERT_TRUE(read);
    // Once both unknown families are gone, the first two runs have equal attributes and merge. The
    // assertion also guards the access to the second run below.
    ASSERT_EQ(read->runs().size(), 2) << "the two unknown families are one run";
    EXPECT_EQ(read->runs().at(0).text, QStringLiteral("onetwo"));
    // An empty family stands for the system font, so no missing name is kept in the text.
    EXPECT_TRUE(read->runs().at(0).attributes.family.isEmpty());
    EXPECT_TRUE(read->runs().at(0).attributes.bold);
    EXPECT_EQ(read->runs().at(1).attributes.family, installed);
}
