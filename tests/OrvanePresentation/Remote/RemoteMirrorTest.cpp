// A mirror's application model taking the host's snapshots and patches domain by domain, its remote error
// and what quitting stops.
#include "OrvanePresentation/AppModel/RunDisplay.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QUuid mirroredApp = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid mirroredTool = QUuid::fromString(QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA"));

// A host showing App selected, its inspection, one destination, two recent runs (the second paused and
// active) and its settings.
RemoteWorkspaceSnapshot hostState()
{
    RemoteWorkspaceSnapshot s;
    s.revision = 1;
    s.computerName = QStringLiteral("Studio");
    const CatalogSelection remembered{QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("Debug"), QStringLiteral("d")};
    // The middle row points at a text file, which makes no project container, so three rows sent
    // leave two projects in the mirror and Tool ends up at index 1.
    s.projects = {RemoteProjectRow{mirroredApp, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"), remembered},
                  RemoteProjectRow{QUuid::createUuid(), QStringLiteral("notes"), QStringLiteral("/work/notes.txt"), {}},
                  RemoteProjectRow{mirroredTool, QStringLiteral("Tool"), QStringLiteral("/work/Tool/Tool.xcworkspace"), {}}};
    s.selectedProjectID = mirroredApp;
    s.targetID = QStringLiteral("t");
    s.schemeID = QStringLiteral("s");
    s.configuration = QStringLiteral("Debug");
    s.destinationID = QStringLiteral("d");
    ProjectInspection inspection;
    inspection.container = ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj")));
    inspection.issues = {QStringLiteral("No schemes."), QStringLiteral("No targets.")};
    s.inspection = inspection;
    s.destinations = {AppDestination{QStringLiteral("d"), QStringLiteral("Desk"), QStringLiteral("macOS"), std::nullopt, std::nullopt}};
    s.loadingDevices = true;
    s.refreshingDevices = true;
    // r2 must stay in this list: the active session is looked up here by the id given below, and a
    // run that is not listed leaves the mirror without one.
    s.recentRuns = {RemoteRunSummary{QStringLiteral("r1"), QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("exited"), std::nullopt},
                    RemoteRunSummary{QStringLiteral("r2"), QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("paused"),
                                     QStringLiteral("2026-12-16T10:00:00Z")}};
    s.activeSessionID = QStringLiteral("r2");
    s.activeState = QStringLiteral("paused");
    s.activeLabel = QStringLiteral("App on Desk");
    s.runMessage = QStringLiteral("Paused");
    s.developerDirectory = QStringLiteral("/opt/dev");
    s.allowProvisioningUpdates = true;
    s.derivedDataPath = QStringLiteral("/work/DD");
    s.resolvedDerivedData = QStringLiteral("/work/DD");
    s.storageRootPath = QStringLiteral("/home/u/.local/share/Orvane");
    return s;
}

// Wraps one domain for applyRemote, whose second argument has three meanings: no set writes
// everything, an empty set writes nothing, and a filled set writes the domains it names.
QSet<QString> only(const QString &domain) { return {domain}; }

class RemoteMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(m_folder.path() + QLatin1Char('/')));
        m_link->beginControlling(std::nullopt);
        m_model->setRemoteLink(m_link);
    }
    void TearDown() override
    {
        // Waits for the shutdown to end before the members are destroyed. The pointer is empty
        // when a test has already shut its model down and reset it, or when SetUp failed before
        // making one.
        if (m_model) testing_support::waitFor(m_model->shutdown());
    }

    // Members are destroyed in reverse order, so the model goes first, then the fixture's hold on
    // the link, and the folder the model was given is removed last.
    QTemporaryDir m_folder;
    std::shared_ptr<RemoteWorkspaceLink> m_link = std::make_shared<RemoteWorkspaceLink>();
    std::unique_ptr<OrvaneAppModel> m_model;
};

TEST_F(RemoteMirrorTest, ASnapshotWritesEveryDomainAndMakesTheMirrorReady)
{
    const QString developerBefore = m_model->developerDirectory();
    m_model->applyRemote(hostState(), std::nullopt);
    OrvaneAppModel &m = *m_model;
    EXPECT_TRUE(m.ready());
    ASSERT_EQ(m.projects().size(), 2) << "a path that is no project is skipped";
    EXPECT_EQ(m.projects()[0].id, mirroredApp);
    EXPECT_EQ(m.projects()[0].container.id(), QStringLiteral("/work/App/App.xcodeproj"));
    EXPECT_EQ(m.projects()[0].selection.configuration, QStringLiteral("Debug"));
    EXPECT_EQ(m.projects()[0].bookmark, std::nullopt);
    EXPECT_EQ(m.projects()[1].container.kind, ProjectContainerKind::workspace);
    EXPECT_EQ(m.selectedProjectID(), mirroredApp);
    EXPECT_EQ(m.selectedTargetID(), QStringLiteral("t"));
    EXPECT_EQ(m.selectedSchemeID(), QStringLiteral("s"));
    EXPECT_EQ(m.configuration(), QStringLiteral("Debug"));
    EXPECT_EQ(m.selectedDestinationID(), QStringLiteral("d"));
    EXPECT_EQ(m.discoveryIssue(), QStringLiteral("No schemes.\nNo targets.")) << "two issues, one text";
    ASSERT_EQ(m.destinations().size(), 1);
    EXPECT_TRUE(m.loadingDevices());
    EXPECT_TRUE(m.refreshingDevices());
    EXPECT_EQ(m.developerDirectory(), QStringLiteral("/opt/dev"));
    EXPECT_NE(m.developerDirectory(), developerBefore);
    EXPECT_TRUE(m.allowProvisioningUpdates());
    EXPECT_EQ(m.customDerivedDataLocation(), QStringLiteral("/work/DD"));
    // The path is sent as /work/DD and read back with a closing slash, since the model holds a
    // folder URL; the custom location above stays the plain text that was sent.
    EXPECT_EQ(m.derivedDataLocation().toLocalFile(), QStringLiteral("/work/DD/")) << "the host's folder is the one shown";
    EXPECT_EQ(m.displayedStorageRoot().toLocalFile(), QStringLiteral("/home/u/.local/share/Orvane/"));
    ASSERT_EQ(m.recentRuns().size(), 2);
    // A run row carries the project's name but no path, so the mirror makes up a container from
    // it: App becomes /remote/App.xcodeproj. The row's label, App, is what comes back as the
    // target name.
    EXPECT_EQ(m.recentRuns()[1].container, QStringLiteral("/remote/App.xcodeproj"));
    EXPECT_EQ(m.recentRuns()[1].status, QStringLiteral("paused"));
    EXPECT_EQ(m.recentRuns()[1].targetName, QStringLiteral("App"));
    EXPECT_EQ(m.activeSessionID(), QStringLiteral("r2"));
    EXPECT_EQ(m.activeState(), AppRunState::paused);
    EXPECT_EQ(m.activeLabel(), QStringLiteral("App on Desk"));
    EXPECT_EQ(m.runMessage(), QStringLiteral("Paused"));
    ASSERT_TRUE(m.activeSession());
    EXPECT_EQ(m.activeSession()->id, QStringLiteral("r2"));
    EXPECT_TRUE(m.mirrorsHostRun()) << "paused with a session is a run on the host";
    // Applying state must not queue an action on the link, or the host would get its own state
    // back as a command.
    EXPECT_TRUE(m_link->actions.empty()) << "nothing goes back to the host";
}

TEST_F(RemoteMirrorTest, APatchWritesOnlyItsDomainsAndNeverMakesTheMirrorReady)
{
    // Sent before any snapshot. The runs domain carries the list, the active id and the state,
    // while readiness waits for a full snapshot, as a mirror holding one domain knows nothing of
    // the rest.
    m_model->applyRemote(hostState(), only(RemoteWorkspaceDomain::runs));
    EXPECT_FALSE(m_model->ready());
    EXPECT_TRUE(m_model->projects().isEmpty());
    EXPECT_EQ(m_model->selectedProjectID(), std::nullopt);
    EXPECT_FALSE(m_model->inspection());
    EXPECT_TRUE(m_model->destinations().isEmpty());
    EXPECT_FALSE(m_model->allowProvisioningUpdates());
    EXPECT_EQ(m_model->recentRuns().size(), 2) << "the runs are written";
    EXPECT_EQ(m_model->activeState(), AppRunState::paused);

    // Once ready, a patch of the runs leaves the rest as the snapshot made it.
    m_model->applyRemote(hostState(), std::nullopt);
    // Three fields differ from what the mirror holds, but the patch names just the runs: the state
    // moves to exited, while the new selection and the emptied project list are ignored.
    RemoteWorkspaceSnapshot later = hostState();
    later.selectedProjectID = mirroredTool;
    later.projects.clear();
    later.activeState = QStringLiteral("exited");
    m_model->applyRemote(later, only(RemoteWorkspaceDomain::runs));
    EXPECT_EQ(m_model->selectedProjectID(), mirroredApp);
    EXPECT_EQ(m_model->projects().size(), 2);
    EXPECT_EQ(m_model->activeState(), AppRunState::exited);

    // An empty set changes nothing of the model.
    later.allowProvisioningUpdates = false;
    // The flag is false in this snapshot and true in the mirror, so it would flip if an empty set
    // were read like a missing one.
    m_model->applyRemote(later, QSet<QString>());
    EXPECT_TRUE(m_model->allowProvisioningUpdates());
}

TEST_F(RemoteMirrorTest, RunStatesLabelsAndTheHostRunFlag)
{
    struct Case {
        const char *state;
        std::optional<QString> session;
        AppRunState read;
        bool mirrorsHostRun;
    };
    // A state the mirror cannot read, such as suspended, becomes idle. The flag needs both a
    // session id and a state such as paused, running or attaching: paused without an id gives
    // false, exited with one gives false, and attaching gives true even with an id that is not in
    // the list.
    const std::vector<Case> cases{
        {"paused", QStringLiteral("r2"), AppRunState::paused, true},     {"running", QStringLiteral("r2"), AppRunState::running, true},
        {"exited", QStringLiteral("r2"), AppRunState::exited, false},    {"failed", QStringLiteral("r2"), AppRunState::failed, false},
        {"idle", QStringLiteral("r2"), AppRunState::idle, false},        {"paused", std::nullopt, AppRunState::paused, false},
        {"suspended", QStringLiteral("r2"), AppRunState::idle, false},   {"attaching", QStringLiteral("gone"), AppRunState::attaching, true},
    };
    for (const Case &c : cases) {
        RemoteWorkspaceSnapshot s = hostState();
        s.activeState = QString::fromLatin1(c.state);
        s.activeSessionID = c.session;
        // One model takes all the cases in turn, so each patch also has to replace what the
        // previous one left, including a session id that is now absent.
        m_model->applyRemote(s, only(RemoteWorkspaceDomain::runs));
        EXPECT_EQ(m_model->activeState(), c.read) << c.state;
        EXPECT_EQ(m_model->mirrorsHostRun(), c.mirrorsHostRun) << c.state << " " << c.session.value_or(QStringLiteral("none")).toStdString();
        const bool listed = c.session == QStringLiteral("r2");
        EXPECT_EQ(m_model->activeSession().has_value(), listed) << "only a listed run is the active one";
    }
    RemoteWorkspaceSnapshot unnamed = hostState();
    unnamed.activeLabel.clear();
    m_model->applyRemote(unnamed, only(RemoteWorkspaceDomain::runs));
    EXPECT_EQ(m_model->activeLabel(), QStringLiteral("No active run"));
}

// A finished run on the host reads as it does there: its exit code and how long it ran.
TEST_F(RemoteMirrorTest, AFinishedHostRunShowsItsExitCodeAndDuration)
{
    struct Case {
        const char *name;
        std::optional<qint64> exitCode;
        std::optional<QString> outcome;
        QString shown;
        std::optional<qint64> exitSignal = std::nullopt;
    };
    // The outcome is judged in order: a recorded stop comes first, then a signal, then the code.
    // Code 15 with outcome stopped and signal 15 reads Stopped; without the outcome it reads
    // Terminated (SIGTERM). Code 3 alone gives Exited (3), and nothing recorded gives plain
    // Exited.
    const std::vector<Case> cases{
        {"exit code 3", 3, std::nullopt, QStringLiteral("Exited (3)")},
        {"exit code 0", 0, std::nullopt, QStringLiteral("Exited (0)")},
        {"stopped by its user", 15, QStringLiteral("stopped"), QStringLiteral("Stopped")},
        {"no code recorded", std::nullopt, std::nullopt, QStringLiteral("Exited")},
        {"killed", 9, QStringLiteral("exited"), QStringLiteral("Killed (SIGKILL)"), 9},
        {"killed, no code", std::nullopt, std::nullopt, QStringLiteral("Killed (SIGKILL)"), 9},
        {"terminated", 15, std::nullopt, QStringLiteral("Terminated (SIGTERM)"), 15},
        {"stopped wins over its signal", 15, QStringLiteral("stopped"), QStringLiteral("Stopped"), 15},
    };
    for (const Case &c : cases) {
        RemoteWorkspaceSnapshot s = hostState();
        // Start and finish are 65 seconds apart, which has to read as 1m 5s below.
        s.recentRuns = {RemoteRunSummary{QStringLiteral("r1"), QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("exited"),
                                         QStringLiteral("2026-12-16T10:00:00Z"), QStringLiteral("2026-12-16T10:01:05Z"), c.exitCode, c.outcome, c.exitSignal}};
        // Through the wire, as the controller receives it.
        const RemoteWorkspaceSnapshot received = RemoteMessage::decode(RemoteFrame::message([&] {
                                                                                // The message is framed and the frame's payload
                                                                                // decoded, so a field lost in either direction shows
                                                                                // up here. A decoded message without a snapshot
                                                                                // makes value() throw.
                                                                                RemoteMessage message(RemoteMessage::Kind::snapshot);
                                                                                message.snapshot = s;
                                                                                return message;
                                                                            }())
                                                                                .payload)
                                                     .snapshot.value();
        m_model->applyRemote(received, only(RemoteWorkspaceDomain::runs));
        ASSERT_EQ(m_model->recentRuns().size(), 1) << c.name;
        const ConsoleSessionSummary &run = m_model->recentRuns().front();
        // The word is worked out from the status and the metadata text, so the mirror has to put
        // the row's exit code, outcome and signal back into metadataJSON for them to count.
        EXPECT_EQ(RunDisplay::recordedOutcome(run.status, run.metadataJSON).word, c.shown) << c.name;
        EXPECT_EQ(RunDisplay::elapsed(run.createdAt, run.finishedAt), QStringLiteral("1m 5s")) << c.name;
    }
}

TEST_F(RemoteMirrorTest, AnEmptyToolchainFolderKeepsTheOneShownAndNoIssueClearsTheIssue)
{
    m_model->applyRemote(hostState(), std::nullopt);
    RemoteWorkspaceSnapshot later = hostState();
    // An empty folder in the settings means keep the present one, here /opt/dev from the first
    // snapshot, so it cannot be used to clear the folder.
    later.developerDirectory.clear();
    later.allowProvisioningUpdates = false;
    later.inspection->issues.clear();
    m_model->applyRemote(later, QSet<QString>{RemoteWorkspaceDomain::settings, RemoteWorkspaceDomain::inspection});
    EXPECT_EQ(m_model->developerDirectory(), QStringLiteral("/opt/dev"));
    EXPECT_FALSE(m_model->allowProvisioningUpdates()) << "the rest of the settings are written";
    EXPECT_EQ(m_model->discoveryIssue(), std::nullopt);
    // A missing inspection in a named domain is itself a value: it clears the mirror's inspection,
    // unlike the empty folder above.
    later.inspection.reset();
    m_model->applyRemote(later, only(RemoteWorkspaceDomain::inspection));
    EXPECT_FALSE(m_model->inspection());
}

TEST_F(RemoteMirrorTest, TheHostsErrorIsShownAndQuittingAppliesNothing)
{
    m_model->showRemoteError(QStringLiteral("The remote action failed."));
    EXPECT_EQ(m_model->errorMessage(), QStringLiteral("The remote action failed."));

    // The future is kept and not waited for, so the snapshot below arrives while the shutdown is
    // under way; quitting is already set when the call returns.
    auto quitting = m_model->shutdown();
    ASSERT_TRUE(m_model->quitting());
    m_model->applyRemote(hostState(), std::nullopt);
    EXPECT_FALSE(m_model->ready());
    EXPECT_TRUE(m_model->projects().isEmpty());
    EXPECT_EQ(m_model->activeLabel(), QStringLiteral("No active run"));
    testing_support::waitFor(std::move(quitting));
    // The model is dropped here so that TearDown does not shut it down a second time.
    m_model.reset();
}

} // namespace
