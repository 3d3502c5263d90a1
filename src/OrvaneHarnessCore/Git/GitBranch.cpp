/*
 * Tells remote-tracking from local branches by the reference's prefix and converts a branch to and
 * from JSON.
 */
#include "OrvaneHarnessCore/Git/GitBranch.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

bool GitBranch::isRemote() const
{
    return reference.startsWith(QLatin1String("refs/remotes/"));
}

// "refs/heads/feature/x" loses 11 characters and "refs/remotes/origin/main" loses 13. A reference
// no longer than the cut gives an empty name.
QString GitBranch::name() const
{
    // Only the length of the prefix counts; it is not checked again.
    return reference.mid(isRemote() ? 13 : 11);
}

void to_json(nlohmann::json &j, const GitBranch &branch)
{
    j = nlohmann::json::object();
    j["reference"] = branch.reference;
    j["upstream"] = branch.upstream;
    j["remoteName"] = branch.remoteName;
    j["remoteReference"] = branch.remoteReference;
}

// The value is built before it is assigned, so an exception while reading leaves the branch as it
// was.
void from_json(const nlohmann::json &j, GitBranch &branch)
{
    branch = GitBranch{
        .reference = modeljson::requiredText(j, "reference"),
        .upstream = modeljson::requiredText(j, "upstream"),
        .remoteName = modeljson::requiredText(j, "remoteName"),
        .remoteReference = modeljson::requiredText(j, "remoteReference"),
    };
}

} // namespace orvane
