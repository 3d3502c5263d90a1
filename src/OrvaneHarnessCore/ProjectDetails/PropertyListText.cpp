/*
 * Changes single values in the text of a project file and leaves the rest of the text as it was. A
 * small scanner steps over blanks, comments and nested values; entries uses it to split a
 * dictionary into statements with their positions. One edit swaps version texts inside a package
 * object, the other replaces or inserts a build setting. Ranges count UTF-16 units of the text
 * they were taken from, so they must be applied before that text shifts. Text that cannot be
 * scanned raises an error and nothing is returned.
 */
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"

#include "OrvaneHarnessCore/ProjectDetails/BuildSettingPlan.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "Platform/HarnessError.h"

#include <QtCore/QRegularExpression>

namespace orvane {

namespace {

using Range = PropertyListText::Range;

[[noreturn]] void unreadable()
{
    throw platform::HarnessError(QStringLiteral("The project file has unreadable build settings."));
}

// A line feed that is not the second half of a carriage return and line feed pair.
bool isLineFeed(const QString &text, qsizetype at)
{
    return text.at(at) == QLatin1Char('\n') && !(at > 0 && text.at(at - 1) == QLatin1Char('\r'));
}

// The code point at `at` and how many UTF-16 units it takes.
std::pair<char32_t, int> codePoint(const QString &text, qsizetype at, qsizetype end)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < end && text.at(at + 1).isLowSurrogate()) {
        // A character outside the basic plane takes two units; testing its halves separately would
        // end a token in the middle of it.
        return {QChar::surrogateToUcs4(c, text.at(at + 1)), 2};
    }
    return {c.unicode(), 1};
}

// The characters a value may have without quotes. A slash is one of them, so comments must be
// skipped before a token is read.
bool isTokenCharacter(char32_t c)
{
    switch (c) {
    case '_': case '$': case '+': case '/': case ':': case '.': case '-':
        return true;
    default:
        return QChar::isLetter(c) || QChar::isDigit(c);
    }
}

// Moves `at` past blanks and both kinds of comment, never beyond `end`.
void skipSpace(const QString &text, qsizetype &at, qsizetype end)
{
    while (at < end) {
        const QChar c = text.at(at);
        if (c.isSpace()) {
            ++at;
        } else if (c == QLatin1Char('/') && at + 1 < end && text.at(at + 1) == QLatin1Char('*')) {
            // The search for "*/" starts at the "*" of the opening "/*".
            const qsizetype close = text.indexOf(QLatin1String("*/"), at + 1);
            // A block comment that does not close within the range takes up the rest of it.
            at = close < 0 || close + 2 > end ? end : close + 2;
        } else if (c == QLatin1Char('/') && at + 1 < end && text.at(at + 1) == QLatin1Char('/')) {
            qsizetype next = at + 2;
            while (next < end && !isLineFeed(text, next)) ++next;
            at = next < end ? next + 1 : end;
        } else {
            return;
        }
    }
}

// Moves `at` behind one quoted text, dictionary, array or bare token. It must stand on the value's
// first character, with blanks and comments already skipped.
qsizetype skipValueAt(const QString &text, qsizetype &at, qsizetype end, int depth)
{
    if (at >= end) unreadable();
    const QChar c = text.at(at);
    if (c == QLatin1Char('"')) {
        // A backslash takes the next character with it, so the inner quote in "a\"b" does not end
        // the text. That step can go past the end, which the check after the loop also catches.
        qsizetype next = at + 1;
        while (next < end && text.at(next) != QLatin1Char('"')) next += text.at(next) == QLatin1Char('\\') ? 2 : 1;
        if (next >= end) unreadable();
        at = next + 1;
        return at;
    }
    if (c == QLatin1Char('{') || c == QLatin1Char('(')) {
        // Bounds the recursion, so deeply nested text raises an error instead of exhausting the
        // stack.
        if (depth >= PropertyListText::deepestNesting) unreadable();
        const QChar close = c == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char(')');
        ++at;
        while (true) {
            skipSpace(text, at, end);
            if (at >= end) unreadable();
            const QChar next = text.at(at);
            if (next == close) {
                ++at;
                return at;
            }
            // Separators are stepped over without checking their order; entries checks the
            // statements of the level it reads.
            if (next == QLatin1Char('=') || next == QLatin1Char(';') || next == QLatin1Char(',')) {
                ++at;
            } else {
                skipValueAt(text, at, end, depth + 1);
            }
        }
    }
    qsizetype next = at;
    while (next < end) {
        const auto [point, width] = codePoint(text, next, end);
        if (!isTokenCharacter(point)) break;
        next += width;
    }
    // An empty token must be an error: the loop over a container would otherwise stay on the same
    // character forever.
    if (next == at) unreadable();
    at = next;
    return at;
}

QRegularExpressionMatch blockMatch(const QString &objectID, const QString &text)
{
    const QRegularExpression expression(QStringLiteral("(?m)^[ \\t]*") + QRegularExpression::escape(objectID)
                                        + QStringLiteral("(?: /\\*[^*]*\\*/)? = \\{"));
    if (!expression.isValid()) return {};
    return expression.match(text);
}

// Values that are written without quotes: "1.2.3" stays bare, while "1.2-beta" is quoted because
// of the hyphen.
const QRegularExpression &plainValuePattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_./]+")));
    return pattern;
}

// A line feed and the statement's indentation, or one blank when its line has none.
QString separator(const QString &text, const PropertyListText::Entry &entry, qsizetype lowerBound)
{
    if (const auto indent = PropertyListText::indentation(entry.statement.start, text, lowerBound)) {
        return QLatin1Char('\n') + *indent;
    }
    return QStringLiteral(" ");
}

} // namespace

// The range of an object from the start of its line to its closing brace, with the semicolon if
// one follows directly.
std::optional<Range> PropertyListText::block(const QString &objectID, const QString &text)
{
    const QRegularExpressionMatch match = blockMatch(objectID, text);
    if (!match.hasMatch()) return std::nullopt;
    const qsizetype start = match.capturedStart();
    qsizetype depth = 0;
    bool seen = false;
    for (qsizetype at = start; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('{')) {
            ++depth;
            seen = true;
        } else if (c == QLatin1Char('}')) {
            --depth;
        }
        // Before the first brace the depth is also zero; `seen` keeps the scan from ending there.
        if (seen && depth == 0) {
            qsizetype end = at + 1;
            if (end < text.size() && text.at(end) == QLatin1Char(';')) ++end;
            return Range{start, end};
        }
    }
    return std::nullopt;
}

qsizetype PropertyListText::skipValue(const QString &text, qsizetype &at, qsizetype end)
{
    return skipValueAt(text, at, end, 0);
}

// The range between the brackets of the container that opens at `open`. For "{a = 1;}" at 0 the
// scan stops at 8, which gives 1 to 7.
Range PropertyListText::interior(qsizetype open, const QString &text)
{
    qsizetype at = open;
    skipValue(text, at, text.size());
    return {open + 1, at - 1};
}

// Splits the inside of a dictionary into "key = value;" statements in text order. Each one must be
// complete; the range may end only between statements.
QList<PropertyListText::Entry> PropertyListText::entries(const QString &text, Range range)
{
    QList<Entry> found;
    qsizetype at = range.start;
    const qsizetype end = range.end;
    while (true) {
        skipSpace(text, at, end);
        if (at >= end) return found;
        Entry entry;
        entry.statement.start = at;
        skipValue(text, at, end);
        const QString key = text.mid(entry.statement.start, at - entry.statement.start);
        // Surrounding quotes are removed, so "buildSettings" compares equal in either spelling.
        // Escapes inside the key stay as they are.
        entry.key = key.startsWith(QLatin1Char('"')) ? key.mid(1, key.size() - 2) : key;
        skipSpace(text, at, end);
        if (at >= end || text.at(at) != QLatin1Char('=')) unreadable();
        ++at;
        skipSpace(text, at, end);
        entry.value.start = at;
        skipValue(text, at, end);
        entry.value.end = at;
        skipSpace(text, at, end);
        if (at >= end || text.at(at) != QLatin1Char(';')) unreadable();
        ++at;
        // The statement includes its semicolon, so text inserted at its end starts a new
        // statement.
        entry.statement.end = at;
        found.push_back(std::move(entry));
    }
}

// The blanks between the start of the line and `position`. There is no result when the line does
// not start within the bound, or when something else comes first, as for the second statement on a
// line.
std::optional<QString> PropertyListText::indentation(qsizetype position, const QString &text, qsizetype lowerBound)
{
    qsizetype at = position - 1;
    while (at >= lowerBound && at >= 0 && !isLineFeed(text, at)) --at;
    if (at < lowerBound || at < 0) return std::nullopt;
    const QString between = text.mid(at + 1, position - at - 1);
    for (const QChar c : between) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return std::nullopt;
    }
    return between;
}

// Applies all fields to a copy of the object's block, so equal statements in other objects are
// untouched and a failing field leaves no partial edit.
QString PropertyListText::replacingRequirement(const QString &text, const QString &objectID, const QList<PackageUpdatePlanField> &fields)
{
    const std::optional<Range> range = block(objectID, text);
    if (!range) throw platform::HarnessError(QStringLiteral("The project file has no package object ") + objectID + QLatin1Char('.'));
    QString edited = text.mid(range->start, range->end - range->start);
    for (const PackageUpdatePlanField &field : fields) {
        // The old version is checked too, as it becomes part of the text that is searched for.
        if (!isVersionLiteral(field.from) || !isVersionLiteral(field.to)) {
            throw platform::HarnessError(QStringLiteral("The version ") + field.to + QStringLiteral(" cannot be written into the project."));
        }
        const QString plain = field.key + QStringLiteral(" = ") + field.from + QLatin1Char(';');
        const QString quoted = field.key + QStringLiteral(" = \"") + field.from + QStringLiteral("\";");
        const qsizetype plainCount = edited.count(plain);
        const qsizetype quotedCount = edited.count(quoted);
        // The bare and quoted spellings count together. None means the file no longer holds the
        // expected version; more than one leaves open which to change.
        if (plainCount + quotedCount != 1) {
            throw platform::HarnessError(QStringLiteral("The ") + field.key + QStringLiteral(" for ") + objectID
                                         + QStringLiteral(" was not found once in the project file."));
        }
        const QString &found = plainCount == 1 ? plain : quoted;
        const qsizetype at = edited.indexOf(found);
        edited.replace(at, found.size(), field.key + QStringLiteral(" = ") + field.to + QLatin1Char(';'));
    }
    QString result = text;
    // The range still fits, because `result` is an unchanged copy of `text` until here.
    result.replace(range->start, range->end - range->start, edited);
    return result;
}

// Replaces the setting's value if the configuration has the setting, otherwise adds a statement in
// key order. Key and value are checked before the text is searched.
QString PropertyListText::settingBuildSetting(const QString &text, const QString &configuration, const QString &key, const QString &value)
{
    if (!BuildSettingPlan::editableKeys().contains(key) || !BuildSettingPlan::isValidValue(value)) {
        throw platform::HarnessError(QStringLiteral("The value ") + value + QStringLiteral(" cannot be written into the project."));
    }
    const QRegularExpressionMatch match = blockMatch(configuration, text);
    if (!match.hasMatch()) {
        throw platform::HarnessError(QStringLiteral("The project file has no build configuration ") + configuration + QLatin1Char('.'));
    }
    const QList<Entry> objectEntries = entries(text, interior(match.capturedEnd() - 1, text));
    const auto settingsEntry = std::find_if(objectEntries.cbegin(), objectEntries.cend(),
                                            [](const Entry &entry) { return entry.key == QLatin1String("buildSettings"); });
    // The value must open with a brace, since interior is about to read it as a dictionary.
    if (settingsEntry == objectEntries.cend() || text.at(settingsEntry->value.start) != QLatin1Char('{')) {
        throw platform::HarnessError(QStringLiteral("The build configuration ") + configuration + QStringLiteral(" has no build settings."));
    }
    const Range settings = interior(settingsEntry->value.start, text);
    const QList<Entry> statements = entries(text, settings);

    const QString written = plainValuePattern().match(value).hasMatch() ? value : QLatin1Char('"') + value + QLatin1Char('"');
    const QString statement = key + QStringLiteral(" = ") + written + QLatin1Char(';');
    QString result = text;

    for (const Entry &entry : statements) {
        if (entry.key == key) {
            // Only the value's own range changes, so comments and spacing around it survive.
            result.replace(entry.value.start, entry.value.end - entry.value.start, written);
            return result;
        }
    }
    if (!statements.isEmpty()) {
        for (const Entry &entry : statements) {
            // The new statement goes before the first greater key, which keeps a sorted list
            // sorted. The separator follows it, so the old statement moves to a line of its own
            // with the same indentation.
            if (key < entry.key) {
                result.insert(entry.statement.start, statement + separator(text, entry, settings.start));
                return result;
            }
        }
        const Entry &last = statements.constLast();
        // No key is greater, so the statement goes last, this time with the separator in front.
        result.insert(last.statement.end, separator(text, last, settings.start) + statement);
        return result;
    }
    qsizetype lastLineFeed = -1;
    for (qsizetype at = settings.start; at < settings.end; ++at) {
        if (isLineFeed(text, at)) lastLineFeed = at;
    }
    if (lastLineFeed < 0) {
        // Settings on one line stay on one line: "{}" becomes "{ KEY = 1; }".
        result.replace(settings.start, settings.end - settings.start, QLatin1Char(' ') + statement + QLatin1Char(' '));
        return result;
    }
    const qsizetype lineStart = lastLineFeed + 1;
    const QString closingIndent = text.mid(lineStart, settings.end - lineStart);
    // The new line goes in front of the closing brace's line and is indented one tab deeper than
    // the brace.
    result.insert(lineStart, closingIndent + QLatin1Char('\t') + statement + QLatin1Char('\n'));
    return result;
}

} // namespace orvane
