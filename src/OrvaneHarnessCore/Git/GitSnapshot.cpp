/*
 * Converts a snapshot to and from JSON and answers small questions about its branch and changes.
 * Both directions use the same keys, so a field added to one must be added to the other. Lists of
 * records go through two templates that lean on each record type's own JSON functions. The queries
 * work from the current field values at each call and cache nothing, so they follow any edit to
 * the snapshot.
 */
#include "OrvaneHarnessCore/Git/GitSnapshot.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

template <typename Record>
QList<Record> requiredRecords(const nlohmann::json &object, const char *key)
{
    // at() throws when the key is absent, so a missing list is an error and is not read as an
    // empty one.
    const nlohmann::json &value = object.at(key);
    // Iterating a JSON object visits its values and iterating null visits nothing, so without this
    // check both could pass for a list.
    if (!value.is_array())
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    QList<Record> records;
    records.reserve(qsizetype(value.size()));
    for (const nlohmann::json &element : value) records.push_back(element.get<Record>());
    return records;
}

template <typename Record>
nlohmann::json recordsJson(const QList<Record> &records)
{
    // Must start as an array: a default value is null, so an empty list would be written as null
    // and then refused by requiredRecords.
    nlohmann::json array = nlohmann::json::array();
    for (const Record &record : records) array.push_back(record);
    return array;
}

template <typename Keep>
QList<GitChange> changesWhere(const QList<GitChange> &changes, Keep keep)
{
    QList<GitChange> kept;
    for (const GitChange &change : changes) {
        if (keep(change)) kept.push_back(change);
    }
    return kept;
}

} // namespace

GitSnapshot GitSnapshot::empty(std::optional<QString> root)
{
    GitSnapshot snapshot;
    snapshot.root = std::move(root);
    return snapshot;
}

QString GitSnapshot::headIdentity() const
{
    // On branch "main" before the first commit this gives "main:(initial)"; detached at abc it
    // gives "(detached):abc".
    return branch.value_or(QStringLiteral("(detached)")) + QLatin1Char(':') + head.value_or(QStringLiteral("(initial)"));
}

std::optional<GitBranch> GitSnapshot::currentBranch() const
{
    if (!branch) return std::nullopt;
    for (const GitBranch &candidate : branches) {
        // The remote check keeps out a remote-tracking entry even if its name equals the branch.
        // The result is a copy, so it outlives the snapshot.
        if (!candidate.isRemote() && candidate.name() == *branch) return candidate;
    }
    return std::nullopt;
}

QList<GitChange> GitSnapshot::conflictedChanges() const
{
    return changesWhere(changes, [](const GitChange &change) { return change.conflict; });
}

QList<GitChange> GitSnapshot::stagedChanges() const
{
    return changesWhere(changes, [](const GitChange &change) { return change.isStaged(); });
}

QList<GitChange> GitSnapshot::unstagedChanges() const
{
    return changesWhere(changes, [](const GitChange &change) { return change.isUnstaged(); });
}

void to_json(nlohmann::json &j, const GitSnapshot &snapshot)
{
    // Replaces whatever the caller's value held, so no old keys survive.
    j = nlohmann::json::object();
    modeljson::putOptional(j, "root", snapshot.root);
    modeljson::putOptional(j, "branch", snapshot.branch);
    modeljson::putOptional(j, "head", snapshot.head);
    modeljson::putOptional(j, "upstream", snapshot.upstream);
    j["ahead"] = snapshot.ahead;
    j["behind"] = snapshot.behind;
    j["changes"] = recordsJson(snapshot.changes);
    j["branches"] = recordsJson(snapshot.branches);
    j["remotes"] = snapshot.remotes;
    j["commits"] = recordsJson(snapshot.commits);
    j["stashes"] = recordsJson(snapshot.stashes);
    modeljson::putOptional(j, "operation", snapshot.operation);
    j["indexIdentity"] = snapshot.indexIdentity;
}

void from_json(const nlohmann::json &j, GitSnapshot &snapshot)
{
    // The whole value is built before it is assigned, so a throw on any field leaves the target as
    // it was. Designated initialisers must keep the order in which the struct declares its fields.
    snapshot = GitSnapshot{
        .root = modeljson::optionalText(j, "root"),
        .branch = modeljson::optionalText(j, "branch"),
        .head = modeljson::optionalText(j, "head"),
        .upstream = modeljson::optionalText(j, "upstream"),
        .ahead = modeljson::requiredInteger(j, "ahead"),
        .behind = modeljson::requiredInteger(j, "behind"),
        .changes = requiredRecords<GitChange>(j, "changes"),
        .branches = requiredRecords<GitBranch>(j, "branches"),
        .remotes = modeljson::requiredTextList(j, "remotes"),
        .commits = requiredRecords<GitCommit>(j, "commits"),
        .stashes = requiredRecords<GitStash>(j, "stashes"),
        .operation = modeljson::optionalText(j, "operation"),
        .indexIdentity = modeljson::requiredText(j, "indexIdentity"),
    };
}

} // namespace orvane
