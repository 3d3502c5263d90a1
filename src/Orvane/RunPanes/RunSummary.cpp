/*
 * Shows the state of the active run, or of the first recent one, on a card with its controls.
 * RunSummaryFacts copies the model's values, static functions derive titles, symbols, tints and
 * times from that copy, and refreshRun puts the results into the widgets. The run controls, the
 * selector and the attention button have refresh functions of their own that read the model or the
 * navigation directly. The constructor calls build first, because the refreshes write to the
 * widgets it creates, then connects the signals and refreshes once. Clicks go to the model and the
 * navigation, and the card follows through their change signals.
 */
#include "Orvane/RunPanes/RunSummary.h"

#include "Orvane/Components/OvHairline.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/ArtifactFeedback.h"
#include "Orvane/RunPanes/RunArtifactActions.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

QColor runSummaryColor(RunSummary::Tint tint, const OvTheme &theme)
{
    switch (tint) {
    case RunSummary::Tint::fault: return theme.fault();
    case RunSummary::Tint::accent: return theme.accent();
    case RunSummary::Tint::secondary: break;
    }
    return theme.secondary();
}

void setRunSummaryTextColor(QWidget *widget, const QColor &color)
{
    // QLabel draws its text with WindowText; Text is set as well for a widget that draws with that
    // role.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The 40-point status icon: a tinted plate with the run's symbol or a small progress mark.
class RunSummaryStatusIcon final : public QWidget {
public:
    explicit RunSummaryStatusIcon(QWidget *parent) : QWidget(parent), m_mark(new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::small))
    {
        setObjectName(QStringLiteral("run-status-icon"));
        setFixedSize(40, 40);
        // The plate has a fixed size, so centring the mark once is enough.
        m_mark->move((width() - m_mark->width()) / 2, (height() - m_mark->height()) / 2);
        m_mark->hide();
        // The mark holds a theme of its own and has to be given the new one; the plate and symbol
        // read the current theme when they are painted.
        followAppearance(this, [this] { m_mark->setTheme(OvTheme::current()); });
    }

    // This hides QWidget::show(), so a caller needs a pointer of this type to reach it.
    void show(RunSummary::Tint tint, bool progress, const QString &symbol)
    {
        m_tint = tint;
        m_symbol = symbol;
        m_mark->setVisible(progress);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        const QColor tone = runSummaryColor(m_tint, theme);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 9, withOpacity(tone, 0.10));
        // The plate is already drawn here. The progress mark is a child that paints itself above
        // it, so the symbol is left out while the mark is visible.
        if (m_mark->isVisible() || m_symbol.isEmpty()) return;
        const int side = OvSymbol::sideFor(17);
        // Dividing by 2.0 keeps half pixels: a side of 21 in the 40-point plate would start at
        // 9.5, where integer division would put it off centre at 9.
        OvSymbol::paint(painter, m_symbol, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), tone);
    }

private:
    OvWorkingMark *m_mark;
    RunSummary::Tint m_tint = RunSummary::Tint::secondary;
    QString m_symbol;
};

QString capitalizedState(AppRunState state)
{
    QString name = toString(state);
    // An empty name has no first character to change, so it is returned as it is.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

} // namespace

// Takes one copy of the values, so that the functions called with it in one refresh agree with
// each other and can be called without a model.
RunSummaryFacts RunSummaryFacts::of(const OrvaneAppModel &model)
{
    RunSummaryFacts facts;
    facts.activeSessionID = model.activeSessionID();
    facts.activeState = model.activeState();
    facts.activeLabel = model.activeLabel();
    facts.runMessage = model.runMessage();
    facts.runStop = model.runStop();
    facts.startingRun = model.startingRun();
    facts.activeSession = model.activeSession();
    facts.selectedSession = model.selectedSession();
    facts.recentRuns = model.recentRuns();
    return facts;
}

// Derived values.

std::optional<ConsoleSessionSummary> RunSummary::displayedRun(const RunSummaryFacts &facts)
{
    // With no active run the first of the recent runs stands in; an empty list means there is no
    // run to show.
    if (!facts.activeSessionID) {
        if (facts.recentRuns.isEmpty()) return std::nullopt;
        return facts.recentRuns.first();
    }
    // Either session may belong to another run, so its ID has to match. With "b" active, an active
    // session "a" is passed over and a selected session "b" is returned. If neither matches, the
    // result is empty instead of the details of a different run.
    for (const auto *candidate : {&facts.activeSession, &facts.selectedSession}) {
        if (*candidate && (*candidate)->id == *facts.activeSessionID) return **candidate;
    }
    return std::nullopt;
}

bool RunSummary::isLive(const RunSummaryFacts &facts)
{
    // An ID alone does not make a run live: one that is idle or finished keeps its badge and gets
    // no running clock.
    return facts.activeSessionID && facts.activeState != AppRunState::idle && !isFinished(facts.activeState);
}

bool RunSummary::needsAttention(const RunSummaryFacts &facts)
{
    if (facts.activeState == AppRunState::failed) return true;
    // A pause without a fault is not a problem, and the card stays in the accent colour for it.
    if (facts.activeState == AppRunState::paused && facts.runStop && facts.runStop->isFault) return true;
    // While a run is active its state alone decides; a recorded "failed" counts just when no run
    // is active.
    if (facts.activeSessionID) return false;
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    return run && run->status == QLatin1String("failed");
}

RunSummary::Tint RunSummary::tint(const RunSummaryFacts &facts)
{
    // Tested before the live state, because a run paused at a fault is both and has to show the
    // fault colour.
    if (needsAttention(facts)) return Tint::fault;
    return isLive(facts) ? Tint::accent : Tint::secondary;
}

QString RunSummary::title(const RunSummaryFacts &facts)
{
    // Idle is not a live state, so without this test a run that was just created would fall
    // through to "Last run".
    if (facts.activeSessionID && facts.activeState == AppRunState::idle)
        return facts.startingRun ? QStringLiteral("Preparing the run") : QStringLiteral("Run created");
    if (isLive(facts)) {
        // The states without a title here leave the switch and are handled by the lines below it.
        switch (facts.activeState) {
        case AppRunState::building: return QStringLiteral("Building your app");
        case AppRunState::installing: return QStringLiteral("Installing on device");
        case AppRunState::attaching: return QStringLiteral("Connecting debugger");
        case AppRunState::running: return QStringLiteral("App is running");
        case AppRunState::paused:
            return facts.runStop && facts.runStop->isFault ? QStringLiteral("Stopped at a fault") : QStringLiteral("Run paused");
        case AppRunState::stopping: return QStringLiteral("Stopping the run");
        default: break;
        }
    }
    if (facts.activeSessionID && facts.activeState == AppRunState::failed) return QStringLiteral("The run needs attention");
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    // Also the answer when there is no run at all: an empty record gives "Last run".
    return run && run->status == QLatin1String("failed") ? QStringLiteral("The last run failed") : QStringLiteral("Last run");
}

QString RunSummary::subtitle(const RunSummaryFacts &facts)
{
    // The active label is used even when no session record matches the active ID.
    if (facts.activeSessionID) return facts.activeLabel;
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    if (!run) return {};
    QStringList parts;
    // The bundle identifier stands in for a missing target name. Parts that are absent are not
    // added, so no stray separator appears: "Demo" and "Phone" are joined by the dot, while a
    // device alone gives just "Phone".
    if (run->targetName)
        parts << *run->targetName;
    else if (run->bundleIdentifier)
        parts << *run->bundleIdentifier;
    if (run->deviceName) parts << *run->deviceName;
    return parts.join(QStringLiteral("  \u00B7  "));
}

std::optional<QString> RunSummary::actionRunID(const RunSummaryFacts &facts)
{
    // Returned without looking for a session record, so the actions are there for an active run
    // whose record has not arrived.
    if (facts.activeSessionID) return facts.activeSessionID;
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    return run ? std::optional<QString>(run->id) : std::nullopt;
}

std::optional<QString> RunSummary::message(const RunSummaryFacts &facts)
{
    // A present message, even an empty one, wins over the recorded one.
    std::optional<QString> text = facts.runMessage;
    if (!text) {
        const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
        if (run) text = run->lastMessage;
    }
    // Empty text counts as no message. With an empty runMessage and a recorded "Build failed" the
    // result is nothing, and the message line is hidden.
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

bool RunSummary::showsProgress(const RunSummaryFacts &facts)
{
    // Running and paused are live too, but they are left out here and show a symbol in place of
    // the progress mark.
    if (isLive(facts)) {
        switch (facts.activeState) {
        case AppRunState::building:
        case AppRunState::installing:
        case AppRunState::attaching:
        case AppRunState::stopping: return true;
        default: break;
        }
    }
    // No active ID is asked for, so a start that is under way shows progress while the state is
    // still idle.
    return facts.startingRun && facts.activeState == AppRunState::idle;
}

QString RunSummary::statusSymbol(const RunSummaryFacts &facts)
{
    // The order matters: a fault stop is live as well and would get the pause symbol if the live
    // test came first. The recorded outcome is used when neither applies.
    if (needsAttention(facts)) return QStringLiteral("exclamationmark.circle");
    if (isLive(facts)) return facts.activeState == AppRunState::paused ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    switch (shownOutcome(facts).kind) {
    case RunDisplay::OutcomeKind::success: return QStringLiteral("checkmark");
    case RunDisplay::OutcomeKind::failure: return QStringLiteral("exclamationmark.circle");
    case RunDisplay::OutcomeKind::stopped: return QStringLiteral("stop.fill");
    case RunDisplay::OutcomeKind::ended: return QStringLiteral("minus.circle");
    case RunDisplay::OutcomeKind::unfinished: return QStringLiteral("circle.dotted");
    case RunDisplay::OutcomeKind::saved: break;
    }
    return QStringLiteral("circle");
}

RunDisplay::RecordedOutcome RunSummary::shownOutcome(const RunSummaryFacts &facts)
{
    // Comes first because, with no active ID, displayedRun would give a recent run, and its
    // outcome would stand on the badge during the new start.
    if (facts.startingRun && facts.activeState == AppRunState::idle) return {QStringLiteral("Preparing"), RunDisplay::OutcomeKind::unfinished};
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    std::optional<RunDisplay::RecordedOutcome> recorded;
    // A record without a status leaves this empty, so the cases below can tell it from a real
    // outcome.
    if (run && run->status) recorded = RunDisplay::recordedOutcome(run->status, run->metadataJSON);
    // The record of an active run that has just ended may still tell an earlier state.
    if (facts.activeSessionID && isFinished(facts.activeState) && (!recorded || recorded->kind == RunDisplay::OutcomeKind::unfinished))
        return RunDisplay::recordedOutcome(toString(facts.activeState), std::nullopt, std::nullopt);
    // A record with a settled outcome is kept, even for an active run that has finished, because
    // it was made with the metadata that the bare state lacks. For a state of failed and a record
    // still of kind unfinished, the return above has already answered from the state.
    if (recorded) return *recorded;
    // An active run with no usable record is described by its current state.
    if (facts.activeSessionID) return RunDisplay::recordedOutcome(toString(facts.activeState), std::nullopt, std::nullopt);
    return RunDisplay::recordedOutcome(std::nullopt, std::nullopt, std::nullopt);
}

QString RunSummary::badgeText(const RunSummaryFacts &facts)
{
    return shownOutcome(facts).word;
}

OvStatusBadge::Kind RunSummary::badgeKind(const RunSummaryFacts &facts)
{
    return needsAttention(facts) ? OvStatusBadge::Kind::fault : OvStatusBadge::Kind::neutral;
}

// Empty when the run is not live, has no matching record, or has a creation time that cannot be
// read. refreshRun then looks for a recorded duration.
std::optional<QDateTime> RunSummary::liveStart(const RunSummaryFacts &facts)
{
    if (!isLive(facts)) return std::nullopt;
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    return run ? RunDisplay::date(run->createdAt) : std::nullopt;
}

std::optional<QString> RunSummary::recordedElapsed(const RunSummaryFacts &facts)
{
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    return run ? RunDisplay::elapsed(run->createdAt, run->finishedAt) : std::nullopt;
}

std::optional<QString> RunSummary::elapsedText(double seconds)
{
    // Infinity and NaN have no whole number of seconds, and converting them to an integer would be
    // undefined.
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::trunc(seconds);
    // 2^63 is the first value past the range; the lowest value is -2^63 itself.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    // The range check above has to come before this cast, which is undefined for a value that does
    // not fit. A negative count, as when the clock is behind the creation time, is shown as 0s.
    const qint64 count = std::max<qint64>(0, static_cast<qint64>(whole));
    if (count < 60) return QString::number(count) + QLatin1Char('s');
    // Minutes are not split into hours: 59.9 gives "59s", 60 gives "1m 0s" and 3725 gives "62m
    // 5s".
    return QString::number(count / 60) + QStringLiteral("m ") + QString::number(count % 60) + QLatin1Char('s');
}

bool RunSummary::runSelectorShown(const QList<AppRunStatus> &rows, const std::optional<QString> &activeSessionID)
{
    if (rows.isEmpty()) return false;
    // A single row that is already active offers no choice. A single row that is not active is
    // shown, also when there is no active ID, so that the user can get to it.
    return !(rows.size() == 1 && rows.first().id == activeSessionID);
}

QString RunSummary::runSelectorTitle(qsizetype count)
{
    return QStringLiteral("Runs (") + QString::number(count) + QLatin1Char(')');
}

QString RunSummary::runItemTitle(const AppRunStatus &row)
{
    return row.projectName + QStringLiteral(" \u00B7 ") + row.label + QStringLiteral(" \u00B7 ") + capitalizedState(row.state);
}

QString RunSummary::pauseTitle(AppRunState state)
{
    return state == AppRunState::paused ? QStringLiteral("Continue") : QStringLiteral("Pause");
}

QString RunSummary::pauseSymbol(AppRunState state)
{
    return state == AppRunState::paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString RunSummary::stopTitle(AppRunState state)
{
    // In these states the app has not started to run yet, so the button calls off the start. Other
    // states, stopping included, get "Stop".
    switch (state) {
    case AppRunState::building:
    case AppRunState::installing:
    case AppRunState::attaching: return QStringLiteral("Cancel");
    default: break;
    }
    return QStringLiteral("Stop");
}

std::optional<QString> RunSummary::inspectTitle(const RunSummaryFacts &facts)
{
    // Covers a pause of any kind, with or without a fault, and wins over a recorded failure. An
    // empty result hides the button.
    if (facts.activeState == AppRunState::paused) return QStringLiteral("Inspect Stop");
    const std::optional<ConsoleSessionSummary> run = displayedRun(facts);
    if (run && run->status == QLatin1String("failed")) return QStringLiteral("Inspect Failure");
    return std::nullopt;
}

// The card.

RunSummary::RunSummary(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent, RunSummaryTiming timing)
    : OvSurface(16, parent), m_model(model), m_navigation(navigation), m_timing(timing)
{
    setObjectName(QStringLiteral("run-summary"));
    // As tall as its content, however much room the column has.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Has to precede the connections and refreshes below, which use the widgets made here.
    build();

    // These are the values that RunSummaryFacts copies; one added there needs its signal here, or
    // the card would keep showing the old value. A change that emits several signals just repeats
    // the refresh with the same result.
    for (const auto signal : {&OrvaneAppModel::activeSessionIDChanged, &OrvaneAppModel::activeStateChanged, &OrvaneAppModel::activeLabelChanged,
                              &OrvaneAppModel::runMessageChanged, &OrvaneAppModel::runStopChanged, &OrvaneAppModel::startingRunChanged,
                              &OrvaneAppModel::activeSessionChanged, &OrvaneAppModel::selectedSessionChanged, &OrvaneAppModel::recentRunsChanged})
        connect(&m_model, signal, this, &RunSummary::refreshRun);
    for (const auto signal : std::initializer_list<void (OrvaneAppModel::*)()>{&OrvaneAppModel::activeSessionIDChanged, &OrvaneAppModel::activeStateChanged, &OrvaneAppModel::controlPendingChanged,
                              &OrvaneAppModel::quittingChanged})
        connect(&m_model, signal, this, &RunSummary::refreshControls);
    for (const auto signal : {&OrvaneAppModel::runStatusesChanged, &OrvaneAppModel::selectedProjectIDChanged, &OrvaneAppModel::projectsChanged,
                              &OrvaneAppModel::activeSessionIDChanged})
        connect(&m_model, signal, this, &RunSummary::refreshSelector);
    connect(&m_model, &OrvaneAppModel::activeSessionIDChanged, this, &RunSummary::refreshAttention);
    connect(&m_navigation, &WorkspaceNavigation::pendingAttentionIDChanged, this, &RunSummary::refreshAttention);
    // refreshRun sets the text colours from the theme, so running it again is enough to recolour
    // the card.
    followAppearance(this, [this] { refreshRun(); });

    // The signals tell of later changes, so the first state is read here.
    refreshRun();
    refreshControls();
    refreshSelector();
    refreshAttention();
}

void RunSummary::build()
{
    contentLayout()->setSpacing(16);

    // Header row.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("run-summary-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    m_icon = new RunSummaryStatusIcon(header);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("run-summary-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(OvTheme::titleFont());
    texts->addWidget(m_title);
    // Eliding in the middle keeps both ends readable: the target at the start and the device at
    // the end.
    m_subtitle = new ElidedLabel(QString(), Qt::ElideMiddle, header);
    m_subtitle->setObjectName(QStringLiteral("run-summary-subtitle"));
    m_subtitle->setFont(OvTheme::bodyFont());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    // The selector, badge, elapsed time and controls share one line, centred on each other; the line
    // keeps to the top of the header.
    auto *trailing = new QWidget(header);
    trailing->setObjectName(QStringLiteral("run-summary-controls"));
    auto *controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_selector = new OvButton(QString(), OvActionRole::secondary, true, trailing);
    m_selector->setSymbol(QStringLiteral("square.stack"));
    m_selector->setObjectName(QStringLiteral("active-run-selector"));
    m_selector->setAccessibleName(QStringLiteral("Select active run"));
    // The options are built at the click, so the menu lists the runs of that moment.
    connect(m_selector, &QAbstractButton::clicked, this, [this] { presentMenu(runSelectorOptions(), m_selector, false); });
    controls->addWidget(m_selector, 0, Qt::AlignVCenter);

    m_badge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, trailing);
    m_badge->setObjectName(QStringLiteral("run-status-badge"));
    controls->addWidget(m_badge, 0, Qt::AlignVCenter);

    m_elapsed = new QLabel(trailing);
    m_elapsed->setObjectName(QStringLiteral("run-elapsed"));
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setFont(OvTheme::monoFont());
    controls->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    // Created stopped; refreshElapsed starts and stops it as a live start time comes and goes.
    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(m_timing.elapsedInterval);
    connect(m_elapsedTimer, &QTimer::timeout, this, &RunSummary::tickElapsed);

    m_pause = new OvButton(QString(), OvActionRole::secondary, false, trailing);
    m_pause->setObjectName(QStringLiteral("pause-continue-button"));
    connect(m_pause, &QAbstractButton::clicked, this, &RunSummary::pauseOrContinue);
    controls->addWidget(m_pause, 0, Qt::AlignVCenter);
    m_stop = new OvButton(QString(), OvActionRole::destructive, false, trailing);
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setObjectName(QStringLiteral("stop-button"));
    // A click on a run control leaves the focus where the user was: the control changes or goes with
    // the run's state, and would hand the focus to whatever comes next. The keyboard still reaches them.
    for (OvButton *control : {m_pause, m_stop}) control->setFocusPolicy(Qt::TabFocus);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_model.stopRun(); });
    controls->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addWidget(trailing, 0, Qt::AlignTop);
    addContent(header);

    // Message line: at most three lines.
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("run-summary-message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(OvTheme::captionFont());
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Longer text is cut off at this height; refreshRun puts the whole message in the tool tip.
    m_message->setMaximumHeight(QFontMetrics(OvTheme::captionFont()).lineSpacing() * 3);
    addContent(m_message);

    // Divider, actions row and log path line, for the run the actions apply to.
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("run-summary-actions"));
    auto *actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(16);
    actions->addWidget(new OvHairline(0.55, m_actions));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Starts without a session. refreshRun sets the ID whenever it shows this part of the card,
    // for these actions and the log path alike.
    m_artifactActions = new RunArtifactActions(m_model, QString(), true, QStringLiteral("copy-log-path"), m_actions);
    buttons->addWidget(m_artifactActions, 0, Qt::AlignVCenter);
    // Takes up the free width, so the artifact actions stay on the left and the two buttons go to
    // the right edge.
    buttons->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_inspect = new OvButton(QString(), OvActionRole::quiet, false, m_actions);
    m_inspect->setSymbol(QStringLiteral("scope"));
    m_inspect->setObjectName(QStringLiteral("inspect-stop-button"));
    connect(m_inspect, &QAbstractButton::clicked, this, &RunSummary::inspect);
    buttons->addWidget(m_inspect, 0, Qt::AlignVCenter);
    m_viewConsole = new OvButton(QStringLiteral("View Console"), OvActionRole::quiet, false, m_actions);
    m_viewConsole->setSymbol(QStringLiteral("terminal"));
    m_viewConsole->setObjectName(QStringLiteral("view-console-button"));
    connect(m_viewConsole, &QAbstractButton::clicked, this, &RunSummary::viewConsole);
    buttons->addWidget(m_viewConsole, 0, Qt::AlignVCenter);
    actions->addLayout(buttons);
    m_logPath = new ArtifactFeedback(m_model, QString(), false, m_actions);
    actions->addWidget(m_logPath);
    addContent(m_actions);

    m_attention = new OvButton(QStringLiteral("The active run needs attention"), OvActionRole::secondary, false, this);
    m_attention->setSymbol(QStringLiteral("arrow.up.right"));
    m_attention->setObjectName(QStringLiteral("run-attention-button"));
    connect(m_attention, &QAbstractButton::clicked, this, &RunSummary::openAttention);
    // The left alignment keeps the button at its own width; without it the layout would stretch it
    // across the card.
    contentLayout()->addWidget(m_attention, 0, Qt::AlignLeft);
}

void RunSummary::refreshRun()
{
    const RunSummaryFacts facts = RunSummaryFacts::of(m_model);
    const OvTheme theme = OvTheme::current();
    const bool live = isLive(facts);
    const Tint shade = tint(facts);

    m_shownProgress = showsProgress(facts);
    // While progress is shown there is no symbol, so the icon has one mark at a time.
    m_shownSymbol = m_shownProgress ? QString() : statusSymbol(facts);
    static_cast<RunSummaryStatusIcon *>(m_icon)->show(shade, m_shownProgress, m_shownSymbol);
    m_title->setText(title(facts));
    m_subtitle->setFullText(subtitle(facts));
    setRunSummaryTextColor(m_subtitle, theme.secondary());

    // A live run is told by the title and the running clock; the badge is for runs that are not
    // live.
    m_badge->setVisible(!live);
    m_badge->setText(badgeText(facts));
    m_badge->setKind(badgeKind(facts));

    const std::optional<QString> text = message(facts);
    m_message->setVisible(text.has_value());
    m_message->setText(text.value_or(QString()));
    setPlainToolTip(m_message, text.value_or(QString()));
    setRunSummaryTextColor(m_message, needsAttention(facts) ? theme.fault() : theme.secondary());

    const std::optional<QString> runID = actionRunID(facts);
    // With no run to act on, the whole part is hidden, and the IDs set earlier stay in the hidden
    // widgets until the next run.
    m_actions->setVisible(runID.has_value());
    if (runID) {
        m_artifactActions->setSessionID(*runID);
        m_logPath->setSessionID(*runID);
    }
    const std::optional<QString> inspectText = inspectTitle(facts);
    m_inspect->setVisible(inspectText.has_value());
    m_inspect->setText(inspectText.value_or(QString()));

    // Stored before refreshElapsed, which decides from it whether the clock runs.
    m_liveStart = liveStart(facts);
    refreshElapsed();
    // The label has two uses: a running clock or a recorded duration. refreshElapsed has stopped
    // the timer in this case, so no tick will overwrite the recorded text.
    if (!m_liveStart) {
        const std::optional<QString> recorded = recordedElapsed(facts);
        m_elapsed->setVisible(recorded.has_value());
        m_elapsed->setText(recorded.value_or(QString()));
    }
    setRunSummaryTextColor(m_elapsed, theme.secondary());
}

// The timeline exists only while a live run with a readable start is shown.
void RunSummary::refreshElapsed()
{
    if (!m_liveStart) {
        m_elapsedTimer->stop();
        // The tip speaks of the time since creation, which would be wrong beside a recorded
        // duration.
        setPlainToolTip(m_elapsed, QString());
        return;
    }
    setPlainToolTip(m_elapsed, QStringLiteral("Elapsed since this run was created"));
    // Starting an active timer again would begin its interval anew, so frequent refreshes could
    // hold back the next tick.
    if (!m_elapsedTimer->isActive()) m_elapsedTimer->start();
    // Shows the time at once instead of after the first interval.
    tickElapsed();
}

void RunSummary::tickElapsed()
{
    if (!m_liveStart) return;
    // Worked out from the start time on each tick and not counted up, so late ticks add no error.
    // 1500 ms become 1.5 and show as "1s".
    const std::optional<QString> text = elapsedText(m_liveStart->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    m_elapsed->setVisible(text.has_value());
    m_elapsed->setText(text.value_or(QString()));
}

void RunSummary::refreshControls()
{
    const AppRunState state = m_model.activeState();
    // While a request is pending the button stays in place but disabled, so the controls beside it
    // do not move.
    m_pause->setVisible(m_model.canPauseOrContinue() || m_model.controlPending());
    m_pause->setEnabled(m_model.canPauseOrContinue());
    m_pause->setText(pauseTitle(state));
    m_pause->setSymbol(pauseSymbol(state));
    // Kept visible during stopping for the same reason, and enabled again once the model allows a
    // stop.
    m_stop->setVisible(m_model.canStopRun() || state == AppRunState::stopping);
    m_stop->setEnabled(m_model.canStopRun());
    m_stop->setText(stopTitle(state));
}

void RunSummary::refreshSelector()
{
    const QList<AppRunStatus> rows = m_model.projectRunStatuses();
    m_selector->setVisible(runSelectorShown(rows, m_model.activeSessionID()));
    m_selector->setText(runSelectorTitle(rows.size()));
}

QList<OvMenuOption> RunSummary::runSelectorOptions() const
{
    QList<OvMenuOption> options;
    // The action holds the model's address and a copy of the ID, not the card or the loop's row,
    // so it does not depend on either when it is chosen. The model has to outlive the menu.
    OrvaneAppModel *model = &m_model;
    for (const AppRunStatus &row : m_model.projectRunStatuses()) {
        const QString id = row.id;
        options.push_back(OvMenuOption::item(runItemTitle(row), [model, id] { model->activateRun(id); }));
    }
    return options;
}

void RunSummary::refreshAttention()
{
    const std::optional<QString> &pending = m_navigation.pendingAttentionID();
    // The first test is needed: two empty optionals compare equal, so without it the button would
    // appear when nothing is pending and no run is active.
    m_attention->setVisible(pending && pending == m_model.activeSessionID());
}

void RunSummary::selectRun(const QString &runID)
{
    // A run that is already selected is not selected again, which spares the model a needless
    // selection.
    if (m_model.selectedSessionID() != runID) m_model.selectSession(runID);
}

void RunSummary::pauseOrContinue()
{
    // Read before the request, which may change the state: afterwards a pause could no longer be
    // told from a continue.
    const AppRunState state = m_model.activeState();
    m_model.pauseOrContinue();
    const std::optional<QString> active = m_model.activeSessionID();
    // Pausing a running app leads to the debugger. Continuing leaves the user on the present page,
    // as does a pause after which no run is active.
    if (state != AppRunState::running || !active) return;
    selectRun(*active);
    // The user is being taken to the run, so its notice is done with; the navigation's signal then
    // hides the attention button.
    m_navigation.setPendingAttentionID(std::nullopt);
    m_navigation.showDiagnostics(DiagnosticsSection::debugger);
}

void RunSummary::inspect()
{
    const RunSummaryFacts facts = RunSummaryFacts::of(m_model);
    // Taken from the copy made before the selection, so that the page opened fits the state at the
    // click: the debugger for a pause, the console for a failure.
    const bool paused = facts.activeState == AppRunState::paused;
    if (const std::optional<QString> runID = actionRunID(facts)) selectRun(*runID);
    m_navigation.setPendingAttentionID(std::nullopt);
    m_navigation.showDiagnostics(paused ? DiagnosticsSection::debugger : DiagnosticsSection::console);
}

void RunSummary::viewConsole()
{
    // With no run to select, the console is opened all the same.
    if (const std::optional<QString> runID = actionRunID(RunSummaryFacts::of(m_model))) selectRun(*runID);
    m_navigation.setPendingAttentionID(std::nullopt);
    m_navigation.showDiagnostics(DiagnosticsSection::console);
}

void RunSummary::openAttention()
{
    // Read before the selection and the pending ID change, so that the destination rests on the
    // stop the notice was about.
    const bool fault = m_model.runStop() && m_model.runStop()->isFault;
    // The ID is copied, because the next line clears the one the navigation holds.
    if (const std::optional<QString> pending = m_navigation.pendingAttentionID()) selectRun(*pending);
    m_navigation.setPendingAttentionID(std::nullopt);
    // A fault stop is examined in the debugger; another reason for attention leads to the run's
    // console.
    m_navigation.showDiagnostics(fault ? DiagnosticsSection::debugger : DiagnosticsSection::console);
}

} // namespace orvane
