// Rules of the code base that no compiler checks.
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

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

int lineAt(const QString &code, qsizetype index)
{
    return int(code.left(index).count(QLatin1Char('\n'))) + 1;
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

namespace {

// The marked lines of the coroutine rule's cases: "// finds KIND…" at a line's end, each kind with it.
std::set<std::pair<int, QString>> markedFindings(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("// finds ((?:\\w+ ?)+)$"));
    std::set<std::pair<int, QString>> marked;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (const QRegularExpressionMatch match = marker.match(lines[i].trimmed()); match.hasMatch())
            for (const QString &kind : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) marked.insert({int(i) + 1, kind});
    return marked;
}

} // namespace

// g++ 12 destroys twice an aggregate made inside a statement that holds a co_await or co_yield, in any
// form: braced or with parentheses, as a temporary or as a declared variable, in the awaited expression
// or elsewhere in the statement, or as a default argument of a call there (a second destructor on freed
// members: a double free, a reference count gone below zero). It does so too for braced temporaries of
// other classes, and for closures made in such a statement that copy what they capture. Such values are
// made as named locals before the statement and moved in. The rule reads clang's syntax tree, where
// aggregates, coroutines and temporaries are what the compiler says they are (tools/coroutine-rule);
// scripts/test runs it over the sources. Here it reads its cases, each form of the rule in code that
// clang compiles with the platform library's flags, and finds exactly the marked lines.
TEST(SourceRules, TheCoroutineRuleFindsWhatGcc12DestroysTwiceInItsCases)
{
    const QString cases = QStringLiteral(ORVANE_TESTS_DIR "/Platform/Fixtures/CoroutineRuleCases.cpp");
    QFile file(cases);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::set<std::pair<int, QString>> marked = markedFindings(QString::fromUtf8(file.readAll()));
    ASSERT_GE(marked.size(), 50u);

    QProcess rule;
    rule.start(QStringLiteral(COROUTINE_RULE_PATH), {QStringLiteral("--fixture"), cases, QStringLiteral("--flags-of"), QStringLiteral("src/Platform"),
                                                     QStringLiteral("--root"), QStringLiteral(ORVANE_TESTS_DIR "/.."), QStringLiteral(COMPILE_DATABASE_PATH)});
    ASSERT_TRUE(rule.waitForFinished(testing_support::processEventBound.count() * 1000));
    const QString errors = QString::fromUtf8(rule.readAllStandardError());
    // 1: it found something, as it must here; 2: the cases did not compile.
    ASSERT_EQ(rule.exitCode(), 1) << errors.toStdString();
    std::set<std::pair<int, QString>> found;
    for (const QString &line : QString::fromUtf8(rule.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "path:line: kind: what"
        const QStringList parts = line.mid(cases.size() + 1).split(QStringLiteral(": "));
        ASSERT_TRUE(line.startsWith(cases + QLatin1Char(':')) && parts.size() >= 2) << line.toStdString();
        found.insert({parts[0].toInt(), parts[1]});
    }
    std::vector<std::pair<int, QString>> missed, extra;
    std::set_difference(marked.begin(), marked.end(), found.begin(), found.end(), std::back_inserter(missed));
    std::set_difference(found.begin(), found.end(), marked.begin(), marked.end(), std::back_inserter(extra));
    const auto shown = [](const std::vector<std::pair<int, QString>> &places) {
        QStringList texts;
        for (const auto &[line, kind] : places) texts << QString::number(line) + QLatin1Char(' ') + kind;
        return texts.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_TRUE(missed.empty()) << "not found: " << shown(missed);
    EXPECT_TRUE(extra.empty()) << "found but not marked: " << shown(extra);
}

// scripts/test keeps both of the rule's streams in one log: each finding and the closing summary is a whole
// line of it, however many findings there are (its cases make some ten kilobytes of them).
TEST(SourceRules, TheCoroutineRulesFindingsAndSummaryAreWholeLinesInOneStream)
{
    const QString cases = QStringLiteral(ORVANE_TESTS_DIR "/Platform/Fixtures/CoroutineRuleCases.cpp");
    QProcess rule;
    rule.setProcessChannelMode(QProcess::MergedChannels);
    rule.start(QStringLiteral(COROUTINE_RULE_PATH), {QStringLiteral("--fixture"), cases, QStringLiteral("--flags-of"), QStringLiteral("src/Platform"),
                                                     QStringLiteral("--root"), QStringLiteral(ORVANE_TESTS_DIR "/.."), QStringLiteral(COMPILE_DATABASE_PATH)});
    ASSERT_TRUE(rule.waitForFinished(testing_support::processEventBound.count() * 1000));
    ASSERT_EQ(rule.exitCode(), 1);
    const QByteArray log = rule.readAllStandardOutput();
    ASSERT_GT(log.size(), 8192) << "fewer findings than a buffer holds";
    static const QRegularExpression finding(QStringLiteral("^.+:\\d+: (aggregate|braced|closure|default): [^:]+.*$"));
    static const QRegularExpression summary(QStringLiteral("^coroutine-rule: \\d+ translation units and \\d+ coroutine bodies read in [\\d.]+ s, \\d+ findings$"));
    const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int summaries = 0;
    for (const QString &line : lines) {
        if (summary.match(line).hasMatch()) {
            ++summaries;
            continue;
        }
        EXPECT_TRUE(line.startsWith(cases + QLatin1Char(':')) && finding.match(line).hasMatch() && !line.contains(QLatin1String("coroutine-rule: ")))
            << line.toStdString();
    }
    EXPECT_EQ(summaries, 1);
    EXPECT_TRUE(summary.match(lines.last()).hasMatch()) << "the summary closes the log: " << lines.last().toStdString();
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
