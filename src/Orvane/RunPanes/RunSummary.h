#pragma once
#include "OrvanePresentation/AppModel/RunDisplay.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "OrvaneHarnessCore/Projects/AppRunState.h"
#include "OrvaneHarnessCore/Projects/DebugStop.h"
#include "OrvanePresentation/AppModel/AppRunStatus.h"

#include <QtCore/QDateTime>

#include <chrono>
#include <optional>

class QLabel;
class QTimer;

namespace orvane {

class ArtifactFeedback;
class ElidedLabel;
class OrvaneAppModel;
class OvButton;
class RunArtifactActions;
class WorkspaceNavigation;

// What the run summary reads of the model, as plain values.
struct RunSummaryFacts {
    std::optional<QString> activeSessionID;
    AppRunState activeState = AppRunState::idle;
    QString activeLabel;
    std::optional<QString> runMessage;
    std::optional<DebugStop> runStop;
    bool startingRun = false;
    std::optional<ConsoleSessionSummary> activeSession;
    std::optional<ConsoleSessionSummary> selectedSession;
    QList<ConsoleSessionSummary> recentRuns;

    static RunSummaryFacts of(const OrvaneAppModel &model);
};

struct RunSummaryTiming {
    // How often the elapsed time of a live run is drawn again.
    std::chrono::milliseconds elapsedInterval{1000};
};

// The card of the selected project's current run: what it is doing, its elapsed time, the run selector,
// pause or continue, stop, the log actions and the way to its console or debugger; without an active run
// it describes the project's last run. Every control calls one operation of the model or the navigation.
class RunSummary final : public OvSurface {
    Q_OBJECT
public:
    enum class Tint { fault, accent, secondary };

    RunSummary(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent = nullptr, RunSummaryTiming timing = {});

    // Derived values, pure.
    static std::optional<ConsoleSessionSummary> displayedRun(const RunSummaryFacts &facts);
    static bool isLive(const RunSummaryFacts &facts);
    static bool needsAttention(const RunSummaryFacts &facts);
    static Tint tint(const RunSummaryFacts &facts);
    static QString title(const RunSummaryFacts &facts);
    static QString subtitle(const RunSummaryFacts &facts);
    static std::optional<QString> actionRunID(const RunSummaryFacts &facts);
    // The message line's text; none hides the line.
    static std::optional<QString> message(const RunSummaryFacts &facts);
    // The progress mark stands in the status icon.
    static bool showsProgress(const RunSummaryFacts &facts);
    // The status icon's symbol when no progress mark is shown.
    static QString statusSymbol(const RunSummaryFacts &facts);
    static QString badgeText(const RunSummaryFacts &facts);
    // The word and kind of the run the card describes when it is not live.
    static RunDisplay::RecordedOutcome shownOutcome(const RunSummaryFacts &facts);
    static OvStatusBadge::Kind badgeKind(const RunSummaryFacts &facts);
    // The start of a live run whose creation time reads as a date: the elapsed time then counts on.
    static std::optional<QDateTime> liveStart(const RunSummaryFacts &facts);
    // The recorded elapsed time of a run that is not live.
    static std::optional<QString> recordedElapsed(const RunSummaryFacts &facts);
    // "59s", "1m 0s", "61m 1s": truncated whole seconds, negative as 0; nothing for an interval that is
    // not finite or beyond a 64-bit count.
    static std::optional<QString> elapsedText(double seconds);
    // Shown unless there is no row, or the only row is the active run.
    static bool runSelectorShown(const QList<AppRunStatus> &rows, const std::optional<QString> &activeSessionID);
    static QString runSelectorTitle(qsizetype count);
    // Project · label · State.
    static QString runItemTitle(const AppRunStatus &row);
    static QString pauseTitle(AppRunState state);
    static QString pauseSymbol(AppRunState state);
    static QString stopTitle(AppRunState state);
    // "Inspect Stop", "Inspect Failure", or none when the button is hidden.
    static std::optional<QString> inspectTitle(const RunSummaryFacts &facts);

    // The parts, for the tests.
    QLabel *titleLabel() const { return m_title; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *statusIcon() const { return m_icon; }
    QString shownStatusSymbol() const { return m_shownSymbol; }
    bool progressShown() const { return m_shownProgress; }
    OvButton *runSelector() const { return m_selector; }
    OvStatusBadge *badge() const { return m_badge; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QTimer *elapsedTimer() const { return m_elapsedTimer; }
    OvButton *pauseButton() const { return m_pause; }
    OvButton *stopButton() const { return m_stop; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *actionsRow() const { return m_actions; }
    RunArtifactActions *artifactActions() const { return m_artifactActions; }
    ArtifactFeedback *logPathLine() const { return m_logPath; }
    OvButton *inspectButton() const { return m_inspect; }
    OvButton *viewConsoleButton() const { return m_viewConsole; }
    OvButton *attentionButton() const { return m_attention; }
    // The run selector's menu rows as they stand.
    QList<OvMenuOption> runSelectorOptions() const;

private:
    void build();
    void refreshRun();
    void refreshElapsed();
    void tickElapsed();
    void refreshControls();
    void refreshSelector();
    void refreshAttention();
    // Selects the run unless it is the selected one already, so that it keeps its console position.
    void selectRun(const QString &runID);

    void pauseOrContinue();
    void inspect();
    void viewConsole();
    void openAttention();

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    const RunSummaryTiming m_timing;
    std::optional<QDateTime> m_liveStart;
    QString m_shownSymbol;
    bool m_shownProgress = false;

    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    OvButton *m_selector = nullptr;
    OvStatusBadge *m_badge = nullptr;
    QLabel *m_elapsed = nullptr;
    QTimer *m_elapsedTimer = nullptr;
    OvButton *m_pause = nullptr;
    OvButton *m_stop = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_actions = nullptr;
    RunArtifactActions *m_artifactActions = nullptr;
    ArtifactFeedback *m_logPath = nullptr;
    OvButton *m_inspect = nullptr;
    OvButton *m_viewConsole = nullptr;
    OvButton *m_attention = nullptr;
};

} // namespace orvane
