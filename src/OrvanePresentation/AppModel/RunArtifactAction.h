#pragma once
#include "OrvaneHarnessCore/Console/RunLogArtifact.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// The actions on a run's evidence.
enum class RunArtifactAction { copyPath, copyContext, reveal };

// What the loader prepared for one run: its folder, the log every action uses, the run-context text
// and the evidence notes.
struct RunArtifactDetails {
    SessionArtifacts paths;
    RunLogArtifact log;
    QString contextText;
    QStringList issues;

    bool operator==(const RunArtifactDetails &) const = default;
};

} // namespace orvane
