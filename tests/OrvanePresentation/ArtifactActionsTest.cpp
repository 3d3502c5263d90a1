// Actions on a run's evidence from the application model, over runs written by the real session
// store, with recording effects.
#include "ConsoleModelFixture.h"

#include "Platform/FutureAwait.h"

#include <QtCore/QPromise>

using namespace console_fixture;
using platform::Cancellation;

namespace {

// A load that waits for the test's word, whatever its cancellation says.
QCoro::Task<RunArtifactDetails> gatedLoad(std::vector<std::shared_ptr<QPromise<void>>> *gates, QUrl root, QString id,
                                          std::optional<ConsoleTranscriptStatus> status)
{
    // The promise is shared by this frame and the test's vector, so either may let go of it first.
    // It is pushed before the wait, which lets the size of `gates` tell how many loads have begun;
    // the future completes when the test calls finish() on that entry.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    gates->push_back(gate);
    co_await platform::awaitFuture(gate->future());
    // A fresh Cancellation goes in here, so a load whose action was superseded still delivers full
    // details. Dropping that late answer is then left to the model, which is what the test wants
    // to see.
    co_return co_await AppArtifacts::details(root, id, status, Cancellation());
}

class ArtifactActionsTest : public ConsoleModelTest {
protected:
    // Writes one stdout line and an exit code of 0 and returns the run's id. The store is a local,
    // so it is gone before a test builds its model or alters the run's files.
    QString finishedRun()
    {
        SessionStore store(sessionsFolder(),
                           nlohmann::json{{"container", projectA.container.id().toStdString()}, {"targetName", "App"}, {"scheme", "App"}},
                           false);
        store.appendStream(QStringLiteral("stdout"), "hello\n");
        store.finish(QStringLiteral("exited"), nlohmann::json{{"exitCode", 0}});
        return store.id();
    }
    // Returns once the model owns no more tasks, so callers can check feedback and recorded
    // effects right away. It cannot serve a test that holds a load back, since the wait would not
    // end.
    void perform(OrvaneAppModel &model, RunArtifactAction action, const QString &id)
    {
        model.performArtifactAction(action, id);
        waitIdle(model);
    }
};

TEST_F(ArtifactActionsTest, AFinishedRunsContextIsItsSummaryAndItsLog)
{
    const QString run = finishedRun();
    // Built on the same root and id as the model's run, this gives the expected paths and summary
    // without asking the model.
    const SessionArtifacts artifacts(fileLocation(root(), true), run);
    auto model = makeModel();
    perform(*model, RunArtifactAction::copyContext, run);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first(), artifacts.readSummary() + QStringLiteral("Log to inspect: ") + filePath(artifacts.transcriptURL()) + "\n");
    EXPECT_TRUE(copied.first().startsWith(QStringLiteral("Run: \"%1\"\n").arg(run)));
    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Run context copied"));
    EXPECT_TRUE(model->artifactFeedback()->issues.isEmpty());
    EXPECT_EQ(model->artifactLocation(run), artifacts.transcriptURL());
    EXPECT_FALSE(model->artifactBusySessionID());

    // Without issues it goes after its (shortened) lifetime.
    model->scheduleFeedbackClear(model->artifactFeedback()->id + 1); // another confirmation's: nothing
    // The id matches and there are no issues, so this request is accepted; shortTiming() sets the
    // lifetime to 40 ms.
    model->scheduleFeedbackClear(model->artifactFeedback()->id);
    EXPECT_TRUE(spinUntil([&] { return !model->artifactFeedback(); }));

    perform(*model, RunArtifactAction::copyPath, run);
    // last() is needed because `copied` still holds the context from the first action.
    EXPECT_EQ(copied.last(), filePath(artifacts.transcriptURL()));
    perform(*model, RunArtifactAction::reveal, run);
    EXPECT_EQ(revealed, QList<QUrl>{artifacts.transcriptURL()});
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Log revealed in Finder"));

    // Nothing showed it: the feedback says so, keeps the path to copy and stays until dismissed.
    revealAnswer = false;
    // The reveal effect reads `revealAnswer` at each call, so the flag also changes the answer for
    // a model that already exists. The attempt is still recorded, which makes two reveals.
    perform(*model, RunArtifactAction::reveal, run);
    EXPECT_EQ(revealed.size(), 2);
    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Could not open the file manager."));
    EXPECT_EQ(model->artifactFeedback()->path, filePath(artifacts.transcriptURL()));
    EXPECT_EQ(model->artifactFeedback()->issues,
              QStringList{QStringLiteral("No file manager answered, and the desktop could not open the log's folder. Select the path to copy it, or "
                                         "use Copy Log Path.")});
}

TEST_F(ArtifactActionsTest, AnUnreadableSummaryIsReplacedAndItsNoteKeepsTheConfirmation)
{
    const QString run = finishedRun();
    const SessionArtifacts artifacts(fileLocation(root(), true), run);
    const QString metadata = filePath(artifacts.metadataURL());
    // The file has to go first, because mkpath cannot make a folder where a file of that name
    // stands.
    ASSERT_TRUE(QFile::remove(metadata));
    QDir().mkpath(metadata); // a folder where the file was: it cannot be read
    auto model = makeModel();
    perform(*model, RunArtifactAction::copyContext, run);
    ASSERT_EQ(copied.size(), 1);
    const QString text = copied.first();
    // Without a readable summary the context opens with lines of its own: the bare id, not the
    // quoted one a readable summary shows, then the metadata path and the log path.
    const QString start = QStringLiteral("Run: %1\nMetadata: %2\nLog to inspect: ").arg(run, metadata);
    EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nEvidence notes:\n"))) << text.toStdString();
    // Skipping empty parts keeps a closing newline from making the last element an empty string.
    const QStringList textLines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(textLines.last().startsWith(QStringLiteral("- Cannot read run context: "))) << text.toStdString();

    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Run context copied"));
    ASSERT_FALSE(model->artifactFeedback()->issues.isEmpty());
    // The same note appears in the feedback without the "- " that marks it as a list entry in the
    // copied text.
    EXPECT_TRUE(model->artifactFeedback()->issues.last().startsWith(QStringLiteral("Cannot read run context: ")));
    const qint64 id = model->artifactFeedback()->id;
    model->scheduleFeedbackClear(id); // refused: it carries issues
    // Ten lifetimes are 10 × 40 = 400 ms. The loop handles events all the while, since a clearing
    // timer could not fire during a plain sleep and the check below would prove nothing.
    const auto until = std::chrono::steady_clock::now() + 10 * shortTiming().artifactFeedbackLifetime;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->id, id);
}

TEST_F(ArtifactActionsTest, TwoQuickActionsPublishOnlyTheSecond)
{
    const QString run = finishedRun();
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    std::vector<std::shared_ptr<QPromise<void>>> gates;
    // Each load waits for the test's word, whatever its cancellation says.
    probe.setArtifactLoader([&gates](QUrl root, QString id, std::optional<ConsoleTranscriptStatus> status, Cancellation) {
        // The lambda is not a coroutine itself. It hands its arguments to a free coroutine
        // function, which keeps its own copies across the wait, so only `gates` must outlive the
        // loads.
        return gatedLoad(&gates, root, id, status);
    });
    model->performArtifactAction(RunArtifactAction::copyPath, run);
    // The first load must have reached its gate before the second action starts, so that gates[0]
    // surely belongs to copyPath and gates[1] to copyContext.
    ASSERT_TRUE(spinUntil([&] { return gates.size() == 1; }));
    model->performArtifactAction(RunArtifactAction::copyContext, run);
    ASSERT_TRUE(spinUntil([&] { return gates.size() == 2; }));
    gates[0]->finish();
    // The count falls to one when the first action has ended completely. waitIdle would hang here,
    // because the second load is still behind its gate.
    ASSERT_TRUE(spinUntil([&] { return model->ownedTasks().count() == 1; }));
    EXPECT_FALSE(model->artifactFeedback());
    EXPECT_EQ(model->artifactBusySessionID(), run) << "the second action is still under way";
    EXPECT_TRUE(copied.isEmpty());
    gates[1]->finish();
    waitIdle(*model);
    ASSERT_TRUE(model->artifactFeedback());
    // The id is 2 although this is the first feedback published: the superseded action used up a
    // number as well.
    EXPECT_EQ(model->artifactFeedback()->id, 2);
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Run context copied"));
    EXPECT_EQ(copied.size(), 1);
    EXPECT_FALSE(model->artifactBusySessionID());
}

TEST_F(ArtifactActionsTest, AnInvalidIdentifierCannotPrepareALog)
{
    auto model = makeModel();
    // The slash would make the id span two path components, so it is refused before a log location
    // exists.
    perform(*model, RunArtifactAction::copyPath, QStringLiteral("a/b"));
    ASSERT_TRUE(model->artifactFeedback());
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Cannot prepare run log"));
    EXPECT_EQ(model->artifactFeedback()->issues, QStringList{QStringLiteral("Invalid run identifier")});
    // The failure carries no path and records no location, so there is nothing to copy or reveal
    // afterwards.
    EXPECT_FALSE(model->artifactFeedback()->path);
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(model->artifactLocations().isEmpty());
    EXPECT_FALSE(model->artifactLocation(QStringLiteral("a/b")));
}

TEST_F(ArtifactActionsTest, HostResults)
{
    auto model = makeModel();
    struct Case {
        // The initializers below give run id, action, path, text, issues and the host's own
        // message, in that order.
        RemoteArtifactResult result;
        QStringList copied;
        QString message;
    };
    // For copyPath the text is copied when no path came, but a path wins over the text "t". For
    // copyContext the host's "Mine" replaces the standard message. A reveal copies nothing and
    // still gets its confirmation.
    const std::vector<Case> cases = {
        {{QStringLiteral("R1"), QStringLiteral("copyPath"), std::nullopt, QStringLiteral("text only"), {}, {}}, {QStringLiteral("text only")},
         QStringLiteral("Log path copied")},
        {{QStringLiteral("R1"), QStringLiteral("copyPath"), QStringLiteral("/host/console.txt"), QStringLiteral("t"), {}, {}},
         {QStringLiteral("/host/console.txt")}, QStringLiteral("Log path copied")},
        {{QStringLiteral("R1"), QStringLiteral("copyContext"), std::nullopt, QStringLiteral("ctx"), {QStringLiteral("n")}, QStringLiteral("Mine")},
         {QStringLiteral("ctx")}, QStringLiteral("Mine")},
        {{QStringLiteral("R2"), QStringLiteral("reveal"), QStringLiteral("/host/events.jsonl"), std::nullopt, {}, {}}, {},
         QStringLiteral("Log revealed in Finder")},
    };
    for (const Case &c : cases) {
        // The fixture's list grows across actions, so each case starts from an empty one to
        // compare exactly its own copies.
        copied.clear();
        model->finishArtifactAction(c.result);
        EXPECT_EQ(copied, c.copied) << c.result.action.toStdString();
        ASSERT_TRUE(model->artifactFeedback());
        EXPECT_EQ(model->artifactFeedback()->message, c.message);
        EXPECT_EQ(model->artifactFeedback()->issues, c.result.issues);
    }
    // Each of the four results took the next id.
    EXPECT_EQ(model->artifactFeedback()->id, 4);
    // A reveal reported by the host is not carried out again here, yet its path is kept as the
    // run's location.
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(model->artifactLocation(QStringLiteral("R2")), fileLocation(QStringLiteral("/host/events.jsonl")));

    // A mirroring window forwards the action and waits for the host.
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    model->setRemoteLink(link);
    model->performArtifactAction(RunArtifactAction::copyContext, QStringLiteral("R3"));
    ASSERT_EQ(link->actions.size(), 1u);
    EXPECT_EQ(link->actions.front(), RemoteWorkspaceAction::copyRunContext(QStringLiteral("R3")));
    EXPECT_EQ(model->artifactBusySessionID(), QStringLiteral("R3"));
    // The feedback left by the last case above is gone once the new action waits for the host.
    EXPECT_FALSE(model->artifactFeedback());
    // No host answers in this test, so the busy mark stays until it is cleared explicitly.
    model->clearArtifactBusy();
    EXPECT_FALSE(model->artifactBusySessionID());
}

} // namespace
