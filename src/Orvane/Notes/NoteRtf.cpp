/*
 * Turns note text into RTF bytes and RTF bytes back into note text. The writer goes over the runs
 * twice: first to number fonts and lists, whose tables must stand before the text, then to write
 * paragraphs and runs, saying an attribute only where it changes. The reader makes one pass with a
 * stack of groups: characters gather into a run, runs gather until their paragraph ends, and only
 * then do they get the paragraph's attributes and join the result. The two halves share
 * conventions, such as how a line end and the system font are written, so a change to one needs a
 * look at the other.
 */
#include "Orvane/Notes/NoteRtf.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace orvane::NoteRtf {

namespace {

constexpr auto systemFontName = ".AppleSystemUIFont";

int twips(double points) { return int(std::lround(points * 20)); }

// The backslash and braces are RTF syntax, so they are kept out of the runs that are copied byte
// for byte.
bool plainCharacter(char16_t u) { return u >= 0x20 && u < 0x80 && u != '\\' && u != '{' && u != '}'; }

// The RTF being written: appended to without Qt's bookkeeping per call, since a long note's RTF is made
// of millions of small pieces.
class Output {
public:
    // The buffer starts uninitialized and longer than its content. Only the first m_size bytes
    // mean anything until take() cuts off the rest.
    explicit Output(qsizetype expected) : m_data(std::max<qsizetype>(expected, 256), Qt::Uninitialized) {}
    Output &operator+=(char c)
    {
        *room(1) = c;
        return *this;
    }
    // The text must not lie in this buffer: room() may move the buffer to a larger block before
    // the copy.
    Output &operator+=(std::string_view text)
    {
        std::memcpy(room(qsizetype(text.size())), text.data(), text.size());
        return *this;
    }
    Output &operator+=(const char *text) { return *this += std::string_view(text); }
    Output &operator+=(const QByteArray &text) { return *this += std::string_view(text.constData(), size_t(text.size())); }
    void number(qint64 value)
    {
        // Room for a sign and the 19 digits of the longest qint64. to_chars writes no terminating
        // zero and ignores the locale.
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        *this += std::string_view(digits, size_t(written.ptr - digits));
    }
    // Room for `count` characters at the end, to be written at once.
    char *room(qsizetype count)
    {
        // At least doubles when full, so many small appends stay linear in the total. The pointer
        // returned holds only until the next call, which may move the buffer.
        if (m_size + count > m_data.size()) m_data.resize(std::max(m_data.size() * 2, m_size + count));
        char *at = m_data.data() + m_size;
        m_size += count;
        return at;
    }
    // Gives the buffer away, so it is the last call on an Output.
    QByteArray take()
    {
        m_data.truncate(m_size);
        return std::move(m_data);
    }

private:
    QByteArray m_data;
    qsizetype m_size = 0;
};

void appendEscaped(Output &out, QStringView text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        // Runs of characters written as they are go in one piece.
        qsizetype end = at;
        while (end < text.size() && plainCharacter(text[end].unicode())) ++end;
        if (end > at) {
            char *target = out.room(end - at);
            for (qsizetype i = at; i < end; ++i) *target++ = char(text[i].unicode());
            at = end;
            continue;
        }
        const char16_t u = text[at++].unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            // A backslash before a line break is a paragraph end in RTF, and controlWord() reads
            // it as one. A bare line break would be ignored.
            out += "\\\n";
        } else if (u == '\t') {
            out += '\t';
        } else if (u >= 0x80) {
            // No fallback follows: the document says \uc0 once, at its start.
            out += "\\u";
            out.number(qint16(u));
            out += ' ';
        }
    }
}

struct WrittenList {
    // Counted from 1, since the reader takes \ls0 as a paragraph without a list.
    int number = 0; // \lsN and \listidN
    QList<NoteTextList> levels;
};

} // namespace

// Looked at without a pattern: a note may have tens of thousands of items.
qsizetype markerPrefixLength(QStringView paragraph)
{
    // Gives the length of the marker with its optional leading tab and its closing tab, or 0 when
    // the paragraph starts with none. For "\t1.\tMilk" the digits start at 1, the dot is at 2 and
    // the tab at 3, so the result is 4.
    const qsizetype n = paragraph.size();
    const qsizetype at = n > 0 && paragraph[0] == QLatin1Char('\t') ? 1 : 0;
    const auto is = [&](qsizetype i, QStringView set) { return i < n && set.contains(paragraph[i]); };
    // The marker ends at `end`: then ".", or ")", when `closed`, then the tab.
    const auto endsAt = [&](qsizetype end, bool closed) -> qsizetype {
        // The increment steps over the punctuation mark, so the next line tests the character
        // after it for the tab.
        if (closed && !is(end++, u".)")) return 0;
        return is(end, u"\t") ? end + 1 : 0;
    };
    // A bullet takes no dot or bracket: "-\t" is a marker of length 2, "-.\t" is none.
    if (is(at, u"•◦▪●○■‣⁃-")) return endsAt(at + 1, false);
    const auto run = [&](QStringView set) {
        qsizetype end = at;
        while (is(end, set)) ++end;
        return end > at ? endsAt(end, true) : 0;
    };
    // Tried from digits to a single letter to a run of Roman letters. "b.\t" is found as a letter;
    // "iv)\t" fails there, because "v" is no closing mark, and is found by the last step with
    // length 4. "ab.\t" fails all three.
    if (const qsizetype digits = run(u"0123456789")) return digits;
    if (is(at, u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        if (const qsizetype letter = endsAt(at + 1, true)) return letter;
    return run(u"ivxlcdmIVXLCDM");
}

// The schemes a link may have to be kept on reading. A target without a scheme, such as a relative
// path, is refused, and its text is then read without a link.
bool acceptedLink(const QString &target)
{
    const QUrl url(target.trimmed());
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

std::optional<QByteArray> write(const NoteText &text)
{
    // Fonts by family (the system font first) and lists by their outermost identity.
    QStringList fonts{QString()};
    QList<WrittenList> lists;
    QHash<quint64, int> listIndex;
    for (const NoteRun &run : text.runs()) {
        // The position in this list becomes the \fN number. The empty name, put in first, stands
        // for the system font, so that is always \f0.
        if (!fonts.contains(run.attributes.family)) fonts.push_back(run.attributes.family);
        const QList<NoteTextList> &chain = run.attributes.paragraph.lists;
        if (chain.isEmpty()) continue;
        auto found = listIndex.constFind(chain.front().identity);
        if (found == listIndex.cend()) {
            // The index is taken before the list is added: the first list gets index 0 in the hash
            // and number 1 in the RTF.
            found = listIndex.insert(chain.front().identity, int(lists.size()));
            lists.push_back({int(lists.size()) + 1, {}});
        }
        WrittenList &written = lists[*found];
        // The first run that reaches a depth defines that level, and later runs only add deeper
        // ones. Chains [A] and then [A, B] leave the list with the levels A and B.
        for (qsizetype level = written.levels.size(); level < chain.size(); ++level) written.levels.push_back(chain[level]);
    }

    // A guess at the final size that spares most regrowth; the buffer grows when the guess is too
    // small.
    Output out(text.length() * 3 + 4096);
    out += "{\\rtf1\\ansi\\ansicpg1252\\uc0\\cocoartf2761\n\\cocoatextscaling0\\cocoaplatform0{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        out += "\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        // The leading dot matters on the way back: faceOf() turns a name that starts with one into
        // the empty family. The semicolon written after the name ends the entry.
        if (fonts[i].isEmpty()) out += systemFontName;
        else appendEscaped(out, fonts[i]);
        out += ';';
    }
    // The first colour entry is empty, which means the automatic colour. \cf0 in the text refers
    // to it, so no run is tied to a fixed colour.
    out += "}\n{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n";
    if (!lists.isEmpty()) {
        out += "{\\*\\listtable";
        for (const WrittenList &list : lists) {
            // The template number is the list's own, so no two lists share one: the reader gathers
            // levels under the template number, and clears them when the same number comes again.
            out += "{\\list\\listtemplateid" + QByteArray::number(list.number) + "\\listhybrid";
            for (const NoteTextList &level : list.levels) {
                const bool ordered = level.ordered();
                // Number format 0 is decimal and 23 is a bullet. On reading, 23 gives a disc and
                // any other value a decimal list.
                out += "{\\listlevel\\levelnfc" + QByteArray(ordered ? "0" : "23") + "\\levelnfcn" + QByteArray(ordered ? "0" : "23") +
                       "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat" + QByteArray::number(level.start) +
                       "\\levelspace360\\levelindent0{\\*\\levelmarker " + QByteArray(ordered ? "\\{decimal\\}." : "\\{disc\\}") +
                       "}{\\leveltext\\leveltemplateid" + QByteArray::number(list.number * 100 + 1) +
                       (ordered ? QByteArray("\\'02\\'00.;}{\\levelnumbers\\'01;}") : QByteArray("\\'01\\uc0\\u8226 ;}{\\levelnumbers;}")) +
                       "\\fi-360\\li720\\lin720 }";
            }
            out += "{\\listname ;}\\listid" + QByteArray::number(list.number) + '}';
        }
        // A paragraph names an override with \ls, and the override names the list by its \listid.
        // Both get the same number here, but the reader still goes through the two steps.
        out += "}\n{\\*\\listoverridetable";
        for (const WrittenList &list : lists)
            out += "{\\listoverride\\listid" + QByteArray::number(list.number) + "\\listoverridecount0\\ls" + QByteArray::number(list.number) + '}';
        out += "}\n";
    }
    out += "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n";

    const QString string = text.string();
    // The place in the runs, carried across paragraphs: a run may span several paragraphs and a
    // paragraph several runs, so the two are walked side by side and the text is gone over once.
    qsizetype runIndex = 0, runOffset = 0;
    const QList<NoteRun> &runs = text.runs();
    bool bold = false, italic = false, underline = false, strike = false;
    // Values no run can have, so that the first run writes its font and size. The four traits can
    // start as false, because RTF text starts without them.
    int font = -1;
    double size = -1;
    // Paragraph attributes hold from one paragraph to the next until \pard: a paragraph like the one
    // before says nothing of them (a long list's items would take most of the RTF otherwise).
    const NoteParagraph *previous = nullptr;
    // Appended word by word: no string is made for each of a long list's items.
    const auto word = [&out](std::string_view name, qint64 value) {
        out += name;
        out.number(value);
    };
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        // The paragraph's attributes are those of its first character, where the walk over the runs is.
        const NoteParagraph &paragraph = runs[runIndex].attributes.paragraph;
        // Compared by value, lists and their identities included, so two neighbouring items of
        // different lists still get their own \pard and \ls. The pointer kept below stays valid
        // because the runs do not change during the walk.
        const bool same = previous && *previous == paragraph;
        previous = &paragraph;
        bool first = !same;
        // How many characters of the marker are still to be written, counted down below as the
        // runs pass, because a marker may be split over several runs.
        qsizetype listText = paragraph.lists.isEmpty() ? 0 : markerPrefixLength(QStringView(string).mid(range.start, range.length));
        if (!same) {
            out += "\\pard";
            for (double stop : paragraph.tabStops) word("\\tx", twips(stop));
            if (paragraph.headIndent != 0) word("\\li", twips(paragraph.headIndent));
            // \fi is relative to \li. A head indent of 36 points and a first line at 0 give
            // \li720\fi-720. Where both are the same nothing is said, as \pard has already set the
            // difference to 0.
            if (paragraph.firstLineHeadIndent != paragraph.headIndent)
                word("\\fi", twips(paragraph.firstLineHeadIndent) - twips(paragraph.headIndent));
            // Natural alignment writes none of the \q words: the reader goes back to natural at
            // \pard, and \ql would make it left.
            switch (paragraph.alignment) {
            case NoteAlignment::natural: out += "\\pardirnatural"; break;
            case NoteAlignment::left: out += "\\ql\\qnatural"; break;
            case NoteAlignment::center: out += "\\qc"; break;
            case NoteAlignment::right: out += "\\qr"; break;
            case NoteAlignment::justified: out += "\\qj"; break;
            }
            if (paragraph.paragraphSpacing != 0) word("\\sa", twips(paragraph.paragraphSpacing));
            out += "\\partightenfactor0\n";
            if (!paragraph.lists.isEmpty()) {
                // Only the outermost list is named. The depth given by \ilvl, counted from 0, lets
                // the reader rebuild the whole chain of nested lists.
                const WrittenList &list = lists[listIndex.value(paragraph.lists.front().identity)];
                word("\\ls", list.number);
                word("\\ilvl", paragraph.lists.size() - 1);
            }
        }
        // The runs of this paragraph, each with the changes of its character attributes.
        qsizetype at = range.start;
        const qsizetype end = range.start + range.length;
        while (at < end) {
            const NoteRun &run = runs[runIndex];
            // Ends at whichever comes first, the run's end or the paragraph's. A run of 10
            // characters over a paragraph end after 6 is written as 6, then as 4 under the next
            // paragraph.
            const qsizetype take = std::min(run.text.size() - runOffset, end - at);
            const NoteAttributes &a = run.attributes;
            const int runFont = a.family.isEmpty() ? 0 : int(fonts.indexOf(a.family));
            // Whether a control word stands right before the text. It must equal the conditions of
            // the lines below, or the closing space is missing or shows up as text. `first` also
            // covers the words of a new paragraph, such as \ilvl0.
            const bool words = runFont != font || a.pointSize != size || first || a.bold != bold || a.italic != italic ||
                               a.underline != underline || a.strikeOut != strike;
            if (runFont != font) word("\\f", runFont);
            // Sizes are in half points: 13 points are \fs26, and 10.5 points are \fs21.
            if (a.pointSize != size) word("\\fs", int(std::lround(a.pointSize * 2)));
            if (first) out += "\\cf0";
            if (a.bold != bold) out += a.bold ? "\\b" : "\\b0";
            if (a.italic != italic) out += a.italic ? "\\i" : "\\i0";
            if (a.underline != underline) out += a.underline ? "\\ul\\ulc0" : "\\ulnone";
            if (a.strikeOut != strike) out += a.strikeOut ? "\\strike\\strikec0" : "\\strike0\\striked0";
            font = runFont;
            size = a.pointSize;
            bold = a.bold;
            italic = a.italic;
            underline = a.underline;
            strike = a.strikeOut;
            // One space ends the last control word and is swallowed by the reader. Without it,
            // bold text starting with "0" would read as \b0.
            if (words) out += ' ';
            first = false;
            QStringView piece = QStringView(run.text).mid(runOffset, take);
            if (listText > 0) {
                const qsizetype inList = std::min(listText, piece.size());
                out += "{\\listtext";
                // A tab ends the word \listtext by itself and stays part of the marker, so a space
                // is needed only when the marker starts otherwise.
                out += inList > 0 && piece[0] == QLatin1Char('\t') ? "" : " ";
                appendEscaped(out, piece.left(inList));
                out += '}';
                piece = piece.mid(inList);
                listText -= inList;
            }
            if (!piece.isEmpty()) {
                const bool link = !a.link.isEmpty();
                const bool trailingNewline = piece.endsWith(QLatin1Char('\n'));
                // The paragraph's end is written after the field is closed, so a field never
                // reaches over a paragraph break. A link on nothing but the line end leaves
                // `linked` empty and is written as plain text.
                const QStringView linked = link && trailingNewline ? piece.chopped(1) : piece;
                if (link && !linked.isEmpty()) {
                    out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                    QString target = a.link;
                    // A quote would end the target early: the reader takes the characters up to
                    // the next quote. Backslashes and braces are left to appendEscaped().
                    target.replace(QLatin1Char('"'), QStringLiteral("%22"));
                    appendEscaped(out, target);
                    out += "\"}}{\\fldrslt ";
                    appendEscaped(out, linked);
                    out += "}}";
                    if (trailingNewline) appendEscaped(out, u"\n");
                } else {
                    appendEscaped(out, piece);
                }
            }
            at += take;
            runOffset += take;
            // Moves on exactly at the run's end, so the next paragraph finds its own first run at
            // runIndex.
            if (runOffset == run.text.size()) {
                ++runIndex;
                runOffset = 0;
            }
        }
    }
    out += '}';
    return out.take();
}

namespace {

// Windows-1252 characters of 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// What a group's characters are for. It decides where put() sends them and which control words
// handle() heeds.
enum class Destination { text, skip, fontTable, font, listTable, list, listLevel, listOverrideTable, listOverride, fieldInstruction, listText };

struct CharacterState {
    int font = 0;
    // RTF's size in points when no \fs was said. \plain returns to these values too.
    double size = 12;
    bool bold = false, italic = false, underline = false, strike = false;
    bool operator==(const CharacterState &) const = default;
};

// Lengths are in points, already converted from twentieths. The reader holds one of these for the
// whole document, not one for each group, so a closing brace does not bring back earlier values.
// An `ls` of 0 means no list.
struct ParagraphState {
    double li = 0, fi = 0, sa = 0;
    QList<double> tabs;
    NoteAlignment alignment = NoteAlignment::natural;
    int ls = 0, ilvl = 0;
};

// State that lasts to the group's closing brace. An opening brace copies the outer group's, and
// the closing one drops the copy, which brings the earlier formatting back.
struct Group {
    Destination destination = Destination::text;
    CharacterState character;
    int unicodeSkip = 1;
    QString link;        // the link of a field's result
    bool field = false;  // a \field group: its instruction's link reaches its result
    QString pendingLink; // of a \field group, once its instruction is read
    bool owner = false;  // the group that opened a font entry or a field instruction
};

struct ListLevel {
    NoteTextList::Kind kind = NoteTextList::Kind::disc;
    int start = 1;
};

class Reader {
public:
    Reader(const QByteArray &data, const std::function<bool(const QString &)> &installed, qsizetype maximum)
        : m_data(data), m_installed(installed), m_maximum(maximum)
    {
    }

    // Gives nothing for data over the maximum, without the RTF opening, nested too deep or with an
    // overlong control word. Data that breaks off with groups still open gives the text read so
    // far. The result is moved out and the position is not reset, so a Reader serves for one call.
    std::optional<NoteText> run()
    {
        if (m_data.size() > m_maximum || !m_data.startsWith("{\\rtf")) return std::nullopt;
        while (m_at < m_data.size()) {
            const char c = m_data[m_at];
            if (c == '{') {
                ++m_at;
                if (m_groups.size() >= maximumDepth) return std::nullopt;
                Group inner = m_groups.isEmpty() ? Group{} : m_groups.back();
                // Formatting, link and destination pass to inner groups, but the part a group
                // plays in a field is its own. Otherwise closing an inner group would count as the
                // end of the field instruction.
                inner.field = false;
                inner.pendingLink.clear();
                inner.owner = false;
                // In the tables the nesting alone tells what a group is: a list table holds lists,
                // a list holds levels, and what stands inside a level is skipped.
                if (inner.destination == Destination::fontTable) inner.destination = Destination::font;
                else if (inner.destination == Destination::listTable) inner.destination = Destination::list;
                else if (inner.destination == Destination::list) inner.destination = Destination::listLevel;
                else if (inner.destination == Destination::listLevel) inner.destination = Destination::skip;
                else if (inner.destination == Destination::listOverrideTable) inner.destination = Destination::listOverride;
                m_groups.push_back(std::move(inner));
                // Lets handle() take a word as the name of a destination only when it opens the
                // group.
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_at;
                if (m_groups.isEmpty()) return std::nullopt;
                closeGroup();
                // The outermost group is closed: what follows is not read. endParagraph() still
                // runs after this, so it must not ask for the current group.
                if (m_groups.isEmpty()) break;
                continue;
            }
            if (m_groups.isEmpty()) return std::nullopt;
            if (c == '\\') {
                if (!controlWord()) return std::nullopt;
                continue;
            }
            m_groupStart = false;
            // Plain characters go in runs: skipped destinations (pictures, objects) are passed over
            // in one step, text is appended in one piece.
            qsizetype end = m_at;
            while (end < m_data.size() && !special(m_data[end])) ++end;
            // The other special characters were dealt with above, so this is a carriage return or
            // a line feed, which counts for nothing in RTF outside a control symbol.
            if (end == m_at) {
                ++m_at; // a line break
                continue;
            }
            const Destination destination = group().destination;
            if (destination == Destination::text || destination == Destination::listText) {
                putLatin1(m_data.constData() + m_at, end - m_at);
            } else if (destination != Destination::skip) {
                // Taken one by one because put() has to look at each character here: a semicolon
                // ends a font name, and the names have a length limit.
                for (qsizetype i = m_at; i < end; ++i) put(QChar(char16_t(uchar(m_data[i]))));
            }
            m_at = end;
        }
        // Picks up a last paragraph that has no line end. After a final \par nothing is pending,
        // and no empty paragraph is added.
        if (m_sawRtf) endParagraph(false);
        if (!m_sawRtf) return std::nullopt;
        return std::move(m_text);
    }

private:
    Group &group() { return m_groups.back(); }

    static bool special(char c) { return c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n'; }
    // A control word of up to eight letters as one number (longer ones: 0).
    static constexpr quint64 packed(QByteArrayView word)
    {
        // Eight letters fill the 64 bits. Longer words share the value 0, so they must be compared
        // by `word` itself: packed("listtable") would equal packed("ldblquote").
        if (word.size() > 8) return 0;
        quint64 key = 0;
        for (char c : word) key = key << 8 | quint64(uchar(c));
        return key;
    }
    // The letters of a control word: ASCII, whatever the locale says.
    static bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    void closeGroup()
    {
        // The run being gathered need not be flushed here: it carries its own copy of the
        // formatting, and put() cuts it when the next character differs.
        Group closed = m_groups.takeLast();
        // Catches a font entry that ends without a semicolon. After a normal entry the name is
        // already empty, and this does nothing.
        if (closed.destination == Destination::font || closed.destination == Destination::fontTable) {
            commitFont();
        } else if (closed.destination == Destination::fieldInstruction && closed.owner) {
            static const QRegularExpression hyperlink(QStringLiteral("HYPERLINK\\s+\"([^\"]*)\""));
            const QRegularExpressionMatch match = hyperlink.match(m_instruction);
            m_instruction.clear();
            // The instruction and the result are neighbours within the field group, so the link is
            // left with the nearest enclosing field, where \fldrslt picks it up. A refused link
            // leaves pendingLink empty.
            for (qsizetype i = m_groups.size() - 1; i >= 0; --i) {
                if (!m_groups[i].field) continue;
                if (match.hasMatch() && acceptedLink(match.captured(1))) m_groups[i].pendingLink = match.captured(1);
                break;
            }
        } else if (closed.destination == Destination::listLevel && !m_groups.isEmpty()) {
            // Levels are added in the order their groups close, so a level's place in the list is
            // its depth. The fresh m_level keeps one level's start number from reaching the next.
            m_listLevels[m_listTemplate].push_back(m_level);
            m_level = {};
        } else if (closed.destination == Destination::list) {
            // Done at the closing brace because \listid may come after the levels, as it does in
            // the RTF written above.
            m_listsById.insert(m_listId, m_listLevels.value(m_listTemplate));
            // The same \ls may now lead to another list, so the next paragraph's attributes are
            // worked out again.
            m_paragraphSaid = true;
        } else if (closed.destination == Destination::listOverride) {
            m_overrides.insert(m_overrideLs, m_overrideListId);
            m_paragraphSaid = true;
        }
    }

    void commitFont()
    {
        // Called at the semicolon, at the next \f and at the group's end. The name is cleared each
        // time, so whichever comes first stores the font and the others find nothing to store.
        QString name = m_fontName.trimmed();
        if (!name.isEmpty() && m_fonts.size() < 65536) {
            Face face = faceOf(name);
            // Decided once per font, not per run: a table of many unknown fonts gives one run.
            if (m_installed && !face.family.isEmpty() && !m_installed(face.family)) face.family.clear();
            // A number said twice keeps the last font. A family that is not installed is stored as
            // the system font, but with the traits its name gave.
            m_fonts.insert(m_fontNumber, face);
        }
        m_fontName.clear();
    }

    // Reads what follows a backslash: a single symbol, or letters with an optional number. False
    // means a word over the length limit, which makes run() give up; an unknown word is passed
    // over.
    bool controlWord()
    {
        ++m_at; // the backslash
        if (m_at >= m_data.size()) return true;
        const char c = m_data[m_at];
        if (!letter(c)) {
            ++m_at;
            m_groupStart = false;
            switch (c) {
            case '\\': case '{': case '}': put(QChar(char16_t(c))); break;
            case '\n': case '\r': paragraph(); break;
            case '~': put(QChar(0x00A0)); break;
            case '_': put(QChar(0x2011)); break;
            case '\'': hexCharacter(); break;
            // Marks a destination that readers may ignore: the group is skipped unless the word
            // after it is one handle() knows, which then sets the destination anew. m_starred
            // carries the mark to that word.
            case '*': if (group().destination == Destination::text) group().destination = Destination::skip; m_starred = true; break;
            default: break;
            }
            return true;
        }
        const qsizetype start = m_at;
        while (m_at < m_data.size() && letter(m_data[m_at])) {
            if (m_at - start >= maximumWordLength) return false;
            ++m_at;
        }
        const QByteArrayView word(m_data.constData() + start, m_at - start);
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        if (m_at < m_data.size() && m_data[m_at] == '-') {
            negative = true;
            ++m_at;
        }
        int digits = 0;
        while (m_at < m_data.size() && m_data[m_at] >= '0' && m_data[m_at] <= '9') {
            hasParameter = true;
            // Digits past the tenth are read but not counted, so the sum cannot overflow. The
            // clamp below then brings ten digits, which may pass the range of an int, back into
            // it.
            if (++digits <= 10) parameter = parameter * 10 + (m_data[m_at] - '0');
            ++m_at;
        }
        parameter = std::clamp<qint64>(negative ? -parameter : parameter, -2147483647, 2147483647);
        // One space belongs to the word and a second is text: after "\b  x" the text is a space
        // and "x".
        if (m_at < m_data.size() && m_data[m_at] == ' ') ++m_at;
        // Both marks are cleared before the word is handled, so they hold for this one word alone.
        const bool starred = m_starred;
        m_starred = false;
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        handle(word, hasParameter, int(parameter), starred, groupStart);
        return true;
    }

    // The order of the checks matters. Words that count everywhere come first, then those that
    // change the destination, then those of the tables, which return early; character and
    // paragraph words are reached only where there is text or a field instruction.
    void handle(QByteArrayView word, bool hasParameter, int parameter, bool starred, bool groupStart)
    {
        Group &g = group();
        CharacterState &ch = g.character;
        // Compared as one number: a long note's RTF holds millions of words.
        const quint64 key = packed(word);
        // A switch without a number turns its trait on: \b and \b1 are on, \b0 is off.
        const bool on = !hasParameter || parameter != 0;
        if (key == packed("rtf")) { m_sawRtf = true; return; }
        // Raw bytes follow this word and may hold braces or backslashes, so they are stepped over
        // before they can be taken for syntax, in skipped groups too. A count past the end stops
        // at the end.
        if (key == packed("bin")) {
            m_at = std::min(m_data.size(), m_at + qsizetype(std::max(0, parameter)));
            return;
        }
        // Destinations.
        if (groupStart || starred) {
            if (key == packed("fonttbl")) { g.destination = Destination::fontTable; return; }
            if (word == "listtable") { g.destination = Destination::listTable; return; }
            if (word == "listoverridetable") { g.destination = Destination::listOverrideTable; return; }
            if (key == packed("fldinst")) {
                g.destination = Destination::fieldInstruction;
                g.owner = true;
                m_instruction.clear();
                return;
            }
            // The marker counts as text, since in a note it is part of the item's own characters.
            // The separate destination makes paragraph() ignore a break inside it.
            if (key == packed("listtext")) { g.destination = Destination::listText; return; }
            if (key == packed("fldrslt")) {
                g.destination = Destination::text;
                // Starts one below the top, which is this group itself. The instruction has to
                // come before the result, or there is no link to take yet.
                for (qsizetype i = m_groups.size() - 2; i >= 0; --i) {
                    if (m_groups[i].field) {
                        g.link = m_groups[i].pendingLink;
                        break;
                    }
                }
                return;
            }
            if (key == packed("field")) { g.field = true; return; }
            static const QList<QByteArray> skipped{"colortbl", "stylesheet", "info", "pict", "object", "header", "footer", "headerl",
                                                   "headerr", "footerl", "footerr", "footnote", "shppict", "nonshppict", "themedata",
                                                   "datastore", "xmlnstbl", "listname", "leveltext", "levelnumbers", "generator"};
            // For `listname` this does more than drop the text: a group inside a list starts out
            // as a level, and closing it as one would add a level that the list does not have.
            if (std::any_of(skipped.cbegin(), skipped.cend(), [word](const QByteArray &name) { return word == name; })) {
                g.destination = Destination::skip;
                return;
            }
        }
        if (g.destination == Destination::font || g.destination == Destination::fontTable) {
            // Stores the entry before the new number is set, or an entry without a semicolon would
            // be filed under the next font's number.
            if (key == packed("f")) {
                commitFont();
                m_fontNumber = parameter;
            }
            return;
        }
        if (g.destination == Destination::listLevel) {
            if (key == packed("levelnfc")) m_level.kind = parameter == 23 ? NoteTextList::Kind::disc : NoteTextList::Kind::decimal;
            else if (word == "levelstartat") m_level.start = std::max(1, parameter);
            return;
        }
        if (g.destination == Destination::list) {
            // Has to come before the list's levels, which are gathered under this number. Clearing
            // them keeps a repeated number from adding to the earlier list's levels.
            if (word == "listtemplateid") { m_listTemplate = parameter; m_listLevels[parameter].clear(); }
            else if (key == packed("listid")) m_listId = parameter;
            return;
        }
        if (g.destination == Destination::listOverride) {
            if (key == packed("listid")) m_overrideListId = parameter;
            else if (key == packed("ls")) m_overrideLs = parameter;
            return;
        }
        if (g.destination != Destination::text && g.destination != Destination::listText && g.destination != Destination::fieldInstruction) return;
        if (key == packed("uc")) { g.unicodeSkip = std::clamp(parameter, 0, 16); return; }
        if (key == packed("u")) {
            // Takes both the signed form and the plain one: -10179 and 55357 give the same unit,
            // 0xD83D.
            int value = std::clamp(parameter, -32768, 65535);
            if (value < 0) value += 65536;
            put(QChar(char16_t(value)));
            skipFallback(g.unicodeSkip);
            return;
        }
        if (key == packed("par")) { paragraph(); return; }
        // A line separator breaks the line within the paragraph, where a line feed would start a
        // new one.
        if (key == packed("line")) { put(QChar(0x2028)); return; }
        if (key == packed("tab")) { put(QChar('\t')); return; }
        if (key == packed("emdash")) { put(QChar(0x2014)); return; }
        if (key == packed("endash")) { put(QChar(0x2013)); return; }
        if (key == packed("bullet")) { put(QChar(0x2022)); return; }
        if (key == packed("lquote")) { put(QChar(0x2018)); return; }
        if (key == packed("rquote")) { put(QChar(0x2019)); return; }
        if (word == "ldblquote") { put(QChar(0x201C)); return; }
        if (word == "rdblquote") { put(QChar(0x201D)); return; }
        if (key == packed("ansicpg")) { m_codePage = parameter; return; }
        if (key == packed("plain")) { ch = {}; return; }
        if (key == packed("f")) { ch.font = parameter; return; }
        // Half points, held between 2 and 3276, which is 1 to 1638 points. Without a number it is
        // 24, the default of 12 points.
        if (key == packed("fs")) { ch.size = std::clamp(hasParameter ? parameter : 24, 2, 3276) / 2.0; return; }
        if (key == packed("b")) { ch.bold = on; return; }
        if (key == packed("i")) { ch.italic = on; return; }
        if (key == packed("ul") || key == packed("uld") || key == packed("uldb") || key == packed("ulth") || key == packed("ulw") || key == packed("uldash")) { ch.underline = on; return; }
        if (key == packed("ulnone")) { ch.underline = false; return; }
        if (key == packed("strike") || key == packed("striked")) { ch.strike = on; return; }
        // The paragraph's attributes: made again for the next paragraph only once one of them is said.
        ParagraphState &p = m_paragraph;
        // Stays true when one of the words below matched. Several paragraphs that say nothing new
        // then share the attributes made once.
        bool said = true;
        if (key == packed("pard")) p = {};
        else if (key == packed("li")) p.li = parameter / 20.0;
        else if (key == packed("fi")) p.fi = parameter / 20.0;
        else if (key == packed("sa")) p.sa = parameter / 20.0;
        else if (key == packed("tx")) { if (p.tabs.size() < 256) p.tabs.push_back(std::max(0, parameter) / 20.0); }
        else if (key == packed("ql")) p.alignment = NoteAlignment::left;
        else if (key == packed("qc")) p.alignment = NoteAlignment::center;
        else if (key == packed("qr")) p.alignment = NoteAlignment::right;
        else if (key == packed("qj")) p.alignment = NoteAlignment::justified;
        else if (key == packed("ls")) p.ls = parameter;
        else if (key == packed("ilvl")) p.ilvl = std::clamp(parameter, 0, 8);
        else said = false;
        if (said) m_paragraphSaid = true;
    }

    void skipFallback(int count)
    {
        while (count > 0 && m_at < m_data.size()) {
            const char c = m_data[m_at];
            // A brace ends the fallback however many characters are still due, since skipping it
            // would upset the nesting of the groups.
            if (c == '{' || c == '}') return;
            if (c == '\\') {
                // A fallback written as \'hh counts as one character; other words end the fallback.
                if (m_at + 3 < m_data.size() && m_data[m_at + 1] == '\'') m_at += 4;
                else return;
            } else {
                ++m_at;
            }
            --count;
        }
    }

    void hexCharacter()
    {
        if (m_at + 2 > m_data.size()) {
            m_at = m_data.size();
            return;
        }
        bool ok = false;
        const int value = m_data.mid(m_at, 2).toInt(&ok, 16);
        m_at += 2;
        // Both characters are already passed, so a pair that is no hexadecimal number leaves no
        // trace in the text.
        if (!ok) return;
        // Only the bytes 0x80 to 0x9F need the table: \'e9 is U+00E9 either way. Under another
        // code page the byte's value is used as the character itself.
        if (value >= 0x80 && value < 0xA0 && m_codePage == 1252) put(QChar(cp1252High[value - 0x80]));
        else put(QChar(char16_t(value)));
    }

    void put(QChar c)
    {
        Group &g = group();
        switch (g.destination) {
        case Destination::text:
        case Destination::listText:
            // Formatting is compared when a character arrives, not when a word changes it, so
            // "\b\b0" between two letters does not split the run.
            if (!m_run.isEmpty() && (m_runCharacter != g.character || m_runLink != g.link)) flushRun();
            if (m_run.isEmpty()) {
                m_runCharacter = g.character;
                m_runLink = g.link;
            }
            m_run.append(c);
            return;
        case Destination::font:
        case Destination::fontTable:
            if (c == QLatin1Char(';')) commitFont();
            else if (m_fontName.size() < 256) m_fontName.append(c);
            return;
        case Destination::fieldInstruction:
            if (m_instruction.size() < 65536) m_instruction.append(c);
            return;
        default: return;
        }
    }

    // Characters of the text itself (Latin-1 bytes, as put() reads them one by one).
    void putLatin1(const char *bytes, qsizetype count)
    {
        // The caller has already checked that the destination is the text or a list marker. Unlike
        // put(), this does not look at it.
        const Group &g = group();
        if (!m_run.isEmpty() && (m_runCharacter != g.character || m_runLink != g.link)) flushRun();
        if (m_run.isEmpty()) {
            m_runCharacter = g.character;
            m_runLink = g.link;
        }
        m_run.append(QLatin1StringView(bytes, count));
    }

    void flushRun()
    {
        if (m_run.isEmpty()) return;
        // A list's items mostly share their characters' attributes: made once for them all.
        if (!m_runAttributes || m_runAttributesOf != m_runCharacter || m_runAttributes->link != m_runLink) {
            // The attributes made here have no paragraph yet; endParagraph() fills it in for the
            // whole paragraph at once.
            Group state;
            state.character = m_runCharacter;
            state.link = m_runLink;
            m_runAttributes = characterAttributes(state);
            m_runAttributesOf = m_runCharacter;
        }
        // A copy of its own: the buffer keeps its room for the next run.
        m_pending.push_back({QString(m_run.constData(), m_run.size()), *m_runAttributes});
        // Empties the buffer without giving up its memory.
        m_run.resize(0);
    }

    // A font table name as a family and the traits its style suffix names ("Helvetica-Bold").
    struct Face {
        QString family;
        bool bold = false;
        bool italic = false;
    };
    static Face faceOf(QString name)
    {
        Face face;
        // Looked for without a pattern: a table may name a hundred thousand fonts.
        static const QStringList styles{QStringLiteral("Bold"),    QStringLiteral("Italic"),      QStringLiteral("BoldItalic"),
                                        QStringLiteral("Oblique"), QStringLiteral("BoldOblique"), QStringLiteral("Regular"),
                                        QStringLiteral("Roman"),   QStringLiteral("Medium"),      QStringLiteral("Light")};
        // Only a known style after the last dash is cut off: "Helvetica-BoldOblique" gives
        // Helvetica, bold and italic, while "Foo-Bar" stays whole. Light or Regular is cut off
        // too, but sets no trait.
        const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
        const QStringView traits = dash < 0 ? QStringView() : QStringView(name).mid(dash + 1);
        if (dash >= 0 && styles.contains(traits)) {
            if (traits.startsWith(QLatin1String("Bold"))) face.bold = true;
            if (traits.contains(QLatin1String("Italic")) || traits.contains(QLatin1String("Oblique"))) face.italic = true;
            name.truncate(dash);
        }
        // Names that start with a dot are the system's own fonts. They become the empty family,
        // which is how a note says the system font.
        face.family = name.startsWith(QLatin1Char('.')) ? QString() : name;
        return face;
    }

    NoteAttributes characterAttributes(const Group &g) const
    {
        NoteAttributes a;
        // A number missing from the font table gives an empty Face, and so the system font without
        // traits.
        const Face face = m_fonts.value(g.character.font);
        a.bold = face.bold;
        a.italic = face.italic;
        a.family = face.family;
        a.pointSize = g.character.size;
        // The font's own traits add to those of the words: with "Helvetica-Bold", \b0 leaves the
        // run bold.
        a.bold = a.bold || g.character.bold;
        a.italic = a.italic || g.character.italic;
        a.underline = g.character.underline;
        a.strikeOut = g.character.strike;
        a.link = g.link;
        return a;
    }

    void paragraph()
    {
        // A break in a marker, a table or a skipped group is no paragraph of the note.
        if (group().destination != Destination::text) return;
        // The line end belongs to the paragraph it ends, so it is put before the paragraph is
        // closed and takes that paragraph's attributes.
        put(QLatin1Char('\n'));
        endParagraph(true);
    }

    void endParagraph(bool)
    {
        flushRun();
        if (m_pending.isEmpty()) return;
        // Worked out at the paragraph's end, so a word such as \qc counts for the whole paragraph
        // even when it comes after some of its text.
        if (m_paragraphSaid) {
            m_lastParagraph = paragraphAttributes();
            m_paragraphSaid = false;
        }
        for (NoteRun &run : m_pending) {
            run.attributes.paragraph = m_lastParagraph;
            m_text.append(run.text, run.attributes);
        }
        m_pending.clear();
    }

    NoteParagraph paragraphAttributes()
    {
        NoteParagraph p;
        p.headIndent = m_paragraph.li;
        // The writer's difference turned back: \li720\fi-360 gives a head indent of 36 points and
        // a first line at 18.
        p.firstLineHeadIndent = m_paragraph.li + m_paragraph.fi;
        p.tabStops = m_paragraph.tabs;
        p.alignment = m_paragraph.alignment;
        p.paragraphSpacing = m_paragraph.sa;
        if (m_paragraph.ls > 0) {
            // Without an override the \ls number itself is tried as the list's id. A list or level
            // that is not found gives the defaults, a disc starting at 1.
            const QList<ListLevel> levels = m_listsById.value(m_overrides.value(m_paragraph.ls, m_paragraph.ls));
            for (int level = 0; level <= m_paragraph.ilvl; ++level) {
                const ListLevel definition = levels.value(level);
                // \ilvl is held to 0 to 8, so the level fits in the low eight bits: \ls3 at level
                // 1 gives 3 * 256 + 1 = 769.
                const quint64 key = (quint64(quint32(m_paragraph.ls)) << 8) | quint64(level);
                auto identity = m_identities.constFind(key);
                // Paragraphs with the same \ls and level share an identity, which makes them one
                // list. Identities are new on each reading and do not match those of the note the
                // RTF was written from.
                if (identity == m_identities.cend()) identity = m_identities.insert(key, NoteTextList::newIdentity());
                p.lists.push_back({definition.kind, definition.start, *identity});
            }
        }
        return p;
    }

    // The data and the callback are held by reference, so both must outlive the reader.
    const QByteArray &m_data;
    const std::function<bool(const QString &)> &m_installed;
    const qsizetype m_maximum;
    qsizetype m_at = 0;
    QList<Group> m_groups;
    bool m_groupStart = false;
    bool m_starred = false;
    bool m_sawRtf = false;
    int m_codePage = 1252;
    QHash<int, Face> m_fonts;
    int m_fontNumber = 0;
    ParagraphState m_paragraph;
    // Whether a paragraph word came since m_lastParagraph was made of m_paragraph.
    bool m_paragraphSaid = true;
    NoteParagraph m_lastParagraph;
    // The attributes of m_runAttributesOf and the run's link, as a run's are made.
    std::optional<NoteAttributes> m_runAttributes;
    // Together with the link this is the key of m_runAttributes: while both match the run, the
    // attributes are used again.
    CharacterState m_runAttributesOf;
    QString m_fontName;
    QString m_instruction;
    // The characters of the run being read (a buffer never shared, so that it keeps its room).
    QString m_run;
    CharacterState m_runCharacter;
    QString m_runLink;
    // The runs of the paragraph being read, without its paragraph's attributes yet.
    QList<NoteRun> m_pending;
    NoteText m_text;
    // Lists: levels by template, lists by id, overrides by \ls, identities by (\ls, level).
    QHash<int, QList<ListLevel>> m_listLevels;
    QHash<int, QList<ListLevel>> m_listsById;
    QHash<int, int> m_overrides;
    QHash<quint64, quint64> m_identities;
    // Filled in while a list or override group is read and used when it closes, since its numbers
    // may come in any order.
    int m_listTemplate = 0, m_listId = 0, m_overrideLs = 0, m_overrideListId = 0;
    ListLevel m_level;
};

} // namespace

// An empty `installed` keeps family names as they stand in the data. The maximum counts bytes of
// RTF, not characters of text.
std::optional<NoteText> read(const QByteArray &data, const std::function<bool(const QString &)> &installed, qsizetype maximum)
{
    Reader reader(data, installed, maximum);
    return reader.run();
}

} // namespace orvane::NoteRtf
