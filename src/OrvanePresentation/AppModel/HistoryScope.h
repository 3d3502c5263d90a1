#pragma once
#include <QtCore/QString>

#include <array>
#include <optional>

namespace orvane {

// Which runs the history lists: those of the selected project or all of them.
enum class HistoryScope { project, all };

inline constexpr std::array<HistoryScope, 2> allHistoryScopes{HistoryScope::project, HistoryScope::all};

inline QString toString(HistoryScope scope)
{
    return scope == HistoryScope::project ? QStringLiteral("project") : QStringLiteral("all");
}

inline std::optional<HistoryScope> historyScopeFromString(const QString &text)
{
    if (text == QLatin1String("project")) return HistoryScope::project;
    if (text == QLatin1String("all")) return HistoryScope::all;
    return std::nullopt;
}

} // namespace orvane
