#pragma once
#include "OrvaneHarnessCore/Git/GitOperation.h"
#include "OrvaneHarnessCore/Git/GitPullMode.h"
#include "OrvaneHarnessCore/Git/GitSnapshot.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// One request to the Git service. The expected… fields are drift guards: what the window last saw,
// compared with the repository before anything changes.
struct GitRequest {
    QUrl directory; // the project folder; the repository is found from it
    GitOperation operation = GitOperation::status;
    std::optional<QString> expectedRoot;
    std::optional<QString> expectedHead; // a GitSnapshot::headIdentity()
    std::optional<QString> expectedIndex; // a GitSnapshot::indexIdentity
    std::optional<QString> expectedDiff; // a GitResponse::diffIdentity the user reviewed
    QStringList paths; // repository-relative
    bool staged = false; // the index side rather than the working tree
    QString message;
    QString branch;
    QString remote;
    QString reference;
    bool includeUntracked = false;
    GitPullMode pullMode = GitPullMode::fastForward;
    QString historyQuery;

    // A request whose root, head and index guards come from the snapshot on screen (none without one).
    GitRequest(QUrl directory, GitOperation operation, const std::optional<GitSnapshot> &snapshot = std::nullopt);
};

} // namespace orvane
