// The rows of "Podfile.lock" and "Cartfile.resolved": lenient line scanners that never fail.
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <algorithm>

namespace orvane {

namespace {

// The host of Carthage's "github" sources.
const QString gitHubHost = QStringLiteral("https://github.com");

// The first stretch of `text` between any of the separators that is not empty, or none.
std::optional<QStringView> firstStretch(QStringView text, QStringView separators)
{
    qsizetype start = 0;
    // The step at text.size() acts as a closing separator, so a stretch that runs to the end is
    // found too. With "/a/b" and "/", i = 0 moves start to 1 and i = 2 returns "a".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separators.contains(text.at(i))) continue;
        if (i > start) return text.mid(start, i - start);
        start = i + 1;
    }
    return std::nullopt;
}

// The mirror of firstStretch: the last stretch that is not empty, or none. The step at i = -1
// closes a stretch that begins the text. With "a/b/" and "/", i = 3 sets end to 3 and i = 1
// returns "b".
std::optional<QStringView> lastStretch(QStringView text, QStringView separators)
{
    qsizetype end = text.size();
    for (qsizetype i = text.size() - 1; i >= -1; --i) {
        if (i >= 0 && !separators.contains(text.at(i))) continue;
        if (end > i + 1) return text.mid(i + 1, end - i - 1);
        end = i;
    }
    return std::nullopt;
}

// Drops the whole run of blanks and dashes before a list entry: "  - Kit (1.0)" becomes "Kit
// (1.0)".
QStringView withoutListMarks(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == QLatin1Char('-') || line.at(start) == QLatin1Char(' '))) ++start;
    return line.mid(start);
}

// CocoaPods quotes an entry holding characters YAML reserves ("gRPC-C++ (1.28.2)"): the text inside the
// quotes; an unclosed quote is dropped.
QStringView unquoted(QStringView text)
{
    if (text.isEmpty() || (text.front() != QLatin1Char('"') && text.front() != QLatin1Char('\''))) return text;
    // The search starts behind the opening quote and looks for the same quote character. Whatever
    // follows the closing quote, such as the colon of an entry with requirements below it, is
    // dropped.
    const qsizetype close = text.indexOf(text.front(), 1);
    return close > 0 ? text.mid(1, close - 1) : text.mid(1);
}

// The indentation in spaces; a tab ends the count.
qsizetype leadingBlanks(QStringView line)
{
    qsizetype count = 0;
    while (count < line.size() && line.at(count) == QLatin1Char(' ')) ++count;
    return count;
}

// The decoded text, or none when a platform::UserError is thrown on the way; an exception of
// another type passes through. Both lockfile readers take none as a lockfile without rows.
std::optional<QString> readText(const QString &path)
{
    try {
        return decodeUtf8(platform::readRegularFile(path, projectMetadataReadLimit));
    } catch (const platform::UserError &) {
        return std::nullopt;
    }
}

// A version that does not parse keeps its raw text in an unknown rule, so the row still says what
// the lockfile says.
PackageRule lockedRule(const QString &versionText, const std::optional<PackageVersion> &version)
{
    return version ? PackageRule::locked(*version) : PackageRule::unknown(versionText);
}

// Other_Control is the Unicode category Cc, which takes in tab and newline as well as U+007F.
bool holdsControl(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Why a row's name or version cannot be shown, as the issue line of its lockfile; none when both can.
std::optional<QString> refusal(const QString &file, const QString &kind, const QString &name, const QString &version)
{
    // The name is tested first because the message about the version quotes it; the message about
    // the name itself leaves the text out.
    if (holdsControl(name)) return file + QStringLiteral(": A ") + kind + QStringLiteral(" holds a control character; its line was left out.");
    if (holdsControl(version)) {
        return file + QStringLiteral(": The version of ") + name + QStringLiteral(" holds a control character; its line was left out.");
    }
    return std::nullopt;
}

// Adds an issue once, so several refused lines with the same message give a single entry. A null
// list means that the caller wants no issues.
void note(QStringList *issues, const QString &issue)
{
    if (issues && !issues->contains(issue)) issues->push_back(issue);
}

// Reads one line such as `github "Org/Repo" "1.2.0"`, or gives none for blank lines, comments and
// lines without two quoted strings. Splitting at the quotes puts the kind at index 0, the source
// at 1 and the version at 3. Control characters are not looked for here: a caller has to pass the
// row to carthageRefusal before using it.
std::optional<ProjectDependency> carthageRow(const QString &line)
{
    const QString trimmed = trimmedBlanks(line);
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QStringList pieces = trimmed.split(QLatin1Char('"'));
    // Two quoted strings give five pieces and 5 / 2 = 2 passes; one string gives 3 / 2 = 1 and is
    // left out. Four pieces, where the last quote is not closed, pass too and still have an index
    // 3.
    if (pieces.size() / 2 < 2) return std::nullopt;
    const QString kind = trimmedBlanks(pieces.at(0));
    const QString &source = pieces.at(1);
    const QString &versionText = pieces.at(3);
    const QString location = kind == QLatin1String("github") ? gitHubHost + QLatin1Char('/') + source + QStringLiteral(".git") : source;
    // For the source "Org/Repo" of kind `github` the location ends in "/Org/Repo.git", so the last
    // stretch is "Repo.git" and the name "Repo". A location without any stretch serves as the name
    // itself.
    const auto last = lastStretch(location, u"/");
    QString name = last ? last->toString() : location;
    if (last) name.remove(QLatin1String(".git"));

    ProjectDependency row;
    row.id = QStringLiteral("carthage:") + name;
    row.manager = DependencyManager::carthage;
    row.name = name;
    row.identity = name.toLower();
    row.direct = true;
    row.current = PackageVersion::parse(versionText);
    row.rule = lockedRule(versionText, row.current);
    row.currentVersion = row.current ? row.current->description() : versionText;
    row.location = location;
    return row;
}

// The name comes from the source.
std::optional<QString> carthageRefusal(const ProjectDependency &row)
{
    const QString file = QStringLiteral("Cartfile.resolved");
    // The location is tested before the name, since the name holds only its last component: a
    // control character further ahead in the source would not show up there.
    if (holdsControl(row.location.value_or(QString()))) return refusal(file, QStringLiteral("source"), row.location.value_or(QString()), {});
    return refusal(file, QStringLiteral("source"), row.name, row.currentVersion.value_or(QString()));
}

} // namespace

// Splits the lockfile by headers, which are lines that start without a blank and end in a colon.
// The lines below keep their indentation, which podDependencies needs to tell a pod from its
// requirements. An empty line ends a section, lines outside a section are dropped, and of two
// headers with the same name the later one wins.
QHash<QString, QStringList> ProjectDetailsReader::podfileLockSections(const QString &text)
{
    QHash<QString, QStringList> sections;
    QStringList *current = nullptr;
    for (const QString &line : splitAtNewlines(text)) {
        if (line.isEmpty()) {
            current = nullptr;
        } else if (!line.startsWith(QLatin1Char(' ')) && line.endsWith(QLatin1Char(':'))) {
            // An insertion may move the values of the hash, so the pointer is taken again in the
            // very step that inserts.
            current = &sections[line.left(line.size() - 1)];
            current->clear();
        } else if (current) {
            current->push_back(line);
        }
    }
    return sections;
}

// Joins three sections by pod name: versions come from "PODS", the direct flag from "DEPENDENCIES"
// and locations from "EXTERNAL SOURCES". Only a name with a version becomes a row, so the other
// two sections add none of their own. A lockfile that cannot be read gives an empty list and no
// issue.
QList<ProjectDependency> ProjectDetailsReader::podDependencies(const QString &folder, QStringList *issues)
{
    const auto text = readText(pathText::appending(folder, QStringLiteral("Podfile.lock")));
    if (!text) return {};
    const QHash<QString, QStringList> sections = podfileLockSections(*text);

    // A pod's own entry stands at the first level of "PODS" with its version; the lines indented below
    // it are its requirements on other pods ("FirebaseCore (= 6.10.0)"), never a version of theirs.
    const QStringList pods = sections.value(QStringLiteral("PODS"));
    // The smallest indentation is measured rather than assumed; -1 stands for no line seen yet.
    qsizetype firstLevel = -1;
    for (const QString &line : pods) {
        if (firstLevel < 0 || leadingBlanks(line) < firstLevel) firstLevel = leadingBlanks(line);
    }
    QHash<QString, QString> versions;
    for (const QString &line : pods) {
        if (leadingBlanks(line) != firstLevel) continue;
        const QStringView item = unquoted(withoutListMarks(line));
        // "  - Kit/Core (1.2):" gives the stretch "Kit/Core ", trimmed to "Kit/Core", and its
        // first part "Kit": subspecs fold into their pod.
        const auto stretch = firstStretch(item, u"(");
        if (!stretch) continue;
        const QString trimmed = trimmedBlanks(*stretch);
        const auto namePart = firstStretch(trimmed, u"/");
        const QString name = namePart ? namePart->toString() : trimmed;
        // The first usable entry sets the version for all subspecs of a pod. A line that is
        // skipped or refused below stores nothing, so a later entry can still supply the version.
        if (versions.contains(name)) continue;
        const qsizetype open = item.indexOf(QLatin1Char('('));
        const qsizetype close = item.indexOf(QLatin1Char(')'));
        if (open < 0 || close < 0 || open >= close) continue;
        const QString version = trimmedBlanks(item.mid(open + 1, close - open - 1));
        // Text the pane would show raw is refused with its line.
        if (const auto refused = refusal(QStringLiteral("Podfile.lock"), QStringLiteral("pod name"), name, version)) {
            note(issues, *refused);
            continue;
        }
        versions.insert(name, version);
    }

    QSet<QString> direct;
    for (const QString &line : sections.value(QStringLiteral("DEPENDENCIES"))) {
        // The stretch ends at a blank or a parenthesis: "Kit/Core (~> 1.0)" gives "Kit/Core" and
        // then "Kit", the form the names in `versions` have.
        const auto stretch = firstStretch(unquoted(withoutListMarks(line)), u" (");
        const auto name = stretch ? firstStretch(*stretch, u"/") : std::nullopt;
        if (name) direct.insert(name->toString());
    }

    QHash<QString, QString> sources;
    // The pod whose options are being read, carried over from its header line to the option lines
    // below.
    std::optional<QString> pod;
    for (const QString &line : sections.value(QStringLiteral("EXTERNAL SOURCES"))) {
        const QString trimmed = trimmedBlanks(line);
        // A header looks like "Kit:", while an option line such as ":git: address" starts with a
        // colon.
        if (trimmed.endsWith(QLatin1Char(':')) && !trimmed.startsWith(QLatin1Char(':')) && !trimmed.contains(QLatin1Char(' '))) {
            pod = unquoted(QStringView(trimmed).left(trimmed.size() - 1)).toString();
            continue;
        }
        if (!pod) continue;
        for (const QLatin1String marker : {QLatin1String(":git:"), QLatin1String(":http:")}) {
            const qsizetype at = line.indexOf(marker);
            if (at < 0) continue;
            sources.insert(*pod, trimmedBlanks(QStringView(line).mid(at + marker.size())));
            break;
        }
    }

    // The hash has no fixed order; sorting gives the rows the same order on each read.
    QStringList names = versions.keys();
    std::sort(names.begin(), names.end(), textLess);
    QList<ProjectDependency> rows;
    for (const QString &name : names) {
        const QString &versionText = versions[name];
        ProjectDependency row;
        row.id = QStringLiteral("pod:") + name;
        row.manager = DependencyManager::cocoaPods;
        row.name = name;
        row.identity = name.toLower();
        row.direct = direct.contains(name);
        row.current = PackageVersion::parse(versionText);
        row.rule = lockedRule(versionText, row.current);
        row.currentVersion = versionText;
        if (const auto source = sources.constFind(name); source != sources.constEnd()) row.location = *source;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows keep the order of the file, and repeated names are not merged as they are for pods. A
// lockfile that cannot be read gives an empty list.
QList<ProjectDependency> ProjectDetailsReader::carthageDependencies(const QString &folder, QStringList *issues)
{
    const auto text = readText(pathText::appending(folder, QStringLiteral("Cartfile.resolved")));
    if (!text) return {};
    QList<ProjectDependency> rows;
    for (const QString &line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        auto row = carthageRow(line);
        if (!row) continue;
        if (const auto refused = carthageRefusal(*row)) note(issues, *refused);
        else rows.push_back(std::move(*row));
    }
    return rows;
}

// The single-line counterpart of carthageDependencies: a refused line gives none here too, but
// without a reason.
std::optional<ProjectDependency> ProjectDetailsReader::carthageDependency(const QString &line)
{
    auto row = carthageRow(line);
    if (row && carthageRefusal(*row)) return std::nullopt;
    return row;
}

} // namespace orvane
