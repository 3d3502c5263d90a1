#pragma once
#include "OrvaneHarnessCore/Git/GitRequest.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// The flags and guards of a Git request as they travel to the host.
struct RemoteGitFlags {
    bool staged = false;
    bool includeUntracked = false;
    QString pullMode; // "fastForward", "merge" or "rebase"
    QString reference;
    QString historyQuery;
    std::optional<QString> expectedRoot;
    std::optional<QString> expectedHead;
    std::optional<QString> expectedIndex;
    std::optional<QString> expectedDiff;

    bool operator==(const RemoteGitFlags &) const = default;
};

// A Git request as a controlling window sends it to the host, which makes it again for the project's
// folder there: the request's directory does not travel.
struct RemoteGitArguments {
    QUuid projectID;
    QString operation; // the operation's case name
    QStringList paths;
    QString message;
    QString branch;
    QString remote;
    RemoteGitFlags flags;

    RemoteGitArguments() = default;
    RemoteGitArguments(const QUuid &projectID, const GitRequest &request);

    // The request for `root` (the folder of the project's container on the host) that these arguments
    // describe: an unknown operation is a status request, an unknown pull mode a fast-forward.
    GitRequest request(const QUrl &root) const;

    bool operator==(const RemoteGitArguments &) const = default;
};

} // namespace orvane
