#pragma once
#include "OrvaneHarnessCore/Git/GitSnapshot.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// The host's answer to a Git action of a controlling window, carrying the response's fields.
struct RemoteGitResult {
    QUuid projectID;
    QString operation; // the operation's case name
    std::optional<GitSnapshot> snapshot;
    QString text;
    std::optional<QString> error;
    bool truncated = false;
    std::optional<QString> diffIdentity;

    bool operator==(const RemoteGitResult &) const = default;
};

} // namespace orvane
