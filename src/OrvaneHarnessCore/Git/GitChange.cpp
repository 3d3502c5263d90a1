/*
 * Sorts one changed path into staged and unstaged by its two status letters, names the change for
 * display, and converts it to and from JSON. The untracked and conflict flags take precedence over
 * the letters.
 */
#include "OrvaneHarnessCore/Git/GitChange.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

GitChange GitChange::make(QString path, QString index, QString workingTree, bool untracked)
{
    GitChange change;
    change.path = std::move(path);
    change.index = std::move(index);
    change.workingTree = std::move(workingTree);
    change.untracked = untracked;
    return change;
}

// A change with an original path, such as a rename, yields both paths, the current one first.
QStringList GitChange::paths() const
{
    QStringList result{path};
    if (originalPath) result.push_back(*originalPath);
    return result;
}

// A "." means no change on that side. With "M" in both fields the change is staged and unstaged at
// once; a conflict or an untracked file counts as unstaged only.
bool GitChange::isStaged() const
{
    return !untracked && !conflict && index != QLatin1String(".");
}

bool GitChange::isUnstaged() const
{
    return untracked || conflict || workingTree != QLatin1String(".");
}

// The flags are tested first, so a conflicted submodule reads "Conflict". Only then does the
// letter of the requested side count; one not listed, "." included, reads "Modified".
QString GitChange::statusLabel(bool staged) const
{
    if (conflict) return QStringLiteral("Conflict");
    if (untracked) return QStringLiteral("New");
    if (submodule) return QStringLiteral("Submodule");
    const QString &letter = staged ? index : workingTree;
    if (letter == QLatin1String("A")) return QStringLiteral("Added");
    if (letter == QLatin1String("D")) return QStringLiteral("Deleted");
    if (letter == QLatin1String("R")) return QStringLiteral("Renamed");
    if (letter == QLatin1String("C")) return QStringLiteral("Copied");
    if (letter == QLatin1String("T")) return QStringLiteral("Type changed");
    return QStringLiteral("Modified");
}

void to_json(nlohmann::json &j, const GitChange &change)
{
    j = nlohmann::json::object();
    j["path"] = change.path;
    modeljson::putOptional(j, "originalPath", change.originalPath);
    j["index"] = change.index;
    j["workingTree"] = change.workingTree;
    j["untracked"] = change.untracked;
    j["conflict"] = change.conflict;
    j["submodule"] = change.submodule;
}

// Replaces the whole value, and only after all fields have been read.
void from_json(const nlohmann::json &j, GitChange &change)
{
    change = GitChange{
        .path = modeljson::requiredText(j, "path"),
        .originalPath = modeljson::optionalText(j, "originalPath"),
        .index = modeljson::requiredText(j, "index"),
        .workingTree = modeljson::requiredText(j, "workingTree"),
        .untracked = modeljson::requiredBool(j, "untracked"),
        .conflict = modeljson::requiredBool(j, "conflict"),
        .submodule = modeljson::requiredBool(j, "submodule"),
    };
}

} // namespace orvane
