// Rules of the code base that no compiler checks.
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The text with comments, string and character literals blanked out, line breaks kept.
QString codeOnly(const QString &text)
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

// Lines where a braced temporary (`Type{...}`, `Type {...}`, `Type<T>{}`, or a bare `{...}` argument) is
// made inside a co_await or co_yield expression. Lambda bodies are skipped whole.
QList<int> bracedTemporariesInAwaits(const QString &text)
{
    const QString code = codeOnly(text);
    QList<int> lines;
    walkAwaits(code, [&](qsizetype i) {
        if (code[i] == QLatin1Char('[')) {
            // A lambda's body is its own function, not part of the awaited expression.
            const qsizetype close = captureListEnd(code, i);
            const qsizetype body = close < 0 ? -1 : code.indexOf(QLatin1Char('{'), close);
            if (body < 0) return i;
            int depth = 0;
            for (qsizetype k = body; k < code.size(); ++k) {
                if (code[k] == QLatin1Char('{')) ++depth;
                else if (code[k] == QLatin1Char('}') && --depth == 0) return k;
            }
            return i;
        }
        if (code[i] != QLatin1Char('{')) return i;
        qsizetype before = i - 1;
        while (before >= 0 && code[before].isSpace()) --before;
        const QChar previous = ::at(code, before);
        const bool named = (isIdentifierChar(previous) || previous == QLatin1Char('>')) &&
                           !wordBefore(code, i, QLatin1String("mutable")) && !wordBefore(code, i, QLatin1String("noexcept"));
        const bool bare = previous == QLatin1Char('(') || previous == QLatin1Char(',') || previous == QLatin1Char('{');
        if (named || bare) {
            lines.push_back(lineAt(code, i));
            // One temporary per place: what it holds is part of it.
            int depth = 0;
            for (qsizetype k = i; k < code.size(); ++k) {
                if (code[k] == QLatin1Char('{')) ++depth;
                else if (code[k] == QLatin1Char('}') && --depth == 0) return k - 1;
            }
        }
        return i;
    });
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

// "file:line" of each place the rule finds.
QStringList offendersOf(const std::function<QList<int>(const QString &)> &rule)
{
    const QString root = QStringLiteral(ORVANE_TESTS_DIR "/..");
    QStringList offenders;
    for (const QString &path : sourceFiles()) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (int line : rule(QString::fromUtf8(file.readAll()))) offenders << path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(line);
    }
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

TEST(SourceRules, TheRuleFindsBracedTemporariesInsideAwaits)
{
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
        {"co_await f(Query(a, b));", {}},
        {"auto operator co_await() const noexcept\n{\n    return Awaiter{m_handle};\n}", {}},
        {"return std::forward<T>(value).operator co_await();\nauto p = Point{1, 2};", {}},
        {"co_await f([v]() noexcept { return 1; });", {}},
    };
    for (const auto &[text, lines] : cases) EXPECT_EQ(bracedTemporariesInAwaits(QString::fromUtf8(text)), lines) << text;
}

// g++ 12 destroys a braced temporary made inside a co_await or co_yield expression twice when it is an
// aggregate whose members have destructors (a second destructor on freed members: a double free, a
// reference count gone below zero); such values are made as named locals and moved into the call.
TEST(SourceRules, NoBracedTemporaryIsMadeInsideACoAwaitExpression)
{
    const QStringList offenders = offendersOf(bracedTemporariesInAwaits);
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
            literals.append({lineAt(text, i), text.mid(open + 1, end - open - 1)});
            i = end + closing.size();
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && !(i > 0 && text[i - 1].isLetterOrNumber()))) {
            qsizetype k = i + 1;
            while (k < n && text[k] != c) k += text[k] == QLatin1Char('\\') ? 2 : 1;
            if (c == QLatin1Char('"')) literals.append({lineAt(text, i), text.mid(i + 1, k - i - 1)});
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
