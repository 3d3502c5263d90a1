#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Console/TranscriptOutput.h"

#include "Platform/Cancellation.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <optional>

namespace orvane {

enum class RunLogKind { consoleTranscript, eventJournal };

// "consoleTranscript", "eventJournal"
QString toString(RunLogKind kind);

// The file that is a run's log, and how complete it is.
struct RunLogArtifact {
    QUrl url;
    RunLogKind kind = RunLogKind::eventJournal;
    std::optional<ConsoleTranscriptStatus> transcriptStatus;
    QStringList issues;

    bool operator==(const RunLogArtifact &) const = default;

    // Chooses the log of a run, rebuilding "console.txt" for a finished run that has only its event
    // journal. `status` is the live status of a run still registered in this process. Blocking; throws
    // "Operation cancelled" when cancelled, and HarnessError when neither file is usable.
    static RunLogArtifact load(const SessionArtifacts &artifacts, const std::optional<ConsoleTranscriptStatus> &status,
                               const platform::Cancellation &cancellation = platform::Cancellation(),
                               const TranscriptOutputFactory &makeOutput = fileTranscriptOutput);

    // The answer that points at "events.jsonl"; throws when that is not a regular file.
    static RunLogArtifact eventJournalLog(const SessionArtifacts &artifacts, const std::optional<ConsoleTranscriptStatus> &status,
                                          const QStringList &issues);

    // A string "finishedAt" and a final "status" (exited, failed, passed, cancelled or stopped).
    static bool isFinishedRun(const nlohmann::json &metadata);
};

} // namespace orvane
