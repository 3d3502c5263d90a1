#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// One stash entry. Its identity in lists is `id`.
struct GitStash {
    QString id; // the stash commit
    QString reference; // the reflog selector as Git shows it ("stash@{0}")
    QString subject;

    bool operator==(const GitStash &) const = default;
};

void to_json(nlohmann::json &j, const GitStash &stash);
void from_json(const nlohmann::json &j, GitStash &stash);

} // namespace orvane
