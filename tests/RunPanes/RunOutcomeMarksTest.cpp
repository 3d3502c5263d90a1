// The mark and word a run row shows for each way a run can be stored or be going on: a check mark only
// for success. The live rows are real runs of the model: one running, one held in its build.
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/RunPanes/RunHistoryRow.h"

#include <QtWidgets/QLabel>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace run_outcome_marks_test {

using namespace run_inspection_fixture;

// Puts one history row on screen for each outcome and compares its symbol, badge word and duration
// with a table. Two entries carry the identifiers of real runs, so the model can report a live
// state for them; the others have made-up identifiers and rest on the stored status and metadata.
// Both runs must have reached their states before the rows are built, and the second build is held
// through the whole loop by a pipe whose write end stays open here until everything is stopped.
class RunOutcomeMarksTest : public RunInspectionTest {};

TEST_F(RunOutcomeMarksTest, EachStoredOutcomeShowsItsOwnMarkAndWord)
{
    // A Sample whose only source is a pipe: its compiler waits there, so the run stays building.
    const QString looping = loopingSample(QStringLiteral("looping"));
    const QString held = sampleCopy(QStringLiteral("held"));
    const QString source = base() + QStringLiteral("/held/Sample/main.c");
    // mkfifo fails when the path already exists, so the copied source has to go first.
    ASSERT_TRUE(QFile::remove(source));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    openModel({looping, held});
    const QString running = startRun();
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(running).state == AppRunState::running; }))
        << model->runStatuses().value(running).message.value_or(QString()).toStdString();
    // startRun builds the selected project, so the second one is selected first. It tells the new
    // run from the looping one by the identifiers that were registered before the start.
    select(entry(held).id);
    const QString building = startRun();
    ASSERT_TRUE(spinUntil([&] { return model->runStatuses().value(building).state == AppRunState::building; }));
    // The compiler has the pipe open for reading: the build is held there, not about to fail. The write end
    // stays open until the end, since closing it would let the compile go on.
    int writer = -1;
    // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for reading,
    // so the first success proves that a reader has arrived. A blocking open would hang here
    // instead of returning to the waiting loop.
    ASSERT_TRUE(spinUntil([&] { return (writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }))
        << "no compiler waits on the pipe";

    struct Case {
        const char *name;
        QString id;
        std::optional<QString> status;
        const char *metadata;
        const char *symbol;
        const char *word;
        const char *duration; // nullptr: none shown
    };
    // The status "exited" alone does not settle the mark: exit code 0 gives the check mark, 3 the
    // minus, the outcome "stopped" the stop mark even with exit code 9, and an exit signal 9 the
    // word "Killed (SIGKILL)". The live running entry and the one never closed have the same
    // status and metadata; just the identifier, known to the model or not, tells them apart.
    const std::vector<Case> cases = {
        {"succeeded", QStringLiteral("stored-1"), QStringLiteral("succeeded"), "{}", "checkmark.circle", "Complete", "1m 15s"},
        {"failed", QStringLiteral("stored-2"), QStringLiteral("failed"), R"({"outcome":"failed"})", "exclamationmark.circle", "Failed", "1m 15s"},
        {"exited 0", QStringLiteral("stored-3"), QStringLiteral("exited"), R"({"outcome":"exited","exitCode":0})", "checkmark.circle", "Exited (0)",
         "1m 15s"},
        {"exited 3", QStringLiteral("stored-4"), QStringLiteral("exited"), R"({"outcome":"exited","exitCode":3})", "minus.circle", "Exited (3)",
         "1m 15s"},
        {"stopped", QStringLiteral("stored-5"), QStringLiteral("exited"), R"({"outcome":"stopped","exitCode":9})", "stop.circle", "Stopped",
         "1m 15s"},
        {"killed by a signal", QStringLiteral("stored-11"), QStringLiteral("exited"), R"({"outcome":"exited","exitCode":9,"exitSignal":9})",
         "minus.circle", "Killed (SIGKILL)", "1m 15s"},
        {"cancelled", QStringLiteral("stored-6"), QStringLiteral("cancelled"), "{}", "stop.circle", "Stopped", "1m 15s"},
        {"paused", QStringLiteral("stored-7"), QStringLiteral("paused"), "{}", "circle.dotted", "Captured stop", nullptr},
        {"running live", running, QStringLiteral("running"), "{}", "play.circle", "Running", nullptr},
        {"building live", building, QStringLiteral("building"), "{}", "play.circle", "Building", nullptr},
        {"recorded running after a kill", QStringLiteral("stored-8"), QStringLiteral("failed"),
         R"({"outcome":"failed","unfinishedStatus":"running","lastMessage":"Orvane ended before this run finished."})", "exclamationmark.circle",
         "Failed", "1m 15s"},
        {"recorded running, never closed", QStringLiteral("stored-9"), QStringLiteral("running"), "{}", "circle.dotted", "Recorded running", nullptr},
        {"nothing recorded", QStringLiteral("stored-10"), std::nullopt, "{}", "circle", "Saved", nullptr},
    };
    for (const Case &c : cases) {
        ConsoleSessionSummary session;
        session.id = c.id;
        session.status = c.status;
        session.metadataJSON = QString::fromLatin1(c.metadata);
        session.targetName = QStringLiteral("Sample");
        session.deviceName = QStringLiteral("My Mac");
        session.createdAt = QStringLiteral("2025-03-01T10:00:00Z");
        // From 10:00:00 to 10:01:15 is 75 seconds, shown as "1m 15s". Entries without an expected
        // duration get no finish time.
        if (c.duration) session.finishedAt = QStringLiteral("2025-03-01T10:01:15Z");
        RunHistoryRow &row = showAlone(std::make_unique<RunHistoryRow>(*model, session, false, QStringLiteral("history"), false, nullptr),
                                       QSize(720, 60));
        // Tells a build that ended too early apart from a row that shows the wrong mark.
        if (c.id == building) ASSERT_EQ(model->runStatuses().value(building).state, AppRunState::building) << "the held build ended";
        auto *mark = row.findChild<OvSymbolView *>();
        ASSERT_NE(mark, nullptr) << c.name;
        EXPECT_EQ(mark->symbol(), QLatin1String(c.symbol)) << c.name;
        EXPECT_EQ(row.findChild<OvStatusBadge *>(QStringLiteral("run-outcome"))->text(), QLatin1String(c.word)) << c.name;
        auto *duration = row.findChild<QLabel *>(QStringLiteral("run-duration"));
        ASSERT_NE(duration, nullptr) << c.name;
        // A widget counts as visible only when its window is shown too, which showAlone has seen
        // to.
        EXPECT_EQ(duration->isVisible(), c.duration != nullptr) << c.name;
        if (c.duration) EXPECT_EQ(duration->text(), QLatin1String(c.duration)) << c.name;
    }
    // The runs are stopped while the write end is still open, so the held build ends by the stop
    // and not by compiling an empty source.
    stopEverything();
    ::close(writer);
}

} // namespace run_outcome_marks_test
