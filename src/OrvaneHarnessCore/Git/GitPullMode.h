#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// How a pull brings in the upstream's commits, in declaration order.
enum class GitPullMode { fastForward, merge, rebase };

inline constexpr GitPullMode allGitPullModes[] = {GitPullMode::fastForward, GitPullMode::merge, GitPullMode::rebase};

QString toString(GitPullMode mode);
std::optional<GitPullMode> gitPullModeFromString(const QString &text);

void to_json(nlohmann::json &j, GitPullMode mode);
void from_json(const nlohmann::json &j, GitPullMode &mode);

} // namespace orvane
