// Rules of the code base that no compiler checks.
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

// The text with comments, string and character literals blanked out, line breaks kept.
QString blankedCode(const QString &text)
{
    QString code = text;
    const qsizetype n = code.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            if (code[k] != QLatin1Char('\n')) code[k] = QLatin1Char(' ');
        }
    };
    while (i < n) {
        const QChar c = code[i];
        if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('/')) {
            qsizetype end = code.indexOf(QLatin1Char('\n'), i);
            if (end < 0) end = n;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('*')) {
            qsizetype end = code.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('R') && i + 1 < n && code[i + 1] == QLatin1Char('"')) {
            const qsizetype open = code.indexOf(QLatin1Char('('), i + 2);
            if (open < 0) break;
            const QString closing = QLatin1Char(')') + code.mid(i + 2, open - i - 2) + QLatin1Char('"');
            qsizetype end = code.indexOf(closing, open);
            end = end < 0 ? n : end + closing.size();
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && !(i > 0 && code[i - 1].isLetterOrNumber()))) {
            qsizetype k = i + 1;
            while (k < n && code[k] != c) k += code[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// The same, each source file blanked once for all the rules that read it.
QString codeOnly(const QString &text)
{
    if (text.size() < 4096) return blankedCode(text);
    static QHash<QString, QString> blanked;
    const auto found = blanked.constFind(text);
    if (found != blanked.cend()) return *found;
    return *blanked.insert(text, blankedCode(text));
}

QChar at(const QString &text, qsizetype index)
{
    return index >= 0 && index < text.size() ? text[index] : QChar();
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Whether a capture list copies anything (by-reference captures and `this` copy nothing).
bool capturesByValue(const QString &captures)
{
    for (QString capture : captures.split(QLatin1Char(','))) {
        capture = capture.trimmed();
        if (capture.isEmpty() || capture == QLatin1String("this") || capture.startsWith(QLatin1Char('&'))) continue;
        return true;
    }
    return false;
}

// Whether the word that ends just before `index` (spaces skipped) is `word`.
bool wordBefore(const QString &code, qsizetype index, QLatin1String word)
{
    qsizetype end = index;
    while (end > 0 && code[end - 1].isSpace()) --end;
    const qsizetype start = end - word.size();
    return start >= 0 && QStringView(code).mid(start, word.size()) == word && !isIdentifierChar(::at(code, start - 1));
}

// Walks every co_await and co_yield expression of `code` (comments and literals blanked) up to the `;`,
// `,` or closing bracket that ends it, handing `visit` each index with the bracket depth already counted;
// `visit` returns the index to go on from. `operator co_await` declares an operator, awaits nothing.
void walkAwaits(const QString &code, const std::function<qsizetype(qsizetype)> &visit)
{
    static const QRegularExpression keyword(QStringLiteral("\\bco_(await|yield)\\b"));
    for (auto found = keyword.globalMatch(code); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        if (wordBefore(code, match.capturedStart(), QLatin1String("operator"))) continue;
        int depth = 0;
        for (qsizetype i = match.capturedEnd(); i < code.size(); ++i) {
            const QChar c = code[i];
            if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char(')') || c == QLatin1Char('}')) {
                if (--depth < 0) break;
            } else if (depth == 0 && (c == QLatin1Char(';') || c == QLatin1Char(','))) {
                break;
            }
            i = visit(i);
        }
    }
}

// Where the `[` at `open` begins a capture list: the index of its `]`, else -1 (a subscript).
qsizetype captureListEnd(const QString &code, qsizetype open)
{
    qsizetype before = open - 1;
    while (before >= 0 && code[before].isSpace()) --before;
    const bool subscript = before >= 0 && (isIdentifierChar(code[before]) || code[before] == QLatin1Char(')') ||
                                           code[before] == QLatin1Char(']'));
    const qsizetype close = code.indexOf(QLatin1Char(']'), open);
    if (subscript || close < 0) return -1;
    qsizetype after = close + 1;
    while (after < code.size() && code[after].isSpace()) ++after;
    const QChar next = ::at(code, after);
    const bool lambda = next == QLatin1Char('(') || next == QLatin1Char('{') || next == QLatin1Char('-') ||
                        code.mid(after, 7) == QLatin1String("mutable");
    return lambda ? close : -1;
}

int lineAt(const QString &code, qsizetype index)
{
    return int(code.left(index).count(QLatin1Char('\n'))) + 1;
}

// Lines where a closure that copies its captures is made inside a co_await expression.
QList<int> closuresInAwaits(const QString &text)
{
    const QString code = codeOnly(text);
    QList<int> lines;
    walkAwaits(code, [&](qsizetype i) {
        if (code[i] != QLatin1Char('[')) return i;
        const qsizetype close = captureListEnd(code, i);
        if (close < 0) return i;
        if (capturesByValue(code.mid(i + 1, close - i - 1))) lines.push_back(lineAt(code, i));
        return close;
    });
    return lines;
}

// The index of the last character before `index` that is not a space; -1 when there is none.
qsizetype previousCharacter(const QString &code, qsizetype index)
{
    qsizetype k = index - 1;
    while (k >= 0 && code[k].isSpace()) --k;
    return k;
}

// The index of the first character from `index` on that is not a space.
qsizetype nextCharacter(const QString &code, qsizetype index)
{
    qsizetype k = index;
    while (k < code.size() && code[k].isSpace()) ++k;
    return k;
}

// The identifier that ends at `last` (its last character), or an empty text.
QString wordEndingAt(const QString &code, qsizetype last)
{
    if (last < 0 || !isIdentifierChar(code[last])) return {};
    qsizetype first = last;
    while (first > 0 && isIdentifierChar(code[first - 1])) --first;
    return code.mid(first, last - first + 1);
}

bool isOpening(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{');
}

bool isClosing(QChar c)
{
    return c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}');
}

// The bracket that closes the one at `open`, or the end of the code.
qsizetype closingOf(const QString &code, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < code.size(); ++k) {
        if (isOpening(code[k])) ++depth;
        else if (isClosing(code[k]) && --depth == 0) return k;
    }
    return code.size();
}

// The bracket that opens the one at `close`, or -1.
qsizetype openingOf(const QString &code, qsizetype close)
{
    int depth = 0;
    for (qsizetype k = close; k >= 0; --k) {
        if (isClosing(code[k])) ++depth;
        else if (isOpening(code[k]) && --depth == 0) return k;
    }
    return -1;
}

// Past the template arguments `<...>` that start at `open`.
qsizetype pastTemplateArguments(const QString &code, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < code.size(); ++k) {
        if (code[k] == QLatin1Char('<')) ++depth;
        else if (code[k] == QLatin1Char('>') && --depth == 0) return k + 1;
        else if (code[k] == QLatin1Char(';') || code[k] == QLatin1Char('{')) break;
    }
    return open;
}

// Whether the `{` at `open` opens a block (a function's, lambda's or statement's body) rather than a
// braced initialiser.
bool opensBlock(const QString &code, qsizetype open)
{
    const qsizetype before = previousCharacter(code, open);
    if (before < 0) return true;
    const QChar previous = code[before];
    if (previous == QLatin1Char('{')) return opensBlock(code, before);
    if (QStringLiteral(";}):]").contains(previous)) return true;
    if (previous != QLatin1Char('>') && !isIdentifierChar(previous)) return false;
    static const QStringList blockWords{QStringLiteral("else"),    QStringLiteral("do"),    QStringLiteral("try"),
                                        QStringLiteral("mutable"), QStringLiteral("noexcept"), QStringLiteral("const"),
                                        QStringLiteral("override"), QStringLiteral("final")};
    if (blockWords.contains(wordEndingAt(code, before))) return true;
    // A lambda's or function's trailing return type: `-> QCoro::Task<> {`.
    qsizetype k = before;
    for (;;) {
        while (k >= 0 && code[k].isSpace()) --k;
        if (k < 0) return false;
        if (code[k] == QLatin1Char('>') && ::at(code, k - 1) == QLatin1Char('-')) return true;
        if (code[k] == QLatin1Char('>')) {
            int depth = 0;
            for (; k >= 0; --k) {
                if (code[k] == QLatin1Char('>')) ++depth;
                else if (code[k] == QLatin1Char('<') && --depth == 0) break;
            }
            --k;
        } else if (isIdentifierChar(code[k])) {
            while (k >= 0 && isIdentifierChar(code[k])) --k;
        } else if (code[k] == QLatin1Char(':') && ::at(code, k - 1) == QLatin1Char(':')) {
            k -= 2;
        } else if (code[k] == QLatin1Char('*') || code[k] == QLatin1Char('&')) {
            --k;
        } else {
            return false;
        }
    }
}

// The full expression that holds the index: from the statement's start, or the condition's `(`, to its
// `;` or the condition's `)`. A braced initialiser or a call around it belongs to it; a block ends it.
std::pair<qsizetype, qsizetype> fullExpressionAround(const QString &code, qsizetype index)
{
    static const QStringList conditions{QStringLiteral("if"), QStringLiteral("while"), QStringLiteral("for"), QStringLiteral("switch"),
                                        QStringLiteral("catch"), QStringLiteral("constexpr")};
    qsizetype start = 0;
    for (qsizetype k = index - 1; k >= 0; --k) {
        const QChar c = code[k];
        if (c == QLatin1Char(';')) {
            start = k + 1;
            break;
        }
        if (isClosing(c)) {
            const qsizetype open = openingOf(code, k);
            if (open < 0) break;
            if (c == QLatin1Char('}') && opensBlock(code, open)) {
                start = k + 1;
                break;
            }
            k = open;
        } else if ((c == QLatin1Char('(') && conditions.contains(wordEndingAt(code, previousCharacter(code, k)))) ||
                   (c == QLatin1Char('{') && opensBlock(code, k))) {
            start = k + 1;
            break;
        }
    }
    int depth = 0;
    qsizetype end = start;
    for (; end < code.size(); ++end) {
        const QChar c = code[end];
        if (isOpening(c)) ++depth;
        else if (isClosing(c) && --depth < 0) break;
        else if (c == QLatin1Char(';') && depth == 0) break;
    }
    return {start, end};
}

// The type named just before the identifier that ends at `last`: in `const QList<Call> calls`, QList.
QString typeBefore(const QString &code, qsizetype last)
{
    qsizetype k = last;
    while (k >= 0 && isIdentifierChar(code[k])) --k;
    k = previousCharacter(code, k + 1);
    while (k >= 0 && (code[k] == QLatin1Char('&') || code[k] == QLatin1Char('*'))) k = previousCharacter(code, k);
    if (::at(code, k) == QLatin1Char('>')) {
        int depth = 0;
        for (; k >= 0; --k) {
            if (code[k] == QLatin1Char('>')) ++depth;
            else if (code[k] == QLatin1Char('<') && --depth == 0) break;
        }
        k = previousCharacter(code, k);
    }
    return wordEndingAt(code, k);
}

// Words that stand before an expression, never before a declared name.
bool isExpressionKeyword(const QString &word)
{
    static const QStringList keywords{QStringLiteral("return"), QStringLiteral("co_return"), QStringLiteral("co_yield"), QStringLiteral("co_await"),
                                      QStringLiteral("throw"),  QStringLiteral("case"),      QStringLiteral("else"),     QStringLiteral("new"),
                                      QStringLiteral("delete"), QStringLiteral("sizeof")};
    return keywords.contains(word);
}

// Past a lambda whose capture list opens at `open`, or `open` itself when it is none.
qsizetype pastLambda(const QString &code, qsizetype open)
{
    const qsizetype close = captureListEnd(code, open);
    qsizetype body = close < 0 ? -1 : code.indexOf(QLatin1Char('{'), close);
    return body < 0 ? open : closingOf(code, body);
}

// Lines where an aggregate is made in a full expression that holds a co_await or co_yield, or where a
// braced temporary of any type is: `Call{…}`, `Call(…)`, `Call c{…}`, `Call c(…)`, `Call c = {…}`,
// `Type<T>{}`, a bare `{…}` argument. Lambda bodies are their own functions, skipped whole.
QList<int> aggregatesMadeInStatementsThatAwait(const QString &code, const QSet<QString> &aggregates)
{
    QList<int> lines;
    std::set<qsizetype> seen;
    static const QRegularExpression keyword(QStringLiteral("\\bco_(await|yield)\\b"));
    for (auto found = keyword.globalMatch(code); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        if (wordBefore(code, match.capturedStart(), QLatin1String("operator"))) continue;
        const auto [start, end] = fullExpressionAround(code, match.capturedStart());
        if (!seen.insert(start).second) continue;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = code[i];
            if (c == QLatin1Char('[')) {
                i = pastLambda(code, i);
                continue;
            }
            if (c == QLatin1Char('{')) {
                const qsizetype before = previousCharacter(code, i);
                const QChar previous = ::at(code, before);
                bool made = false;
                if (isIdentifierChar(previous)) {
                    const QString word = wordEndingAt(code, before);
                    const qsizetype ahead = previousCharacter(code, before - word.size() + 1);
                    const QChar typeEnd = ::at(code, ahead);
                    const bool declared = !isExpressionKeyword(word) && (typeEnd == QLatin1Char('>') || typeEnd == QLatin1Char('&') ||
                                                                         typeEnd == QLatin1Char('*') ||
                                                                         (isIdentifierChar(typeEnd) && !isExpressionKeyword(wordEndingAt(code, ahead))));
                    made = declared ? aggregates.contains(typeBefore(code, before)) : !wordBefore(code, i, QLatin1String("mutable")) &&
                                                                                         !wordBefore(code, i, QLatin1String("noexcept"));
                } else if (previous == QLatin1Char('>') || previous == QLatin1Char('(') || previous == QLatin1Char(',') ||
                           previous == QLatin1Char('{')) {
                    made = true;
                } else if (previous == QLatin1Char('=') && !QStringLiteral("=!<>").contains(::at(code, before - 1))) {
                    // `Call c = {…}`
                    const qsizetype name = previousCharacter(code, before);
                    made = aggregates.contains(typeBefore(code, name));
                }
                if (made) {
                    lines.push_back(lineAt(code, i));
                    i = closingOf(code, i); // one temporary per place: what it holds is part of it
                }
                continue;
            }
            if (!isIdentifierChar(c) || c.isDigit() || isIdentifierChar(::at(code, i - 1))) continue;
            qsizetype last = i;
            while (last + 1 < code.size() && isIdentifierChar(code[last + 1])) ++last;
            const QString word = code.mid(i, last - i + 1);
            if (!aggregates.contains(word)) {
                i = last;
                continue;
            }
            const qsizetype before = previousCharacter(code, i);
            const QChar previous = ::at(code, before);
            if (previous == QLatin1Char('.') || previous == QLatin1Char('~') ||
                (previous == QLatin1Char('>') && ::at(code, before - 1) == QLatin1Char('-'))) {
                i = last;
                continue;
            }
            qsizetype next = nextCharacter(code, last + 1);
            if (::at(code, next) == QLatin1Char('<')) next = nextCharacter(code, pastTemplateArguments(code, next));
            qsizetype made = -1;
            if (::at(code, next) == QLatin1Char('(')) {
                made = next; // `Call(…)`
            } else if (isIdentifierChar(::at(code, next)) && !::at(code, next).isDigit()) {
                // `Call c(…)`, `Call c{…}`, `Call c = {…}`
                qsizetype nameEnd = next;
                while (nameEnd + 1 < code.size() && isIdentifierChar(code[nameEnd + 1])) ++nameEnd;
                const qsizetype after = nextCharacter(code, nameEnd + 1);
                if (::at(code, after) == QLatin1Char('(') || ::at(code, after) == QLatin1Char('{')) made = after;
                else if (::at(code, after) == QLatin1Char('=') && ::at(code, after + 1) != QLatin1Char('=') &&
                         ::at(code, nextCharacter(code, after + 1)) == QLatin1Char('{'))
                    made = nextCharacter(code, after + 1);
            }
            if (made >= 0) {
                lines.push_back(lineAt(code, i));
                i = closingOf(code, made);
            } else {
                i = last;
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines where a parameter of a function that returns a coroutine type gets an aggregate as its default:
// `Call c = {}`, `const Call &c = Call{}`, `Call c = Call()`. Made where the call is, in the caller's
// statement, which awaits it.
QList<int> aggregateDefaultsOfCoroutines(const QString &code, const QSet<QString> &aggregates)
{
    static const QRegularExpression returning(QStringLiteral("\\b(Task|ModelTask|AsyncGenerator|Generator)\\s*<"));
    QList<int> lines;
    for (auto found = returning.globalMatch(code); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        qsizetype k = nextCharacter(code, pastTemplateArguments(code, match.capturedEnd() - 1));
        // The function's name, perhaps qualified.
        const qsizetype nameStart = k;
        while (k < code.size() && (isIdentifierChar(code[k]) || code[k] == QLatin1Char(':'))) ++k;
        if (k == nameStart) continue;
        const qsizetype open = nextCharacter(code, k);
        if (::at(code, open) != QLatin1Char('(')) continue;
        const qsizetype close = closingOf(code, open);
        // Each parameter, split at the commas outside brackets and template arguments.
        qsizetype from = open + 1;
        int depth = 0;
        for (qsizetype i = open + 1; i <= close && i < code.size(); ++i) {
            const QChar c = code[i];
            if (isOpening(c) || c == QLatin1Char('<')) ++depth;
            else if ((isClosing(c) || c == QLatin1Char('>')) && i != close) --depth;
            if (!(i == close || (c == QLatin1Char(',') && depth == 0))) continue;
            const QString parameter = code.mid(from, i - from);
            const qsizetype at = from;
            from = i + 1;
            const qsizetype equals = parameter.indexOf(QLatin1Char('='));
            if (equals < 0) continue;
            const QString value = parameter.mid(equals + 1).trimmed();
            static const QRegularExpression construction(QStringLiteral("^(?:\\w+\\s*::\\s*)*(\\w+)\\s*(?:<[^;]*>)?\\s*[({]"));
            const QRegularExpressionMatch made = construction.match(value);
            const qsizetype nameEnd = previousCharacter(code, at + equals);
            if ((value.startsWith(QLatin1Char('{')) && aggregates.contains(typeBefore(code, nameEnd))) ||
                (made.hasMatch() && aggregates.contains(made.captured(1))))
                lines.push_back(lineAt(code, at + equals));
        }
    }
    return lines;
}

// Whether the body of a class (its nested bodies blanked) declares a constructor of `name`: the name
// and a parenthesis at the start of a declaration, or after `explicit`, `constexpr` or `inline`.
bool declaresConstructor(const QString &body, const QString &name)
{
    for (qsizetype at = body.indexOf(name); at >= 0; at = body.indexOf(name, at + 1)) {
        if (isIdentifierChar(::at(body, at - 1)) || isIdentifierChar(::at(body, at + name.size()))) continue;
        if (::at(body, nextCharacter(body, at + name.size())) != QLatin1Char('(')) continue;
        const qsizetype before = previousCharacter(body, at);
        const QChar previous = ::at(body, before);
        static const QStringList specifiers{QStringLiteral("explicit"), QStringLiteral("constexpr"), QStringLiteral("inline")};
        if (before < 0 || previous == QLatin1Char(';') || previous == QLatin1Char('}') || previous == QLatin1Char('>') ||
            (previous == QLatin1Char(':') && ::at(body, before - 1) != QLatin1Char(':')) || specifiers.contains(wordEndingAt(body, before)))
            return true;
    }
    return false;
}

// The classes and structs of aggregateNames, in code without comments or literals.
QSet<QString> aggregateClassNames(const QStringList &codes)
{
    static const QRegularExpression head(QStringLiteral(
        "\\b(struct|class)\\s+(?:alignas\\s*\\([^)]*\\)\\s*|\\[\\[[^\\]]*\\]\\]\\s*)*([A-Za-z_]\\w*)\\s*(?:final\\s*)?(:(?!:)[^;{}()]*)?\\{"));
    QSet<QString> names;
    for (const QString &code : codes) {
        for (auto found = head.globalMatch(code); found.hasNext();) {
            const QRegularExpressionMatch match = found.next();
            if (wordBefore(code, match.capturedStart(), QLatin1String("enum"))) continue;
            const bool isClass = match.captured(1) == QLatin1String("class");
            const QString name = match.captured(2);
            const QString bases = match.captured(3);
            const qsizetype open = match.capturedEnd() - 1;
            // The body's own level: nested bodies blanked.
            QString body = code.mid(open + 1, closingOf(code, open) - open - 1);
            for (qsizetype k = 0; k < body.size(); ++k) {
                if (body[k] != QLatin1Char('{')) continue;
                const qsizetype close = closingOf(body, k);
                for (qsizetype m = k + 1; m < close && m < body.size(); ++m) body[m] = QLatin1Char(' ');
                k = close;
            }
            static const QRegularExpression inherited(QStringLiteral("\\busing\\s+[\\w:<>, ]*::\\s*(\\w+)\\s*;"));
            static const QRegularExpression virtualOrObject(QStringLiteral("\\b(virtual|Q_OBJECT)\\b"));
            static const QRegularExpression hidden(QStringLiteral("\\b(virtual|private|protected)\\b"));
            static const QRegularExpression hiddenSection(QStringLiteral("\\b(private|protected)\\s*:"));
            bool aggregate = !declaresConstructor(body, name) && !body.contains(virtualOrObject) && !bases.contains(hidden) &&
                             !body.contains(hiddenSection);
            for (auto using_ = inherited.globalMatch(body); aggregate && using_.hasNext();) {
                const QString taken = using_.next().captured(1);
                static const QRegularExpression word(QStringLiteral("\\w+"));
                for (auto base = word.globalMatch(bases); base.hasNext();)
                    if (base.next().captured() == taken) aggregate = false;
            }
            if (isClass && (!body.trimmed().startsWith(QLatin1String("public")) || (!bases.isEmpty() && !bases.contains(QLatin1String("public")))))
                aggregate = false;
            if (aggregate) names.insert(name);
        }
    }
    return names;
}

// The names the sources give to aggregates: classes and structs with no constructor of their own (nor
// one taken from a base with `using`), no virtual function or base, and, for a `class`, nothing outside
// a first `public:` section; and the aliases of those (`using Alias = Call;`).
QSet<QString> aggregateNames(const QStringList &texts)
{
    QStringList codes;
    for (const QString &text : texts) codes << codeOnly(text);
    QSet<QString> names = aggregateClassNames(codes);
    // Each alias with the name it stands for, ending its qualified name or before its template arguments.
    static const QRegularExpression alias(
        QStringLiteral("\\busing\\s+([A-Za-z_]\\w*)\\s*=\\s*(?:typename\\s+)?(?:::\\s*)?(?:\\w+\\s*::\\s*)*([A-Za-z_]\\w*)\\s*(?:<[^;]*>\\s*)?;"));
    QList<std::pair<QString, QString>> aliases;
    for (const QString &code : codes)
        for (auto found = alias.globalMatch(code); found.hasNext();) {
            const QRegularExpressionMatch match = found.next();
            aliases.append({match.captured(1), match.captured(2)});
        }
    // An alias of an alias too.
    for (bool added = true; added;) {
        added = false;
        for (const auto &[name, target] : aliases)
            if (names.contains(target) && !names.contains(name)) {
                names.insert(name);
                added = true;
            }
    }
    return names;
}

// Lines where an aggregate or a braced temporary is made where g++ 12 destroys it twice (see below).
QList<int> aggregatesMadeInAwaits(const QString &text, const QSet<QString> &aggregates)
{
    const QString code = codeOnly(text);
    QList<int> lines = aggregatesMadeInStatementsThatAwait(code, aggregates) + aggregateDefaultsOfCoroutines(code, aggregates);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines where a coroutine hands co_return a member (`m_x`, `this->x`) or what a pointer or iterator
// refers to (`*p`, `p->x`): an lvalue that QCoro's return_value moves from.
QList<int> lvaluesMovedByCoReturn(const QString &text)
{
    static const QRegularExpression keyword(QStringLiteral("\\bco_return\\b"));
    static const QRegularExpression selection(QStringLiteral(
        "^[\\s(]*(\\*[\\s(]*)*(this\\s*->\\s*)?[A-Za-z_]\\w*[\\s)]*((\\.|->)\\s*[A-Za-z_]\\w*[\\s)]*)*$"));
    static const QRegularExpression reachesOutside(QStringLiteral("^[\\s(]*(\\*|this\\b|m_)|->"));
    const QString code = codeOnly(text);
    QList<int> lines;
    for (auto found = keyword.globalMatch(code); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const qsizetype start = match.capturedEnd();
        const qsizetype end = code.indexOf(QLatin1Char(';'), start);
        if (end < 0) break;
        const QString operand = code.mid(start, end - start);
        if (operand.trimmed().isEmpty() || !selection.match(operand).hasMatch() || !reachesOutside.match(operand).hasMatch()) continue;
        lines.push_back(int(code.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1);
    }
    return lines;
}

// The sources the rules look at: every C++ file of src, tests, tools and bench but this one.
QStringList sourceFiles()
{
    QStringList files;
    for (const char *folder : {"src", "tests", "tools", "bench"}) {
        QDirIterator it(QStringLiteral(ORVANE_TESTS_DIR "/../") + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String("SourceRulesTest.cpp"))) files << path;
        }
    }
    return files;
}

// Each source file's path from the checkout's root and its text, read once for all the rules.
const QList<std::pair<QString, QString>> &sourceTexts()
{
    static const QList<std::pair<QString, QString>> texts = [] {
        const QString root = QStringLiteral(ORVANE_TESTS_DIR "/..");
        QList<std::pair<QString, QString>> read;
        for (const QString &path : sourceFiles()) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            read.append({path.mid(root.size() + 1), QString::fromUtf8(file.readAll())});
        }
        return read;
    }();
    return texts;
}

// "file:line" of each place the rule finds.
QStringList offendersOf(const std::function<QList<int>(const QString &)> &rule)
{
    QStringList offenders;
    for (const auto &[path, text] : sourceTexts())
        for (int line : rule(text)) offenders << path + QLatin1Char(':') + QString::number(line);
    return offenders;
}

} // namespace

TEST(SourceRules, TheRuleFindsClosuresThatCopyInsideAwaits)
{
    EXPECT_EQ(closuresInAwaits(QStringLiteral("x = co_await coreWork(c, [name, c] { return 1; });")), QList<int>{1});
    EXPECT_EQ(closuresInAwaits(QStringLiteral("co_await f(\n  [p = std::move(p)]() mutable {});")), QList<int>{2});
    EXPECT_EQ(closuresInAwaits(QStringLiteral("co_await coreWork(c, [this, &a] { return a[0]; });")), QList<int>{});
    EXPECT_EQ(closuresInAwaits(QStringLiteral("auto body = [name] { return 1; };\nx = co_await coreWork(c, std::move(body));")), QList<int>{});
    EXPECT_EQ(closuresInAwaits(QStringLiteral("co_await next(items[i]); auto l = [v] {};")), QList<int>{});
    EXPECT_EQ(closuresInAwaits(QStringLiteral("// co_await f([v] {});\nx = \"co_await g([v]{})\";")), QList<int>{});
}

// g++ 12 destroys a closure made inside a co_await expression twice when it copies captures with
// destructors (a double free of what it holds). Such closures are made as named locals first.
TEST(SourceRules, NoClosureThatCopiesIsMadeInsideACoAwaitExpression)
{
    const QStringList offenders = offendersOf(closuresInAwaits);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The aggregates of the rule's cases, and classes that are none.
const char *const ruleDefinitions = R"(
struct Call { QString name; int count; };
struct ThreadHop { QThread *target; QPointer<QObject> task; };
class Hop {
public:
    QThread *target;
};
struct Query { QString a, b; };
struct Point { int x, y; };
template <typename T>
struct Item { T name; int n; bool operator==(const Item &) const = default; };
struct Outer {
    struct Inner { QString text; };
    Outer(int);
};
struct Request : Call { QString extra; };
struct Constructed { explicit Constructed(int); QString s; };
struct Defaulted { Defaulted() = default; QString s; };
struct Inheriting : Call { using Call::Call; };
struct Virtual { virtual ~Virtual(); QString s; };
class Closed { QString s; public: int x; };
class Private : Call {
public:
    int x;
};
struct Widget : QObject { Q_OBJECT };
struct Outer::Hidden { QString text; };
enum class Kind { a, b };
using Alias = Call;
using Again = Alias;
using Named = Item<QString>;
using Made = Constructed;
using Pointer = Call *;
using namespace std;
)";

QSet<QString> ruleAggregates()
{
    return aggregateNames({QString::fromUtf8(ruleDefinitions)});
}

// The aggregates of every source the rules look at.
const QSet<QString> &sourceAggregates()
{
    static const QSet<QString> names = [] {
        QStringList texts;
        for (const auto &[path, text] : sourceTexts()) texts << text;
        return aggregateNames(texts);
    }();
    return names;
}

} // namespace

TEST(SourceRules, TheRuleKnowsWhichClassesAreAggregates)
{
    const QSet<QString> expected{QStringLiteral("Call"),  QStringLiteral("ThreadHop"), QStringLiteral("Hop"),     QStringLiteral("Query"),
                                 QStringLiteral("Point"), QStringLiteral("Item"),      QStringLiteral("Inner"),   QStringLiteral("Request"),
                                 // Aliases of aggregates, an alias of one of those among them.
                                 QStringLiteral("Alias"), QStringLiteral("Again"),     QStringLiteral("Named")};
    EXPECT_EQ(ruleAggregates(), expected);
    // The sources' own: the hop of the remote thread, the remote host's timing; the window's model has constructors.
    EXPECT_TRUE(sourceAggregates().contains(QStringLiteral("ThreadHop")));
    EXPECT_TRUE(sourceAggregates().contains(QStringLiteral("RemoteHostTiming")));
    EXPECT_FALSE(sourceAggregates().contains(QStringLiteral("OrvaneAppModel")));
}

TEST(SourceRules, TheRuleFindsBracedTemporariesInsideAwaits)
{
    const QSet<QString> aggregates = ruleAggregates();
    const std::pair<const char *, QList<int>> cases[] = {
        {"co_await Awaiter{d, std::make_shared<Sleeper>(Sleeper{now, {}}), cancellation};", {1}},
        {"co_await deliver(events::StateUpdate{m_state.encode()});", {1}},
        {"co_await f(std::optional<QString>{});", {1}},
        {"co_await send({name, std::nullopt}, c);", {1}},
        {"x = co_await f(a,\n    Query{a, b});", {2}},
        {"Awaiter awaiter{d, cancellation};\nco_await awaiter;", {}},
        {"co_await f([v] { return Point{1, 2}; });", {}},
        {"co_await f([v]() mutable { return 1; });", {}},
        {"co_await f([&](int a) -> bool { return a; });", {}},
        {"if (co_await ready()) {\n    x = Point{1};\n}", {}},
        {"co_await next(items[i]); auto p = Point{1, 2};", {}},
        {"// co_await f(X{});\nx = \"co_await g(Y{})\";", {}},
        {"co_await f(Query {a, b});", {1}},
        {"co_yield Item{name, 1};", {1}},
        {"auto operator co_await() const noexcept\n{\n    return Awaiter{m_handle};\n}", {}},
        {"return std::forward<T>(value).operator co_await();\nauto p = Point{1, 2};", {}},
        {"co_await f([v]() noexcept { return 1; });", {}},
        // An aggregate made with parentheses: awaited, passed by value or bound to a const& parameter.
        {"co_await f(Query(a, b));", {1}},
        {"co_await ThreadHop(caller, task);", {1}},
        {"co_await Hop(target);", {1}},
        {"co_await send(Call(name, 1));", {1}},
        {"co_await deliver(\n    Outer::Inner(text));", {2}},
        {"co_yield Item<QString>(name, 1);", {1}},
        {"co_await send(Request());", {1}},
        // Bound to a const& parameter of the awaited coroutine.
        {"QCoro::Task<> send(const Call &call);\nco_await send(Call(name, 1));", {2}},
        // Through an alias of an aggregate.
        {"co_await send(Alias(name, 1));", {1}},
        {"co_await Again(caller, task);", {1}},
        {"co_await send(Named(name, 1));", {1}},
        {"const Alias call(name, co_await count());", {1}},
        {"QCoro::Task<> send(Alias c = Alias());", {1}},
        {"co_await send(Made(1));", {}},
        // Elsewhere in the statement that awaits.
        {"x = f(Call{name, 1}) + co_await y;", {1}},
        {"x = f(Call(name, 1)) + co_await y;", {1}},
        {"x = f(a, b) +\n    g(Point(1, 2)) + co_await y;", {2}},
        {"for (const auto &item : co_await list(Query(a, b))) {\n    x = Point(1, 2);\n}", {1}},
        {"while (co_await next(Point{1, 2}))\n    n = Point(1, 2);", {1}},
        // Declared with what it holds in the statement that awaits.
        {"Call call{name, co_await count()};", {1}},
        {"const Call call(name, co_await count());", {1}},
        {"const Call call = {name, co_await count()};", {1}},
        {"const auto call = Call{name, co_await count()};", {1}},
        {"const Call call = co_await makeCall();", {}},
        {"QString text{co_await read()};", {}},
        // Inside a lambda: its own statements.
        {"run(Point(1, 2), [&]() -> QCoro::Task<> {\n    co_await send(Call(name, 1));\n});", {2}},
        {"run(Point(1, 2), [&]() -> QCoro::Task<> {\n    co_await x;\n});", {}},
        // Classes with constructors, functions that return by value, pairs: made correctly.
        {"co_await send(Constructed(1));", {}},
        {"co_await send(Defaulted());", {}},
        {"co_await send(Inheriting(call));", {}},
        {"co_await send(Closed());", {}},
        {"co_await send(makeCall(1));", {}},
        {"co_await send(std::make_pair(a, b));", {}},
        {"co_await send(call.Call(1), ptr->Point(2));", {}},
        {"co_await send(std::make_shared<Call>(name, 1));", {}},
        {"Call call{name, 1};\nco_await send(std::move(call));", {}},
        // A coroutine's parameter with an aggregate as its default: made in the awaiting caller's statement.
        {"QCoro::Task<> send(Call c = {});", {1}},
        {"QCoro::Task<int> send(const QString &name,\n                       const Call &c = Call{});", {2}},
        {"platform::ModelTask<> Sender::send(Call c = Call(), int n = 0);", {1}},
        {"QCoro::Task<> send(Outer::Inner inner = Outer::Inner());", {1}},
        {"QCoro::Task<> send(QString name = {}, std::optional<Call> c = {}, Constructed k = Constructed(1));", {}},
        {"QCoro::Task<> send(Call c);\nvoid plain(Call c = {});", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(aggregatesMadeInAwaits(QString::fromUtf8(text), aggregates), lines) << text;
}

// g++ 12 destroys twice an aggregate made inside a statement that holds a co_await or co_yield, in any
// form: braced or with parentheses, as a temporary or as a declared variable, in the awaited expression
// or elsewhere in the statement, or as a default argument of the awaited call (a second destructor on
// freed members: a double free, a reference count gone below zero). It also did so for braced
// temporaries of other classes. Such values are made as named locals before the statement and moved
// into the call. Classes with constructors and values that functions return are made correctly.
TEST(SourceRules, NoBracedTemporaryIsMadeInsideACoAwaitExpression)
{
    const QSet<QString> &aggregates = sourceAggregates();
    const QStringList offenders = offendersOf([&aggregates](const QString &text) { return aggregatesMadeInAwaits(text, aggregates); });
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

TEST(SourceRules, TheRuleFindsMembersAndDereferencesHandedToCoReturn)
{
    const std::pair<const char *, QList<int>> cases[] = {
        {"co_return m_value;", {1}},
        {"if (m_cached) co_return *m_cached;", {1}},
        {"co_return this->value;", {1}},
        {"co_return *this->m_cached;", {1}},
        {"co_return (m_value);", {1}},
        {"co_return m_state.items;", {1}},
        {"if (found != end)\n    co_return found->second;", {2}},
        {"co_return value;", {}},
        {"co_return local.field;", {}},
        {"co_return QMap<QString, QString>(*m_cached);", {}},
        {"co_return std::move(*m_cached);", {}},
        {"co_return m_cached->size();", {}},
        {"co_return co_await m_discovery->environment(cancellation);", {}},
        {"co_return;", {}},
        {"co_return a + m_b;", {}},
        {"// co_return m_value;\nx = \"co_return *m_cached;\";", {}},
        {"my_co_return m_value;", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(lvaluesMovedByCoReturn(QString::fromUtf8(text)), lines) << text;
}

// QCoro's return_value takes any lvalue by forwarding reference and moves from it: `co_return m_cache;`
// empties the cache it answers from. Such a value is copied explicitly (or moved on purpose).
TEST(SourceRules, NoMemberOrDereferenceIsHandedToCoReturn)
{
    const QStringList offenders = offendersOf(lvaluesMovedByCoReturn);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

namespace {

// Each string literal of `text` (comments skipped) with the line it starts on; raw literals whole.
QList<std::pair<int, QString>> stringLiteralsOf(const QString &text)
{
    QList<std::pair<int, QString>> literals;
    const qsizetype n = text.size();
    // The line at an index, counted on from the last one asked for (the indexes only grow).
    qsizetype counted = 0;
    int line = 1;
    const auto lineAt = [&](qsizetype index) {
        line += int(QStringView(text).mid(counted, index - counted).count(QLatin1Char('\n')));
        counted = index;
        return line;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('/') && ::at(text, i + 1) == QLatin1Char('/')) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && ::at(text, i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('R') && ::at(text, i + 1) == QLatin1Char('"') && !isIdentifierChar(::at(text, i - 1))) {
            const qsizetype open = text.indexOf(QLatin1Char('('), i + 2);
            if (open < 0) break;
            const QString closing = QLatin1Char(')') + text.mid(i + 2, open - i - 2) + QLatin1Char('"');
            qsizetype end = text.indexOf(closing, open);
            end = end < 0 ? n : end;
            literals.append({lineAt(i), text.mid(open + 1, end - open - 1)});
            i = end + closing.size();
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && !(i > 0 && text[i - 1].isLetterOrNumber()))) {
            qsizetype k = i + 1;
            while (k < n && text[k] != c) k += text[k] == QLatin1Char('\\') ? 2 : 1;
            if (c == QLatin1Char('"')) literals.append({lineAt(i), text.mid(i + 1, k - i - 1)});
            i = k + 1;
        } else {
            ++i;
        }
    }
    return literals;
}

// Texts this build shows on Linux that a Mac's words crept into: "this Mac", iCloud, Finder, the
// command key. Each allowed literal is not shown to the user.
QList<int> macWordsInLiterals(const QString &text)
{
    static const QRegularExpression words(QStringLiteral("\\b(this|both|host|another|other) Macs?\\b|iCloud|\\bFinder\\b|\u2318|\\\\u2318"));
    static const QStringList allowed{
        // The remote key's log line names the Mac feature that carries it.
        QStringLiteral("this-device-only, so backups and Migration Assistant carry it to another Mac"),
        // The title suffix of a conflict copy, kept as other devices write it.
        QStringLiteral(" \u2014 From this Mac"),
        // Sent to a controlling peer in a refusal; the peer shows its own text, this computer the Linux one.
        QStringLiteral("Update Orvane on both Macs to continue this session."),
    };
    QList<int> lines;
    for (const auto &[line, literal] : stringLiteralsOf(text))
        if (words.match(literal).hasMatch() && !allowed.contains(literal)) lines.push_back(line);
    return lines;
}

} // namespace

TEST(SourceRules, TheRuleFindsMacWordsInStringLiterals)
{
    const std::pair<const char *, QList<int>> cases[] = {
        {"x = \"Choose a folder on this Mac.\";", {1}},
        {"x = QStringLiteral(\"Update Orvane on both Macs.\");", {1}},
        {"a;\nx = \"From iCloud\";", {2}},
        {"x = \"Show in Finder\";", {1}},
        {"x = \"\u2318K\";", {1}},
        {"x = \"\\u2318K\";", {1}},
        {"x = R\"(on the host Mac)\";", {1}},
        {"x = \"Choose a folder on this computer.\";", {}},
        {"// on this Mac\nx = \"Mac\";", {}},
        {"/* iCloud */ x = \"macOS\";", {}},
        {"x = \"Mac Catalyst\";", {}},
        {"QTextBoundaryFinder finder;", {}},
        {"x = \" \u2014 From this Mac\";", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(macWordsInLiterals(QString::fromUtf8(text)), lines) << text;
}

// On Linux the application says "this computer", "the sync folder", "File Manager" and Ctrl.
TEST(SourceRules, NoTextOfTheApplicationSaysAMacsWords)
{
    QStringList offenders = offendersOf(macWordsInLiterals);
    offenders.removeIf([](const QString &place) { return !place.startsWith(QLatin1String("src/")); });
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

namespace {

// Every name an include could give a header of tools/: its path from tools/ on and from each folder
// below, down to its file name.
QStringList toolHeaderNames()
{
    const QString tools = QStringLiteral(ORVANE_TESTS_DIR "/../tools");
    QStringList names;
    QDirIterator it(tools, {QStringLiteral("*.h"), QStringLiteral("*.hpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QStringList parts = (QStringLiteral("tools/") + it.next().mid(tools.size() + 1)).split(QLatin1Char('/'));
        for (qsizetype first = 0; first < parts.size(); ++first) names << parts.mid(first).join(QLatin1Char('/'));
    }
    return names;
}

// Lines of `text` that include a header of tools/, given every name such a header goes by.
QList<int> toolIncludes(const QString &text, const QStringList &toolHeaders)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"), QRegularExpression::MultilineOption);
    static const QRegularExpression upward(QStringLiteral("^(\\./|\\.\\./)+"));
    QList<int> lines;
    for (auto found = include.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const QString named = QString(match.captured(1)).remove(upward);
        if (named.startsWith(QLatin1String("tools/")) || named.contains(QLatin1String("/tools/")) || toolHeaders.contains(named))
            lines.push_back(lineAt(text, match.capturedStart()));
    }
    return lines;
}

} // namespace

TEST(SourceRules, TheRuleFindsIncludesOfToolHeaders)
{
    const QStringList headers{QStringLiteral("tools/tailnet-standin/TailnetStandIn.h"), QStringLiteral("tailnet-standin/TailnetStandIn.h"),
                              QStringLiteral("TailnetStandIn.h")};
    const std::pair<const char *, QList<int>> cases[] = {
        {"#include \"TailnetStandIn.h\"", {1}},
        {"#include <QtCore/QString>\n#  include <TailnetStandIn.h>", {2}},
        {"#include \"tailnet-standin/TailnetStandIn.h\"", {1}},
        {"#include \"../../tools/services/RemoteStandIn.h\"", {1}},
        {"#include \"tools/devtools/Anything.h\"", {1}},
        {"#include \"TavrinRemote/TailnetCalls.h\"", {}},
        {"// #include \"TailnetStandIn.h\"", {}},
        {"x = 1; // TailnetStandIn.h", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(toolIncludes(QString::fromUtf8(text), headers), lines) << text;
    EXPECT_TRUE(toolHeaderNames().contains(QStringLiteral("TailnetStandIn.h")));
}

// The application's code stands on its own: the stand-ins and tools under tools/ serve tests and local
// runs, and reach the application only as programs and libraries it loads.
TEST(SourceRules, NoSourceOfTheApplicationIncludesAToolsHeader)
{
    const QStringList headers = toolHeaderNames();
    QStringList offenders = offendersOf([&headers](const QString &text) { return toolIncludes(text, headers); });
    offenders.removeIf([](const QString &place) { return !place.startsWith(QLatin1String("src/")); });
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The libraries tools/ defines.
QStringList toolLibraries()
{
    static const QRegularExpression library(QStringLiteral("add_library\\(\\s*([\\w-]+)"));
    QStringList names;
    QDirIterator it(QStringLiteral(ORVANE_TESTS_DIR "/../tools"), {QStringLiteral("CMakeLists.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (auto found = library.globalMatch(QString::fromUtf8(file.readAll())); found.hasNext();) names << found.next().captured(1);
    }
    return names;
}

// Lines of a CMake list where a target is linked with one of `libraries`.
QList<int> toolLinks(const QString &text, const QStringList &libraries)
{
    static const QRegularExpression linking(QStringLiteral("\\b(target_link_libraries|orvane_module|link_libraries)\\s*\\(([^)]*)\\)"));
    QList<int> lines;
    for (auto found = linking.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const QStringList words = match.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (std::any_of(words.begin(), words.end(), [&](const QString &word) { return libraries.contains(word); }))
            lines.push_back(lineAt(text, match.capturedStart()));
    }
    return lines;
}

} // namespace

TEST(SourceRules, TheRuleFindsLinksToToolLibraries)
{
    const QStringList libraries{QStringLiteral("tailnet-standin"), QStringLiteral("remote-standin")};
    const std::pair<const char *, QList<int>> cases[] = {
        {"target_link_libraries(Orvane PUBLIC TavrinRemote tailnet-standin Qt6::Widgets)", {1}},
        {"orvane_module(TavrinRemote UNITY DEPENDS\n  TavrinCore remote-standin)", {1}},
        {"x()\ntarget_link_libraries(orvane PRIVATE Orvane)\ntarget_link_libraries(orvane PRIVATE tailnet-standin)", {3}},
        {"target_link_libraries(Orvane PUBLIC TavrinRemote)", {}},
        {"add_dependencies(orvane tailnet-standin)", {}},
        {"target_compile_definitions(Orvane PRIVATE FILE=\"$<TARGET_FILE_NAME:tailnet-standin>\")", {}},
        {"target_link_libraries(Orvane PUBLIC tailnet-standin-extra)", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(toolLinks(QString::fromUtf8(text), libraries), lines) << text;
    EXPECT_TRUE(toolLibraries().contains(QStringLiteral("tailnet-standin")));
}

// Nor is any target of the application linked with a library of tools/: the loopback engine is loaded.
TEST(SourceRules, NoTargetOfTheApplicationLinksAToolsLibrary)
{
    const QString root = QStringLiteral(ORVANE_TESTS_DIR "/..");
    const QStringList libraries = toolLibraries();
    QStringList offenders;
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("CMakeLists.txt"), QStringLiteral("*.cmake")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (int line : toolLinks(QString::fromUtf8(file.readAll()), libraries)) offenders << path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(line);
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}
