/*
 * Flattens a Git request into plain fields for the wire and rebuilds one from them for a root the
 * receiver supplies. The operation and the pull mode cross as text; the other fields are copied as
 * they are.
 */
#include "OrvanePresentation/Remote/RemoteGitArguments.h"

namespace orvane {

RemoteGitArguments::RemoteGitArguments(const QUuid &projectID, const GitRequest &request)
    : projectID(projectID),
      operation(toString(request.operation)),
      paths(request.paths),
      message(request.message),
      branch(request.branch),
      remote(request.remote)
{
    // A field added to the flags has to be copied here and again in request(), or it arrives with
    // its default value.
    flags.staged = request.staged;
    flags.includeUntracked = request.includeUntracked;
    flags.pullMode = toString(request.pullMode);
    flags.reference = request.reference;
    flags.historyQuery = request.historyQuery;
    flags.expectedRoot = request.expectedRoot;
    flags.expectedHead = request.expectedHead;
    flags.expectedIndex = request.expectedIndex;
    flags.expectedDiff = request.expectedDiff;
}

GitRequest RemoteGitArguments::request(const QUrl &root) const
{
    GitRequest made(root, gitOperationFromString(operation).value_or(GitOperation::status));
    made.paths = paths;
    made.message = message;
    made.branch = branch;
    made.remote = remote;
    made.staged = flags.staged;
    made.includeUntracked = flags.includeUntracked;
    // The comparison is exact, so "Merge" or an empty string also ends as fastForward.
    made.pullMode = flags.pullMode == QLatin1String("merge")    ? GitPullMode::merge
                    : flags.pullMode == QLatin1String("rebase") ? GitPullMode::rebase
                                                                : GitPullMode::fastForward;
    made.reference = flags.reference;
    made.historyQuery = flags.historyQuery;
    made.expectedRoot = flags.expectedRoot;
    made.expectedHead = flags.expectedHead;
    made.expectedIndex = flags.expectedIndex;
    made.expectedDiff = flags.expectedDiff;
    return made;
}

} // namespace orvane
