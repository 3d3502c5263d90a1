#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvanePresentation/AppModel/RunArtifactAction.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

namespace AppArtifacts {

// Chooses the run's log and writes its run context, on the core pool. Throws "Invalid run identifier"
// before any file work, the log's own error when no log is usable, and "Operation cancelled" once the
// caller's cancellation is set.
QCoro::Task<RunArtifactDetails> details(QUrl storageRoot, QString sessionID, std::optional<ConsoleTranscriptStatus> status,
                                        platform::Cancellation cancellation = platform::Cancellation());

// The blocking part of details().
RunArtifactDetails loadDetails(const SessionArtifacts &paths, const QString &sessionID, const std::optional<ConsoleTranscriptStatus> &status,
                               const platform::Cancellation &cancellation);

} // namespace AppArtifacts

} // namespace orvane
