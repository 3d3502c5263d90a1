/*
 * Converts pull modes to and from the names used in JSON. The switch is the single source of the
 * names, and parsing compares against its results, so a new mode needs a case there and an entry
 * in allGitPullModes.
 */
#include "OrvaneHarnessCore/Git/GitPullMode.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

QString toString(GitPullMode mode)
{
    switch (mode) {
    case GitPullMode::fastForward: return QStringLiteral("fastForward");
    case GitPullMode::merge: return QStringLiteral("merge");
    case GitPullMode::rebase: return QStringLiteral("rebase");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<GitPullMode> gitPullModeFromString(const QString &text)
{
    for (GitPullMode mode : allGitPullModes) {
        if (toString(mode) == text) return mode;
    }
    return std::nullopt;
}

void to_json(nlohmann::json &j, GitPullMode mode)
{
    j = toString(mode).toStdString();
}

void from_json(const nlohmann::json &j, GitPullMode &mode)
{
    const auto parsed = gitPullModeFromString(j.get<QString>());
    if (!parsed) modeljson::failUnknownValue(j, "GitPullMode");
    mode = *parsed;
}

} // namespace orvane
