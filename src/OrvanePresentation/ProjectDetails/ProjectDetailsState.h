#pragma once
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// What the project details pane shows of one project. Every change is made on a copy and stored only
// when the copy differs, so a change that changes nothing redraws nothing.
struct ProjectDetailsState {
    std::optional<ProjectDetailsSnapshot> snapshot; // as last read, or as the last update or setting change left it
    QMap<QString, DependencyOffer> offers;          // dependency id → the last check's offer
    QSet<QString> checking;                         // dependency ids whose releases are being looked up
    bool refreshing = false;                        // a read runs
    bool updating = false;                          // a dependency update or a setting change runs
    std::optional<QString> issue;                   // the last failure, one sentence
    std::optional<QString> notice;                  // the outcome of the last update or setting change
    bool noticeWarns = false;
    QString filter = QStringLiteral("all");         // "all", "updates" or "direct"
    std::optional<QDateTime> checked;               // when the last update check finished
    QMap<QString, QStringList> deploymentVersions;  // platform → versions the SDKs offer

    // A fresh read: its snapshot, no offers or issue, and its checkable dependencies to look up.
    void adopt(const ProjectDetailsSnapshot &read);

    bool operator==(const ProjectDetailsState &) const = default;
};

} // namespace orvane
