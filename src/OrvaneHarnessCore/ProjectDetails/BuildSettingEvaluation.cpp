#include "OrvaneHarnessCore/ProjectDetails/BuildSettingEvaluation.h"

#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"

#include <QtCore/QSet>

#include <algorithm>
#include <functional>

namespace orvane {

namespace {

// References that lead through more settings than this are given up on, like a cycle.
constexpr int deepestReference = 64;

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isNameCharacter(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isNameCharacter(c) && c != QLatin1Char('_');
}

// Where the reference opened at `open` ("(" or "{" after a "$") closes, or -1. Brackets of its own kind
// nest, and so do references inside it.
qsizetype closingOf(const QString &text, qsizetype open)
{
    const QChar opening = text.at(open);
    const QChar closing = opening == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char('}');
    int depth = 0;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('$') && i + 1 < text.size() && (text.at(i + 1) == QLatin1Char('(') || text.at(i + 1) == QLatin1Char('{'))) {
            const qsizetype inner = closingOf(text, i + 1);
            if (inner < 0) return -1;
            i = inner;
        } else if (c == opening) {
            ++depth;
        } else if (c == closing) {
            if (depth == 0) return i;
            --depth;
        }
    }
    return -1;
}

// A reference's body split at the ":" that stand outside references nested in it.
QStringList operatorPieces(const QString &body)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('$') && i + 1 < body.size() && (body.at(i + 1) == QLatin1Char('(') || body.at(i + 1) == QLatin1Char('{'))) {
            const qsizetype inner = closingOf(body, i + 1);
            if (inner < 0) break;
            i = inner;
        } else if (c == QLatin1Char(':')) {
            pieces.push_back(body.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(body.mid(start));
    return pieces;
}

// The identifier operators: every character outside the kept set becomes `replacement`; a leading digit
// gets an underscore before it where identifiers may not start with one.
QString identifierOf(const QString &text, const std::function<bool(QChar)> &kept, QChar replacement, bool noLeadingDigit)
{
    QString result;
    result.reserve(text.size() + 1);
    for (const QChar c : text) result.push_back(kept(c) ? c : replacement);
    if (noLeadingDigit && !result.isEmpty() && result.at(0).isDigit()) result.prepend(QLatin1Char('_'));
    return result;
}

// A path without the slashes that end it, a lone "/" kept.
QStringView withoutTrailingSlashes(QStringView path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The path's last component, and what stands before it (through the last "/").
QString fileOf(const QString &path)
{
    const QStringView trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/")) return QString();
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

QString directoryOf(const QString &path)
{
    const QStringView trimmed = withoutTrailingSlashes(path);
    return trimmed.left(trimmed.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

// Where a file name's extension begins: its last ".", unless that is its first character.
qsizetype suffixStart(const QString &file)
{
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

// The path with empty and "." components gone and, in an absolute path, each ".." taking the component
// before it away; no trailing slash. A relative path keeps its "..", as the build's tools do.
QString standardizedPathText(const QString &path)
{
    if (path.isEmpty()) return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".")) continue;
        if (component == QLatin1String("..") && absolute) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.push_back(component);
    }
    const QString joined = kept.join(QLatin1Char('/'));
    if (absolute) return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

std::optional<QString> applyOperator(const QString &name, const QString &value)
{
    if (name == QLatin1String("dir")) return directoryOf(value);
    if (name == QLatin1String("file")) return fileOf(value);
    if (name == QLatin1String("base")) {
        const QString file = fileOf(value);
        const qsizetype dot = suffixStart(file);
        return dot < 0 ? file : file.left(dot);
    }
    if (name == QLatin1String("suffix")) {
        const QString file = fileOf(value);
        const qsizetype dot = suffixStart(file);
        return dot < 0 ? QString() : file.mid(dot);
    }
    if (name == QLatin1String("standardizepath")) return standardizedPathText(value);
    if (name == QLatin1String("lower")) return value.toLower();
    if (name == QLatin1String("upper")) return value.toUpper();
    if (name == QLatin1String("rfc1034identifier"))
        return identifierOf(value, [](QChar c) { return isAsciiLetterOrDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('.'); },
                            QLatin1Char('-'), false);
    if (name == QLatin1String("c99extidentifier"))
        return identifierOf(value, [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }, QLatin1Char('_'), true);
    if (name == QLatin1String("identifier")) return identifierOf(value, isNameCharacter, QLatin1Char('_'), true);
    return std::nullopt;
}

// One evaluation of one setting: the levels, what is being expanded (for cycles) and the first problem met.
class Evaluator {
public:
    Evaluator(const QList<BuildSettingAssignment> &assignments, const QHash<QString, QString> &supplied,
              const BuildSettingEvaluation::Context &context)
        : m_assignments(assignments), m_supplied(supplied), m_context(context)
    {
        m_supplied.insert(QStringLiteral("CONFIGURATION"), context.configuration);
        if (!context.sdk.isEmpty()) {
            const QString platform = BuildSettingEvaluation::unversionedSdk(context.sdk);
            m_supplied.insert(QStringLiteral("PLATFORM_NAME"), platform);
            m_supplied.insert(QStringLiteral("EFFECTIVE_PLATFORM_NAME"),
                              platform == QLatin1String("macosx") ? QString() : QLatin1Char('-') + platform);
        }
    }

    qsizetype top() const { return m_assignments.size(); }

    // The assignment of `key` that applies below position `end` (-1: the settings the build supplies,
    // which lie below every level), or none.
    std::optional<qsizetype> applying(const QString &key, qsizetype end) const
    {
        for (qsizetype i = end - 1; i >= 0; --i) {
            const BuildSettingAssignment &assignment = m_assignments.at(i);
            if (assignment.key == key && applies(assignment)) return i;
        }
        if (end >= 0 && m_supplied.contains(key)) return -1;
        return std::nullopt;
    }

    const QString &written(qsizetype at, const QString &key) const
    {
        return at >= 0 ? m_assignments.at(at).value : *m_supplied.constFind(key);
    }

    // The value of `key` below position `end`, or none when nothing there sets it.
    std::optional<QString> lookup(const QString &key, qsizetype end)
    {
        const std::optional<qsizetype> at = applying(key, end);
        if (!at) return std::nullopt;
        const std::pair<QString, qsizetype> frame(key, *at);
        if (m_active.contains(frame)) {
            fail(QStringLiteral("the references of ") + key + QStringLiteral(" lead back to it"));
            return QString();
        }
        if (m_active.size() >= deepestReference) {
            fail(QStringLiteral("the references of ") + key + QStringLiteral(" lead through too many settings"));
            return QString();
        }
        m_active.insert(frame);
        QString value = expand(written(*at, key), key, *at);
        m_active.remove(frame);
        return value;
    }

    // The text with its references replaced; `key` and `at` say whose value it is ("$(inherited)").
    QString expand(const QString &text, const QString &key, qsizetype at)
    {
        if (!text.contains(QLatin1Char('$'))) return text;
        QString result;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('$') && i + 1 < text.size() && (text.at(i + 1) == QLatin1Char('(') || text.at(i + 1) == QLatin1Char('{'))) {
                const qsizetype close = closingOf(text, i + 1);
                if (close >= 0) {
                    result += reference(text.mid(i + 2, close - i - 2), key, at);
                    i = close;
                    continue;
                }
            }
            result.push_back(c);
        }
        return result;
    }

    std::optional<QString> problem;

private:
    bool applies(const BuildSettingAssignment &assignment) const
    {
        for (const BuildSettingCondition &condition : assignment.conditions) {
            if (condition.parameter == QLatin1String("sdk")) {
                if (m_context.sdk.isEmpty() || !BuildSettingEvaluation::matches(condition.pattern, m_context.sdk)) return false;
            } else if (condition.parameter == QLatin1String("config")) {
                if (!BuildSettingEvaluation::matches(condition.pattern, m_context.configuration)) return false;
            } else if (condition.parameter != QLatin1String("arch")) {
                // Any architecture is read; a condition of another kind names nothing this read knows.
                return false;
            }
        }
        return true;
    }

    void fail(const QString &why)
    {
        if (!problem) problem = why;
    }

    QString reference(const QString &body, const QString &key, qsizetype at)
    {
        const QStringList pieces = operatorPieces(body);
        const QString name = trimmedBlanks(expand(pieces.first(), key, at));
        // A setting named in its own value stands for the value below this assignment, as
        // "$(inherited)" does: "FOO = $(FOO) more" builds on the FOO before it.
        const bool inherited = name == QLatin1String("inherited") || name == key;
        std::optional<QString> value = inherited ? lookup(key, at) : lookup(name, top());
        if (inherited && !value) value = QString();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const QString &piece = pieces.at(i);
            if (piece.startsWith(QLatin1String("default="))) {
                if (!value || value->isEmpty()) value = expand(piece.mid(8), key, at);
                continue;
            }
            if (!value) continue;
            std::optional<QString> changed = applyOperator(piece, *value);
            if (!changed) {
                fail(QStringLiteral("the operator \u201c:") + piece + QStringLiteral("\u201d is not one the build knows"));
                return QString();
            }
            value = std::move(changed);
        }
        if (!value) {
            fail(name + QStringLiteral(" is set nowhere"));
            return QString();
        }
        return *value;
    }

    const QList<BuildSettingAssignment> &m_assignments;
    QHash<QString, QString> m_supplied;
    const BuildSettingEvaluation::Context &m_context;
    QSet<std::pair<QString, qsizetype>> m_active;
};

} // namespace

std::optional<std::pair<QString, QList<BuildSettingCondition>>> BuildSettingAssignment::parseName(const QString &text)
{
    if (text.isEmpty() || !isNameStart(text.at(0))) return std::nullopt;
    qsizetype at = 1;
    while (at < text.size() && isNameCharacter(text.at(at))) ++at;
    std::pair<QString, QList<BuildSettingCondition>> parsed{text.left(at), {}};
    while (at < text.size()) {
        if (text.at(at) != QLatin1Char('[')) return std::nullopt;
        const qsizetype close = text.indexOf(QLatin1Char(']'), at);
        if (close < 0) return std::nullopt;
        // "[sdk=a,arch=b]" holds two conditions, like "[sdk=a][arch=b]".
        for (const QString &part : text.mid(at + 1, close - at - 1).split(QLatin1Char(','))) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            if (equals <= 0) return std::nullopt;
            const QString parameter = trimmedBlanks(QStringView(part).left(equals));
            const QString pattern = trimmedBlanks(QStringView(part).mid(equals + 1));
            if (parameter.isEmpty() || !std::all_of(parameter.begin(), parameter.end(), isNameCharacter) || pattern.isEmpty()) return std::nullopt;
            parsed.second.push_back({parameter, pattern});
        }
        at = close + 1;
    }
    return parsed;
}

BuildSettingEvaluation::BuildSettingEvaluation(QList<BuildSettingAssignment> assignments, QHash<QString, QString> supplied)
    : m_assignments(std::move(assignments)), m_supplied(std::move(supplied))
{
}

BuildSettingEvaluation::Value BuildSettingEvaluation::value(const QString &key, const Context &context) const
{
    Evaluator evaluator(m_assignments, m_supplied, context);
    Value result;
    const std::optional<qsizetype> at = evaluator.applying(key, evaluator.top());
    if (!at) return result;
    result.written = evaluator.written(*at, key);
    const std::optional<QString> text = evaluator.lookup(key, evaluator.top());
    if (evaluator.problem) {
        result.problem = evaluator.problem;
        return result;
    }
    if (text) {
        QString trimmed = trimmedBlanks(*text);
        if (!trimmed.isEmpty()) result.text = std::move(trimmed);
    }
    return result;
}

QHash<QString, QString> BuildSettingEvaluation::supplied(const QString &targetName, const QString &projectName)
{
    return {
        {QStringLiteral("TARGET_NAME"), targetName},
        {QStringLiteral("TARGETNAME"), targetName},
        {QStringLiteral("PROJECT_NAME"), projectName},
        {QStringLiteral("PROJECT"), projectName},
        {QStringLiteral("PRODUCT_NAME"), QStringLiteral("$(TARGET_NAME)")},
        {QStringLiteral("PRODUCT_MODULE_NAME"), QStringLiteral("$(PRODUCT_NAME:c99extidentifier)")},
        // Without SDKROOT the build builds for macOS.
        {QStringLiteral("SDKROOT"), QStringLiteral("macosx")},
    };
}

QString BuildSettingEvaluation::sdkName(const QString &platform)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("macOS"), QStringLiteral("macosx")},
        {QStringLiteral("iOS"), QStringLiteral("iphoneos")},
        // Mac Catalyst apps are built with the macOS SDK.
        {QStringLiteral("Mac Catalyst"), QStringLiteral("macosx")},
        {QStringLiteral("tvOS"), QStringLiteral("appletvos")},
        {QStringLiteral("watchOS"), QStringLiteral("watchos")},
        {QStringLiteral("visionOS"), QStringLiteral("xros")},
        {QStringLiteral("DriverKit"), QStringLiteral("driverkit")},
    };
    return names.value(platform);
}

QString BuildSettingEvaluation::unversionedSdk(const QString &sdk)
{
    // "macosx14.2" → "macosx": letters, then a version of digits and dots that starts with a digit.
    qsizetype letters = 0;
    while (letters < sdk.size() && sdk.at(letters).isLower() && sdk.at(letters).unicode() < 0x80) ++letters;
    if (letters == 0 || letters == sdk.size() || !sdk.at(letters).isDigit()) return sdk;
    for (qsizetype i = letters; i < sdk.size(); ++i) {
        const QChar c = sdk.at(i);
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('.')) return sdk;
    }
    if (sdk.endsWith(QLatin1Char('.'))) return sdk;
    return sdk.left(letters);
}

bool BuildSettingEvaluation::matches(const QString &pattern, const QString &text)
{
    // Greedy matching with a return to the last "*": linear in practice for the short patterns written.
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern.at(p) == text.at(t)) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) ++p;
    return p == pattern.size();
}

} // namespace orvane
