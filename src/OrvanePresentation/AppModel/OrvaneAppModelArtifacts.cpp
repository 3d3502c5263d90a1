// Actions on a run's evidence: copy the log's path, copy the run context, reveal the log; forwarded
// to the host when the window mirrors another Mac.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"
#include "Platform/FutureAwait.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"

#include <QtCore/QPromise>

namespace orvane {

using namespace consolemodel;
using platform::Cancellation;

namespace {

// The switch has no default and reveal breaks out of it, so the return after it serves reveal and
// the function yields a sentence for whatever value arrives. finishArtifactAction repeats these
// sentences as fallbacks for a host's answer, so a change of wording belongs in both places.
QString confirmation(RunArtifactAction action)
{
    switch (action) {
    case RunArtifactAction::copyPath:
        return QStringLiteral("Log path copied");
    case RunArtifactAction::copyContext:
        return QStringLiteral("Run context copied");
    case RunArtifactAction::reveal:
        break;
    }
    return QStringLiteral("Log revealed in Finder");
}

// When nothing showed the log: the sentence, and what the user can do instead.
const QString revealFailure = QStringLiteral("Could not open the file manager.");
const QString revealFailureAdvice =
    QStringLiteral("No file manager answered, and the desktop could not open the log's folder. Select the path to copy it, or use Copy Log Path.");

// The answer of a reveal, given once; an answer that is dropped unanswered counts as nothing shown.
struct RevealAnswer {
    // Started in the constructor, so a future taken from it is already waiting when the callback
    // is handed out.
    QPromise<bool> promise;
    bool given = false;
    RevealAnswer() { promise.start(); }
    ~RevealAnswer() { give(false); }
    void give(bool shown)
    {
        // The first answer wins: after give(true), the give(false) from the destructor returns
        // here and the result stays true. QPromise is therefore finished exactly once.
        if (given) return;
        given = true;
        promise.addResult(shown);
        promise.finish();
    }
};

RemoteWorkspaceAction forwarded(RunArtifactAction action, const QString &sessionID)
{
    switch (action) {
    case RunArtifactAction::copyPath:
        return RemoteWorkspaceAction::copyLogPath(sessionID);
    case RunArtifactAction::copyContext:
        return RemoteWorkspaceAction::copyRunContext(sessionID);
    case RunArtifactAction::reveal:
        break;
    }
    return RemoteWorkspaceAction::revealLog(sessionID);
}

} // namespace

// Starts an action and returns at once. The outcome arrives later as m_artifactFeedback, from
// artifactActionBody for a local run or from finishArtifactAction when the action was forwarded to
// the host.
void OrvaneAppModel::performArtifactAction(RunArtifactAction action, const QString &sessionID)
{
    if (quitting()) return;
    if (mirrorsHost()) {
        if (m_artifactTask) m_artifactTask->cancellation.cancel();
        assign(m_artifactBusySessionID, sessionID, &OrvaneAppModel::artifactBusySessionIDChanged);
        assign(m_artifactFeedback, std::nullopt, &OrvaneAppModel::artifactFeedbackChanged);
        // An accepted request keeps the busy mark until finishArtifactAction or clearArtifactBusy
        // removes it. If intercept returns false, the mark is taken back here, as no answer is to
        // be expected.
        if (!m_remoteLinkBox->intercept(forwarded(action, sessionID)))
            assign(m_artifactBusySessionID, std::nullopt, &OrvaneAppModel::artifactBusySessionIDChanged);
        return;
    }
    if (m_artifactTask) m_artifactTask->cancellation.cancel();
    // Cancellation is cooperative, so an earlier action may still be running after the cancel
    // above. The token lets it find out that it has been replaced.
    const std::int64_t token = m_artifactGate.advance();
    // Project and status are read now, before the task waits for the loader, so they describe the
    // moment of the request; the project is compared with the selection again before feedback is
    // shown.
    const std::optional<QUuid> project = m_selectedProjectID;
    const std::optional<ConsoleTranscriptStatus> status = transcriptStatus(sessionID);
    assign(m_artifactBusySessionID, sessionID, &OrvaneAppModel::artifactBusySessionIDChanged);
    assign(m_artifactFeedback, std::nullopt, &OrvaneAppModel::artifactFeedbackChanged);
    m_artifactTask = launchOwnedTask(true, [this, action, sessionID, status, project, token](Cancellation cancellation) {
        return artifactActionBody(action, sessionID, status, project, token, cancellation);
    });
}

// The parameters are taken by value because a coroutine copies them into its frame; a reference to
// the caller's session ID could dangle after the first suspension.
platform::ModelTask<> OrvaneAppModel::artifactActionBody(RunArtifactAction action, QString sessionID, std::optional<ConsoleTranscriptStatus> status,
                                                 std::optional<QUuid> project, std::int64_t token, Cancellation cancellation)
{
    // Evaluated afresh at each use, since a newer action, a cancellation or quitting can come in
    // during any co_await.
    const auto superseded = [&] { return cancellation.isCancelled() || !m_artifactGate.holds(token) || quitting(); };
    try {
        const RunArtifactDetails details = co_await m_artifactLoader(m_storageRoot, sessionID, status, cancellation);
        if (!superseded()) {
            // The location is recorded before the action is carried out, so artifactLocation can
            // use it even when a reveal then fails.
            QMap<QString, QUrl> locations = m_artifactLocations;
            locations.insert(sessionID, details.log.url);
            assign(m_artifactLocations, std::move(locations), &OrvaneAppModel::artifactLocationsChanged);
            switch (action) {
            case RunArtifactAction::copyPath:
                if (m_artifactEffects.copy) m_artifactEffects.copy(filePath(details.log.url));
                break;
            case RunArtifactAction::copyContext:
                if (m_artifactEffects.copy) m_artifactEffects.copy(details.contextText);
                break;
            case RunArtifactAction::reveal:
                break;
            }
            bool shown = true;
            if (action == RunArtifactAction::reveal) {
                // Stays false when no reveal effect is set, which leads to the same failure
                // message as a reveal that was answered with false.
                shown = false;
                if (m_artifactEffects.reveal) {
                    // Only the effect holds the answer, so one it drops still ends the wait.
                    auto answer = std::make_shared<RevealAnswer>();
                    // The future must be taken before the reset below, which gives up this
                    // coroutine's hold on the promise.
                    const QFuture<bool> answered = answer->promise.future();
                    m_artifactEffects.reveal(details.log.url, [answer](bool revealed) { answer->give(revealed); });
                    // Without this the pointer would live on in the coroutine frame during the
                    // wait, the destructor could not answer for a dropped callback, and the wait
                    // would not end.
                    answer.reset();
                    shown = co_await platform::awaitFuture(answered);
                }
            }
            // The effect has happened; a user who moved to another project is not told about it.
            if (!superseded() && m_selectedProjectID == project) {
                // The token doubles as the feedback's id, by which scheduleFeedbackClear and
                // clearFeedbackLater recognise it.
                ArtifactActionFeedback feedback{token, sessionID, confirmation(action), filePath(details.log.url), details.issues};
                if (!shown) {
                    feedback.message = revealFailure;
                    // A non-empty issue list also exempts the feedback from the timed clear, so
                    // the advice stays until it is dismissed or replaced.
                    feedback.issues.push_back(revealFailureAdvice);
                }
                assign(m_artifactFeedback, std::move(feedback), &OrvaneAppModel::artifactFeedbackChanged);
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isCancellationError(error) && !superseded() && m_selectedProjectID == project)
            assign(m_artifactFeedback,
                   ArtifactActionFeedback{token, sessionID, QStringLiteral("Cannot prepare run log"), std::nullopt,
                                          QStringList{platform::errorDescription(error)}},
                   &OrvaneAppModel::artifactFeedbackChanged);
    }
    // A superseded action leaves the busy mark to the one that replaced it.
    if (m_artifactGate.holds(token)) assign(m_artifactBusySessionID, std::nullopt, &OrvaneAppModel::artifactBusySessionIDChanged);
}

// Completes a forwarded action with the host's result. Copying is done here, through this model's
// own copy effect, from the text or path the host sent.
void OrvaneAppModel::finishArtifactAction(const RemoteArtifactResult &result)
{
    QString fallback;
    if (result.action == QLatin1String("copyPath")) {
        fallback = QStringLiteral("Log path copied");
        // The path is preferred and the text is used only when there is no path; with neither,
        // nothing is copied.
        if (const std::optional<QString> text = result.path ? result.path : result.text; text && m_artifactEffects.copy)
            m_artifactEffects.copy(*text);
    } else if (result.action == QLatin1String("copyContext")) {
        fallback = QStringLiteral("Run context copied");
        if (result.text && m_artifactEffects.copy) m_artifactEffects.copy(*result.text);
    } else {
        fallback = QStringLiteral("Log revealed in Finder"); // nothing is revealed on this Mac
    }
    if (result.path) {
        QMap<QString, QUrl> locations = m_artifactLocations;
        locations.insert(result.sessionID, fileLocation(*result.path));
        assign(m_artifactLocations, std::move(locations), &OrvaneAppModel::artifactLocationsChanged);
    }
    // A fresh id keeps a timed clear still waiting for older feedback from removing this one, and
    // makes the token of a local action still under way stale.
    const std::int64_t revision = m_artifactGate.advance();
    assign(m_artifactBusySessionID, std::nullopt, &OrvaneAppModel::artifactBusySessionIDChanged);
    assign(m_artifactFeedback,
           ArtifactActionFeedback{revision, result.sessionID, result.message.isEmpty() ? fallback : result.message, result.path, result.issues},
           &OrvaneAppModel::artifactFeedbackChanged);
}

// Removes only the mark: a running task is not cancelled, and feedback already shown stays.
void OrvaneAppModel::clearArtifactBusy()
{
    assign(m_artifactBusySessionID, std::nullopt, &OrvaneAppModel::artifactBusySessionIDChanged);
}

void OrvaneAppModel::dismissArtifactFeedback()
{
    assign(m_artifactFeedback, std::nullopt, &OrvaneAppModel::artifactFeedbackChanged);
}

// Does nothing unless the given id is that of the feedback now shown and it carries no issues.
void OrvaneAppModel::scheduleFeedbackClear(qint64 id)
{
    if (!m_artifactFeedback || m_artifactFeedback->id != id || !m_artifactFeedback->issues.isEmpty()) return;
    launchOwnedTask(true, [this, id](Cancellation cancellation) { return clearFeedbackLater(id, cancellation); });
}

// The id is checked again after the sleep. If feedback 4 was scheduled and 5 replaced it
// meanwhile, 4 does not match and 5 stays.
platform::ModelTask<> OrvaneAppModel::clearFeedbackLater(qint64 id, Cancellation cancellation)
{
    try {
        co_await platform::sleepFor(m_timing.artifactFeedbackLifetime, cancellation);
    } catch (...) {
        // A cancelled or failed sleep ends the task and leaves the feedback as it is.
        co_return;
    }
    if (!quitting() && m_artifactFeedback && m_artifactFeedback->id == id)
        assign(m_artifactFeedback, std::nullopt, &OrvaneAppModel::artifactFeedbackChanged);
}

// Looks in m_runs first and falls back to the active run, which may not be in that map; null means
// neither knows the session.
std::shared_ptr<AppRunSession> OrvaneAppModel::registeredRun(const QString &sessionID) const
{
    if (const auto run = m_runs.value(sessionID)) return run;
    if (m_activeRun && m_activeRun->id() == sessionID) return m_activeRun;
    return nullptr;
}

// For a registered run, a failed transcript puts the events file ahead of any recorded location;
// otherwise the recorded location wins over the run's transcript. An unregistered session has only
// its recorded location, or none.
std::optional<QUrl> OrvaneAppModel::artifactLocation(const QString &sessionID) const
{
    const std::shared_ptr<AppRunSession> run = registeredRun(sessionID);
    const auto recorded = m_artifactLocations.constFind(sessionID);
    if (!run) return recorded != m_artifactLocations.cend() ? std::optional<QUrl>(*recorded) : std::nullopt;
    if (run->transcriptStatus().state == ConsoleTranscriptState::failed) return run->artifacts().eventsURL();
    if (recorded != m_artifactLocations.cend()) return *recorded;
    return run->artifacts().transcriptURL();
}

// An empty result means that no run is registered for the session, which is different from a
// transcript in the failed state.
std::optional<ConsoleTranscriptStatus> OrvaneAppModel::transcriptStatus(const QString &sessionID) const
{
    const std::shared_ptr<AppRunSession> run = registeredRun(sessionID);
    if (!run) return std::nullopt;
    return run->transcriptStatus();
}

} // namespace orvane
