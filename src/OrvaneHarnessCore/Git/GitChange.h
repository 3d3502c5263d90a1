#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One changed path of a repository. The letters are Git's ("M", "T", "A", "D", "R", "C", "U"), "." for
// unchanged; an untracked path carries "." on both sides. Its identity in lists is `path`.
struct GitChange {
    QString path; // repository-relative, as Git printed it
    std::optional<QString> originalPath; // the source of a rename or copy
    QString index; // the index against HEAD
    QString workingTree; // the working tree against the index
    bool untracked = false;
    bool conflict = false; // an unmerged path
    bool submodule = false;

    // A change from its path, letters and whether it is untracked alone: no original path, no conflict,
    // not a submodule.
    static GitChange make(QString path, QString index, QString workingTree, bool untracked);

    // `path`, then `originalPath` when present: a rename is always acted on with both paths.
    QStringList paths() const;
    bool isStaged() const;
    bool isUnstaged() const;
    // The row label of one side: "Conflict", "New", "Submodule", or the side's letter in words.
    QString statusLabel(bool staged) const;

    bool operator==(const GitChange &) const = default;
};

void to_json(nlohmann::json &j, const GitChange &change);
void from_json(const nlohmann::json &j, GitChange &change);

} // namespace orvane
