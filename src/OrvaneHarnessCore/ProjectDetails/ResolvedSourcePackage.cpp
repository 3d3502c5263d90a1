/*
 * Picks the package list out of the text that package resolution prints, and derives an identity
 * for each package. Parsing goes line by line and remembers whether a section was seen and whether
 * it has ended. It clears the state of local packages, and the identity relies on that to choose
 * between address and folder name.
 */
#include "OrvaneHarnessCore/ProjectDetails/ResolvedSourcePackage.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"

namespace orvane {

std::optional<QList<ResolvedSourcePackage>> ResolvedSourcePackage::parse(const QString &output)
{
    static const QString heading = QStringLiteral("Resolved source packages:");
    static const QString separator = QStringLiteral(": ");
    static const QString at = QStringLiteral(" @ ");
    std::optional<QList<ResolvedSourcePackage>> list;
    bool ended = false;
    for (const QStringView line : QStringView(output).split(QLatin1Char('\n'))) {
        if (line.startsWith(heading)) {
            // A later heading starts over, so the last section in the output is the one returned.
            list.emplace();
            ended = false;
            continue;
        }
        if (!list || ended) continue;
        const qsizetype colon = line.indexOf(separator);
        if (line.startsWith(QLatin1String("  ")) && colon >= 0) {
            ResolvedSourcePackage package;
            package.name = trimmedBlanks(line.left(colon));
            const QStringView rest = line.mid(colon + separator.size());
            const qsizetype split = rest.lastIndexOf(at);
            if (split < 0) {
                package.location = rest.toString();
            } else {
                package.location = rest.left(split).toString();
                package.state = rest.mid(split + at.size()).toString();
            }
            // "local" counts as a marker only after a folder. After an address it is kept as the
            // state.
            if (package.state == QLatin1String("local") && !package.location.contains(QLatin1String("://"))
                && !package.location.startsWith(QLatin1String("git@"))) {
                package.state.reset();
            }
            list->push_back(std::move(package));
            continue;
        }
        // Once a package is listed, the first line of another shape ends the section, even a blank
        // one. Before that, blank lines are skipped.
        if (!list->isEmpty()) {
            ended = true;
        } else if (!trimmedBlanks(line).isEmpty()) {
            ended = true; // a heading followed by something else: an empty section
        }
    }
    return list;
}

QString ResolvedSourcePackage::identity() const
{
    if (state) return packageIdentity(location);
    return pathText::lastComponent(location).toLower();
}

} // namespace orvane
