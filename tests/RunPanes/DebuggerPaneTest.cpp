/*
 * Checks the debugger pane at two levels: its static text and state functions as plain tables, and
 * the widget itself beside an open model. The widget tests start, pause, crash or finish runs, or
 * write a stop file into a finished run's folder, and then compare what the pane shows with what
 * the model holds. Widgets are found by object name through `m_pane`, which a test must set before
 * it uses the lookup helpers. The model answers asynchronously, so a step that depends on an
 * answer waits with spinUntil before it reads the result.
 */
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/DebuggerPane.h"
#include "Orvane/RunPanes/RunSummary.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QRegularExpression>

namespace debugger_pane_test {

using namespace run_inspection_fixture;

// A title is rewritten when it has the exact prefix "Captured at " and a bullet separator after
// the time; the cases with a lower-case prefix, a dash or no separator come back unchanged.
TEST(DebuggerPaneValues, SavedStopTitlesShowTheirTimeInTheLocaleAndOtherTitlesAsTheyAre)
{
    // A fixed locale and zone keep the expected texts the same on every machine; the last check
    // leaves both out and compares with the application's own time format.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    const struct {
        const char *title;
        const char *shown;
    } cases[] = {
        {"Captured at 2026-01-02T03:04:05.678Z \u2022 Crash", "Captured Jan 2, 3:04 AM \u00B7 Crash"},
        {"Captured at 2026-01-02T03:04:05Z \u2022 Crash", "Captured Jan 2, 3:04 AM \u00B7 Crash"},
        {"Captured at 2026-01-02T03:04:05+02:00 \u2022 Breakpoint", "Captured Jan 2, 1:04 AM \u00B7 Breakpoint"},
        {"Captured at yesterday \u2022 Crash", "Captured Time unavailable \u00B7 Crash"},
        {"Captured at  \u2022 Crash", "Captured Time unavailable \u00B7 Crash"},
        // Only the first separator after the time counts.
        {"Captured at 2026-01-02T03:04:05Z \u2022 Signal \u2022 SIGSEGV", "Captured Jan 2, 3:04 AM \u00B7 Signal \u2022 SIGSEGV"},
        {"Captured at 2026-01-02T03:04:05Z", "Captured at 2026-01-02T03:04:05Z"},
        {"Captured at 2026-01-02T03:04:05Z - Crash", "Captured at 2026-01-02T03:04:05Z - Crash"},
        {"Live \u2022 Paused", "Live \u2022 Paused"},
        {"No saved stop snapshot", "No saved stop snapshot"},
        {"Pause the app to inspect its state", "Pause the app to inspect its state"},
        {"captured at 2026-01-02T03:04:05Z \u2022 Crash", "captured at 2026-01-02T03:04:05Z \u2022 Crash"},
    };
    // The offset is applied before formatting: 03:04:05+02:00 is 1:04 AM in UTC. A time that
    // cannot be read, or an empty one, still gives a rewritten title, with "Time unavailable" in
    // its place.
    for (const auto &c : cases)
        EXPECT_EQ(DebuggerPane::displayTitle(QString::fromUtf8(c.title), english, utc), QString::fromUtf8(c.shown)) << c.title;
    // By default the time is the user's own.
    EXPECT_EQ(DebuggerPane::displayTitle(QStringLiteral("Captured at 2026-01-02T03:04:05.678Z \u2022 Crash")),
              QStringLiteral("Captured ") + RunDisplay::time(QStringLiteral("2026-01-02T03:04:05.678Z")) + QStringLiteral(" \u00B7 Crash"));
}

// The functions that choose symbol, placeholder texts and Send state are static and take plain
// values, so the live and captured forms can be compared without a run.
TEST(DebuggerPaneValues, LiveAndCapturedPresentation)
{
    const struct {
        bool live;
        const char *symbol, *placeholder, *command;
    } cases[] = {
        {true, "scope", "Select a frame and scope.", "Enter a debugger command"},
        {false, "clock", "Only captured values are available.", "Commands require a live paused run"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DebuggerPane::headerSymbol(c.live), QLatin1String(c.symbol));
        EXPECT_EQ(DebuggerPane::variablesPlaceholder(c.live), QLatin1String(c.placeholder));
        EXPECT_EQ(DebuggerPane::commandPlaceholder(c.live), QLatin1String(c.command));
    }
    // Sending needs a live stop, no request under way and some text. Blanks count as text: three
    // spaces can be sent and an empty string cannot.
    const struct {
        bool live, busy;
        const char *text;
        bool sends;
    } sends[] = {
        {true, false, "p 1", true}, {true, false, "   ", true}, {true, false, "", false},
        {true, true, "p 1", false}, {false, false, "p 1", false},
    };
    for (const auto &c : sends) EXPECT_EQ(DebuggerPane::canSend(c.live, c.busy, QString::fromUtf8(c.text)), c.sends) << c.text;
    // The third member marks a scope as expensive, and the title says so to the user; the ID plays
    // no part in the text.
    EXPECT_EQ(DebuggerPane::scopeTitle({7, QStringLiteral("Registers"), true}), QStringLiteral("Registers \u00B7 expensive"));
    EXPECT_EQ(DebuggerPane::scopeTitle({8, QStringLiteral("Locals"), false}), QStringLiteral("Locals"));
    EXPECT_EQ(DebuggerPane::threadTitle(4021), QStringLiteral("Thread 4021"));

    InspectorHeading heading(QStringLiteral("Threads"));
    // A new heading shows a zero rather than an empty count.
    EXPECT_EQ(heading.countText(), QStringLiteral("0"));
    heading.setCount(12);
    EXPECT_EQ(heading.countText(), QStringLiteral("12"));
}

// Adds lookups to the run fixture that read the pane as a user sees it: by widget name, row data
// and visible text. They use the found widget directly, so a renamed object shows up as a null
// pointer and not as a failed comparison.
class DebuggerPaneTest : public RunInspectionTest {
protected:
    QListView *list(const char *name) const { return m_pane->findChild<QListView *>(QLatin1String(name)); }
    QLineEdit *field() const { return m_pane->findChild<QLineEdit *>(QStringLiteral("lldb-command")); }
    OvButton *button(const char *name) const { return m_pane->findChild<OvButton *>(QLatin1String(name)); }
    QString title() const { return m_pane->findChild<QLabel *>(QStringLiteral("debugger-title"))->text(); }
    QString symbol() const { return m_pane->findChild<OvSymbolView *>(QStringLiteral("debugger-symbol"))->symbol(); }
    // Rows carry their debugger ID in Qt::UserRole, separate from the displayed text, so frames
    // with the same name can be told apart.
    static std::int64_t rowID(QListView *view, int row) { return view->model()->index(row, 0).data(Qt::UserRole).toLongLong(); }
    // Gives an empty optional when nothing is selected, so that it can be compared directly with
    // the model's optional selection. When more than one index is selected, the first one is used.
    static std::optional<std::int64_t> selectedID(QListView *view)
    {
        const QModelIndexList rows = view->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().data(Qt::UserRole).toLongLong());
    }
    // Rows are recognised by their name prefix, and the path label, which shares that prefix, is
    // left out. Visibility is not considered, so a hidden row that still exists is counted too.
    int variableRows() const
    {
        int count = 0;
        for (const QWidget *widget : m_pane->findChildren<QWidget *>())
            if (widget->objectName().startsWith(QLatin1String("debugger-variable-")) && widget->objectName() != QLatin1String("debugger-variable-path"))
                ++count;
        return count;
    }
    // Looks through the records the model has loaded now, matching the stream and the whole text,
    // blanks and line end included.
    bool commandRecorded(const QString &text) const
    {
        return std::any_of(model->records().cbegin(), model->records().cend(), [&](const ConsoleRecord &record) {
            return record.stream == QLatin1String("debugger.command") && record.text == text;
        });
    }

    // Not owned here: showAlone() is given the owning pointer, or a parent window holds the pane.
    DebuggerPane *m_pane = nullptr;
};

// Follows one run from before it starts to after it has stopped, because the same pane has to
// change from captured to live presentation and back without being built again.
TEST_F(DebuggerPaneTest, APausedRunShowsItsLiveStopAndTakesCommandsAsTyped)
{
    openModel({loopingSample(QStringLiteral("a"))});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model));
    // With no run yet the pane is already in its captured form, so the later checks show a real
    // change and not a starting state.
    EXPECT_FALSE(m_pane->live());
    EXPECT_EQ(symbol(), QStringLiteral("clock"));
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Commands require a live paused run"));

    const QString id = pausedRun();
    // An ASSERT inside a helper returns from that helper alone; without this check the test would
    // go on with a run that never paused.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(model->selectedSessionID(), id);
    // Threads, frames and variables can arrive one after another, so the wait covers all of them
    // and the end of the request; the comparisons below need a settled state.
    ASSERT_TRUE(spinUntil([&] {
        return list("debugger-threads")->model()->rowCount() > 0 && list("debugger-frames")->model()->rowCount() > 0 && !model->debuggerBusy()
               && !model->debuggerVariables().isEmpty();
    })) << model->debuggerIssue().value_or(QString()).toStdString();
    EXPECT_TRUE(m_pane->live());
    EXPECT_TRUE(title().startsWith(QStringLiteral("Live \u2022 "))) << title().toStdString();
    // A live title passes through unchanged; only titles of saved stops are rewritten.
    EXPECT_EQ(title(), model->debuggerTitle());
    EXPECT_EQ(symbol(), QStringLiteral("scope"));
    // Choosing among saved stops makes no sense while the pane shows the live one.
    EXPECT_FALSE(m_pane->findChild<QComboBox *>(QStringLiteral("debugger-saved-stop"))->isVisible());

    // The lists are the model's rows, its selections selected.
    QListView *threads = list("debugger-threads");
    QListView *frames = list("debugger-frames");
    ASSERT_EQ(threads->model()->rowCount(), model->debuggerThreads().size());
    EXPECT_EQ(threads->model()->index(0, 0).data().toString(), DebuggerPane::threadTitle(model->debuggerThreads().first().id));
    EXPECT_EQ(m_pane->findChild<InspectorHeading *>(QStringLiteral("debugger-threads-heading"))->countText(),
              QString::number(model->debuggerThreads().size()));
    EXPECT_EQ(selectedID(threads), model->selectedThreadID());
    ASSERT_EQ(frames->model()->rowCount(), model->debuggerFrames().size());
    EXPECT_EQ(selectedID(frames), model->selectedFrameID());
    // Copied, because the model's list may be replaced while the test goes on.
    const InspectorFrame first = model->debuggerFrames().first();
    EXPECT_EQ(frames->model()->index(0, 0).data().toString(), first.name);
    // The full location is the row's help, shown literally.
    EXPECT_EQ(frames->model()->index(0, 0).data(Qt::ToolTipRole).toString(), plainToolTipMarkup(first.location));
    // Equality holds only if the variables of this stop fit in one batch, which the next line
    // checks as well.
    EXPECT_EQ(variableRows(), model->debuggerVariables().size());
    EXPECT_LE(variableRows(), DebuggerPane::variableBatch);
    EXPECT_EQ(m_pane->findChild<QComboBox *>(QStringLiteral("debugger-scope"))->currentText(),
              DebuggerPane::scopeTitle(*std::find_if(model->debuggerScopes().cbegin(), model->debuggerScopes().cend(),
                                                     [&](const InspectorScope &scope) { return scope.id == model->selectedScopeID(); })));

    // Clicking another frame selects it in the model.
    const auto mainRow = std::find_if(model->debuggerFrames().cbegin(), model->debuggerFrames().cend(),
                                      [](const InspectorFrame &frame) { return frame.name == QLatin1String("main"); });
    // The frame is searched by name, since its position depends on where the pause landed. It must
    // exist before the iterator is read.
    ASSERT_NE(mainRow, model->debuggerFrames().cend());
    // The position and ID are taken before the click: selecting a frame may replace the model's
    // list, which would leave the iterator invalid.
    const int mainIndex = int(mainRow - model->debuggerFrames().cbegin());
    const std::int64_t mainID = mainRow->id;
    // A row outside the view has a rectangle outside the viewport, and the click would miss it.
    frames->scrollTo(frames->model()->index(mainIndex, 0));
    QTest::mouseClick(frames->viewport(), Qt::LeftButton, {}, frames->visualRect(frames->model()->index(mainIndex, 0)).center());
    // The selection changes at once, while the variables of the new frame need a wait.
    EXPECT_EQ(model->selectedFrameID(), mainID);
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy() && !model->debuggerVariables().isEmpty(); }));
    // Selecting a frame must not reorder or reload the list into other rows.
    EXPECT_EQ(rowID(frames, mainIndex), mainID);
    EXPECT_EQ(selectedID(frames), mainID);

    // Blanks only: Send is offered, and the model, which takes the text as typed, does nothing with it.
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Enter a debugger command"));
    OvButton *send = button("lldb-send-button");
    // An empty field gives nothing to send, although the run is live and the debugger idle.
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(field(), QStringLiteral("   "));
    EXPECT_TRUE(send->isEnabled());
    click(send);
    // The real command further down makes the model busy straight after its click, so an idle
    // model here means that no request was started.
    EXPECT_FALSE(model->debuggerBusy());
    EXPECT_TRUE(model->commandResponse().isEmpty());
    EXPECT_FALSE(m_pane->findChild<QPlainTextEdit *>(QStringLiteral("debugger-response"))->isVisible());

    // A command with blanks around it reaches the debugger with them; the field keeps it.
    field()->clear();
    // Typed key by key, so the pane sees the same changes as with a user. The two blanks on each
    // side must survive up to the console record.
    QTest::keyClicks(field(), QStringLiteral("  p loop  "));
    click(send);
    // Field and button are locked from the click until the answer, so a second command cannot
    // overlap the first.
    EXPECT_TRUE(model->debuggerBusy());
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy(); }));
    // The debugger numbers its results, so $0 marks the first evaluation; $1 after the Return key
    // proves that the command really ran again and that the old answer was not just shown twice.
    EXPECT_EQ(model->commandResponse(), QStringLiteral("(int) $0 = 1\n")) << model->debuggerIssue().value_or(QString()).toStdString();
    EXPECT_EQ(field()->text(), QStringLiteral("  p loop  "));
    auto *response = m_pane->findChild<QPlainTextEdit *>(QStringLiteral("debugger-response"));
    EXPECT_TRUE(response->isVisible());
    EXPECT_EQ(response->toPlainText(), model->commandResponse());
    // The console record is read separately from the response, hence its own wait. The three
    // spaces after "(lldb)" are one from the prompt and two that were typed.
    EXPECT_TRUE(spinUntil([&] { return commandRecorded(QStringLiteral("(lldb)   p loop  \n")); }));

    // Return in the field sends the same text again.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(model->debuggerBusy());
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy(); }));
    EXPECT_EQ(model->commandResponse(), QStringLiteral("(int) $1 = 1\n"));

    // The run ends: captured presentation, the typed command kept.
    model->stopRun();
    // Stopping is asynchronous; the captured presentation may be expected only once the model no
    // longer counts the run as live.
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(id); }));
    EXPECT_FALSE(m_pane->live());
    EXPECT_EQ(symbol(), QStringLiteral("clock"));
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    // Losing the live stop disables the field but does not clear it; just a change of project does
    // that, as the next test shows.
    EXPECT_EQ(field()->text(), QStringLiteral("  p loop  "));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Commands require a live paused run"));
    stopEverything();
}

// Covers a command text that must not move to another project, and the refresh button on a run
// that saved no stop.
TEST_F(DebuggerPaneTest, AnotherProjectEmptiesTheCommandAndTheRefreshButtonAsksTheModel)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
    openModel({sample, other});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model));
    field()->setText(QStringLiteral("bt"));
    // The text was typed for the first project; carried over, it could be sent to a run of the
    // other one.
    select(entry(other).id);
    EXPECT_EQ(m_pane->commandText(), QString());
    // Back to the first project before the run is made, so that finishedRun() works on the sample
    // it should.
    select(entry(sample).id);

    // No run selected: refresh leaves the title; with a run the model lists its saved stops.
    const QString id = finishedRun();
    ASSERT_FALSE(HasFailure());
    model->selectSession(id);
    // This run ended without a stop, so the model settles on this title; waiting for it as well as
    // for idle keeps an earlier idle moment from ending the wait.
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy() && model->debuggerTitle() == QLatin1String("No saved stop snapshot"); }));
    EXPECT_EQ(title(), QStringLiteral("No saved stop snapshot"));
    auto *issue = m_pane->findChild<QLabel *>(QStringLiteral("debugger-issue"));
    EXPECT_TRUE(issue->isVisible());
    EXPECT_EQ(issue->text(), model->debuggerIssue().value_or(QString()));
    // Issue texts can contain characters that look like markup; plain format shows them as they
    // are.
    EXPECT_EQ(issue->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_pane->findChild<QLabel *>(QStringLiteral("debugger-variables-placeholder"))->text(),
              QStringLiteral("Only captured values are available."));

    // A refresh with nothing to load may be over very quickly, so the test counts changes of the
    // busy state instead of trying to catch it while it is set.
    QSignalSpy busy(model.get(), &OrvaneAppModel::debuggerBusyChanged);
    click(button("debugger-refresh"));
    EXPECT_GE(busy.count(), 1);
    EXPECT_TRUE(spinUntil([&] { return !model->debuggerBusy(); }));
    // The refresh finds the same answer, and the title must not be left in some state between.
    EXPECT_EQ(title(), QStringLiteral("No saved stop snapshot"));
    stopEverything();
}

// While the run is stopped at its fault, the pane shows the live stop; the saved copy of it
// becomes available to the user only after the run has ended.
TEST_F(DebuggerPaneTest, ACrashedRunShowsItsSavedStopOnceItHasEnded)
{
    openModel({crashingSample(QStringLiteral("a"))});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model));
    const QString id = startRun();
    ASSERT_FALSE(id.isEmpty());
    // Stopped at the fault: live, the saved stop not offered.
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(id).state == AppRunState::paused || !model->isRunLive(id); }));
    // The wait also finishes when the run is gone, so this line tells a run that ended without
    // pausing from one that paused, without waiting for a timeout.
    ASSERT_EQ(model->runStatuses().value(id).state, AppRunState::paused);
    // The stop is optional and is tested before its fault flag is read.
    ASSERT_TRUE(model->runStatuses().value(id).stop && model->runStatuses().value(id).stop->isFault);
    ASSERT_TRUE(spinUntil([&] { return m_pane->live() && list("debugger-threads")->model()->rowCount() > 0; }));
    auto *picker = m_pane->findChild<QComboBox *>(QStringLiteral("debugger-saved-stop"));
    EXPECT_FALSE(picker->isVisible());

    // stopRun() takes no ID and works on the active run, so the run is made active first.
    model->activateRun(id);
    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(id); }));
    EXPECT_FALSE(m_pane->live());
    // The refresh button reads the stops the run saved.
    click(button("debugger-refresh"));
    // The list of stops and the contents of the chosen one are separate results; both must be
    // there before the pane is compared.
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy() && !model->savedStops().isEmpty() && !model->debuggerThreads().isEmpty(); }))
        << model->debuggerIssue().value_or(QString()).toStdString();
    ASSERT_TRUE(model->debuggerTitle().startsWith(QStringLiteral("Captured at "))) << model->debuggerTitle().toStdString();
    // The model keeps the raw title with its record time; the pane shows the rewritten form, in
    // which "Captured at" has become "Captured".
    EXPECT_EQ(title(), DebuggerPane::displayTitle(model->debuggerTitle()));
    EXPECT_TRUE(title().startsWith(QStringLiteral("Captured "))) << title().toStdString();
    EXPECT_FALSE(title().contains(QStringLiteral("Captured at"))) << title().toStdString();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->count(), model->savedStops().size());
    // The newest stop, last in the model's list, is the one chosen without the user doing
    // anything.
    EXPECT_EQ(picker->currentText(), model->savedStops().last().title);
    // The values come from a file, so the pane keeps the captured symbol even though threads and
    // frames fill it as in a live stop.
    EXPECT_EQ(symbol(), QStringLiteral("clock"));
    EXPECT_EQ(list("debugger-threads")->model()->rowCount(), model->debuggerThreads().size());
    EXPECT_EQ(selectedID(list("debugger-threads")), model->selectedThreadID());
    EXPECT_EQ(selectedID(list("debugger-frames")), model->selectedFrameID());
    // Captured values have no expand buttons, and frames do not page.
    EXPECT_TRUE(m_pane->findChildren<OvButton *>(QRegularExpression(QStringLiteral("^debugger-expand-"))).isEmpty());
    EXPECT_FALSE(button("debugger-next-frames")->isEnabled());
    EXPECT_FALSE(field()->isEnabled());

    // Clearing the thread selection clears the thread in the model.
    list("debugger-threads")->selectionModel()->clearSelection();
    // The change runs from the view to the model, and back again: without a thread there are no
    // frames to list.
    EXPECT_FALSE(model->selectedThreadID());
    EXPECT_EQ(list("debugger-frames")->model()->rowCount(), 0);
    stopEverything();
}

// Values come from the debugged program and may hold any byte. The test writes a stop with such
// values by hand and reads the labels that result.
TEST_F(DebuggerPaneTest, ControlCharactersOfACapturedValueAreWrittenOutNeverDrawn)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model));
    const QString id = finishedRun();
    ASSERT_FALSE(HasFailure());
    // The adapter answered a value holding NUL and ESC (as "\u0000" and "\u001b").
    const nlohmann::json stop = {
        {"capturedAt", "2026-01-02T03:04:05Z"},
        {"stop", {{"description", "Paused"}, {"threadId", 1}}},
        {"selectedFrame", {{"id", 10}}},
        {"threads", {{{"thread", {{"id", 1}, {"name", "main"}}}, {"stack", {{"stackFrames", {{{"id", 10}, {"name", "main"}}}}}}}}},
        {"selectedFrameScopes",
         {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", std::string("\0", 1)}, {"type", "int"}},
                                                           {{"name", "banner"}, {"value", std::string("a\0b\x1b[31mred\x1b[0m\x7f", 16)}}}}}}},
    };
    // Opening for writing creates the file but no folder, so the run must already have its "stops"
    // folder. An existing file of this name is replaced.
    QFile file(root() + QStringLiteral("/sessions/") + id + QStringLiteral("/stops/stop-1.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // dump() writes NUL and ESC as JSON escapes, so the file itself is plain text and the control
    // characters come back when it is read.
    file.write(QByteArray::fromStdString(stop.dump()));
    file.close();
    model->selectSession(id);
    // The stop was written behind the model's back after the run had finished, so the model is
    // asked to read the saved stops again.
    model->refreshDebugger();
    ASSERT_TRUE(spinUntil([&] { return variableRows() == 2; })) << model->debuggerIssue().value_or(QString()).toStdString();
    QStringList values;
    for (QLabel *label : m_pane->findChildren<QLabel *>(QStringLiteral("variable-value"))) values << label->text();
    // Labels are found in the order of the widget tree, which need not be the order of the rows;
    // sorting makes the comparison independent of it.
    values.sort();
    // The second value was built with an explicit length of 16, so the NUL after "a" did not cut
    // it short. It appears as "\0", each ESC as "\x1b" and the final DEL as "\x7f", with the
    // characters between them unchanged.
    EXPECT_EQ(values, (QStringList{QStringLiteral("\\0"), QStringLiteral("a\\0b\\x1b[31mred\\x1b[0m\\x7f")}));
    stopEverything();
}

// A saved stop's Registers scope, as a user reads it: each register set opens to the registers the stop
// kept, with their values, one the debugger could not read saying so with the reason; the parent button
// goes back to the sets.
TEST_F(DebuggerPaneTest, ASavedStopsRegisterSetsOpenToTheSavedRegisters)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model));
    const QString id = finishedRun();
    ASSERT_FALSE(HasFailure());
    // The same object is used twice in the stop, as a variable of the Registers scope and as the
    // head of its register group, so the row the user opens and the group holding its registers
    // carry the same name and reference.
    const nlohmann::json general = {{"name", "General Purpose Registers"}, {"value", ""}, {"variablesReference", 3001}};
    const nlohmann::json floating = {{"name", "Floating Point Registers"}, {"value", ""}, {"variablesReference", 3002}};
    const nlohmann::json stop = {
        {"capturedAt", "2026-01-02T03:04:05Z"},
        {"stop", {{"description", "Paused"}, {"threadId", 1}}},
        {"selectedFrame", {{"id", 10}}},
        {"threads", {{{"thread", {{"id", 1}, {"name", "main"}}}, {"stack", {{"stackFrames", {{{"id", 10}, {"name", "main"}}}}}}}}},
        {"selectedFrameScopes",
         {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", "2"}, {"type", "int"}}}}},
          {{"scope", {{"name", "Registers"}}},
           {"variables", {general, floating}},
           {"registerGroups",
            {{{"group", general},
              {"registers",
               {{{"name", "rip"}, {"value", "0x0000555555555189"}, {"type", "unsigned long"}},
                {{"name", "rsp"}, {"value", "0x00007fffffffe3a0"}, {"type", "unsigned long"}},
                {{"name", "r12"}, {"valueError", "register r12 is not available"}, {"type", "unsigned long"}}}}},
             {{"group", floating}, {"registers", {{{"name", "fctrl"}, {"value", "0x037f"}, {"type", "unsigned short"}}}}}}}}}},
    };
    QFile file(root() + QStringLiteral("/sessions/") + id + QStringLiteral("/stops/stop-1.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(stop.dump()));
    file.close();
    model->selectSession(id);
    model->refreshDebugger();
    // The first scope, Locals, is shown at the start, and it has the single variable "argc"; one
    // row therefore means that the stop has loaded.
    ASSERT_TRUE(spinUntil([&] { return variableRows() == 1 && !model->debuggerBusy(); })) << model->debuggerIssue().value_or(QString()).toStdString();

    // Turns the visible rows into lines such as "rip = 0x0000555555555189", so a whole level can
    // be compared at once.
    const auto shownRows = [&] {
        QStringList rows;
        // The digit in the pattern leaves out the path label, whose name begins in the same way.
        for (QWidget *row : m_pane->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^debugger-variable-\\d")))) {
            // Asks for visibility within the pane, so rows hidden inside it are skipped whatever
            // the state of the window around it.
            if (!row->isVisibleTo(m_pane)) continue;
            QString line = row->findChild<QLabel *>(QStringLiteral("variable-name"))->text() + QStringLiteral(" = ") +
                           row->findChild<QLabel *>(QStringLiteral("variable-value"))->text();
            // A trailing " >" stands for a row that can be opened.
            if (!row->findChildren<OvButton *>(QRegularExpression(QStringLiteral("^debugger-expand-"))).isEmpty()) line += QStringLiteral(" >");
            rows << line;
        }
        return rows;
    };
    auto *scope = m_pane->findChild<QComboBox *>(QStringLiteral("debugger-scope"));
    scope->setFocus();
    // Down moves from Locals to the next scope, the way a keyboard user would get there.
    QTest::keyClick(scope, Qt::Key_Down);
    ASSERT_EQ(scope->currentText(), QStringLiteral("Registers"));
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 2; }));
    // A register set has an empty value, so two spaces stand between "=" and ">": one from each
    // joined piece.
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("General Purpose Registers =  >"), QStringLiteral("Floating Point Registers =  >")}));
    // At the top level there is nothing to go back to.
    EXPECT_FALSE(m_pane->findChild<OvButton *>(QStringLiteral("debugger-parent-value"))->isVisible());

    // The name ending in 2-0 belongs to the first set and 2-1, used below, to the second.
    click(m_pane->findChild<OvButton *>(QStringLiteral("debugger-expand-2-0")));
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 3; })) << shownRows().join(QLatin1Char('\n')).toStdString();
    // The third register has an error in place of a value, and the row gives that reason instead
    // of staying empty.
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("rip = 0x0000555555555189"), QStringLiteral("rsp = 0x00007fffffffe3a0"),
                                        QStringLiteral("r12 = Unavailable (register r12 is not available)")}));
    // The label may shorten its visible text to fit, so the full text is compared.
    EXPECT_EQ(m_pane->findChild<ElidedLabel *>(QStringLiteral("debugger-variable-path"))->fullText(),
              QStringLiteral("Registers \u203A General Purpose Registers"));

    click(m_pane->findChild<OvButton *>(QStringLiteral("debugger-parent-value")));
    // The two sets must be back before the next click, because the button for the second set
    // belongs to their level.
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 2; }));
    click(m_pane->findChild<OvButton *>(QStringLiteral("debugger-expand-2-1")));
    // The second set must show its own register and nothing left over from the first.
    ASSERT_TRUE(spinUntil([&] { return shownRows() == QStringList{QStringLiteral("fctrl = 0x037f")}; })) << shownRows().join(QLatin1Char('\n')).toStdString();
    stopEverything();
}

// A saved stop whose stack above the captured frame went deeper than the frames it keeps: the stop says
// how many were not kept, and so does each of those frames when picked, in other words than the frames
// below the captured one.
TEST_F(DebuggerPaneTest, FramesASavedStopDidNotKeepSaySo)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_pane = &showAlone(std::make_unique<DebuggerPane>(*model), QSize(1100, 700));
    const QString id = finishedRun();
    ASSERT_FALSE(HasFailure());
    // `frames` is the complete stack and `upper` the part above the captured frame whose values
    // were kept.
    nlohmann::json frames = nlohmann::json::array(), upper = nlohmann::json::array();
    // The 37 frames have IDs 100 to 136, so ID and row differ by exactly 100. Index 33 is "main",
    // the captured frame; 0 to 32 lie above it and 34 to 36 below.
    for (int index = 0; index < 37; ++index) {
        frames.push_back({{"id", 100 + index}, {"name", index == 33 ? "main" : "recurse"}, {"line", index + 1}});
        // Only the first 16 frames, 0 to 15, get saved values. With 33 frames above the captured
        // one, 33 - 16 leaves the 17 that the stop reports as not kept.
        if (index < 16) upper.push_back({{"frame", frames.back()}, {"scopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "depth"}, {"value", std::to_string(index)}}}}}}}});
    }
    const nlohmann::json stop = {
        {"capturedAt", "2026-01-02T03:04:05Z"},
        {"stop", {{"description", "Paused"}, {"threadId", 1}}},
        {"partial", true},
        {"errors", nlohmann::json::array()},
        {"selectedFrame", frames[33]},
        {"threads", {{{"thread", {{"id", 1}, {"name", "main"}}}, {"stack", {{"stackFrames", frames}}}}}},
        {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", "2"}}}}}}},
        {"upperFrameScopes", upper},
        {"upperFramesNotKept", 17},
    };
    QFile file(root() + QStringLiteral("/sessions/") + id + QStringLiteral("/stops/stop-1.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(stop.dump()));
    file.close();
    model->selectSession(id);
    model->refreshDebugger();
    // All the frames are listed, kept or not; the single variable is "argc" of the captured frame,
    // which is selected first.
    ASSERT_TRUE(spinUntil([&] { return list("debugger-frames")->model()->rowCount() == 37 && variableRows() == 1; }))
        << model->debuggerIssue().value_or(QString()).toStdString();
    auto *issue = m_pane->findChild<QLabel *>(QStringLiteral("debugger-issue"));
    EXPECT_TRUE(issue->isVisible());
    // The partial flag and the number of frames not kept each give a line of their own, and the
    // empty error list adds none.
    EXPECT_EQ(issue->text(), QStringLiteral("This snapshot is partial.\nThe values of 17 frames above the captured frame were not kept."));

    auto *placeholder = m_pane->findChild<QLabel *>(QStringLiteral("debugger-variables-placeholder"));
    // Picks a frame as a user does. Events are processed after scrolling, so that the row's
    // rectangle is current when the click point is taken from it, and again after the click, so
    // that the pane has caught up.
    const auto pick = [&](int row) {
        QListView *view = list("debugger-frames");
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QCoreApplication::processEvents();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCoreApplication::processEvents();
        // Confirms that the click hit the intended row before any text is judged.
        EXPECT_EQ(model->selectedFrameID(), 100 + row);
    };
    const QString notKept = QStringLiteral("Not saved: 17 frames above the captured frame were not kept, this one among them.");
    // The rows sit at the edges of each range: 16 and 32 are the first and last frames not kept,
    // with 20 between them; 15 is the last one kept, 33 the captured frame and 35 one below it. An
    // empty text means that values are expected.
    for (const auto &[row, said] : std::vector<std::pair<int, QString>>{{20, notKept},
                                                                        {16, notKept},
                                                                        {32, notKept},
                                                                        {35, QStringLiteral("Only captured values are available.")},
                                                                        {15, QString()},
                                                                        {33, QString()}}) {
        // Adds the row number to failures, including those reported inside pick(), which would
        // otherwise look alike for all the rows.
        SCOPED_TRACE(row);
        pick(row);
        if (said.isEmpty()) {
            EXPECT_TRUE(spinUntil([&] { return variableRows() == 1; }));
            EXPECT_FALSE(placeholder->isVisible());
        } else {
            // No wait is needed: the absence of values is known from the stop that is already
            // loaded.
            EXPECT_EQ(variableRows(), 0);
            EXPECT_TRUE(placeholder->isVisible());
            EXPECT_EQ(placeholder->text(), said);
        }
    }
    stopEverything();
}

// Puts the controls and the pane in one window, because keyboard focus can be lost only between
// widgets that share it. The run goes through pause, continue and stop while the focus is watched.
TEST_F(DebuggerPaneTest, AfterPauseContinueAndStopTheSavedStopShowsAtOnceAndFocusStaysWhereTheUserWas)
{
    openModel({loopingSample(QStringLiteral("a"))});
    // The run summary's controls and the debugger in one window, as the main window holds them.
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    // The summary and the pane are children of the window, so the window owns them and the raw
    // pointers stay usable while it lives.
    auto *card = new RunSummary(*model, navigation, window.get());
    layout->addWidget(card);
    m_pane = new DebuggerPane(*model, window.get());
    layout->addWidget(m_pane, 1);
    // Ownership of the window moves here; the reference is kept for the check at the end.
    QWidget &shown = showAlone(std::move(window), QSize(1100, 900));
    const auto control = [&](const char *name) { return card->findChild<OvButton *>(QLatin1String(name)); };

    const QString id = startRun();
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(id).state == AppRunState::running && ticking(); }));
    click(control("pause-continue-button"));
    // The pane fills after the run state changes, so the wait also asks for a thread row, which
    // the next click needs.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::paused && list("debugger-threads")->model()->rowCount() > 0; }));
    // The user looks at the threads of the stop, then continues and stops the run from the summary.
    QWidget *threads = list("debugger-threads");
    QTest::mouseClick(list("debugger-threads")->viewport(), Qt::LeftButton, {}, list("debugger-threads")->visualRect(list("debugger-threads")->model()->index(0, 0)).center());
    // A click on the viewport gives the focus to the list itself. The test stops if it did not,
    // since the later focus checks would then mean nothing.
    ASSERT_EQ(QApplication::focusWidget(), threads);
    click(control("pause-continue-button"));
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    // Neither the click on the summary's button nor the loss of the live stop may take the focus
    // from the thread list.
    EXPECT_EQ(QApplication::focusWidget(), threads);
    click(control("stop-button"));
    ASSERT_TRUE(spinUntil([&] { return !model->isRunLive(id); }));

    // Without the refresh button: the stop the run saved, its threads and frames.
    ASSERT_TRUE(spinUntil([&] {
        // Nothing here asks for a refresh, so these conditions can come true only if the pane and
        // model load the saved stop by themselves once the run has ended.
        return !model->debuggerBusy() && !model->savedStops().isEmpty() && list("debugger-threads")->model()->rowCount() > 0 &&
               list("debugger-frames")->model()->rowCount() > 0;
    })) << model->debuggerTitle().toStdString() << " / " << model->debuggerIssue().value_or(QString()).toStdString();
    EXPECT_TRUE(model->debuggerTitle().startsWith(QStringLiteral("Captured at "))) << model->debuggerTitle().toStdString();
    EXPECT_EQ(title(), DebuggerPane::displayTitle(model->debuggerTitle()));
    // The stop that the pane shows has been written to disk, under the same file name that the
    // handmade stops above use.
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/sessions/") + id + QStringLiteral("/stops/stop-1.json")));
    // The lists were emptied and filled again on the way from live to saved stop, and the focus
    // must survive that too; the message names the widget that holds it instead.
    EXPECT_EQ(QApplication::focusWidget(), threads) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_TRUE(shown.isActiveWindow());
    stopEverything();
}

} // namespace debugger_pane_test
