/*
 * Checks how a run is turned into the text, icon and badge of a list row, and how the list of
 * recent runs behaves on a model. The first two tests call the row's static functions directly on
 * hand-built records, so they need no window. The fixture tests put a list in a window, find its
 * rows by object name and click them, then read the effect back from the model and the shared
 * navigation state. The last two feed a separate mirror model with an encoded and decoded
 * snapshot, then build the list on that model instead of the fixture's.
 */
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/RunPanes/RecentRuns.h"
#include "Orvane/RunPanes/RunHistoryRow.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"

#include <QtWidgets/QLabel>

namespace recent_runs_test {

using namespace run_inspection_fixture;
using Kind = OvStatusBadge::Kind;

// The record behind the value and mirror tests. Passing no status stands for a run whose result
// was never written down. The dot inside "My.Game" and the fixed UTC time matter: later
// expectations on the project name and the time text are derived from them.
ConsoleSessionSummary summary(std::optional<QString> status, std::optional<QString> target = QStringLiteral("Sample"))
{
    ConsoleSessionSummary session;
    session.id = QStringLiteral("run-1");
    session.status = std::move(status);
    session.targetName = std::move(target);
    session.configuration = QStringLiteral("Debug");
    session.deviceName = QStringLiteral("My Mac");
    session.container = QStringLiteral("/work/Apps/My.Game.xcodeproj");
    session.createdAt = QStringLiteral("2026-01-02T03:04:05Z");
    return session;
}

// The fault is independent of the state, so a table row can pair a stop with a run that has
// already exited.
AppRunStatus runStatus(AppRunState state, bool fault = false)
{
    AppRunStatus status;
    status.id = QStringLiteral("run-1");
    status.state = state;
    if (fault) status.stop = DebugStop{QStringLiteral("exception"), QStringLiteral("Crash"), 1, true, std::nullopt};
    return status;
}

// The recorded status, the current state and the live flag are separate inputs, and the table pins
// which one wins when they disagree.
TEST(RunHistoryRowValues, OutcomeAttentionAndIconOfARun)
{
    // A live run takes its outcome from the state: recorded "failed" with state running reads
    // "Running", yet the recorded failure still asks for attention and gives the fault badge.
    // Without a live run the recorded word is used with a capital, or "Saved" if there is none.
    // Attention compares the word exactly, so "Failed" keeps a neutral badge although its icon is
    // the exclamation mark. A fault counts while the run is live and is ignored once it is not.
    const struct {
        const char *name;
        std::optional<QString> recorded;
        std::optional<AppRunStatus> status;
        bool live;
        bool attention;
        const char *outcome;
        const char *symbol;
        Kind badge;
    } cases[] = {
        {"finished", QStringLiteral("exited"), std::nullopt, false, false, "Exited", "minus.circle", Kind::neutral},
        {"nothing recorded", std::nullopt, std::nullopt, false, false, "Saved", "circle", Kind::neutral},
        {"failed, still registered", QStringLiteral("failed"), runStatus(AppRunState::running), true, true, "Running", "exclamationmark.circle",
         Kind::fault},
        {"failed", QStringLiteral("failed"), std::nullopt, false, true, "Failed", "exclamationmark.circle", Kind::fault},
        {"Failed is not failed", QStringLiteral("Failed"), std::nullopt, false, false, "Failed", "exclamationmark.circle", Kind::neutral},
        {"building", std::nullopt, runStatus(AppRunState::building), true, false, "Building", "play.circle", Kind::active},
        {"idle counts as live", std::nullopt, runStatus(AppRunState::idle), true, false, "Idle", "play.circle", Kind::active},
        {"paused at a fault", QStringLiteral("running"), runStatus(AppRunState::paused, true), true, true, "Paused", "exclamationmark.circle",
         Kind::fault},
        {"paused", QStringLiteral("running"), runStatus(AppRunState::paused), true, false, "Paused", "play.circle", Kind::active},
        {"a fault of a finished run", QStringLiteral("exited"), runStatus(AppRunState::exited, true), false, false, "Exited", "minus.circle",
         Kind::neutral},
    };
    for (const auto &c : cases) {
        const RunHistoryRow::Values values = RunHistoryRow::values(summary(c.recorded), c.status, c.live, false);
        // The case name is streamed into each expectation because all rows share these lines;
        // without it a failure would not say which row broke.
        EXPECT_EQ(values.needsAttention, c.attention) << c.name;
        EXPECT_EQ(values.outcome, QLatin1String(c.outcome)) << c.name;
        EXPECT_EQ(values.symbol, QLatin1String(c.symbol)) << c.name;
        EXPECT_EQ(values.badge, c.badge) << c.name;
    }
}

TEST(RunHistoryRowValues, TitleDetailsAndIdentifiers)
{
    // Only the identifier is set, so each expectation below shows the fallback for a missing
    // field.
    ConsoleSessionSummary bare;
    bare.id = QStringLiteral("X");
    const RunHistoryRow::Values none = RunHistoryRow::values(bare, std::nullopt, false, true);
    EXPECT_EQ(none.title, QStringLiteral("Application"));
    EXPECT_EQ(none.configuration, QString());
    EXPECT_EQ(none.details, QStringLiteral("Device not recorded"));
    EXPECT_EQ(none.outcome, QStringLiteral("Saved"));
    EXPECT_EQ(RunHistoryRow::accessibilityLabel(bare, none.outcome), QStringLiteral("Run, Saved, Time unavailable"));
    // The bundle identifier is the second choice for the title: it replaces "Application" here,
    // while the full record below, which has a target name, is titled "Sample".
    bare.bundleIdentifier = QStringLiteral("dev.orvane.sample");
    EXPECT_EQ(RunHistoryRow::values(bare, std::nullopt, false, true).title, QStringLiteral("dev.orvane.sample"));

    const ConsoleSessionSummary full = summary(QStringLiteral("exited"));
    // The last argument decides whether the project name precedes the device. With it,
    // "/work/Apps/My.Game.xcodeproj" gives "My.Game": the folder and the final extension go, and
    // the inner dot stays.
    EXPECT_EQ(RunHistoryRow::values(full, std::nullopt, false, false).details, QStringLiteral("My Mac"));
    EXPECT_EQ(RunHistoryRow::values(full, std::nullopt, false, true).details, QStringLiteral("My.Game  \u00B7  My Mac"));
    EXPECT_EQ(RunHistoryRow::values(full, std::nullopt, false, true).title, QStringLiteral("Sample"));
    // Locale and time zone are passed explicitly so that the text does not depend on the machine
    // running the test: 03:04:05Z becomes "3:04 AM", with neither seconds nor year.
    EXPECT_EQ(RunHistoryRow::accessibilityLabel(full, QStringLiteral("Exited"), QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()),
              QStringLiteral("Sample, Exited, Jan 2, 3:04 AM"));
    // A trailing slash must not produce an empty name, since workspaces are folders and their
    // paths may end in one.
    EXPECT_EQ(RunHistoryRow::projectName(QStringLiteral("/a/Sample.xcworkspace/")), QStringLiteral("Sample"));

    // The row name is the irregular one: the history context adds no prefix ("session-X"), while
    // the recent context does ("recent-session-X"). The button and copy names carry the context in
    // both cases. Lookups by object name elsewhere in these tests depend on this spelling.
    const struct {
        const char *context, *row, *button, *copy;
    } ids[] = {
        {"history", "session-X", "inspect-history-session-X", "history-copy-log-path-X"},
        {"recent", "recent-session-X", "inspect-recent-session-X", "recent-copy-log-path-X"},
    };
    for (const auto &c : ids) {
        const QString context = QLatin1String(c.context);
        EXPECT_EQ(RunHistoryRow::identifier(context, QStringLiteral("X")), QLatin1String(c.row));
        EXPECT_EQ(RunHistoryRow::buttonIdentifier(context, QStringLiteral("X")), QLatin1String(c.button));
        EXPECT_EQ(RunHistoryRow::copyIdentifier(context, QStringLiteral("X")), QLatin1String(c.copy));
    }
    EXPECT_EQ(RunHistoryRow::copyHelp(std::nullopt), QStringLiteral("Copy the full log path for this run, without exporting or opening the console"));
    EXPECT_EQ(RunHistoryRow::copyHelp(QUrl::fromLocalFile(QStringLiteral("/data/sessions/X/console.log"))), QStringLiteral("/data/sessions/X/console.log"));
}

// The list is handed to the fixture's window as a unique pointer, and the member keeps just a
// plain pointer to it. Each test has to set it before calling the row lookup, which dereferences
// it.
class RecentRunsTest : public RunInspectionTest {
protected:
    // Searches afresh on each call and returns null while no such row exists, so waiting
    // conditions must test the result before using it.
    RunHistoryRow *row(const QString &id) const { return m_recent->findChild<RunHistoryRow *>(QStringLiteral("recent-session-") + id); }
    RecentRuns *m_recent = nullptr;
};

TEST_F(RecentRunsTest, WithoutRunsASentenceStandsForTheList)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_recent = &showAlone(std::make_unique<RecentRuns>(*model, navigation), QSize(720, 300));
    EXPECT_TRUE(m_recent->rows().isEmpty());
    EXPECT_FALSE(m_recent->findChild<QWidget *>(QStringLiteral("recent-runs-list"))->isVisible());
    EXPECT_TRUE(m_recent->findChild<QWidget *>(QStringLiteral("recent-runs-empty"))->isVisible());
    const QList<QLabel *> labels = m_recent->findChildren<QLabel *>();
    // The sentence is matched by text and visibility together, because a hidden label with the
    // right words would still be found among the children.
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
        return label->text() == QLatin1String("Each run keeps its own output and inspection evidence.") && label->isVisible();
    }));

    // The heading's button opens the project's history.
    model->setHistoryScope(HistoryScope::all);
    // The scope was set to all runs just before, so finding the project scope afterwards proves
    // that the click changed it.
    click(m_recent->historyButton());
    EXPECT_EQ(model->historyScope(), HistoryScope::project);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::history());
    EXPECT_TRUE(navigation.diagnosticsOpen());
}

TEST_F(RecentRunsTest, ARecentRunOpensInTheConsole)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_recent = &showAlone(std::make_unique<RecentRuns>(*model, navigation), QSize(720, 400));
    const QString first = finishedRun();
    const QString second = finishedRun();
    // A failed expectation inside a helper does not end the test by itself; this stops here rather
    // than continuing with unusable run identifiers.
    ASSERT_FALSE(HasFailure());
    // Started in one second, the later run is still listed first.
    sameSecond(first, second);
    // Both rows are tested for null before their times are compared, and the order of the operands
    // guarantees that. Equal times are needed for the next checks, since otherwise the time alone
    // would explain the order.
    ASSERT_TRUE(spinUntil([&] { return row(first) && row(second) && row(second)->session().createdAt == row(first)->session().createdAt; }));
    EXPECT_EQ(m_recent->rows().size(), model->recentRuns().size());
    EXPECT_EQ(m_recent->rows().first()->session().id, second);
    EXPECT_FALSE(m_recent->findChild<QWidget *>(QStringLiteral("recent-runs-empty"))->isVisible());
    EXPECT_TRUE(m_recent->findChild<QAbstractButton *>(QStringLiteral("inspect-recent-session-") + first));
    EXPECT_TRUE(m_recent->findChild<OvButton *>(QStringLiteral("recent-copy-log-path-") + first));
    EXPECT_FALSE(row(first)->selected());

    // The pending mark belongs to the other run, so the check below shows that opening a run
    // clears it even when it names a different one.
    navigation.setPendingAttentionID(second);
    click(row(first)->button());
    EXPECT_EQ(model->selectedSessionID(), first);
    EXPECT_FALSE(navigation.pendingAttentionID());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    // Rows of this list are never drawn selected.
    EXPECT_FALSE(row(first)->selected());

    // The copy button copies without opening the run.
    navigation.setDiagnosticsOpen(false);
    // The action may finish while the click's events are processed, so the busy mark is followed by signal.
    QList<std::optional<QString>> busy;
    // Records each value the model announces. The first must be the copied run; the mark may
    // already be gone again by the time the click returns.
    QObject::connect(model.get(), &OrvaneAppModel::artifactBusySessionIDChanged, m_recent,
                     [&] { busy.append(model->artifactBusySessionID()); });
    click(m_recent->findChild<OvButton *>(QStringLiteral("recent-copy-log-path-") + second));
    // This wait also succeeds if the action never started, which is why the recorded list is
    // checked for entries right after it.
    ASSERT_TRUE(spinUntil([&] { return !model->artifactBusySessionID(); }));
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_EQ(busy.first(), second);
    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->sessionID, second);
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Log path copied"));
    // The run opened earlier stays selected and the diagnostics stay closed, which separates
    // copying from opening.
    EXPECT_EQ(model->selectedSessionID(), first);
    EXPECT_FALSE(navigation.diagnosticsOpen());
    stopEverything();
}

// A window mirroring another computer lists that computer's runs: each row names the device the run went
// to, as the host recorded it, as the summary above the list does.
TEST_F(RecentRunsTest, AMirroredRunNamesTheDeviceItRanOn)
{
    // Declared before the model so that it is destroyed after it: the folder is deleted when this
    // object goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::unique_ptr<OrvaneAppModel> mirror = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    const auto link = std::make_shared<RemoteWorkspaceLink>();
    link->beginControlling(std::nullopt);
    mirror->setRemoteLink(link);
    ConsoleSessionSummary hostRun = summary(QStringLiteral("exited"));
    RemoteMessage message(RemoteMessage::Kind::snapshot);
    message.snapshot = RemoteWorkspaceSnapshot();
    message.snapshot->revision = 1;
    message.snapshot->computerName = QStringLiteral("Studio");
    // The summary goes through the wire form below, so a device name lost in conversion, encoding
    // or decoding would make the row fall back to "Device not recorded".
    message.snapshot->recentRuns = {RemoteRunSummary::of(hostRun)};
    // As the host sends it and the mirror reads it.
    mirror->applyRemote(*RemoteMessage::decode(message.encoded()).snapshot, std::nullopt);
    // There is no waiting here: the snapshot has to be in the model when applying it returns.
    ASSERT_EQ(mirror->recentRuns().size(), 1);

    {
        // The inner scope destroys the list before the mirror it was built on is shut down.
        RecentRuns recent(*mirror, navigation);
        recent.resize(720, 300);
        recent.show();
        ASSERT_TRUE(spinUntil([&] { return recent.rows().size() == 1; }));
        RunHistoryRow *shown = recent.rows().constFirst();
        EXPECT_EQ(shown->shown().title, QStringLiteral("Sample"));
        const auto *details = shown->findChild<ElidedLabel *>(QStringLiteral("run-details"));
        ASSERT_NE(details, nullptr);
        // Compares the end of the text, because a project name may stand before the device.
        EXPECT_TRUE(details->fullText().endsWith(QStringLiteral("My Mac"))) << details->fullText().toStdString();
        EXPECT_FALSE(details->fullText().contains(QStringLiteral("Device not recorded")));
    }
    testing_support::waitFor(mirror->shutdown());
}

// A mirrored run's row shows the configuration it was built with, as the host's own row does; a host
// that predates it sends none, and the row shows none rather than a guess.
TEST_F(RecentRunsTest, AMirroredRunShowsTheConfigurationItWasBuiltWith)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ConsoleSessionSummary hostRun = summary(QStringLiteral("exited"));
    // Returns marker texts for a missing row or label, so that neither can be mistaken for the
    // empty configuration that one case expects. The fatal assertions return without a value and
    // cannot be used in a function that returns a string.
    const auto configurationShown = [this](OrvaneAppModel &model) {
        RecentRuns recent(model, navigation);
        recent.resize(720, 300);
        recent.show();
        EXPECT_TRUE(spinUntil([&] { return recent.rows().size() == 1; }));
        if (recent.rows().size() != 1) return QStringLiteral("no row");
        const auto *label = recent.rows().constFirst()->findChild<QLabel *>(QStringLiteral("run-configuration"));
        return label ? label->text() : QStringLiteral("no label");
    };
    const struct {
        const char *name;
        std::optional<QString> sent;
        QString shown;
    } cases[] = {
        {"as the host recorded it", QStringLiteral("Debug"), QStringLiteral("Debug")},
        {"from a host that predates it", std::nullopt, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own mirror and link, so the second cannot pass or fail on a run left
        // behind by the first; both snapshots carry revision 1.
        std::unique_ptr<OrvaneAppModel> mirror = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
        const auto link = std::make_shared<RemoteWorkspaceLink>();
        link->beginControlling(std::nullopt);
        mirror->setRemoteLink(link);
        RemoteMessage message(RemoteMessage::Kind::snapshot);
        message.snapshot = RemoteWorkspaceSnapshot();
        message.snapshot->revision = 1;
        message.snapshot->computerName = QStringLiteral("Studio");
        message.snapshot->recentRuns = {RemoteRunSummary::of(hostRun)};
        // Overrides the field in the message alone. The host's record keeps "Debug", which the
        // comparison after the loop relies on.
        message.snapshot->recentRuns[0].configuration = c.sent;
        // As the host sends it and the mirror reads it.
        mirror->applyRemote(*RemoteMessage::decode(message.encoded()).snapshot, std::nullopt);
        ASSERT_EQ(mirror->recentRuns().size(), 1);
        // An empty string here means that the label exists and is blank; a null and an empty
        // QString compare equal.
        EXPECT_EQ(configurationShown(*mirror), c.shown);
        testing_support::waitFor(mirror->shutdown());
    }
    // The host's own row, for comparison.
    EXPECT_EQ(RunHistoryRow::values(hostRun, std::nullopt, false, false).configuration, QStringLiteral("Debug"));
}

} // namespace recent_runs_test
