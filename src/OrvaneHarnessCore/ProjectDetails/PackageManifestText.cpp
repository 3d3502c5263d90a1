/*
 * Finds dependencies in Swift manifests by scanning their text, and follows local packages from
 * one manifest to the next. `declarations` looks for package calls and hands the arguments of each
 * to `declaration`, which works out an identity, a form, a rule and the byte ranges an edit can
 * replace. `requirements` walks from folder to folder along path declarations, while
 * `checkoutRequirements` searches one level of checkouts for a single identity. Both skip
 * manifests that cannot be read.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QHashFunctions>

#include <algorithm>
#include <deque>

namespace orvane {

namespace {

using Token = SwiftSource::Token;
using Group = SwiftSource::ArgumentGroup;

// True for a value of exactly one string token; an expression such as "1." + "0" has more tokens
// and does not count.
bool isLiteral(const Group &value)
{
    return value.size() == 1 && value.front().kind == Token::Kind::string;
}

bool isPunctuation(const Token &token, const char *text)
{
    return token.kind == Token::Kind::punctuation && token.text == QLatin1String(text);
}

// The manifest's bytes when they are readable UTF-8.
std::optional<QByteArray> readManifest(const QString &path)
{
    try {
        QByteArray bytes = platform::readRegularFile(path, projectMetadataReadLimit);
        if (!isValidUtf8(bytes)) return std::nullopt;
        return bytes;
    } catch (const platform::UserError &) {
        return std::nullopt;
    }
}

// Takes the last component that names a folder: "../Kit/." gives "kit". When there is none, as in
// "..", the whole path serves. Unlike packageIdentity, this keeps a ".git" ending.
QString pathIdentity(const QString &path)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        if (*piece != QLatin1String(".") && *piece != QLatin1String("..")) return piece->toLower();
    }
    return path.toLower();
}

// The listing is asked for unsorted and then put in textLess order, so results that depend on the
// order of files come out the same on each run.
QStringList sortedEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end(), textLess);
    return names;
}

} // namespace

// Returns the declarations in the order of the text. The scan jumps over whole comments, so a call
// that is commented out is not found. A call without a matching closing parenthesis is passed over
// one byte at a time, and the scan goes on behind it.
QList<PackageManifestText::Declaration> PackageManifestText::declarations(const QByteArray &text)
{
    QList<Declaration> found;
    if (text.isEmpty()) return found;
    const SwiftSource source(text);
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        // Only these bytes can start a comment, a literal or a call.
        const char c = text[at];
        if (c != '/' && c != '"' && c != '#' && c != '.') {
            ++at;
            continue;
        }
        if (const auto after = source.skipComment(at)) {
            at = *after;
            continue;
        }
        if (const auto open = source.packageCall(at)) {
            if (const auto close = source.closingParenthesis(*open)) {
                if (auto declaration = PackageManifestText::declaration(source, source.arguments(*open + 1, *close))) {
                    found.push_back(std::move(*declaration));
                }
                // The scan resumes behind the call even when its arguments gave no declaration, so
                // the arguments are not searched for further calls.
                at = *close + 1;
                continue;
            }
        }
        ++at;
    }
    return found;
}

// The `name:` value of the first package initializer found. The search ends at that initializer: a
// missing name, an empty one or a value that is not a plain literal gives none, and no later
// initializer is tried.
std::optional<QString> PackageManifestText::packageName(const QByteArray &text)
{
    const SwiftSource source(text);
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const char c = text[at];
        if (c != '/' && c != '"' && c != '#' && c != 'P') {
            ++at;
            continue;
        }
        if (const auto after = source.skipComment(at)) {
            at = *after;
            continue;
        }
        if (const auto open = source.packageInitializer(at)) {
            const auto close = source.closingParenthesis(*open);
            if (!close) return std::nullopt;
            for (const Group &group : source.arguments(*open + 1, *close)) {
                const bool labelled = group.size() >= 2 && group.at(0).kind == Token::Kind::identifier && isPunctuation(group.at(1), ":");
                if (!labelled || group.at(0).text != QLatin1String("name")) continue;
                // The label and its colon are the first two tokens; the value is what follows
                // them.
                const Group value = group.mid(2);
                if (!isLiteral(value) || value.front().literal.value.isEmpty()) return std::nullopt;
                return value.front().literal.value;
            }
            return std::nullopt;
        }
        ++at;
    }
    return std::nullopt;
}

// The first readable manifest in sorted order decides, even when it yields no name; the files
// after it are not asked.
std::optional<QString> PackageManifestText::packageNameIn(const QString &folder)
{
    for (const QString &file : manifestFiles(folder)) {
        if (const auto bytes = readManifest(file)) return packageName(*bytes);
    }
    return std::nullopt;
}

// Works in two stages: the loop notes what each argument says, and the part after it decides. A
// call with an `id:` argument, or with neither a literal path nor a literal address that is not
// empty, gives none. A requirement that cannot be interpreted still gives a declaration, of
// unknown form, so the dependency is not lost.
std::optional<PackageManifestText::Declaration> PackageManifestText::declaration(const SwiftSource &source, const QList<Group> &arguments)
{
    std::optional<QString> location;
    std::optional<QString> path;
    Form form = Form::unknown;
    std::optional<PackageRule> rule;
    QList<SwiftSource::ByteRange> bounds;
    std::optional<SwiftSource::ByteRange> kind;
    std::optional<QString> requirementText;

    for (const Group &group : arguments) {
        const bool labelled = group.size() >= 2 && group.at(0).kind == Token::Kind::identifier && isPunctuation(group.at(1), ":");
        if (labelled) {
            const QString &label = group.at(0).text;
            const Group value = group.mid(2);
            const bool literal = isLiteral(value);
            const auto literalValue = [&]() -> std::optional<QString> {
                if (!literal) return std::nullopt;
                return value.front().literal.value;
            };
            if (label == QLatin1String("url")) {
                location = literalValue();
            } else if (label == QLatin1String("path")) {
                path = literalValue();
            } else if (label == QLatin1String("id")) {
                return std::nullopt;
            } else if (label == QLatin1String("name") || label == QLatin1String("traits") || label == QLatin1String("type")) {
                continue;
            } else if (label == QLatin1String("exact") || label == QLatin1String("from")) {
                // The text is kept even when the value is no literal, so that an unknown rule can
                // quote it.
                requirementText = SwiftSource::text(value);
                if (literal) {
                    // `from: "1.2.0"` means the same as `.upToNextMajor(from: "1.2.0")` and gets
                    // the same form, but it has no member name and so leaves `kind` empty.
                    form = label == QLatin1String("exact") ? Form::exact : Form::upToNextMajor;
                    bounds = {value.front().literal.range};
                }
            } else if (label == QLatin1String("branch") || label == QLatin1String("revision")) {
                requirementText = SwiftSource::text(value);
                if (literal) {
                    const bool branch = label == QLatin1String("branch");
                    form = branch ? Form::branch : Form::revision;
                    rule = branch ? PackageRule::branch(value.front().literal.value) : PackageRule::revision(value.front().literal.value);
                }
            } else if (!requirementText) {
                // An unfamiliar label supplies the text only when no argument before it has done
                // so.
                requirementText = SwiftSource::text(group);
            }
            continue;
        }

        requirementText = SwiftSource::text(group);
        // `"1.0.0"..<"2.0.0"` arrives as three tokens: lower bound, operator and upper bound.
        if (group.size() == 3 && group.at(0).kind == Token::Kind::string && group.at(2).kind == Token::Kind::string
            && (isPunctuation(group.at(1), "..<") || isPunctuation(group.at(1), "..."))) {
            form = isPunctuation(group.at(1), "..<") ? Form::range : Form::closedRange;
            bounds = {group.at(0).literal.range, group.at(2).literal.range};
        } else if (group.size() >= 5 && isPunctuation(group.at(0), ".") && group.at(1).kind == Token::Kind::identifier
                   && isPunctuation(group.at(2), "(") && isPunctuation(group.constLast(), ")")) {
            const QString &member = group.at(1).text;
            // `.exact("1.2.0")` has five tokens, so mid(3, 5 - 4) leaves the literal alone,
            // without the dot, the member name and the parentheses.
            const Group inner = group.mid(3, group.size() - 4);
            if (member == QLatin1String("exact") && isLiteral(inner)) {
                form = Form::exact;
                bounds = {inner.front().literal.range};
            } else if ((member == QLatin1String("branch") || member == QLatin1String("revision")) && isLiteral(inner)) {
                const bool branch = member == QLatin1String("branch");
                form = branch ? Form::branch : Form::revision;
                rule = branch ? PackageRule::branch(inner.front().literal.value) : PackageRule::revision(inner.front().literal.value);
            } else if ((member == QLatin1String("upToNextMajor") || member == QLatin1String("upToNextMinor")) && inner.size() == 3
                       && inner.at(0).kind == Token::Kind::identifier && inner.at(0).text == QLatin1String("from")
                       && isPunctuation(inner.at(1), ":") && inner.at(2).kind == Token::Kind::string) {
                form = member == QLatin1String("upToNextMajor") ? Form::upToNextMajor : Form::upToNextMinor;
                bounds = {inner.at(2).literal.range};
                // The range of the member name, which updating overwrites to turn `upToNextMinor`
                // into `upToNextMajor`.
                kind = group.at(1).range;
            }
        }
    }

    Declaration declaration;
    // A path wins over an address and any requirement beside it, and the declaration gets no
    // bounds, as there is no version to edit.
    if (path) {
        declaration.location = *path;
        declaration.form = Form::path;
        declaration.rule = PackageRule::local(*path);
        declaration.identity = pathIdentity(*path);
        return declaration;
    }
    if (!location || location->isEmpty()) return std::nullopt;
    declaration.identity = packageIdentity(*location);
    declaration.location = *location;
    QList<std::optional<PackageVersion>> versions;
    for (const SwiftSource::ByteRange &bound : bounds) {
        // A bound that does not parse stays as an empty entry, so positions in `versions` match
        // those in `bounds`.
        versions.push_back(PackageVersion::parse(QString::fromUtf8(source.bytes().constData() + bound.lower, bound.upper - bound.lower)));
    }
    const bool firstParses = !versions.isEmpty() && versions.front();
    declaration.form = form;
    declaration.bounds = bounds;
    declaration.kind = kind;
    if (form == Form::exact && firstParses) {
        declaration.rule = PackageRule::exact(*versions.front());
    } else if (form == Form::upToNextMajor && firstParses) {
        declaration.rule = PackageRule::upToNextMajor(*versions.front());
    } else if (form == Form::upToNextMinor && firstParses) {
        declaration.rule = PackageRule::upToNextMinor(*versions.front());
    } else if (form == Form::range && versions.size() == 2 && versions.at(0) && versions.at(1)) {
        declaration.rule = PackageRule::range(*versions.at(0), *versions.at(1));
    } else if (rule) {
        declaration.rule = *rule;
    } else {
        // A closed range, a version that does not parse and a requirement that is not written as a
        // literal all end here. The ranges are cleared along with the form, so no byte range is
        // left for a requirement that was not understood.
        declaration.form = Form::unknown;
        declaration.rule = PackageRule::unknown(requirementText ? requirementText->left(80) : QStringLiteral("an unreadable requirement"));
        declaration.bounds.clear();
        declaration.kind.reset();
    }
    return declaration;
}

// Takes `Package.swift` and each `Package@swift-….swift` beside it, so a package with several
// manifests reports the declarations of all of them.
QStringList PackageManifestText::manifestFiles(const QString &folder)
{
    QStringList files;
    for (const QString &name : sortedEntries(folder)) {
        if (name == QLatin1String("Package.swift")
            || (name.startsWith(QLatin1String("Package@swift-")) && name.endsWith(QLatin1String(".swift")))) {
            files.push_back(pathText::appending(folder, name));
        }
    }
    return files;
}

// Walks breadth first from the given folders along path declarations and groups the other
// declarations by identity. Links are resolved before a folder is queued, so two paths to one
// folder lead to one visit, and packages that point at each other do not loop. An identity gets
// one entry per declaration, in the order of the walk.
QHash<QString, QList<ManifestRequirement>> PackageManifestText::requirements(const QStringList &folders, int limit)
{
    QHash<QString, QList<ManifestRequirement>> found;
    std::deque<QString> queue;
    for (const QString &folder : folders) queue.push_back(standardizedResolvedPath(folder));
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString folder = std::move(queue.front());
        queue.pop_front();
        if (visited.contains(folder)) continue;
        visited.insert(folder);
        // The folder is counted before the test: with a limit of 64 the 65th distinct folder is
        // not read. From then on nothing more is queued, and the loop only empties the queue.
        if (visited.size() > limit) continue;
        const QString owner = pathText::lastComponent(folder);
        for (const QString &file : manifestFiles(folder)) {
            const auto bytes = readManifest(file);
            if (!bytes) continue;
            for (const Declaration &declaration : declarations(*bytes)) {
                if (declaration.form == Form::path) {
                    const QString &location = declaration.location;
                    // A relative path counts from the folder of the manifest that declares it, not
                    // from the folder where the walk began: "../Kit" in "/a/App" leads to
                    // "/a/Kit".
                    queue.push_back(standardizedResolvedPath(location.startsWith(QLatin1Char('/')) ? location
                                                                                                   : pathText::appending(folder, location)));
                } else {
                    found[declaration.identity].push_back({file, owner, declaration.rule});
                }
            }
        }
    }
    return found;
}

// Takes each entry of the folder as a checkout and reads the manifests directly inside it; path
// declarations are not followed. The identity is compared as it stands, so it has to be passed in
// lower case, the form packageIdentity returns.
QList<ManifestRequirement> PackageManifestText::checkoutRequirements(const QString &folder, const QString &identity)
{
    QList<ManifestRequirement> found;
    for (const QString &name : sortedEntries(folder)) {
        const QString checkout = pathText::appending(folder, name);
        for (const QString &file : manifestFiles(checkout)) {
            const auto bytes = readManifest(file);
            if (!bytes) continue;
            for (const Declaration &declaration : declarations(*bytes)) {
                if (declaration.identity == identity && declaration.form != Form::path) found.push_back({file, name, declaration.rule});
            }
        }
    }
    return found;
}

size_t qHash(PackageManifestText::Form form, size_t seed) noexcept
{
    // The leading `::` is needed because this overload hides Qt's own, and an int does not convert
    // to Form.
    return ::qHash(int(form), seed);
}

} // namespace orvane
