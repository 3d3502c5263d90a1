/*
 * Turns the bytes of an old-style property list into a tree of OpenStepValue and gives read access
 * to that tree. The parser descends recursively over the text with one shared position and line
 * counter, so each parse method starts on the first byte of its token and leaves the position just
 * past the last. Broken syntax ends in fail, which throws with a line number; parseOpenStepPlist
 * then looks for merge markers to explain the failure better. Arrays and dictionaries sit behind
 * shared pointers to const, so a copied value shares them.
 */
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"

#include "OrvaneHarnessCore/Projects/MergeConflictMarkers.h"
#include "Platform/HarnessError.h"

#include <QtCore/QHash>
#include <QtCore/QStringDecoder>

#include <array>

namespace orvane {

// Small dictionaries (most objects of a project file) are searched linearly; larger ones get an index.
constexpr qsizetype linearSearchLimit = 8;

// values[i] belongs to keys[i], and index maps a key to that same i. Entries are never removed, so
// positions once stored in index stay right.
struct OpenStepValue::Dictionary {
    QStringList keys;
    std::vector<OpenStepValue> values;
    QHash<QString, qsizetype> index; // empty while keys.size() <= linearSearchLimit

    qsizetype find(const QString &key) const
    {
        // An empty index means "search the list", not "no such key", so index must hold either
        // every key or none.
        if (index.isEmpty())
            return keys.indexOf(key);
        const auto found = index.constFind(key);
        return found == index.constEnd() ? -1 : *found;
    }

    void insert(QString key, OpenStepValue value)
    {
        // A repeated key is overwritten in place: a = 1, b = 2, a = 3 gives the keys a, b with the
        // values 3, 2.
        if (const qsizetype at = find(key); at >= 0) {
            values[size_t(at)] = std::move(value);
            return;
        }
        keys.append(std::move(key));
        values.push_back(std::move(value));
        if (!index.isEmpty()) {
            index.insert(keys.constLast(), keys.size() - 1);
        } else if (keys.size() > linearSearchLimit) {
            // The ninth key creates the index. All nine are entered at once, since find stops
            // looking at the list as soon as index is not empty.
            index.reserve(keys.size() * 2);
            for (qsizetype i = 0; i < keys.size(); ++i)
                index.insert(keys.at(i), i);
        }
    }
};

namespace {

// The accessors return references to these when the value is of another kind, so they have to
// outlive the call.
const QString emptyString;
const QByteArray emptyData;
const std::vector<OpenStepValue> emptyArray;
const QStringList emptyKeys;

} // namespace

OpenStepValue::OpenStepValue() = default;
OpenStepValue::OpenStepValue(QString string) : m_storage(std::move(string)) {}
OpenStepValue::OpenStepValue(QByteArray data) : m_storage(std::move(data)) {}
OpenStepValue::OpenStepValue(std::vector<OpenStepValue> array)
    : m_storage(std::make_shared<const std::vector<OpenStepValue>>(std::move(array)))
{
}

// Goes through insert, so repeated keys are settled by the same rule as in parsed text. The
// dictionary becomes const only once it is complete.
OpenStepValue::OpenStepValue(std::vector<std::pair<QString, OpenStepValue>> dictionary)
{
    auto built = std::make_shared<Dictionary>();
    for (auto &[key, value] : dictionary)
        built->insert(std::move(key), std::move(value));
    m_storage = std::shared_ptr<const Dictionary>(std::move(built));
}

OpenStepValue::Kind OpenStepValue::kind() const
{
    // Kind must list its members in the order of the variant's alternatives: array is number 2 in
    // both. Changing one order alone would give values the wrong kind.
    return static_cast<Kind>(m_storage.index());
}

const QString &OpenStepValue::string() const
{
    const auto *string = std::get_if<QString>(&m_storage);
    return string ? *string : emptyString;
}

const QByteArray &OpenStepValue::data() const
{
    const auto *data = std::get_if<QByteArray>(&m_storage);
    return data ? *data : emptyData;
}

const std::vector<OpenStepValue> &OpenStepValue::array() const
{
    const auto *array = std::get_if<std::shared_ptr<const std::vector<OpenStepValue>>>(&m_storage);
    // The second dereference relies on the pointer the constructor filled; a moved-from array or
    // dictionary holds a null one and must not be read.
    return array ? **array : emptyArray;
}

const QStringList &OpenStepValue::keys() const
{
    const auto *dictionary = std::get_if<std::shared_ptr<const Dictionary>>(&m_storage);
    return dictionary ? (*dictionary)->keys : emptyKeys;
}

// The result points into the shared dictionary, so it stays valid only while this value or a copy
// of it still holds that dictionary.
const OpenStepValue *OpenStepValue::value(const QString &key) const
{
    const auto *dictionary = std::get_if<std::shared_ptr<const Dictionary>>(&m_storage);
    if (!dictionary)
        return nullptr;
    const qsizetype at = (*dictionary)->find(key);
    return at < 0 ? nullptr : &(*dictionary)->values[size_t(at)];
}

bool OpenStepValue::operator==(const OpenStepValue &other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::string:
        return string() == other.string();
    case Kind::data:
        return data() == other.data();
    case Kind::array:
        return array() == other.array();
    case Kind::dictionary: {
        const auto &mine = *std::get<std::shared_ptr<const Dictionary>>(m_storage);
        const auto &theirs = *std::get<std::shared_ptr<const Dictionary>>(other.m_storage);
        // Order counts: { a = 1; b = 2; } differs from { b = 2; a = 1; }. The index follows from
        // the keys and needs no comparison.
        return mine.keys == theirs.keys && mine.values == theirs.values;
    }
    }
    return false;
}

// One pass over the bytes; recursion depth is bounded by maximumDepth.
class OpenStepParser {
public:
    explicit OpenStepParser(const QByteArray &text)
        : m_position(text.constData()), m_end(text.constData() + text.size())
    {
    }

    OpenStepValue parseDocument()
    {
        skipSpace();
        // Nothing encloses the root, so text that is empty or holds only comments is reported at
        // the line where it ends.
        OpenStepValue root = parseValue(1, m_line);
        skipSpace();
        // Only white space and comments may follow the root value; "a b" fails at the b.
        if (m_position != m_end)
            fail(m_line);
        return root;
    }

private:
    // The root counts as depth 1 and each dictionary or array adds one. A collection at depth 513
    // fails before it reads its contents, so nested input cannot exhaust the stack.
    static constexpr int maximumDepth = 512;

    const char *m_position;
    const char *const m_end;
    // The line m_position is on. Each loop that steps over a newline has to count it here, or
    // later errors name the wrong line.
    int m_line = 1;

    [[noreturn]] static void fail(int line)
    {
        throw platform::HarnessError(
            QStringLiteral("The project file is not a valid property list (line %1).").arg(line));
    }

    // The table is built on the first call. The unsigned parameter keeps bytes from 0x80 up at the
    // indexes 128 to 255; none of them is allowed, so text beyond ASCII has to be quoted.
    static bool isUnquotedCharacter(unsigned char c)
    {
        static const auto table = [] {
            std::array<bool, 256> allowed{};
            for (int letter = 'A'; letter <= 'Z'; ++letter)
                allowed[size_t(letter)] = allowed[size_t(letter - 'A' + 'a')] = true;
            for (int digit = '0'; digit <= '9'; ++digit)
                allowed[size_t(digit)] = true;
            for (char other : {'_', '$', '+', '/', ':', '.', '-'})
                allowed[size_t(other)] = true;
            return allowed;
        }();
        return table[c];
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Skips white space and comments between tokens.
    void skipSpace()
    {
        while (m_position != m_end) {
            const char c = *m_position;
            if (c == '\n') {
                ++m_line;
                ++m_position;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_position;
            } else if (c == '/' && m_end - m_position >= 2 && m_position[1] == '/') {
                // Stops on the newline without taking it, so that the outer loop counts the line.
                while (m_position != m_end && *m_position != '\n')
                    ++m_position;
            } else if (c == '/' && m_end - m_position >= 2 && m_position[1] == '*') {
                const int startLine = m_line;
                m_position += 2;
                for (;;) {
                    if (m_position == m_end)
                        fail(startLine);
                    if (*m_position == '*' && m_end - m_position >= 2 && m_position[1] == '/') {
                        m_position += 2;
                        break;
                    }
                    if (*m_position == '\n')
                        ++m_line;
                    ++m_position;
                }
            } else {
                return;
            }
        }
    }

    // `openLine` is where the enclosing collection began: the line an unexpected end is reported at.
    OpenStepValue parseValue(int depth, int openLine)
    {
        if (m_position == m_end)
            fail(openLine);
        const char c = *m_position;
        if (c == '{')
            return parseDictionary(depth);
        if (c == '(')
            return parseArray(depth);
        if (c == '<')
            return OpenStepValue(parseData());
        if (c == '"' || isUnquotedCharacter(static_cast<unsigned char>(c)))
            return OpenStepValue(parseString());
        // Also reached by a closing or separating character where a value is due, as in { a = ; }.
        fail(m_line);
    }

    // The caller must have checked that a quote or an unquoted character is here; on anything else
    // this would return an empty string and not move.
    QString parseString()
    {
        if (*m_position == '"')
            return parseQuotedString();
        const char *start = m_position;
        // A slash is an unquoted character, so "a//b" is one string. Only at the start of a token,
        // where skipSpace looks first, does "//" begin a comment.
        while (m_position != m_end && isUnquotedCharacter(static_cast<unsigned char>(*m_position)))
            ++m_position;
        // The table admits ASCII alone, so reading it as Latin-1 is exact. Numbers stay text: 46
        // becomes the string "46".
        return QString::fromLatin1(start, m_position - start);
    }

    OpenStepValue parseDictionary(int depth)
    {
        // Kept because m_line moves on while the entries are read; running out of text is reported
        // here, a wrong character at the current line.
        const int openLine = m_line;
        if (depth > maximumDepth)
            fail(openLine);
        ++m_position;
        auto dictionary = std::make_shared<OpenStepValue::Dictionary>();
        for (;;) {
            skipSpace();
            if (m_position == m_end)
                fail(openLine);
            if (*m_position == '}') {
                ++m_position;
                break;
            }
            if (*m_position != '"' && !isUnquotedCharacter(static_cast<unsigned char>(*m_position)))
                fail(m_line);
            QString key = parseString();
            expect('=', openLine);
            skipSpace();
            OpenStepValue value = parseValue(depth + 1, openLine);
            // Every entry needs its semicolon, the last one included: { a = 1 } fails at the
            // brace.
            expect(';', openLine);
            dictionary->insert(std::move(key), std::move(value));
        }
        OpenStepValue result;
        // Stores the finished dictionary with its index directly, rather than passing pairs to the
        // constructor and building it again.
        result.m_storage = std::shared_ptr<const OpenStepValue::Dictionary>(std::move(dictionary));
        return result;
    }

    OpenStepValue parseArray(int depth)
    {
        const int openLine = m_line;
        if (depth > maximumDepth)
            fail(openLine);
        ++m_position;
        std::vector<OpenStepValue> elements;
        for (;;) {
            skipSpace();
            if (m_position == m_end)
                fail(openLine);
            if (*m_position == ')') {
                ++m_position;
                break;
            }
            elements.push_back(parseValue(depth + 1, openLine));
            skipSpace();
            if (m_position == m_end)
                fail(openLine);
            // A comma may come before the closing parenthesis, so ( a, b, ) has two elements. ( a
            // b ) fails at the b, and ( , ) fails because no value starts with a comma.
            if (*m_position == ',')
                ++m_position;
            else if (*m_position != ')')
                fail(m_line);
        }
        return OpenStepValue(std::move(elements));
    }

    void expect(char token, int openLine)
    {
        skipSpace();
        if (m_position == m_end)
            fail(openLine);
        if (*m_position != token)
            fail(m_line);
        ++m_position;
    }

    // Reads pairs of hexadecimal digits: <0fbd 77> gives the three bytes 0f, bd and 77, and <>
    // gives none. White space may separate pairs but not split one, so <0 f> fails, and comments
    // are not recognised here.
    QByteArray parseData()
    {
        const int startLine = m_line;
        ++m_position;
        QByteArray bytes;
        for (;;) {
            if (m_position == m_end)
                fail(startLine);
            const char c = *m_position;
            if (c == '>') {
                ++m_position;
                return bytes;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (c == '\n')
                    ++m_line;
                ++m_position;
                continue;
            }
            const int high = hexDigit(c);
            if (high < 0)
                fail(m_line);
            // Must come before m_position[1] is read. An odd count of digits, as in <abc>, gets
            // past this test and fails below, because ">" is no digit.
            if (m_end - m_position < 2)
                fail(startLine);
            const int low = hexDigit(m_position[1]);
            if (low < 0)
                fail(m_line);
            bytes.append(char(high << 4 | low));
            m_position += 2;
        }
    }

    // Appends raw text of a quoted string; it must be valid UTF-8.
    void appendText(QString &out, const char *start, const char *end, int line)
    {
        const char *p = start;
        // Text of ASCII bytes alone needs no decoder and is appended as it is.
        while (p != end && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (p == end) {
            out.append(QLatin1StringView(start, end - start));
            return;
        }
        // Stateless makes a sequence cut off at the end an error. Runs are cut at quotes and
        // backslashes, which never occur inside a multi-byte UTF-8 character, so a cut splits
        // none.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out.append(decoder.decode(QByteArrayView(start, end - start)));
        // The error is known only after append, since decode does its work when the result is
        // turned into text.
        if (decoder.hasError())
            fail(line);
    }

    // Copies plain text in runs: `run` is the first byte not copied yet, and an escape or the
    // closing quote first appends everything from there. In "ab\tc" the run ab is appended, then
    // the tab, then the run c.
    QString parseQuotedString()
    {
        const int startLine = m_line;
        ++m_position;
        QString text;
        const char *run = m_position;
        // The first half of a surrogate pair, held back until the second half arrives; 0 means
        // none is waiting.
        char16_t pendingHighSurrogate = 0;
        for (;;) {
            if (m_position == m_end)
                fail(startLine);
            const char c = *m_position;
            // A high surrogate must be followed at once by a \U low surrogate.
            if (pendingHighSurrogate && c != '\\')
                fail(m_line);
            if (c == '"') {
                appendText(text, run, m_position, startLine);
                ++m_position;
                return text;
            }
            // A bare newline is allowed in a quoted string. It stays part of the run and only has
            // to be counted.
            if (c == '\n') {
                ++m_line;
                ++m_position;
                continue;
            }
            if (c != '\\') {
                ++m_position;
                continue;
            }
            appendText(text, run, m_position, startLine);
            ++m_position;
            if (m_position == m_end)
                fail(startLine);
            const char escape = *m_position++;
            if (pendingHighSurrogate && escape != 'U')
                fail(m_line);
            switch (escape) {
            case '\\': text.append(QLatin1Char('\\')); break;
            case '"': text.append(QLatin1Char('"')); break;
            case 'n': text.append(QLatin1Char('\n')); break;
            case 't': text.append(QLatin1Char('\t')); break;
            case 'r': text.append(QLatin1Char('\r')); break;
            case 'a': text.append(QLatin1Char('\a')); break;
            case 'b': text.append(QLatin1Char('\b')); break;
            case 'f': text.append(QLatin1Char('\f')); break;
            case 'v': text.append(QLatin1Char('\v')); break;
            // Takes exactly four hexadecimal digits: \U00e9 gives é. Four digits fill 16 bits, so
            // the cast to char16_t loses nothing.
            case 'U': {
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    if (m_position == m_end)
                        fail(startLine);
                    const int digit = hexDigit(*m_position);
                    if (digit < 0)
                        fail(m_line);
                    unit = unit << 4 | digit;
                    ++m_position;
                }
                const auto codeUnit = char16_t(unit);
                if (QChar::isHighSurrogate(codeUnit)) {
                    if (pendingHighSurrogate)
                        fail(m_line);
                    pendingHighSurrogate = codeUnit;
                } else if (QChar::isLowSurrogate(codeUnit)) {
                    if (!pendingHighSurrogate)
                        fail(m_line);
                    // Both halves go in together: \Ud83d\Ude00 becomes the single character
                    // U+1F600. Appending the first half early could leave a lone surrogate in the
                    // text.
                    text.append(QChar(pendingHighSurrogate));
                    text.append(QChar(codeUnit));
                    pendingHighSurrogate = 0;
                } else {
                    if (pendingHighSurrogate)
                        fail(m_line);
                    text.append(QChar(codeUnit));
                }
                break;
            }
            default: {
                if (escape < '0' || escape > '7')
                    fail(m_line);
                // One to three octal digits; the value is the character's code point.
                int code = escape - '0';
                // Stops after three digits even if more follow: \1012 is \101, which is 65 or "A",
                // and then a plain 2.
                for (int i = 1; i < 3 && m_position != m_end && *m_position >= '0' && *m_position <= '7'; ++i)
                    code = code * 8 + (*m_position++ - '0');
                // Three digits reach 0777, but only one byte's worth is accepted: \377 is 255,
                // \400 fails.
                if (code > 0377)
                    fail(m_line);
                text.append(QChar(char16_t(code)));
                break;
            }
            }
            // The next run starts behind the escape, so its source characters are not copied as
            // text.
            run = m_position;
        }
    }
};

// The search for markers runs only after parsing has failed. A valid file with such a line inside
// a quoted string or a comment is therefore accepted, and valid input is not scanned twice.
OpenStepValue parseOpenStepPlist(const QByteArray &text)
{
    try {
        return OpenStepParser(text).parseDocument();
    } catch (const platform::HarnessError &) {
        // A merge that stopped at a conflict left its markers in the file: that is what to resolve.
        if (const auto marker = firstMergeConflictMarker(text)) {
            throw platform::HarnessError(QStringLiteral("Line %1 of project.pbxproj is a merge conflict marker (\u201c%2\u201d); the project "
                                                        "cannot be read until the conflict is resolved.")
                                             .arg(marker->first)
                                             .arg(marker->second));
        }
        // With no marker in the text, the parser's own error and its line go on to the caller.
        throw;
    }
}

} // namespace orvane
