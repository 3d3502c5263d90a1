/*
 * Builds a request, copying the snapshot's root, head and index identities as its guards.
 */
#include "OrvaneHarnessCore/Git/GitRequest.h"

#include "OrvaneHarnessCore/Git/GitSnapshot.h"

namespace orvane {

GitRequest::GitRequest(QUrl directory, GitOperation operation, const std::optional<GitSnapshot> &snapshot)
    : directory(std::move(directory)), operation(operation)
{
    // Without a snapshot the guards stay absent, not empty strings.
    if (!snapshot) return;
    expectedRoot = snapshot->root;
    expectedHead = snapshot->headIdentity();
    expectedIndex = snapshot->indexIdentity;
}

} // namespace orvane
