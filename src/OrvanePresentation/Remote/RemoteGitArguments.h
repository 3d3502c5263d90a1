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

    // The request for `directory` that these arguments describe; none for an unknown operation or pull mode.
    std::optional<GitRequest> request(const QUrl &directory) const;

    bool operator==(const RemoteGitArguments &) const = default;
};

} // namespace orvane
