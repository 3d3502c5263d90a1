// Build and Run in the application model end to end: the stand-in builds the Sample copy, its
// applications run on this machine and on the fake phone under lldb-vscode-16.
#include "RunsModelFixture.h"

#include "OrvanePresentation/AppModel/WorkbenchValues.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "FileModeSupport.h"
#include "Platform/FileOperations.h"
#include "ProcessTreeSupport.h"

#include <QtCore/QProcess>

using namespace runs_fixture;

namespace {

// Both stream and text must match whole, so the text has to carry its newline. Absence may just
// mean that the output has not been read yet, hence the callers poll it.
bool hasRecord(const OrvaneAppModel &model, const QString &stream, const QString &text)
{
    for (const ConsoleRecord &record : model.records()) {
        if (record.stream == stream && record.text == text) return true;
    }
    return false;
}

bool hasTick(const OrvaneAppModel &model)
{
    for (const ConsoleRecord &record : model.records()) {
        if (record.stream == QLatin1String("device.stdout") && record.text.startsWith(QLatin1String("tick "))) return true;
    }
    return false;
}

// An empty result means that the model holds no row for the run, as after a replacement, which is
// distinct from a row in the idle state.
std::optional<AppRunState> rowState(const OrvaneAppModel &model, const QString &id)
{
    const auto row = model.runStatuses().constFind(id);
    return row == model.runStatuses().cend() ? std::nullopt : std::optional<AppRunState>(row->state);
}

// The states a run's row went through, each once, with whether Build and Run was offered meanwhile.
struct RowTrail {
    std::vector<AppRunState> states;
    std::vector<bool> buildAndRunOffered;
};

// Takes a function for the identifier because the caller connects before Build and Run has made
// one; signals that arrive earlier are ignored. The handler copies that function but writes to
// trail by reference, so trail has to outlive the connection or be disconnected first.
QMetaObject::Connection followRow(const OrvaneAppModel &model, const std::function<std::optional<QString>()> &id, RowTrail &trail)
{
    return QObject::connect(&model, &OrvaneAppModel::runStatusesChanged, [&model, id, &trail] {
        const std::optional<QString> run = id();
        if (!run) return;
        const std::optional<AppRunState> state = rowState(model, *run);
        // Drops a repeat of the last state, since the signal can also come for another change or
        // another run: running, running, paused is stored as running, paused.
        if (!state || (!trail.states.empty() && trail.states.back() == *state)) return;
        trail.states.push_back(*state);
        trail.buildAndRunOffered.push_back(model.canBuildAndRun());
    });
}

std::optional<QString> newRunID(const OrvaneAppModel &model, const QStringList &known)
{
    for (const QString &id : RunsModelProbe{model}.runOrder()) {
        if (!known.contains(id)) return id;
    }
    return std::nullopt;
}

// Every entry the diagnostic log is handed while it lives (all but debug, as the application passes them
// on), written by a writer with the application's cap, all on one day, and kept in order.
class DiagnosticLogScope {
public:
    struct Entry {
        QString level, category, message;
    };

    // The clock is fixed, so all records fall into one day's file whatever the time of the test,
    // and day() can read that file by name.
    DiagnosticLogScope()
        : m_writer(std::make_shared<DiagnosticLogWriter>(m_folder.path(), platform::UserDefaults::inMemory(),
                                                         [] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC); }, 2 * 1024 * 1024,
                                                         604800))
    {
        m_writer->setEnabled(true);
        // Captures copies of the shared pointers and not this, so a call that is still under way
        // on another thread keeps the writer and the list alive.
        tavrin::TavrinLogger::setSink([writer = m_writer, entries = m_entries](tavrin::LogLevel level, const QString &category, const QString &line) {
            if (level == tavrin::LogLevel::debug) return;
            writer->record(tavrin::toString(level), category, line);
            std::lock_guard lock(entries->lock);
            entries->list.push_back({tavrin::toString(level), category, line});
        });
    }
    ~DiagnosticLogScope()
    {
        // The sink goes first, so that no further entry is handed to a writer that has been
        // stopped.
        tavrin::TavrinLogger::setSink(std::nullopt);
        m_writer->stop();
    }
    DiagnosticLogWriter &writer() { return *m_writer; }
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_entries->lock);
        // A copy made under the lock lets the caller walk the entries while others are still being
        // logged.
        return m_entries->list;
    }
    QByteArray day()
    {
        // Flushed before reading so the file holds the records handed over so far. A file that
        // cannot be opened gives an empty array, which fails the contains checks.
        m_writer->flush();
        QFile file(m_folder.path() + QStringLiteral("/orvane-2025-03-04.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    struct Entries {
        std::mutex lock;
        std::vector<Entry> list;
    };
    QTemporaryDir m_folder;
    std::shared_ptr<DiagnosticLogWriter> m_writer;
    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
};

} // namespace

// The debugger's packet log is off unless asked for, so a day of plain runs (sixty here: one real run of
// the Sample until it ticks, then stopped, and its entries again for the fifty-nine others) stays within
// the daily file's cap, and the first run's own lines remain in the log a support report is made from.
TEST_F(RunsModelTest, ADayOfPlainRunsLeavesTheFirstRunsOwnLinesInTheDiagnosticLog)
{
    DiagnosticLogScope diagnostics;
    auto model = openedModel(liveServices());
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    const QString id = RunsModelProbe{*model}.runOrder().last();
    // The state and the tick together: the run must have printed before it is stopped, so that its
    // entries are those of a real run at work.
    ASSERT_TRUE(spinUntil([&] { return rowState(*model, id) == AppRunState::running && hasTick(*model); }))
        << model->runStatuses().value(id).message.value_or(QString()).toStdString();
    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(id); }));
    // Quit comes before the entries are copied, so the lines logged while the model ends count as
    // part of a plain run as well.
    quit(*model);

    const std::vector<DiagnosticLogScope::Entry> firstRun = diagnostics.entries();
    QStringList own, debugger;
    for (const DiagnosticLogScope::Entry &entry : firstRun) (entry.category == QLatin1String("tavrin.debugger") ? debugger : own) << entry.message;
    EXPECT_TRUE(own.join(QLatin1Char('\n')).contains(QStringLiteral("Build and Run requested: "))) << own.join(QLatin1Char('\n')).toStdString();
    // Without this check an empty debugger list would let the packet log checks below pass for
    // nothing.
    EXPECT_FALSE(debugger.isEmpty()) << "the debugger still tells what it ran";
    for (const char *packetLog : {"send packet: ", "read packet: ", "<reg name=", "intern-state"})
        EXPECT_FALSE(debugger.join(QLatin1Char('\n')).contains(QLatin1String(packetLog))) << packetLog;

    // Fifty-nine replays, 2 to 60, straight into the writer, past the sink. The mark goes between
    // category and message, so no replayed line can satisfy the search for a line of the first
    // run.
    for (int other = 2; other <= 60; ++other) {
        const QString mark = QStringLiteral("[run %1] ").arg(other);
        for (const DiagnosticLogScope::Entry &entry : firstRun) diagnostics.writer().record(entry.level, entry.category, mark + entry.message);
    }
    const QByteArray day = diagnostics.day();
    EXPECT_FALSE(day.startsWith(DiagnosticLogWriter::truncationMarker)) << "a day of runs fits the day's file";
    for (const DiagnosticLogScope::Entry &entry : firstRun) {
        // The expected line is built as the writer stores it: redacted, with newlines turned to
        // spaces. A message of "a\nb" is looked for as "a b".
        QString message = DiagnosticLogWriter::redacted(entry.message);
        message.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray line = ("[" + entry.level + "] [" + entry.category + "] " + message + "\n").toUtf8();
        EXPECT_TRUE(day.contains(line)) << line.toStdString();
    }
    EXPECT_TRUE(day.contains("[run 60] ")) << "the other runs are in the log too";
}

TEST_F(RunsModelTest, BuildAndRunFollowsTheRunThroughPauseContinueAndStop)
{
    auto model = openedModel(liveServices());
    ASSERT_TRUE(model->selectedScheme());
    EXPECT_EQ(model->selectedScheme()->name, QStringLiteral("Sample"));
    EXPECT_EQ(model->configuration(), QStringLiteral("Debug"));
    ASSERT_TRUE(model->selectedDestination());
    EXPECT_EQ(model->selectedDestination()->name, QStringLiteral("My Mac"));
    const RunsModelProbe probe{*model};

    RowTrail trail;
    std::optional<bool> startingWhenRegistered;
    const auto follow = followRow(*model, [&] { return newRunID(*model, {}); }, trail);
    // Qt calls handlers in the order they were connected, so followRow has already stored the
    // state when this one runs. A size of 1 marks the first signal with a row; the optional keeps
    // what startingRun said then.
    const auto registered = QObject::connect(model.get(), &OrvaneAppModel::runStatusesChanged, [&] {
        if (trail.states.size() == 1 && !startingWhenRegistered) startingWhenRegistered = model->startingRun();
    });
    model->buildAndRun();
    EXPECT_TRUE(model->startingRun());
    EXPECT_FALSE(model->canBuildAndRun());
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("buildAndRun()"),
                          QStringLiteral("Build and Run requested: Sample; target Sample; scheme Sample; Debug; device My Mac.")))
        << m_log.all().toStdString();
    model->buildAndRun(); // already starting: nothing
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    EXPECT_EQ(startingWhenRegistered, true) << "startingRun ended before the run was registered";
    ASSERT_EQ(probe.runOrder().size(), 1);
    const QString id = probe.runOrder().first();
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("buildAndRun()"),
                          QStringLiteral("Run ") + id.left(8) + QStringLiteral(" created for Sample on My Mac.")));

    // Waiting for failed as well ends the wait early, and the assertion after it then shows the
    // run's own message.
    ASSERT_TRUE(spinUntil([&] { return rowState(*model, id) == AppRunState::running || rowState(*model, id) == AppRunState::failed; }))
        << model->errorMessage().value_or(QString()).toStdString();
    ASSERT_EQ(rowState(*model, id), AppRunState::running) << model->runStatuses().value(id).message.value_or(QString()).toStdString();
    // On this Mac the trail has no installing step: building is followed by attaching. Build and
    // Run is offered again just with the last of the four states.
    EXPECT_EQ(trail.states, (std::vector{AppRunState::idle, AppRunState::building, AppRunState::attaching, AppRunState::running}));
    EXPECT_EQ(trail.buildAndRunOffered, (std::vector{false, false, false, true}));
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("apply(_:)"),
                          QStringLiteral("Run ") + id.left(8) + QStringLiteral(" (Sample \u2022 My Mac) is now running.")));
    EXPECT_EQ(model->activeSessionID(), id);
    EXPECT_EQ(model->activeLabel(), QStringLiteral("Sample \u2022 My Mac"));
    EXPECT_EQ(model->activeState(), AppRunState::running);
    EXPECT_EQ(model->selectedSessionID(), id);
    EXPECT_TRUE(model->followLatest());
    const AppRunStatus row = model->runStatuses().value(id);
    EXPECT_EQ(row.containerID, projectPath());
    EXPECT_EQ(row.projectName, QStringLiteral("Sample"));
    ASSERT_TRUE(spinUntil([&] { return hasRecord(*model, QStringLiteral("device.stdout"), QStringLiteral("Hello from Sample!\n")) && hasTick(*model); }))
        << model->consoleIssue().value_or(QString()).toStdString();

    // Pause: the control stays pending across the paused update until its task has ended.
    std::vector<std::pair<bool, bool>> pendingAtChanges; // (controlPending, control still in flight)
    const auto pending = QObject::connect(model.get(), &OrvaneAppModel::controlPendingChanged, [&] {
        // Stores what the model shows next to what the registry holds at the same moment; the loop
        // after the pause requires the two to agree at each signal.
        pendingAtChanges.emplace_back(model->controlPending(), probe.pendingRunControls().contains(id));
    });
    bool pendingWhenPaused = false;
    const auto paused = QObject::connect(model.get(), &OrvaneAppModel::activeStateChanged, [&] {
        // Despite its name this becomes true when the shown flag and the registry agree at the
        // paused update, whether or not the control is still under way. It starts as false, so a
        // paused update that did not come fails too.
        if (model->activeState() == AppRunState::paused) pendingWhenPaused = model->controlPending() == probe.pendingRunControls().contains(id);
    });
    model->pauseOrContinue();
    EXPECT_TRUE(model->controlPending());
    EXPECT_FALSE(model->canPauseOrContinue());
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("pauseOrContinue()"), QStringLiteral("Pause requested for run ") + id.left(8) + QLatin1Char('.')));
    // Paused can be shown before the control's task has ended. Both are awaited, so that Continue
    // below is not requested while the pause is still pending.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::paused && !model->controlPending(); }));
    EXPECT_TRUE(pendingWhenPaused);
    for (const auto &[shown, inFlight] : pendingAtChanges) EXPECT_EQ(shown, inFlight);
    ASSERT_TRUE(model->runStop());
    EXPECT_FALSE(model->runStop()->isFault);
    // A pause asked for by the user carries a stop without a fault, and that must not send the
    // user to a diagnostics section; the crash in the next test must.
    EXPECT_EQ(DiagnosticsAttention::section(model->activeSessionID(), model->activeState(), model->runStop()->isFault, false), std::nullopt);
    EXPECT_TRUE(model->canBuildAndRun());
    QObject::disconnect(pending);
    QObject::disconnect(paused);

    // Continue, then stop.
    model->pauseOrContinue();
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("pauseOrContinue()"), QStringLiteral("Continue requested for run ") + id.left(8) + QLatin1Char('.')));
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running && !model->controlPending(); }));
    EXPECT_FALSE(model->runStop());
    // Emptied while the run is running, so the next signal is stored whatever its state; the list
    // below starts with stopping because the stop is the first change seen.
    trail = {};
    model->stopRun();
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("stopRun()"), QStringLiteral("Stop requested for run ") + id.left(8) + QLatin1Char('.')));
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited; }));
    EXPECT_EQ(trail.states, (std::vector{AppRunState::stopping, AppRunState::exited}));
    EXPECT_FALSE(model->isRunLive(id));
    EXPECT_TRUE(model->liveRunStatuses().isEmpty());
    EXPECT_FALSE(model->canStopRun());
    EXPECT_TRUE(model->canBuildAndRun());
    EXPECT_FALSE(model->errorMessage());
    ASSERT_TRUE(spinUntil([&] { return !model->recentRuns().isEmpty() && model->recentRuns().first().id == id; }))
        << model->historyIssue().value_or(QString()).toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(model->history().cbegin(), model->history().cend(),
                           [&](const ConsoleSessionSummary &run) { return run.id == id && run.container == projectPath(); });
    }));
    QObject::disconnect(follow);
    QObject::disconnect(registered);
    quit(*model);
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}

TEST_F(RunsModelTest, SeveralRunsReplaceByKeyRunSideBySideAndEndAtQuit)
{
    auto model = openedModel(liveServices());
    const RunsModelProbe probe{*model};
    // Returns true for a running run and false as soon as it has finished, rather than waiting out
    // the time limit. A run without a row yet keeps it waiting.
    const auto running = [&](const QString &id) {
        return spinUntil([&] {
            const std::optional<AppRunState> state = rowState(*model, id);
            return state && (*state == AppRunState::running || isFinished(*state));
        }) && rowState(*model, id) == AppRunState::running;
    };

    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    ASSERT_EQ(probe.runOrder().size(), 1);
    const QString first = probe.runOrder().first();
    ASSERT_TRUE(running(first)) << model->errorMessage().value_or(QString()).toStdString();
    // Held here because the registry lets go of the session when the run is replaced, and its
    // final state is checked after that.
    const std::shared_ptr<AppRunSession> firstSession = probe.run(first);

    // Build and Run again while it runs: the earlier run is stopped and awaited, then replaced.
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    // startingRun has ended for the second run, so the first must already be finished: its end is
    // awaited before the new one takes its place.
    EXPECT_TRUE(isFinished(firstSession->state()));
    ASSERT_EQ(probe.runOrder().size(), 1);
    const QString second = probe.runOrder().first();
    EXPECT_NE(second, first);
    EXPECT_FALSE(model->runStatuses().contains(first));
    EXPECT_EQ(model->runStatuses().keys(), QStringList{second});
    EXPECT_EQ(probe.runIDsByKey().values(), QStringList{second});
    EXPECT_EQ(model->activeSessionID(), second);
    // Replacing takes the run out of the registry, not off the disk: both session folders remain
    // for the history.
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/sessions/") + first).isDir());
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/sessions/") + second).isDir());
    ASSERT_TRUE(running(second));

    // The crashing scheme replaces it too (same target, same device) and stops on its fault.
    const std::optional<QString> crash = schemeID(*model, QStringLiteral("Crash"));
    ASSERT_TRUE(crash);
    model->selectScheme(crash);
    // Choosing a scheme can load the devices again, so the destination is read after that has
    // settled. Build and Run is offered although the second run is still live.
    ASSERT_TRUE(spinUntil([&] { return !model->loadingDevices() && !model->refreshingDevices() && model->canBuildAndRun(); }));
    EXPECT_EQ(model->selectedDestination()->name, QStringLiteral("My Mac"));
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    ASSERT_EQ(probe.runOrder().size(), 1);
    const QString crashRun = probe.runOrder().first();
    ASSERT_NE(crashRun, second);
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<AppRunState> state = rowState(*model, crashRun);
        // Paused alone is not enough, since the stop is read below; a finished run ends the wait
        // and fails the assertion after it.
        return (state == AppRunState::paused && model->runStatuses().value(crashRun).stop) || (state && isFinished(*state));
    }));
    ASSERT_EQ(rowState(*model, crashRun), AppRunState::paused);
    ASSERT_TRUE(model->runStop());
    EXPECT_TRUE(model->runStop()->isFault);
    EXPECT_EQ(DiagnosticsAttention::section(model->activeSessionID(), model->activeState(), model->runStop()->isFault, false),
              DiagnosticsSection::debugger);
    EXPECT_TRUE(DiagnosticsAttention::needsAttention(model->activeState(), model->runStop()->isFault));

    // A run on the phone is a key of its own and runs beside the faulted one.
    const std::optional<QString> sample = schemeID(*model, QStringLiteral("Sample"));
    model->selectScheme(sample);
    // destinationID is empty until the phone is listed, so the wait goes on until there is an
    // identifier to select.
    ASSERT_TRUE(spinUntil([&] { return !model->loadingDevices() && !model->refreshingDevices() && destinationID(*model, QStringLiteral("Test Phone")); }));
    model->selectDestination(destinationID(*model, QStringLiteral("Test Phone")));
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); })) << model->readinessMessage().value_or(QString()).toStdString();
    RowTrail trail;
    // The faulted run is still registered, so it is named as known and the trail follows the
    // phone's run.
    const auto follow = followRow(*model, [&] { return newRunID(*model, {crashRun}); }, trail);
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    ASSERT_EQ(probe.runOrder().size(), 2);
    const QString phoneRun = probe.runOrder().last();
    ASSERT_TRUE(running(phoneRun)) << model->runStatuses().value(phoneRun).message.value_or(QString()).toStdString();
    EXPECT_EQ(trail.states, (std::vector{AppRunState::idle, AppRunState::building, AppRunState::installing, AppRunState::attaching,
                                         AppRunState::running}));
    EXPECT_EQ(model->activeSessionID(), phoneRun);
    EXPECT_EQ(model->activeLabel(), QStringLiteral("Sample \u2022 Test Phone"));
    const QList<AppRunStatus> live = model->liveRunStatuses();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live.at(0).id, crashRun);
    EXPECT_EQ(live.at(1).id, phoneRun);
    EXPECT_EQ(model->selectedProjectLiveRuns(), live);
    // Asked for one status for the project, the model gives the faulted run although the phone's
    // run is the newer and active one.
    const std::optional<AppRunStatus> shown = model->runStatus(projectPath());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, crashRun);
    QObject::disconnect(follow);

    quit(*model);
    // Both runs, the paused one included, must have been stopped by the quit itself; the test did
    // not stop them.
    for (const QString &id : probe.runIDs()) EXPECT_TRUE(isFinished(probe.run(id)->state())) << id.toStdString();
    EXPECT_EQ(probe.runOrder(), (QStringList{crashRun, phoneRun})) << "quitting leaves the registry as it was";
    EXPECT_EQ(model->ownedTasks().count(), 0u);
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}

// Every run's console text, evidence and build products stay the user's: after runs on this machine
// and on the phone, nothing in a data folder that started private is open to others.
TEST_F(RunsModelTest, RunsKeepTheDataFolderToTheUser)
{
    // Folder and file are made private first because openedModel writes to both: creating an
    // existing folder leaves its mode alone, and truncating an existing file keeps 0600. A file
    // made there for the first time would take its mode from the umask.
    platform::createDirectories(root(), 0700);
    platform::atomicReplace(root() + QStringLiteral("/preferences.json"), {}, mode_t(0600));
    auto model = openedModel(liveServices());
    const RunsModelProbe probe{*model};
    const auto runUntilRunning = [&] {
        model->buildAndRun();
        EXPECT_TRUE(spinUntil([&] { return !model->startingRun(); }));
        const QString id = probe.runOrder().last();
        EXPECT_TRUE(spinUntil([&] { return rowState(*model, id) == AppRunState::running || rowState(*model, id) == AppRunState::failed; }));
        EXPECT_EQ(rowState(*model, id), AppRunState::running) << model->runStatuses().value(id).message.value_or(QString()).toStdString();
        EXPECT_TRUE(spinUntil([&] { return hasTick(*model); })) << model->consoleIssue().value_or(QString()).toStdString();
    };
    runUntilRunning();
    model->selectDestination(destinationID(*model, QStringLiteral("Test Phone")));
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); })) << model->readinessMessage().value_or(QString()).toStdString();
    runUntilRunning();
    quit(*model);
    EXPECT_EQ(testing_support::openToOthers(root()), QStringList());
    QProcess find;
    // /077 matches an entry with at least one of the group or other bits: 0600 is passed over,
    // 0640 is listed. find does not follow links here, so a link is judged by its own mode.
    find.start(QStringLiteral("find"), {root(), QStringLiteral("-perm"), QStringLiteral("/077")});
    ASSERT_TRUE(find.waitForFinished(60'000));
    // A find that failed could print nothing as well, so the exit code is checked before the empty
    // output counts.
    EXPECT_EQ(find.exitCode(), 0) << find.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(find.readAllStandardOutput()), QString()) << "nothing open to others, links included";
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}
