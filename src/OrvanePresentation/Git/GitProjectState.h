#pragma once
#include "OrvaneHarnessCore/Git/GitOperation.h"
#include "OrvaneHarnessCore/Git/GitResponse.h"
#include "OrvaneHarnessCore/Git/GitSnapshot.h"
#include "OrvanePresentation/Git/GitFilePick.h"
#include "OrvanePresentation/Git/GitSelection.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// What the Git pane shows for one project, and the texts the pane writes for it.
struct GitProjectState {
    std::optional<GitSnapshot> snapshot;
    bool refreshing = false;
    std::optional<GitOperation> operation;
    std::optional<QString> issue;
    QString output;
    std::optional<QDateTime> checked;
    std::optional<GitSelection> selection;
    QString diff;
    std::optional<QString> diffIdentity;
    bool diffLoading = false;
    bool diffTruncated = false;
    QString draft;
    QString remote;
    QString section = QStringLiteral("Changes");
    QString historyQuery;
    QSet<GitFilePick> picks;
    std::optional<GitFilePick> pickAnchor;

    // Puts a response in: its snapshot, the checked time, its error (a forced apply also clears an
    // earlier issue), and the remote, file selection and picks reconciled with the new snapshot.
    void apply(const GitResponse &response, bool force);

    // The rows that can be picked in a snapshot: untracked and conflicted paths on the working side,
    // others on each side that has a change.
    static QSet<GitFilePick> validPicks(const std::optional<GitSnapshot> &snapshot);

    bool operator==(const GitProjectState &) const = default;
};

} // namespace orvane
