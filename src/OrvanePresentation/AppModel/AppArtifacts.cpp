/*
 * Gathers the evidence of one run: its log, the problems met on the way and a text that points a
 * reader to both. The asynchronous entry validates the identifier, then hands the blocking loader
 * to the core pool with copies of its inputs.
 */
#include "OrvanePresentation/AppModel/AppArtifacts.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/CoreWork.h"
#include "Platform/UserError.h"

namespace orvane::AppArtifacts {

RunArtifactDetails loadDetails(const SessionArtifacts &paths, const QString &sessionID, const std::optional<ConsoleTranscriptStatus> &status,
                               const platform::Cancellation &cancellation)
{
    cancellation.check();
    RunArtifactDetails details;
    details.paths = paths;
    details.log = RunLogArtifact::load(paths, status, cancellation);
    // Copied so that a summary failure can join the notes without altering the log's own list.
    details.issues = details.log.issues;
    QString summary;
    // Only the summary may fail here: a two-line substitute with the run and its metadata path
    // takes its place. An error from the log load above is outside this block and ends the whole
    // load.
    try {
        summary = paths.readSummary();
    } catch (...) {
        details.issues.push_back(QStringLiteral("Cannot read run context: ") + platform::errorDescription(std::current_exception()));
        summary = QStringLiteral("Run: ") + sessionID + QLatin1Char('\n') + QStringLiteral("Metadata: ") + filePath(paths.metadataURL()) +
                  QLatin1Char('\n');
    }
    QString text = summary + QStringLiteral("Log to inspect: ") + filePath(details.log.url) + QLatin1Char('\n');
    if (!details.issues.isEmpty()) {
        text += QStringLiteral("Evidence notes:\n");
        for (const QString &issue : std::as_const(details.issues)) text += QStringLiteral("- ") + issue + QLatin1Char('\n');
    }
    details.contextText = text;
    return details;
}

QCoro::Task<RunArtifactDetails> details(QUrl storageRoot, QString sessionID, std::optional<ConsoleTranscriptStatus> status,
                                        platform::Cancellation cancellation)
{
    const SessionArtifacts paths(storageRoot, sessionID); // refuses a bad identifier before any file work
    // The file work gets its own flag, set when the caller's is.
    const platform::Cancellation own;
    auto load = [paths, sessionID, status, own] { return loadDetails(paths, sessionID, status, own); };
    co_return co_await platform::coreWork(own, std::move(load), cancellation);
}

} // namespace orvane::AppArtifacts
