/*
 * Feeds HTML fragments to NoteHTML::attributedString() and compares the note text and paragraph
 * attributes it returns. Bullets, item numbers, tabs and line breaks become characters of the
 * note, so most checks compare strings; indents, tab stops and list nesting are read from the
 * attributes at a character. Where a result is expected the tests mostly go through html(), while
 * those about refused input look at the optional itself.
 */
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextSupport.h"

using namespace orvane;
using namespace note_testing;

namespace {

// A refused fragment is recorded as a failure and gives an empty note, so the calling test goes
// on. The message is cut to 80 characters because some fragments here are a megabyte long.
NoteText html(const QString &fragment)
{
    const std::optional<NoteText> read = NoteHTML::attributedString(fragment);
    EXPECT_TRUE(read) << fragment.left(80).toStdString();
    return read.value_or(NoteText());
}

} // namespace

TEST(NoteHTMLTest, EdgeCases)
{
    EXPECT_EQ(html(QStringLiteral("<script>alert(1)</script>after")), NoteText(QStringLiteral("after")));
    EXPECT_EQ(html(QStringLiteral("<style>p { color: red }</style>text")), NoteText(QStringLiteral("text")));
    // Weight 700 counts as bold and 500 does not. A normal weight inside <b> leaves the text bold:
    // the style can add bold but does not take away what the outer element gave.
    EXPECT_EQ(html(QStringLiteral("<span style=\"font-weight: 700\">w</span>")), text({{QStringLiteral("w"), bold()}}));
    EXPECT_EQ(html(QStringLiteral("<span style=\"font-weight: 500\">w</span>")), NoteText(QStringLiteral("w")));
    EXPECT_EQ(html(QStringLiteral("<b><span style=\"font-weight: normal\">w</span></b>")), text({{QStringLiteral("w"), bold()}}));

    // A CSS pixel is three quarters of a point, so 24px gives 18, while 24pt stays 24. 999pt is
    // capped at 768, and a value that cannot be read gives no indent.
    const struct {
        const char *style;
        double indent;
    } margins[] = {{"margin-left: 24px", 18}, {"margin-left: 24pt", 24}, {"padding-left: 999pt", 768}, {"margin-left: nonsense", 0}};
    for (const auto &margin : margins) {
        const NoteText read = html(QStringLiteral("<p style=\"%1\">x</p>").arg(QLatin1String(margin.style)));
        EXPECT_EQ(read.attributesAt(0).paragraph.headIndent, margin.indent) << margin.style;
        EXPECT_EQ(read.attributesAt(0).paragraph.firstLineHeadIndent, margin.indent) << margin.style;
    }

    // A link that is not accepted loses its target but keeps its text, so nothing readable
    // disappears from the paste.
    EXPECT_EQ(html(QStringLiteral("<a href=\"javascript:alert(1)\">x</a>")), NoteText(QStringLiteral("x")));
    EXPECT_EQ(html(QStringLiteral("<a href=\"file:///etc/passwd\">x</a>")), NoteText(QStringLiteral("x")));
    EXPECT_EQ(html(QStringLiteral("<a href=\"mailto:a@b.c\">x</a>")), text({{QStringLiteral("x"), linked(QStringLiteral("mailto:a@b.c"))}}));

    EXPECT_EQ(html(QStringLiteral("&#x1F600;")).string(), QStringLiteral("\U0001F600"));
    // A lone surrogate and an unknown name stay as they were written. The no-break space remains
    // U+00A0 and is not merged with the ordinary blank before it.
    EXPECT_EQ(html(QStringLiteral("&#xD800; &foo; &nbsp;&amp;")).string(), QStringLiteral("&#xD800; &foo; \u00A0&"));
    // The number is above what 32 bits hold, so a reader letting it wrap could produce some
    // unrelated character.
    EXPECT_EQ(html(QStringLiteral("&#99999999999;")).string(), QStringLiteral("&#99999999999;"));

    const NoteText ordered = html(QStringLiteral("<ol start=\"3\"><li>a</li><li>b</li></ol>"));
    EXPECT_EQ(ordered.string(), QStringLiteral("3.\ta\n4.\tb"));
    const NoteParagraph item = ordered.attributesAt(0).paragraph;
    // A hanging indent: the marker starts at 0, the tab after it leads to 24, and wrapped lines
    // begin at 24 too, in line with the item's text.
    EXPECT_EQ(item.firstLineHeadIndent, 0);
    EXPECT_EQ(item.headIndent, 24);
    EXPECT_EQ(item.tabStops, QList<double>{24});
    ASSERT_EQ(item.lists.size(), 1);
    EXPECT_EQ(item.lists[0].start, 3);

    const NoteText nested = html(QStringLiteral("<ul><li>outer<ul><li>inner</li></ul></li></ul>"));
    EXPECT_EQ(nested.string(), QStringLiteral("\u2022\touter\n\u2022\tinner"));
    // Looked up by its text because the attributes at 0 belong to the outer item. Each level adds
    // 24, so the inner marker stands at 24 and its text at 48.
    const NoteParagraph inner = nested.attributesAt(nested.string().indexOf(QLatin1String("inner"))).paragraph;
    EXPECT_EQ(inner.firstLineHeadIndent, 24);
    EXPECT_EQ(inner.headIndent, 48);
    EXPECT_EQ(inner.tabStops, QList<double>{48});
    EXPECT_EQ(inner.lists.size(), 2);

    EXPECT_EQ(html(QStringLiteral("<ul><li><p>wrapped</p></li></ul>")).string(), QStringLiteral("\u2022\twrapped"));
    // Runs of blanks, tabs and newlines become one blank and those after a <br> vanish, but inside
    // <pre> they are kept as written.
    EXPECT_EQ(html(QStringLiteral("a  \n\t b<br>   c<pre>x  \n y</pre>")).string(), QStringLiteral("a b\nc\nx  \n y"));
    EXPECT_EQ(html(QStringLiteral("<p>closed</p>")).string(), QStringLiteral("closed"));
    EXPECT_EQ(html(QStringLiteral("<img alt=\"pic\"><img src=x>")).string(), QStringLiteral("[pic]"));
}

TEST(NoteHTMLTest, HostileFragmentsStayBounded)
{
    EXPECT_FALSE(NoteHTML::attributedString(QString(NoteHTML::maximumInput + 1, QLatin1Char('a'))));
    EXPECT_TRUE(NoteHTML::attributedString(QString(NoteHTML::maximumInput, QLatin1Char('a'))));

    QString divs;
    // A reader that called itself for each open element would need 100,000 nested calls here and
    // could run out of stack.
    for (int i = 0; i < 100000; ++i) divs += QStringLiteral("<div>");
    divs += QStringLiteral("deep");
    EXPECT_EQ(html(divs).string(), QStringLiteral("deep"));

    QString lists;
    for (int i = 0; i < 100; ++i) lists += QStringLiteral("<ol>");
    lists += QStringLiteral("<li>item");
    // A hundred lists are opened, but nesting stops at maximumLists, and the indent stops with it
    // at 24 for each list kept.
    const NoteParagraph capped = html(lists).attributesAt(0).paragraph;
    EXPECT_EQ(capped.lists.size(), NoteHTML::maximumLists);
    EXPECT_EQ(capped.headIndent, 24.0 * NoteHTML::maximumLists);

    // This makes 262,144 comment openings with no end. Searching the rest of the text for "-->"
    // from each of them would take time growing with the square of the length.
    QString comments;
    while (comments.size() < 1024 * 1024) comments += QStringLiteral("<!--");
    EXPECT_TRUE(NoteHTML::attributedString(comments));
    // A comment that is never closed loses its "<" and the rest is read as text, so what follows
    // it is not swallowed.
    EXPECT_EQ(html(QStringLiteral("<!--") + QString(1024 * 1024, QLatin1Char('x'))).string(), QStringLiteral("!--") + QString(1024 * 1024, QLatin1Char('x')));

    EXPECT_EQ(html(QStringLiteral("<a href='javascript:alert(1)'>click</a>")), NoteText(QStringLiteral("click")));
}

// A NUL never reaches a note, and a ">" inside a quoted attribute value stays inside its tag.
TEST(NoteHTMLTest, NulEntitiesAndQuotedGreaterThanSignsLeakNothing)
{
    // In the last case the quote is never closed, so the tag ends at the first ">" after all and
    // "bold" stays text. NUL is spelled as an entity, so no zero byte cuts these C strings short.
    const struct Case {
        const char *html;
        const char *body;
    } cases[] = {
        {"a&#0;b", "ab"},
        {"a&#x0;b&#00000;c", "abc"},
        {"<span title=\"a>b\">text</span>", "text"},
        {"<a href='https://example.com/?q=1>2' title=\"x > y\">link</a> after", "link after"},
        {"<b class=\"unclosed>bold", "bold"},
    };
    for (const Case &c : cases) {
        const std::optional<NoteText> read = NoteHTML::attributedString(QString::fromUtf8(c.html));
        ASSERT_TRUE(read) << c.html;
        EXPECT_EQ(read->string(), QString::fromUtf8(c.body)) << c.html;
        EXPECT_FALSE(read->string().contains(QChar(0))) << c.html;
    }
}

// A web page's task list: each item keeps its checked or open state as the text "[x]" or "[ ]", and no
// item's text starts with a blank.
TEST(NoteHTMLTest, APastedTaskListKeepsItsStateAsTextWithNoLeadingBlank)
{
    // The blank after the mark is single whether the page has one there or not. Names match in
    // either case, the word "checked" inside a title does not count as the state, and a text field
    // leaves neither a mark nor its value.
    const struct {
        const char *html;
        const char *read;
    } cases[] = {
        {"<ul class=\"contains-task-list\"><li class=\"task-list-item\"><input type=\"checkbox\" checked disabled> Write the plan</li>"
         "<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\"> Review it</li></ul>",
         "\u2022\t[x] Write the plan\n\u2022\t[ ] Review it"},
        {"<ol><li><INPUT TYPE=CHECKBOX CHECKED=\"checked\"/>done</li><li><input type=checkbox title=\"not checked\">open</li></ol>",
         "1.\t[x] done\n2.\t[ ] open"},
        {"<ul><li>  spaced item</li><li>\n  <p> in a paragraph</p></li></ul>", "\u2022\tspaced item\n\u2022\tin a paragraph"},
        {"<p><input type=\"text\" value=\"field\"> after a field</p>", "after a field"},
    };
    for (const auto &c : cases) EXPECT_EQ(html(QString::fromUtf8(c.html)).string(), QString::fromUtf8(c.read)) << c.html;
}
