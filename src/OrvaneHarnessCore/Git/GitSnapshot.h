#pragma once
#include "OrvaneHarnessCore/Git/GitBranch.h"
#include "OrvaneHarnessCore/Git/GitChange.h"
#include "OrvaneHarnessCore/Git/GitCommit.h"
#include "OrvaneHarnessCore/Git/GitStash.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// The state of one repository. A default value is the empty snapshot without root.
struct GitSnapshot {
    std::optional<QString> root; // the working tree's top folder
    std::optional<QString> branch; // absent when HEAD is detached
    std::optional<QString> head; // absent before the first commit
    std::optional<QString> upstream;
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    QList<GitChange> changes; // in Git's order
    QList<GitBranch> branches; // local, then remote-tracking, by reference name
    QStringList remotes;
    QList<GitCommit> commits; // newest first
    QList<GitStash> stashes;
    std::optional<QString> operation; // "rebase", "merge", "cherry-pick" or "revert"
    QString indexIdentity; // fingerprint of the index file; empty in an empty snapshot

    // No branch, head, upstream or operation, 0 and 0, no records, no index fingerprint.
    static GitSnapshot empty(std::optional<QString> root = std::nullopt);

    // "<branch or (detached)>:<head or (initial)>", compared before every change.
    QString headIdentity() const;
    // The local branch named `branch`, when listed.
    std::optional<GitBranch> currentBranch() const;
    QList<GitChange> conflictedChanges() const;
    QList<GitChange> stagedChanges() const;
    QList<GitChange> unstagedChanges() const;

    bool operator==(const GitSnapshot &) const = default;
};

void to_json(nlohmann::json &j, const GitSnapshot &snapshot);
void from_json(const nlohmann::json &j, GitSnapshot &snapshot);

} // namespace orvane
