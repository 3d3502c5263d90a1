/*
 * Finds merge conflict markers, either in one UTF-16 line or in a whole byte text, where it also
 * gives the line number. Both ways skip leading spaces and tabs and then compare with the same
 * table, so the two loops must change together.
 */
#include "OrvaneHarnessCore/Projects/MergeConflictMarkers.h"

#include <QtCore/QByteArrayView>

namespace orvane {

namespace {

// Only the start of a line is compared, so a longer row such as ten equals signs counts as a
// marker too.
constexpr QLatin1StringView markers[] = {QLatin1StringView("<<<<<<<"), QLatin1StringView("======="), QLatin1StringView(">>>>>>>"),
                                         QLatin1StringView("|||||||")};

std::optional<QLatin1StringView> markerOf(QByteArrayView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t')) ++start;
    const QByteArrayView rest = line.sliced(start);
    for (const QLatin1StringView marker : markers) {
        if (rest.startsWith(QByteArrayView(marker.data(), marker.size()))) return marker;
    }
    return std::nullopt;
}

} // namespace

std::optional<QLatin1StringView> mergeConflictMarker(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t'))) ++start;
    const QStringView rest = line.sliced(start);
    for (const QLatin1StringView marker : markers) {
        if (rest.startsWith(marker)) return marker;
    }
    return std::nullopt;
}

std::optional<std::pair<qsizetype, QLatin1StringView>> firstMergeConflictMarker(const QByteArray &text)
{
    const QByteArrayView all(text);
    qsizetype number = 1;
    // Lines count from 1: "a\n=======" gives 2. The bound includes all.size() because an empty
    // last line starts there; its slice is empty and matches nothing.
    for (qsizetype start = 0; start <= all.size(); ++number) {
        qsizetype end = all.indexOf('\n', start);
        // The last line may lack a newline; ending it at the text's size makes the next start size
        // + 1, which stops the loop.
        if (end < 0) end = all.size();
        if (const auto marker = markerOf(all.sliced(start, end - start))) return std::pair(number, *marker);
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace orvane
