#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// What one Git request does, in declaration order; the raw value is the case name.
enum class GitOperation {
    status,
    diff,
    showCommit,
    stage,
    unstage,
    stageAll,
    unstageAll,
    commit,
    fetch,
    pull,
    push,
    switchBranch,
    createBranch,
    deleteBranch,
    initialize,
    stash,
    applyStash,
    dropStash,
    discard,
    continueOperation,
    abortOperation,
    addRemote,
    removeRemote,
    mergeBranch,
};

inline constexpr int gitOperationCount = 24;

QString toString(GitOperation operation);
// The 24 case names exactly (case-sensitive); anything else gives nothing.
std::optional<GitOperation> gitOperationFromString(const QString &text);
// The user-facing name shown in progress and result texts ("Refresh", "Load diff", ...).
QString title(GitOperation operation);

void to_json(nlohmann::json &j, GitOperation operation);
void from_json(const nlohmann::json &j, GitOperation &operation);

} // namespace orvane
