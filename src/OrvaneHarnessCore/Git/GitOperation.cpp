/*
 * Maps each Git operation to its stable raw name and its user-facing title through one table.
 * Going from an operation to a name indexes the table by enum value, while going from text to an
 * operation searches the raw names. JSON uses the raw names, so a title can be reworded without
 * affecting stored or exchanged values.
 */
#include "OrvaneHarnessCore/Git/GitOperation.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

struct OperationNames {
    GitOperation operation;
    const char *raw;
    const char *title;
};

// Rows must stay in the enum's declaration order, because namesOf uses the value as the index:
// `status` is 0 and `mergeBranch` is 23, the last row. A new operation needs its row at the same
// position and a higher gitOperationCount.
constexpr OperationNames operationNames[gitOperationCount] = {
    {GitOperation::status, "status", "Refresh"},
    {GitOperation::diff, "diff", "Load diff"},
    {GitOperation::showCommit, "showCommit", "Load diff"},
    {GitOperation::stage, "stage", "Stage"},
    {GitOperation::unstage, "unstage", "Unstage"},
    {GitOperation::stageAll, "stageAll", "Stage All"},
    {GitOperation::unstageAll, "unstageAll", "Unstage All"},
    {GitOperation::commit, "commit", "Commit"},
    {GitOperation::fetch, "fetch", "Fetch"},
    {GitOperation::pull, "pull", "Pull"},
    {GitOperation::push, "push", "Push"},
    {GitOperation::switchBranch, "switchBranch", "Switch Branch"},
    {GitOperation::createBranch, "createBranch", "Create Branch"},
    {GitOperation::deleteBranch, "deleteBranch", "Delete Branch"},
    {GitOperation::initialize, "initialize", "Create Repository"},
    {GitOperation::stash, "stash", "Stash Changes"},
    {GitOperation::applyStash, "applyStash", "Apply Stash"},
    {GitOperation::dropStash, "dropStash", "Delete Stash"},
    {GitOperation::discard, "discard", "Discard Unstaged Changes"},
    {GitOperation::continueOperation, "continueOperation", "Continue"},
    {GitOperation::abortOperation, "abortOperation", "Abort"},
    {GitOperation::addRemote, "addRemote", "Add Remote"},
    {GitOperation::removeRemote, "removeRemote", "Remove Remote"},
    {GitOperation::mergeBranch, "mergeBranch", "Merge Branch"},
};

const OperationNames &namesOf(GitOperation operation)
{
    // There is no bounds check, so the value must be a declared enumerator.
    return operationNames[static_cast<int>(operation)];
}

} // namespace

QString toString(GitOperation operation)
{
    return QString::fromLatin1(namesOf(operation).raw);
}

std::optional<GitOperation> gitOperationFromString(const QString &text)
{
    for (const OperationNames &names : operationNames) {
        // Titles would not do as keys: `diff` and `showCommit` share "Load diff".
        if (text == QLatin1String(names.raw)) return names.operation;
    }
    return std::nullopt;
}

QString title(GitOperation operation)
{
    return QString::fromLatin1(namesOf(operation).title);
}

void to_json(nlohmann::json &j, GitOperation operation)
{
    j = namesOf(operation).raw;
}

void from_json(const nlohmann::json &j, GitOperation &operation)
{
    const auto parsed = gitOperationFromString(j.get<QString>());
    // The dereference below relies on this call not returning.
    if (!parsed) modeljson::failUnknownValue(j, "GitOperation");
    operation = *parsed;
}

} // namespace orvane
