/*
 * Checks which fixture markers in captured output are counted for a run and how the counts become
 * a report. The FixtureRun tests append marker lines to a SessionStore in a temporary folder, then
 * read both its events.jsonl and its fixtureReport(). A marker must carry the run's own ID, so the
 * store has to exist before the marker text can be built. The last test calls
 * FixtureMarker::report() directly with ready-made counts.
 */
#include "OrvaneHarnessCore/Runs/FixtureMarker.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"

#include "../Console/EvidenceTestSupport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

QByteArray marker(const QString &run, const char *scenario, const char *sequence, const char *channel, const char *event)
{
    return "[ORVANE_FIXTURE run=" + run.toUtf8() + " scenario=" + scenario + " sequence=" + sequence + " channel=" + channel +
           " event=" + event + "]";
}

std::vector<json> records(const SessionStore &store)
{
    std::vector<json> result;
    for (const QByteArray &line : readAll(store.artifacts().directoryPath() + QStringLiteral("/events.jsonl")).split('\n')) {
        // The newline after the last record leaves an empty piece at the end, which json::parse
        // would reject with an exception.
        if (!line.isEmpty()) result.push_back(json::parse(line.toStdString()));
    }
    return result;
}

class FixtureRun : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    std::unique_ptr<SessionStore> makeStore(const json &metadata, bool track = true)
    {
        return std::make_unique<SessionStore>(folderURL(root.path()), metadata, track);
    }
    QTemporaryDir root;
};

} // namespace

TEST_F(FixtureRun, OnlyMarkersOfThisRunAndScenarioOnDeviceOutputCount)
{
    auto store = makeStore({{"scenario", "basic"}});
    const QString run = store->id();
    // The lines differ from a countable marker in one point each: the run, the scenario, then the
    // stream it arrives on. The fourth line carries two good markers, and the last a sequence too
    // large for a 64-bit integer.
    store->appendStream(QStringLiteral("device.stdout"), "x " + marker(QStringLiteral("OTHER"), "basic", "0", "stdout", "ready") + "\n");
    store->appendStream(QStringLiteral("device.stdout"), marker(run, "other", "0", "stdout", "ready") + "\n");
    store->appendStream(QStringLiteral("build.stdout"), marker(run, "basic", "0", "stdout", "ready") + "\n");
    store->appendStream(QStringLiteral("device.stderr"),
                        marker(run, "basic", "0", "stderr", "ready") + " and " + marker(run, "basic", "007", "nslog", "all done") + "\n");
    store->appendStream(QStringLiteral("device.stdout"), marker(run, "basic", "99999999999999999999", "stdout", "big") + "\n");

    const std::vector<json> written = records(*store);
    ASSERT_EQ(written.size(), size_t(5));
    for (size_t i : {0, 1, 2, 4}) EXPECT_FALSE(written[i].contains("fixture")) << i;
    // A record holds one marker, the last on its line, with "007" read as 7; the report below
    // still counts both markers of that line.
    EXPECT_EQ(written[3].at("fixture"), json({{"channel", "nslog"}, {"event", "all done"}, {"runID", run.toStdString()}, {"sequence", 7}}));

    const json report = store->fixtureReport({QStringLiteral("ready")});
    EXPECT_EQ(report.at("observedUnique"), 2);
    EXPECT_EQ(report.at("unexpected"), json({"7:nslog:all done"}));
    // One expected event is due once on each of the four channels with its list index as the
    // sequence. Only 0:stderr:ready was seen, so three are missing, in channel order and not
    // sorted as text.
    EXPECT_EQ(report.at("missing"), json({"0:stdout:ready", "0:nslog:ready", "0:logger:ready"}));
}

TEST_F(FixtureRun, WithoutScenarioAnyScenarioCountsAndTrackingOffCountsNothing)
{
    auto tracked = makeStore(json::object());
    tracked->appendStream(QStringLiteral("device.stdout"), marker(tracked->id(), "whatever", "0", "stdout", "ready") + "\n");
    EXPECT_EQ(tracked->fixtureReport({}).at("observedUnique"), 1);

    auto untracked = makeStore(json::object(), false);
    untracked->appendStream(QStringLiteral("device.stdout"), marker(untracked->id(), "whatever", "0", "stdout", "ready") + "\n");
    EXPECT_EQ(untracked->fixtureReport({}).at("observedUnique"), 0);
    // The line is still journalled; only the marker is left out of its record.
    EXPECT_FALSE(records(*untracked).front().contains("fixture"));
}

TEST(FixtureMarker, ReportCases)
{
    struct Case {
        const char *name;
        std::map<FixtureMarker, std::int64_t> counted;
        QStringList expected;
        json report;
    };
    // Adds one count for each event on each channel: two events on four channels make 8 markers,
    // with sequence 0 for "ready" and 1 for "done".
    auto everyChannel = [](std::map<FixtureMarker, std::int64_t> counted, const QStringList &events) {
        for (const QString &channel : FixtureMarker::channels)
            for (qsizetype j = 0; j < events.size(); ++j) counted[FixtureMarker{j, channel, events[j]}] += 1;
        return counted;
    };
    const QStringList readyDone{QStringLiteral("ready"), QStringLiteral("done")};
    // The counts still add up to 8, one marker twice and one absent, so a check of the total alone
    // would miss both flaws.
    auto flawed = everyChannel({}, readyDone);
    flawed[FixtureMarker{1, QStringLiteral("nslog"), QStringLiteral("done")}] = 2;
    flawed.erase(FixtureMarker{0, QStringLiteral("logger"), QStringLiteral("ready")});

    // Entries sort as text, so "10:stdout:a" comes before "2:stdout:b". An unexpected marker alone
    // is enough to fail a report, while an empty expectation with nothing seen passes.
    const Case cases[] = {
        {"every marker once", everyChannel({}, readyDone), readyDone,
         {{"passed", true}, {"expected", 8}, {"observedUnique", 8}, {"missing", json::array()}, {"duplicated", json::array()}, {"unexpected", json::array()}}},
        {"one twice and one missing", flawed, readyDone,
         {{"passed", false}, {"expected", 8}, {"observedUnique", 7}, {"missing", {"0:logger:ready"}}, {"duplicated", {"1:nslog:done=2"}}, {"unexpected", json::array()}}},
        {"unexpected entries sort as text",
         {{FixtureMarker{2, QStringLiteral("stdout"), QStringLiteral("b")}, 1}, {FixtureMarker{10, QStringLiteral("stdout"), QStringLiteral("a")}, 1}},
         {},
         {{"passed", false}, {"expected", 0}, {"observedUnique", 2}, {"missing", json::array()}, {"duplicated", json::array()}, {"unexpected", {"10:stdout:a", "2:stdout:b"}}}},
        {"nothing expected, nothing seen", {}, {},
         {{"passed", true}, {"expected", 0}, {"observedUnique", 0}, {"missing", json::array()}, {"duplicated", json::array()}, {"unexpected", json::array()}}},
    };
    for (const Case &c : cases) EXPECT_EQ(FixtureMarker::report(c.counted, c.expected), c.report) << c.name;
}
