#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QLatin1StringView>
#include <QtCore/QStringView>

#include <optional>
#include <utility>

namespace orvane {

// The marker a line begins with (blanks and tabs before it aside) where a merge left a conflict it
// could not resolve: "<<<<<<<", "=======", ">>>>>>>" or "|||||||"; none for any other line.
std::optional<QLatin1StringView> mergeConflictMarker(QStringView line);

// The first line of the text that is a merge conflict marker: its number (from 1) and the marker.
std::optional<std::pair<qsizetype, QLatin1StringView>> firstMergeConflictMarker(const QByteArray &text);

} // namespace orvane
