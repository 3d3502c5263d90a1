/*
 * Reads an HTML fragment into a NoteText in one forward pass. The tokenizer cuts the input into
 * comments, tags and text; the reader keeps a stack of frames, each with the complete attributes
 * in force inside one open element. An opening tag copies the top frame's attributes, changes them
 * and pushes them, a closing tag pops back, and text is appended with whatever is on top. Open
 * lists are tracked beside the frames, since they also hold item numbers. A few flags about the
 * end of the output decide where line breaks and spaces are still needed.
 */
#include "Orvane/Notes/NoteHTML.h"

#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

namespace orvane::NoteHTML {

namespace {

// An open element with its resolved attributes, not just its differences from the parent, so
// popping it restores the outer look without any recalculation.
struct Frame {
    QString tag;
    NoteAttributes attributes;
};

// `number` is what the next item's marker will show; `list` is the description copied into each
// item's paragraph.
struct OpenList {
    NoteTextList list;
    qint64 number = 1;
};

enum class TokenKind { comment, tag, text };

// `text` points into the tokenizer's input, so the input must outlive the token.
struct Token {
    TokenKind kind;
    QStringView text;
    // The text when it is not one piece of the input (the unclosed "<" dropped from it).
    QString joined;
    QStringView view() const { return joined.isNull() ? text : QStringView(joined); }
};

// Cuts the fragment into comments, tags and text as "<!--[\s\S]*?-->|<[^>]*>|[^<]+" would, in one pass:
// a "<" that no ">" closes is dropped. A tag ends at the first ">" outside a quoted attribute value, so
// `title="a>b"` stays inside its tag; a quote never closed falls back to the first ">". Every search
// remembers its answer, so hostile runs of "<", "<!--" or quotes stay linear.
class Tokenizer {
public:
    explicit Tokenizer(QStringView input) : m_input(input) {}

    // Returns nothing at the end of the input. Each token moves m_at past what it covers.
    std::optional<Token> next()
    {
        while (m_at < m_input.size()) {
            if (m_input[m_at] != QLatin1Char('<')) {
                qsizetype end = m_input.indexOf(QLatin1Char('<'), m_at);
                if (end < 0) end = m_input.size();
                Token token{TokenKind::text, m_input.mid(m_at, end - m_at), QString()};
                m_at = end;
                return token;
            }
            // This also guarantees the ">" that tagEnd relies on further down.
            if (nextGreater(m_at + 1) < 0) {
                // No ">" is left: no tag nor comment can follow; the rest is text without its "<".
                QString rest;
                rest.reserve(m_input.size() - m_at);
                for (qsizetype i = m_at; i < m_input.size(); ++i)
                    if (m_input[i] != QLatin1Char('<')) rest.append(m_input[i]);
                m_at = m_input.size();
                if (rest.isEmpty()) return std::nullopt;
                return Token{TokenKind::text, QStringView(), rest};
            }
            // A comment that is never closed falls through and is read as a tag up to the first
            // ">": "<!-- a > b" gives the tag "<!-- a >", which the reader ignores for want of a
            // name, and then the text " b".
            if (m_input.mid(m_at).startsWith(u"<!--")) {
                const qsizetype close = commentEnd(m_at + 4);
                if (close >= 0) {
                    Token token{TokenKind::comment, m_input.mid(m_at, close + 3 - m_at), QString()};
                    m_at = close + 3;
                    return token;
                }
            }
            const qsizetype end = tagEnd(m_at);
            Token token{TokenKind::tag, m_input.mid(m_at, end + 1 - m_at), QString()};
            m_at = end + 1;
            return token;
        }
        return std::nullopt;
    }

private:
    // The ">" that ends the tag opened at `open` (a ">" follows it somewhere).
    qsizetype tagEnd(qsizetype open)
    {
        // A quote opens a value just when this character is "=", so a stray apostrophe elsewhere
        // in a tag hides nothing. In `<p title = "a>b">` the blank leaves the mark on "=", the
        // scan jumps to the closing quote, and the last ">" ends the tag.
        qsizetype lastMark = open; // the last character that is not white space
        for (qsizetype at = open + 1; at < m_input.size(); ++at) {
            const QChar c = m_input[at];
            if (c == QLatin1Char('>')) return at;
            if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && m_input[lastMark] == QLatin1Char('=')) {
                const qsizetype close = nextQuote(c == QLatin1Char('"') ? 0 : 1, at + 1);
                if (close < 0) return nextGreater(open + 1);
                at = close;
            } else if (c.isSpace()) {
                continue;
            }
            lastMark = at;
        }
        return nextGreater(open + 1);
    }
    qsizetype nextGreater(qsizetype from) { return cachedSearch(m_greater, u">", from); }
    qsizetype commentEnd(qsizetype from) { return cachedSearch(m_commentEnd, u"-->", from); }
    qsizetype nextQuote(int kind, qsizetype from) { return cachedSearch(m_quote[kind], kind == 0 ? u"\"" : u"'", from); }

    // A search's last answer serves while it lies at or after `from`; "none" serves for good.
    qsizetype cachedSearch(qsizetype &cache, QStringView needle, qsizetype from)
    {
        // An answer found from one start holds for later starts up to itself: a ">" found at 40
        // when searching from 10 serves 25 too, while 41 searches anew.
        if (cache == -2 || (cache >= 0 && cache < from)) cache = m_input.indexOf(needle, from);
        return cache;
    }

    QStringView m_input;
    qsizetype m_at = 0;
    // -2 means not searched yet, as distinct from the -1 with which indexOf reports that there is
    // no match.
    qsizetype m_greater = -2;
    qsizetype m_commentEnd = -2;
    qsizetype m_quote[2] = {-2, -2};
};

std::optional<QString> attributeValue(const QString &name, QStringView tag)
{
    // Most tags have no attributes: spare them the pattern.
    if (!tag.contains(QLatin1Char('=')) || !tag.contains(name, Qt::CaseInsensitive)) return std::nullopt;
    // One compiled pattern per attribute name; the reader asks for a handful of names only.
    static QHash<QString, QRegularExpression> patterns;
    // The value comes back as written, entities included; callers that show or store it decode it
    // themselves.
    auto found = patterns.constFind(name);
    if (found == patterns.cend())
        found = patterns.insert(name, QRegularExpression(QStringLiteral("(?i)\\b") + QRegularExpression::escape(name) +
                                                         QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))")));
    const QRegularExpression &pattern = *found;
    const QRegularExpressionMatch match = pattern.match(tag.toString());
    if (!match.hasMatch()) return std::nullopt;
    // The groups are the double-quoted, single-quoted and bare forms. A group that took no part
    // starts at -1, so `alt=""` yields an empty string and not "absent".
    for (int group = 1; group <= 3; ++group) {
        if (match.capturedStart(group) >= 0) return match.captured(group);
    }
    return std::nullopt;
}

// Whether a tag carries an attribute of this name, with a value or without one ("checked"); the values
// of its other attributes are not looked into.
bool hasAttribute(const QString &name, QStringView tag)
{
    if (!tag.contains(name, Qt::CaseInsensitive)) return false;
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|'[^']*'"));
    // Quoted values go first, so `alt="checked"` does not pass for a checked box. The pattern then
    // wants a blank or "/" before the name, which keeps `data-checked` out.
    const QString bare = tag.toString().remove(quoted);
    return QRegularExpression(QStringLiteral("(?i)[\\s/]") + QRegularExpression::escape(name) + QStringLiteral("(?=[\\s=/>]|$)")).match(bare).hasMatch();
}

// Gives a length in points from 0 to 768. Expects a trimmed, lower-case value; text with no
// leading number, such as "auto" or "-10px", counts as 0.
double cssLength(const QString &value)
{
    qsizetype end = 0;
    while (end < value.size() && (value[end].isDigit() || value[end] == QLatin1Char('.'))) ++end;
    bool ok = false;
    double number = value.left(end).toDouble(&ok);
    if (!ok) number = 0;
    // A CSS pixel is three quarters of a point: "32px" and a bare "32" both give 24, as "24pt"
    // does.
    if (!value.endsWith(QLatin1String("pt"))) number *= 0.75;
    return std::clamp(number, 0.0, 768.0);
}

// The elements the reader gives meaning to; any other is `other`.
enum class Element { other, p, div, li, ul, ol, blockquote, pre, heading, b, strong, i, em, u, s, strike, del, code, a, br, img, input };

// One look-up per tag, instead of comparing its name with each of these.
Element elementOf(const QString &name)
{
    static const QHash<QString, Element> elements{
        {QStringLiteral("p"), Element::p},           {QStringLiteral("div"), Element::div},     {QStringLiteral("li"), Element::li},
        {QStringLiteral("ul"), Element::ul},         {QStringLiteral("ol"), Element::ol},       {QStringLiteral("blockquote"), Element::blockquote},
        {QStringLiteral("pre"), Element::pre},       {QStringLiteral("h1"), Element::heading},  {QStringLiteral("h2"), Element::heading},
        {QStringLiteral("h3"), Element::heading},    {QStringLiteral("h4"), Element::heading},  {QStringLiteral("h5"), Element::heading},
        {QStringLiteral("h6"), Element::heading},    {QStringLiteral("b"), Element::b},         {QStringLiteral("strong"), Element::strong},
        {QStringLiteral("i"), Element::i},           {QStringLiteral("em"), Element::em},       {QStringLiteral("u"), Element::u},
        {QStringLiteral("s"), Element::s},           {QStringLiteral("strike"), Element::strike}, {QStringLiteral("del"), Element::del},
        {QStringLiteral("code"), Element::code},     {QStringLiteral("a"), Element::a},         {QStringLiteral("br"), Element::br},
        {QStringLiteral("img"), Element::img},       {QStringLiteral("input"), Element::input}};
    // The keys are lower case, so the name must be too. An element that falls to `other`, such as
    // span, still gets a frame, and its style attribute still counts.
    return elements.value(name, Element::other);
}

// Elements that begin and end on a line of their own. A br is not among them, because open()
// appends its newline directly.
bool isBlock(Element element)
{
    switch (element) {
    case Element::p:
    case Element::div:
    case Element::li:
    case Element::ul:
    case Element::ol:
    case Element::blockquote:
    case Element::pre:
    case Element::heading: return true;
    default: return false;
    }
}

// Holds the state of a single conversion and never resets it, so each input needs a new Reader.
class Reader {
public:
    std::optional<NoteText> run(const QString &html)
    {
        // Refused as a whole, not cut short; this is the one case with no result. Empty input
        // gives an empty note.
        if (html.size() > maximumInput) return std::nullopt;
        // The base frame has no tag and is never popped, so top() has something to return even
        // after surplus closing tags.
        m_frames.push_back({QString(), NoteAttributes{}});
        Tokenizer tokenizer(html);
        while (const std::optional<Token> token = tokenizer.next()) handle(*token);
        // Drops the break left by the last block: "<p>a</p><p>b</p>" builds "a\nb\n" and returns
        // "a\nb". Just one goes, so a further blank line at the end is kept.
        if (m_output.string().endsWith(QLatin1Char('\n'))) m_output = m_output.mid(0, m_output.length() - 1);
        return m_output;
    }

private:
    const NoteAttributes &top() const { return m_frames.back().attributes; }

    void ensureLineBreak()
    {
        // Adds nothing at the start or after a newline, so "</p></div>" makes one break and not
        // two. The newline takes the attributes of the top frame, which makes the moment of the
        // call matter.
        if (!m_output.isEmpty() && !m_endsWithNewline) appendText(QStringLiteral("\n"), top());
    }

    void appendText(const QString &text, const NoteAttributes &attributes)
    {
        if (text.isEmpty()) return;
        // Text should reach the output through here, because the flags below describe its last
        // character and would go stale otherwise.
        m_output.append(text, attributes);
        m_endsWithNewline = text.endsWith(QLatin1Char('\n'));
        m_endsWithSpace = text.endsWith(QLatin1Char(' '));
        // The first visible character after an item's marker ends the state in which a p or div
        // may stay on the marker's line. Blanks do not end it.
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); })) m_afterMarker = false;
    }

    void handle(const Token &token)
    {
        if (token.kind == TokenKind::comment) return;
        if (token.kind == TokenKind::text) {
            if (!m_skipping.isEmpty()) return;
            text(token.view());
            return;
        }
        const QStringView tag = token.text;
        const bool closing = tag.startsWith(u"</");
        qsizetype at = closing ? 2 : 1;
        const qsizetype nameStart = at;
        while (at < tag.size() && (tag[at].isLetterOrNumber() && tag[at].unicode() < 0x80)) ++at;
        // Names are ASCII letters and digits in lower case. Declarations such as "<!DOCTYPE html>"
        // yield an empty name and are ignored.
        const QString name = tag.mid(nameStart, at - nameStart).toString().toLower();
        if (name.isEmpty()) return;
        // Inside a skipped element nothing is interpreted until a closing tag of the same name; if
        // none comes, the rest of the input is dropped.
        if (!m_skipping.isEmpty()) {
            if (closing && name == m_skipping) m_skipping.clear();
            return;
        }
        static const QSet<QString> skipped{QStringLiteral("head"), QStringLiteral("script"), QStringLiteral("style"),
                                           QStringLiteral("iframe"), QStringLiteral("object"), QStringLiteral("svg")};
        if (skipped.contains(name)) {
            if (!closing) m_skipping = name;
            return;
        }
        const Element element = elementOf(name);
        if (closing) close(name, element);
        else open(name, element, tag);
    }

    void close(const QString &name, Element element)
    {
        // Must come before the frame is popped, so that the newline ending a paragraph carries
        // that paragraph's own attributes.
        if (isBlock(element)) ensureLineBreak();
        const bool list = element == Element::ul || element == Element::ol;
        // Lists beyond the depth limit are the innermost ones, so their closing tags come first
        // and are counted off before a tracked list is removed. With two ignored, the third
        // closing tag pops a real one.
        if (list && !m_lists.isEmpty() && m_listDepthIgnored == 0) m_lists.pop_back();
        else if (list && m_listDepthIgnored > 0) --m_listDepthIgnored;
        if (element == Element::pre) m_preformatted = false;
        // Closing tags of elements that are not open cost nothing, however many there are.
        if (m_open.value(name) == 0) return;
        // Searches from the innermost frame and pops everything above the match too: in
        // "<b><i>x</b>y" the closing b also ends the i, and y is plain. Index 0, the base frame,
        // is left out.
        for (qsizetype i = m_frames.size() - 1; i > 0; --i) {
            if (m_frames[i].tag == name) {
                popFrames(i);
                return;
            }
        }
    }

    // Keeps m_open in step with m_frames; close() trusts that count to skip its search.
    void pushFrame(const QString &name, const NoteAttributes &attributes)
    {
        m_frames.push_back({name, attributes});
        ++m_open[name];
    }
    // Leaves the first `count` frames.
    void popFrames(qsizetype count)
    {
        // The counts are lowered first, while the frames that name the tags still exist.
        for (qsizetype i = count; i < m_frames.size(); ++i) --m_open[m_frames[i].tag];
        m_frames.resize(count);
    }

    // Works out the element's attributes, ends the line before it if needed, then pushes the frame
    // and writes an item's marker. The order matters: the break belongs to the text before, the
    // marker to the new item.
    void open(const QString &name, Element element, QStringView tag)
    {
        if (element == Element::br) {
            appendText(QStringLiteral("\n"), top());
            return;
        }
        if (element == Element::input) {
            // A task list's checkbox: a note keeps no task state, so its state stays as text.
            if (attributeValue(QStringLiteral("type"), tag).value_or(QString()).trimmed().compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0)
                appendText(hasAttribute(QStringLiteral("checked"), tag) ? QStringLiteral("[x] ") : QStringLiteral("[ ] "), top());
            return;
        }
        if (element == Element::img) {
            const std::optional<QString> alt = attributeValue(QStringLiteral("alt"), tag);
            // An image leaves its description in brackets, "[cat]" for `alt="cat"`; without one it
            // leaves nothing.
            if (alt && !alt->isEmpty()) appendText(QLatin1Char('[') + decodeEntities(*alt) + QLatin1Char(']'), top());
            return;
        }
        NoteAttributes a = top();
        // Kept apart from `a` until the end, because code and pre clear the inherited bold and
        // italic. So code within b is not bold, but code whose own style asks for bold is.
        bool bold = element == Element::b || element == Element::strong;
        bool italic = element == Element::i || element == Element::em;
        if (element == Element::u) a.underline = true;
        if (element == Element::s || element == Element::strike || element == Element::del) a.strikeOut = true;
        if (element == Element::code || element == Element::pre) {
            a.family = NoteRichText::monospacedFamily();
            a.pointSize = 13;
            a.bold = false;
            a.italic = false;
        }
        if (element == Element::pre) m_preformatted = true;
        if (element == Element::a) {
            // A nested link does not inherit the outer address: if its own is absent or refused,
            // its text has no link.
            a.link.clear();
            if (const std::optional<QString> href = attributeValue(QStringLiteral("href"), tag)) {
                // Decoded before the check, so acceptedLink judges the address the entities spell,
                // not their written form.
                const QString target = decodeEntities(*href);
                if (NoteRtf::acceptedLink(target)) a.link = QUrl(target.trimmed()).toString();
            }
        }
        NoteParagraph &p = a.paragraph;
        if (const std::optional<QString> style = attributeValue(QStringLiteral("style"), tag)) {
            for (const QString &declaration : style->split(QLatin1Char(';'))) {
                const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
                if (colon < 0) continue;
                const QString property = declaration.left(colon).trimmed().toLower();
                const QString value = declaration.mid(colon + 1).trimmed().toLower();
                if (property.isEmpty() || value.isEmpty()) continue;
                // Declarations can add bold, italic and underline but not remove them:
                // "font-weight: 400" within a b element leaves the text bold.
                if (property == QLatin1String("font-weight")) {
                    bool ok = false;
                    const int weight = value.toInt(&ok);
                    if (value == QLatin1String("bold") || (ok && weight >= 600)) bold = true;
                } else if (property == QLatin1String("font-style")) {
                    if (value == QLatin1String("italic")) italic = true;
                } else if (property == QLatin1String("text-decoration")) {
                    if (value.contains(QLatin1String("underline"))) a.underline = true;
                } else if (property == QLatin1String("margin-left") || property == QLatin1String("padding-left")) {
                    const double length = cssLength(value);
                    // Adds to the inherited indent, so nested margins sum: "margin-left: 32px"
                    // inside another gives 24 + 24 = 48 points. Moving both indents alike keeps
                    // the paragraph's shape.
                    p.headIndent += length;
                    p.firstLineHeadIndent += length;
                }
            }
        }
        // A p or div straight after an item's marker stays on its line, so "<li><p>text" does not
        // part the marker from its text. The new frame is not pushed yet, so the break takes the
        // enclosing element's attributes.
        if (isBlock(element) && !(m_afterMarker && (element == Element::p || element == Element::div))) ensureLineBreak();
        if (element == Element::blockquote) {
            p.headIndent += 24;
            p.firstLineHeadIndent += 24;
        }
        // Goes by the name, because Element::heading does not tell the levels apart.
        if (name.size() == 2 && name[0] == QLatin1Char('h') && name[1].isDigit()) {
            a.family.clear();
            a.pointSize = name == QLatin1String("h1") ? 20 : 17;
            bold = true;
        }
        if (element == Element::ul || element == Element::ol) {
            if (m_lists.size() >= maximumLists) {
                // Just counted, so that its closing tag can be matched; its items go on in the
                // innermost list that is tracked.
                ++m_listDepthIgnored;
            } else {
                NoteTextList list{element == Element::ul ? NoteTextList::Kind::disc : NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()};
                bool ok = false;
                const int start = attributeValue(QStringLiteral("start"), tag).value_or(QString()).toInt(&ok);
                // A start that is absent, unreadable or below 2 becomes 1; `start="5"` numbers its
                // items 5, 6 and so on.
                list.start = ok && start >= 2 ? start : 1;
                m_lists.push_back({list, list.start});
            }
        }
        if (element == Element::li && !m_lists.isEmpty()) {
            const qsizetype n = m_lists.size();
            // Set from the list depth, replacing inherited and styled indents. At depth 2 the
            // marker stands at 24 and the tab carries the text to 48, where wrapped lines begin
            // too. An li outside any list skips this and gets no marker.
            p.firstLineHeadIndent = double(n - 1) * 24;
            p.headIndent = double(n) * 24;
            p.tabStops = {p.headIndent};
            p.lists.clear();
            // Outermost list first, so the item's own list is the last.
            for (const OpenList &open : std::as_const(m_lists)) p.lists.push_back(open.list);
        }
        if (bold) a.bold = true;
        if (italic) a.italic = true;
        // Past the limit the element gets no frame, and the text inside it takes the attributes of
        // the last frame pushed.
        const bool pushed = m_frames.size() < maximumFrames;
        if (pushed) pushFrame(name, a);
        if (element == Element::li && !m_lists.isEmpty()) {
            OpenList &innermost = m_lists.back();
            appendText(innermost.list.marker(innermost.number) + QLatin1Char('\t'), a);
            // Set after the append, since the marker's own visible characters would clear it in
            // appendText.
            m_afterMarker = true;
            ++innermost.number;
        }
        // A self-closed tag such as "<b/>" has no content, so its frame must not reach the text
        // that follows.
        if (pushed && tag.endsWith(u"/>")) popFrames(m_frames.size() - 1);
    }

    void text(QStringView raw)
    {
        // Decoding comes before the blanks are collapsed, so "&#32;" collapses like a typed space,
        // while "&nbsp;" is not among the blanks below and survives.
        const QString decoded = decodeEntities(raw.toString());
        QString shown;
        shown.reserve(decoded.size());
        // Runs of blanks become one space, and none starts a line or an item's text; a NUL never reaches
        // a note.
        bool dropSpace = m_output.isEmpty() || m_endsWithNewline || m_endsWithSpace || m_afterMarker;
        // dropSpace starts from the end of the output, so collapsing works across tags: "a <b>
        // b</b>" gives "a b", and the line breaks between two block tags give nothing.
        for (const QChar c : decoded) {
            if (c.isNull()) continue;
            const bool blank = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
            if (m_preformatted || !blank) {
                shown.append(c);
                dropSpace = false;
            } else if (!dropSpace) {
                shown.append(QLatin1Char(' '));
                dropSpace = true;
            }
        }
        appendText(shown, top());
    }

    NoteText m_output;
    bool m_endsWithNewline = false;
    bool m_endsWithSpace = false;
    QList<Frame> m_frames;
    // How many frames of each tag are open.
    QHash<QString, int> m_open;
    // Outermost first; the back is the list that the next li belongs to.
    QList<OpenList> m_lists;
    int m_listDepthIgnored = 0;
    bool m_preformatted = false;
    // Name of the element being skipped, empty when none is.
    QString m_skipping;
    bool m_afterMarker = false;
};

} // namespace

// Works in a single pass and does not scan replacements again, so "&amp;lt;" becomes "&lt;" and
// not "<".
QString decodeEntities(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("&(?:#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);"));
    static const QHash<QString, QString> names{
        {QStringLiteral("amp"), QStringLiteral("&")},       {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},      {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("bull"), QStringLiteral("\u2022")}, {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("hellip"), QStringLiteral("\u2026")}};
    if (!text.contains(QLatin1Char('&'))) return text;
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QStringView name = QStringView(text).mid(match.capturedStart() + 1, match.capturedLength() - 2);
        // The default is the reference as written, so unknown names and invalid numbers stay
        // visible. Names are matched by case: "&AMP;" is left alone.
        QString replacement = match.captured();
        if (name.startsWith(QLatin1Char('#'))) {
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            bool ok = false;
            // For "&#x41;" the name is "#x41", and "41" read in base 16 gives 65, the letter A.
            const qulonglong value = name.mid(hex ? 2 : 1).toULongLong(&ok, hex ? 16 : 10);
            if (ok && value == 0) {
                replacement.clear(); // a NUL is no character of a note
            } else if (ok && value <= 0xFFFFFFFFull && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                // Surrogates and values above 0x10FFFF do not get here and keep their written
                // form. A code above 0xFFFF becomes two QChars.
                const char32_t code = char32_t(value);
                replacement = QString::fromUcs4(&code, 1);
            }
        } else if (const auto known = names.constFind(name.toString()); known != names.cend()) {
            replacement = *known;
        }
        result += replacement;
    }
    result += QStringView(text).mid(last);
    return result;
}

std::optional<NoteText> attributedString(const QString &html)
{
    Reader reader;
    return reader.run(html);
}

} // namespace orvane::NoteHTML
