#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// One local or remote-tracking branch. The upstream fields are empty when it has none. Its identity in
// lists is `reference`.
struct GitBranch {
    QString reference; // "refs/heads/…" or "refs/remotes/…"
    QString upstream; // short name
    QString remoteName;
    QString remoteReference; // the upstream's reference on its remote

    bool isRemote() const;
    // The reference without "refs/remotes/" or "refs/heads/" ("feature/x", "origin/main").
    QString name() const;

    bool operator==(const GitBranch &) const = default;
};

void to_json(nlohmann::json &j, const GitBranch &branch);
void from_json(const nlohmann::json &j, GitBranch &branch);

} // namespace orvane
