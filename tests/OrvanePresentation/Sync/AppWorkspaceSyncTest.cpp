/*
 * Checks the workspace sync model on three levels: bare instances fed with journals built by hand,
 * whole machines with real application, notes and terminals models, and helper processes that get
 * killed. A machine captures local edits into its journal, sends them through a shared folder and
 * applies what arrives to its models. Steps run one after another on a chain, so tests wait until
 * the driver, the user operations and the chain are idle before they read results. Machines whose
 * journal or notes file a test changes by hand run without a sync folder. Each data root allows
 * one live sync model, so the old one is shut down before the next is made.
 */
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "OrvaneHarnessCore/Sentry/SentryLinkStore.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "Platform/HarnessError.h"
#include "../ContentModelFixture.h"
#include "KeyringSupport.h"
#include "TavrinDevice/DeviceLogCapture.h"
#include "TestSupport.h"

#include <QtTest/QSignalSpy>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace orvane;

namespace {

// Each pending entry gets its own key, because a second insert under the same key would replace
// the first and lower the count. With 3 the keys are record-0, record-1 and record-2. The
// revisions stay default-made, since the tests that use this look only at how many changes wait.
WorkspaceSyncState journalWithPending(int pending)
{
    WorkspaceSyncState state = WorkspaceSyncState::make();
    for (int i = 0; i < pending; ++i) state.pending.insert(QStringLiteral("record-%1").arg(i), WorkspaceSyncRevision{});
    return state;
}

// A preference belongs to the whole workspace, so its key carries neither a project id nor an item
// id, unlike a note's key, which needs both.
WorkspaceSyncKey fontSizeKey() { return WorkspaceSyncKey{WorkspaceSyncKey::Kind::fontSize, std::nullopt, std::nullopt}; }

} // namespace

// The rows fix which message wins. With the switch off, the off text shows even over a failure;
// with it on, a failure hides the count of waiting changes; the count shows only when there is no
// failure. The last row reads the same as before any refresh, because an empty journal without a
// last sync gives a model that was not started nothing to report.
TEST(AppWorkspaceSyncModel, StatusTextFollowsTheSwitchTheIssueAndTheCounts)
{
    QTemporaryDir root;
    struct Case {
        const char *name;
        int pending;
        bool journalEnabled;
        std::optional<QString> failure;
        const char *expected;
    };
    const Case cases[] = {
        {"issue and switch off", 0, false, QStringLiteral("Too large."), "Sync is off \u00b7 Changes stay on this computer"},
        {"an issue", 2, true, QStringLiteral("Too large."), "Sync needs attention"},
        {"three pending", 3, true, std::nullopt, "Saved on this computer \u00b7 3 changes waiting"},
        {"one pending", 1, true, std::nullopt, "Saved on this computer \u00b7 1 changes waiting"},
        {"nothing pending, never synced, not started", 0, true, std::nullopt, "Preparing workspace sync\u2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row, so that an issue left by one row cannot decide the text of the
        // next. The first check holds the text the model has before it has seen a journal.
        AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
        EXPECT_EQ(sync.statusText(), QString::fromUtf8("Preparing workspace sync\u2026"));
        WorkspaceSyncState state = journalWithPending(c.pending);
        state.enabled = c.journalEnabled;
        if (c.failure) state.localFailures.insert(fontSizeKey(), *c.failure);
        sync.refresh(state);
        EXPECT_EQ(sync.statusText(), QString::fromUtf8(c.expected));
        EXPECT_EQ(sync.pendingCount(), c.pending);
    }
}

TEST(AppWorkspaceSyncModel, StatusTextShowsTheLastSyncInTheLocaleShortTime)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    WorkspaceSyncState state = journalWithPending(0);
    // The time is given in local time and goes through milliseconds since the epoch, so the model
    // has to turn it back into local time to show 15:07. The expected text is formatted by QLocale
    // too, which keeps the check valid under 12-hour and 24-hour locales.
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 7));
    state.lastSynced = ContentDate::fromMSecsSinceEpoch(when.toMSecsSinceEpoch());
    sync.refresh(state);
    EXPECT_EQ(sync.statusText(), QString::fromUtf8("Synced with the sync folder \u00b7 ") + QLocale().toString(QTime(15, 7), QLocale::ShortFormat));
}

TEST(AppWorkspaceSyncModel, RefreshShowsTheFirstLocalFailureAndClearsOnlyItsOwnMessage)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    WorkspaceSyncState state = journalWithPending(0);
    const QUuid project = QUuid::createUuid();
    // The note's failure goes in first, yet the font size's is the one expected below, so the
    // choice of the first failure does not follow the order of insertion.
    state.localFailures.insert(WorkspaceSyncKey{WorkspaceSyncKey::Kind::note, project, QUuid::createUuid()}, QStringLiteral("Note too large."));
    state.localFailures.insert(fontSizeKey(), QStringLiteral("Font size not shared."));
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), QStringLiteral("Font size not shared."));

    // The message now in the issue came from the journal, so a journal without failures takes it
    // away. The second half of the test puts in a message with another source, which the same
    // refresh has to leave alone.
    state.localFailures.clear();
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), std::nullopt);

    // Another problem in `issue` (the transport's) stays when there are no local failures.
    sync.reportSyncFailure(std::make_exception_ptr(platform::HarnessError(QStringLiteral("The sync folder is not reachable."))));
    // Made after the failure was reported, so the count covers the refresh alone. A refresh that
    // cleared the issue and set it again would end with the right text but be caught here.
    QSignalSpy issues(&sync, &AppWorkspaceSync::issueChanged);
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), QStringLiteral("The sync folder is not reachable."));
    EXPECT_EQ(issues.count(), 0);
}

TEST(AppWorkspaceSyncModel, ARefreshThatChangesNothingSignalsNothing)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    // The state has something in its counts, bindings and last sync date, so that the first
    // refresh really moves those properties. Refreshing from an empty journal could stay silent
    // without comparing anything.
    WorkspaceSyncState state = journalWithPending(2);
    state.bindings.insert(QUuid::createUuid(), QUuid::createUuid());
    state.lastSynced = ContentDate{1000.0};
    sync.refresh(state);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // The order matters further down: index 4 is the signal for the pending count. Adding a signal
    // before it shifts the index used in the last check.
    for (const auto signal : {&AppWorkspaceSync::enabledChanged, &AppWorkspaceSync::issueChanged, &AppWorkspaceSync::projectsChanged,
                              &AppWorkspaceSync::bindingsChanged, &AppWorkspaceSync::pendingCountChanged,
                              &AppWorkspaceSync::conflictCountChanged, &AppWorkspaceSync::lastSyncedChanged})
        spies.push_back(std::make_unique<QSignalSpy>(&sync, signal));
    sync.refresh(state);
    for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    // The counterpart to the silence above: one of the two pending records goes, the count falls
    // from 2 to 1 and exactly one signal follows. Without it, spies that were connected to nothing
    // would pass too.
    state.pending.remove(QStringLiteral("record-0"));
    sync.refresh(state);
    EXPECT_EQ(spies[4]->count(), 1);
    EXPECT_EQ(sync.pendingCount(), 1);
}

// Three shared projects stand for the three cases: A has no binding, B is bound to a project in
// the catalog, and C is bound to an id the catalog does not hold. A binding withdraws an offer
// only while its catalog project exists, so A and C remain.
TEST(AppWorkspaceSyncModel, OffersSharedProjectsNotBoundToACatalogProject)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    const CatalogEntry b(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile("/work/b/B.xcodeproj")), CatalogSelection{});
    const QUuid removed = QUuid::createUuid();
    WorkspaceSyncState state = WorkspaceSyncState::make();
    const QUuid sa = QUuid::createUuid(), sb = QUuid::createUuid(), sc = QUuid::createUuid();
    for (const auto &[id, name] : {std::pair{sa, "A"}, std::pair{sb, "B"}, std::pair{sc, "C"}}) {
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::project, id, std::nullopt};
        state.write(WorkspaceSyncValue::project(SharedWorkspaceProject::make(id, name, QStringLiteral("%1.xcodeproj").arg(name))), key);
    }
    state.bindings.insert(b.id, sb);
    state.bindings.insert(removed, sc); // its catalog project is gone: offered again
    sync.refresh(state);
    // The catalog passed in holds b alone, which is what makes the binding of the removed id count
    // for nothing. The ids are random on each run, so the expected order A, C cannot come from
    // them.
    QStringList offered;
    for (const SharedWorkspaceProject &project : sync.availableProjects({b})) offered.append(project.name);
    EXPECT_EQ(offered, (QStringList{"A", "C"}));
}

// The preview's journal lies in a folder of its own, while the ownership file lies one level above
// it under the same file name. Mixing up the two paths would therefore still find a plausible
// file. The last check holds that making a model, and asking for its paths, creates no folder.
TEST(AppWorkspaceSyncModel, EnvironmentAndJournalFolders)
{
    QTemporaryDir root;
    AppWorkspaceSync preview(QUrl::fromLocalFile(root.path()), true);
    EXPECT_EQ(preview.environment(), WorkspaceSyncEnvironment::preview);
    EXPECT_EQ(preview.store().filePath(), root.path() + "/workspace-sync/Preview/state.orvanesync");
    EXPECT_EQ(preview.ownership().filePath(), root.path() + "/workspace-sync/state.orvanesync");
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/workspace-sync"));
}

// The model on real application, notes and terminals models: one machine per data root, its sync folder
// shared with the others, sleeps on a clock only the test moves.
namespace {

using content_testing::ManualClock;
using testing_support::spinUntil;

// An empty step: awaited on the chain, everything enqueued before it has ended.
platform::ModelTask<> chainMarker() { co_return; }

// The sync model receives plain pointers to the other three models when it starts, so the order of
// the members counts: they are destroyed in reverse, and the sync goes before the terminals, the
// notes and the application model. The keys, the timing and the container live here rather than in
// the sync model, so that a restart can hand the same ones to its successor.
struct SyncedMachine {
    QString base;
    ManualClock clock;
    std::unique_ptr<OrvaneAppModel> model;
    std::unique_ptr<AppProjectContent> content;
    std::unique_ptr<AppTerminals> terminals;
    std::unique_ptr<AppWorkspaceSync> sync;
    // The journal's keys, kept for the next model on this data root (see restart()).
    ContentKeyStore keys = ContentKeyStore::inMemory();
    AppWorkspaceSync::Timing timing;
    std::optional<cloud::Container> container;
    bool preview = false;
    CatalogEntry sample;
    // Called where the apply step stops for tests (see AppWorkspaceSyncTiming::reached).
    std::function<void(AppWorkspaceSyncTiming::Point)> reached;

    QString root() const { return base + QStringLiteral("/data"); }

    // The Sample copied beside the data root and the only catalog project; the notes open.
    SyncedMachine(QString folder, std::optional<cloud::Container> cloud, bool previewModel = false)
        : base(std::move(folder)), container(std::move(cloud)), preview(previewModel)
    {
        // The data root must exist before the catalog is saved into it. Each machine copies the
        // fixture instead of opening it in place, so two machines in one test have separate
        // projects with separate catalog ids.
        QDir().mkpath(root());
        EXPECT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), base + QStringLiteral("/Sample")));
        // Written to disk before the application model is made, so the model finds the Sample when
        // it opens. The entry returned here is kept because its id is what the notes, the bindings
        // and the helpers below are looked up by.
        ProjectCatalog catalog(fileLocation(root() + QStringLiteral("/catalog.json")));
        sample = catalog.add(fileLocation(base + QStringLiteral("/Sample/Sample.xcodeproj"), true));
        model = std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{}, AppServices::live());
        testing_support::waitFor(model->open({QStringLiteral("orvane")}));
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), ContentKeyStore::inMemory());
        testing_support::waitFor(content->load());
        // Without this the Sample's notes would not be open, and the helpers that read or edit
        // them would have nothing to work on.
        content->ensureContent(sample);
        terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), false);
        // The clock is copied into the function, and the copies share one state: a test that
        // advances the machine's clock wakes the sleeps started through this copy. No real time
        // passes, so a delayed capture runs only when a test moves the clock.
        timing.sleep = [clock = clock](std::chrono::milliseconds duration, platform::Cancellation cancellation) mutable {
            return clock.sleep(duration, std::move(cancellation));
        };
        // The member is looked up at each call, not when the timing is made, so a test can set or
        // clear its hook while the sync model is already running. The function holds a pointer to
        // this machine, which therefore has to stay where it was built.
        timing.reached = [this](AppWorkspaceSyncTiming::Point point) {
            if (reached) reached(point);
        };
        makeSync();
    }
    void makeSync()
    {
        // The new model is built before the assignment destroys the old one, so for a moment both
        // exist on the same data root. That is why a restart shuts the old one down first. Without
        // a container nothing is set, and the model then runs with no transport and no driver.
        sync = std::make_unique<AppWorkspaceSync>(fileLocation(root(), true), preview, keys, timing);
        if (container) sync->setContainer(*container);
    }
    // The next launch's model on the same data root and keys; not started.
    void restart()
    {
        // The shutdown makes a last capture and writes it to the journal, so the next model starts
        // from a complete one. A model that a test has already shut down is not shut down again.
        if (!sync->stopped()) testing_support::waitFor(sync->shutdown());
        makeSync();
    }
    ~SyncedMachine()
    {
        // The sync goes first because its shutdown still captures from the notes and the
        // application model. Only then are the notes closed and the application model's remaining
        // tasks awaited. The check is there for the tests that shut the sync down themselves.
        if (!sync->stopped()) testing_support::waitFor(sync->shutdown());
        testing_support::waitFor(content->shutdown());
        testing_support::waitFor(model->finishOwnedTasks());
    }
    // After the Sample's loading, whose selections would otherwise reach a capture at any moment.
    void start()
    {
        loaded();
        // The last argument is where a Sentry model would go; these machines run without one. The
        // wait covers the start sequence, and settling covers the first sync attempt that may
        // follow it.
        testing_support::waitFor(sync->start(model.get(), content.get(), terminals.get(), nullptr));
        settle();
    }
    // The Sample read and its devices listed (each remembers a selection in the preferences), and the
    // model's own preference saves done.
    void loaded()
    {
        ASSERT_TRUE(spinUntil([&] { return !model->loadingProject() && !model->loadingDevices() && !model->refreshingDevices(); }));
        // A revision of 0 means no save was asked for, and waiting for one would never end well.
        // Otherwise the revision asked for is read once and the store polled until it reports that
        // same number, so a test that later deletes the preferences file does not see a late save
        // bring it back.
        if (const qint64 asked = model->preferenceRevision(); asked > 0)
            ASSERT_TRUE(spinUntil([&] { return testing_support::waitFor(model->preferenceStore().lastRevision()) == asked; }));
    }
    // Until the driver, the user operations and the chain are idle.
    void settle()
    {
        // A requested attempt counts as busy although it is not running yet; looking only at the
        // running flag could return in the gap between the two. The driver is null on a machine
        // without a container, and then only the user operations are waited for.
        EXPECT_TRUE(spinUntil([&] {
            return sync->actionCount() == 0 && (!sync->driver() || (!sync->driver()->running() && !sync->driver()->requested()));
        }));
        // An idle driver does not mean an empty chain, since captures and apply steps can be
        // queued without it. The marker goes in last, so once it has run, the steps queued before
        // it are done.
        testing_support::waitFor(sync->enqueue([] { return chainMarker(); }));
    }
    // An attempt, then the capture the apply step schedules: it moves a binding whose shared project
    // joined another one during the attempt, and applies again.
    void syncOnce()
    {
        sync->syncNow();
        settle();
        testing_support::waitFor(sync->capture());
        settle();
    }
    QList<ProjectNote> notes() const { return content->content(sample.id).value_or(ProjectContent{}).notes; }
    // Trashed notes stay in the list with a deletion date, so they are left out here. The titles
    // are sorted because the order of the notes may differ between two machines that hold the same
    // ones.
    QStringList noteTitles() const
    {
        QStringList titles;
        for (const ProjectNote &note : notes())
            if (!note.deleted) titles << note.title;
        titles.sort();
        return titles;
    }
    // Goes through the notes model's own edit, so the sync model learns of the change as it would
    // of a user's. The function changes the list in place; erasing an entry is a deletion for
    // good, while setting its deletion date only trashes it.
    void editNotes(const std::function<void(QList<ProjectNote> &)> &change)
    {
        content->edit(sample.id, std::nullopt, nullptr, [&](ProjectContent &c) { change(c.notes); });
    }
    // Gives a null id when the Sample is not bound, which callers check for before they build keys
    // from it.
    QUuid shared() const { return sync->bindings().value(sample.id); }
    // An empty workspace beside the Sample, added to the catalog, with its (empty) notes open.
    CatalogEntry addWorkspace(const QString &name)
    {
        // For the name Demo this makes base/Demo/Demo.xcworkspace. The container's file name
        // matters, because the shared project of a bound workspace without a record of its own is
        // named after it.
        const QString path = base + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral(".xcworkspace");
        QDir().mkpath(path);
        QFile list(path + QStringLiteral("/contents.xcworkspacedata"));
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n</Workspace>\n");
        list.close();
        std::optional<CatalogEntry> added;
        // The project is added asynchronously and the entry arrives in the callback, hence the
        // wait. If it does not come, a default entry with a null id is returned, and the callers
        // check for that before going on.
        model->addProject(fileLocation(path, true), [&](const CatalogEntry &entry) { added = entry; });
        EXPECT_TRUE(spinUntil([&] { return added.has_value(); }));
        if (added) content->ensureContent(*added);
        return added.value_or(CatalogEntry{});
    }
    // Values written into the journal as if they had been received.
    WorkspaceSyncState receive(const QList<std::pair<WorkspaceSyncKey, WorkspaceSyncValue>> &values)
    {
        // Goes straight to the store and past the models, so the journal now holds values the
        // models have not seen. They stay that way until an apply step runs, which lets a test set
        // up the notes file or a hook in between.
        WorkspaceSyncStore::Mutation write = [values](WorkspaceSyncState &journal) {
            for (const auto &[key, value] : values) journal.write(value, key);
        };
        return testing_support::waitFor(sync->store().update(std::move(write)));
    }
    void apply()
    {
        // Queued on the chain rather than called directly, so it cannot run in the middle of a
        // capture or another apply step. The local variable is the sync model and hides the member
        // of the same name, which is the application model.
        AppWorkspaceSync *model = sync.get();
        testing_support::waitFor(sync->enqueue([model] { return model->applyReceivedChanges(); }));
    }
    WorkspaceSyncState journal() const { return testing_support::waitFor(sync->store().current()); }
    // The notes model's next save then fails: the file is no longer the one it read.
    bool changeNotesFileBehindTheModel() const
    {
        // One byte at the end is enough to make the file differ from what the model read. The file
        // closes when the function returns, so the byte is on disk before the next save. Append
        // mode would create a missing file, so the tests save the notes first and change a real
        // one.
        QFile vault(root() + QStringLiteral("/project-content/vault.orvanecontent"));
        return vault.open(QIODevice::Append) && vault.write("x") == 1;
    }
};

// A server whose saves, once armed, wait for the test before reaching the folder: an upload held in
// flight. The wait is bounded so a broken test lets the upload go on rather than hang.
class HeldSaves final : public cloud::CloudServer {
public:
    explicit HeldSaves(std::shared_ptr<cloud::CloudServer> server) : m_server(std::move(server)) {}
    cloud::AccountStatus accountStatus() override { return m_server->accountStatus(); }
    QString userRecordName() override { return m_server->userRecordName(); }
    void saveZone(const QString &zoneName) override { m_server->saveZone(zoneName); }
    void saveSubscription(const QString &id, const QString &recordType) override { m_server->saveSubscription(id, recordType); }
    cloud::DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override { return m_server->fetchDatabaseChanges(token); }
    cloud::ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override
    {
        return m_server->fetchZoneChanges(zoneName, token);
    }
    // Only saving records is held; zones, subscriptions and fetches pass straight through. The
    // first semaphore tells the test that an upload has arrived, the second keeps it waiting for
    // at most 60 seconds. The folder is written after the wait, so a held upload does reach it in
    // the end. This blocks the calling thread, so it has to run on another thread than the test's.
    cloud::SaveResults saveRecords(const QString &zoneName, const QList<cloud::Record> &records) override
    {
        if (m_armed.loadAcquire()) {
            m_entered.release();
            m_released.tryAcquire(1, 60'000);
        }
        return m_server->saveRecords(zoneName, records);
    }

    void hold() { m_armed.storeRelease(1); }
    // Nothing takes from this semaphore, so the answer stays true once a save has been held, even
    // after the release. It serves to wait for the first held save, not to tell whether one is
    // held now.
    bool holding() const { return m_entered.available() > 0; }
    void release()
    {
        // Enough for every save that found the hold armed, however far it got.
        if (m_armed.fetchAndStoreOrdered(0)) m_released.release(1000);
    }

private:
    std::shared_ptr<cloud::CloudServer> m_server;
    QAtomicInt m_armed;
    QSemaphore m_entered;
    QSemaphore m_released;
};

// Both machines meet in one cloud folder: every container made here gets its own server object,
// but on the same path and with the same secret store, so what one writes the other can read. The
// machines are locals of the test body and are gone before the fixture's temporary folder is
// removed.
class TwoMachines : public ::testing::Test {
protected:
    // Resolves symbolic links in the temporary path, so that the project paths built from it do
    // not depend on how the system spells its temporary folder.
    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    cloud::Container folderContainer()
    {
        return cloud::Container(std::make_shared<cloud::FolderCloudServer>(base() + QStringLiteral("/cloud"), m_secrets));
    }

    QTemporaryDir m_temp;
    platform::SecretStore m_secrets = platform::SecretStore::inMemory();
};

} // namespace

TEST_F(TwoMachines, NotesEditsConflictsDeletionsAndTheFontSizeTravelBetweenTwoModels)
{
    SyncedMachine a(base() + QStringLiteral("/a"), folderContainer());
    SyncedMachine b(base() + QStringLiteral("/b"), folderContainer());
    a.start();
    b.start();
    ASSERT_TRUE(a.sync->ready());
    ASSERT_EQ(a.sync->issue(), std::nullopt);

    // The note is sent by A's round and fetched by B's, but does not show on B yet, because it
    // belongs to a shared project B has not connected. B's journal knows the project all the same,
    // and that is what it offers.
    a.content->addNote(a.sample.id, QStringLiteral("Plan"), QStringLiteral("First draft"), nullptr);
    a.syncOnce();
    b.syncOnce();
    // B offers A's Sample: its own Sample is bound to a shared project of its own.
    const QList<SharedWorkspaceProject> offered = b.sync->availableProjects(b.model->projects());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().name, "Sample");
    EXPECT_EQ(offered.first().id, a.sync->bindings().value(a.sample.id));

    b.sync->connect(offered.first(), b.sample);
    b.settle();
    EXPECT_EQ(b.noteTitles(), QStringList{"Plan"});
    ASSERT_EQ(b.notes().size(), 1);
    EXPECT_EQ(b.notes().first().body, "First draft");

    b.editNotes([](QList<ProjectNote> &notes) { notes.first().body = QStringLiteral("Edited on B"); });
    b.syncOnce();
    a.syncOnce();
    ASSERT_EQ(a.notes().size(), 1);
    EXPECT_EQ(a.notes().first().body, "Edited on B");

    // Both edit without syncing: both end with the same conflict copy.
    a.editNotes([](QList<ProjectNote> &notes) { notes.first().body = QStringLiteral("A's take"); });
    b.editNotes([](QList<ProjectNote> &notes) { notes.first().body = QStringLiteral("B's take"); });
    // The order is what makes the conflict. A sends its text first, B then meets a note that
    // changed on both sides and a copy comes out of it, and A's second round fetches the result.
    // With only one round each, A would not have seen the copy.
    a.syncOnce();
    b.syncOnce();
    a.syncOnce();
    const QStringList withCopy{QStringLiteral("Plan"), QStringLiteral("Plan \u2014 Conflict copy")};
    EXPECT_EQ(a.noteTitles(), withCopy);
    EXPECT_EQ(b.noteTitles(), withCopy);

    // Reviewed on A alone. The two rounds after it carry the review to B, so the count falls to 0
    // on both machines without B's user doing anything.
    a.sync->markConflictCopiesReviewed();
    a.settle();
    b.syncOnce();
    a.syncOnce();
    EXPECT_EQ(a.sync->conflictCount(), 0);
    EXPECT_EQ(b.sync->conflictCount(), 0);

    // A deletes the note for good: it leaves B.
    a.editNotes([](QList<ProjectNote> &notes) {
        notes.erase(std::remove_if(notes.begin(), notes.end(), [](const ProjectNote &note) { return note.title == QLatin1String("Plan"); }),
                    notes.end());
    });
    a.syncOnce();
    b.syncOnce();
    EXPECT_EQ(b.noteTitles(), QStringList{"Plan \u2014 Conflict copy"});

    // A received font size reaches B's model once, and an equal one not at all.
    QSignalSpy fontSizes(b.model.get(), &OrvaneAppModel::fontSizeChanged);
    a.model->setFontSize(16);
    a.syncOnce();
    b.syncOnce();
    EXPECT_EQ(b.model->fontSize(), 16);
    EXPECT_EQ(fontSizes.count(), 1);
    // B's own change signals as well, which is why the spy is cleared afterwards. A's round has
    // brought it 14 by then, so setting 14 there gives B no new value and its model must stay
    // silent.
    b.model->setFontSize(14);
    b.syncOnce();
    a.syncOnce();
    fontSizes.clear();
    a.model->setFontSize(14);
    a.syncOnce();
    b.syncOnce();
    EXPECT_EQ(fontSizes.count(), 0);
}

TEST_F(TwoMachines, TheLocalSnapshotHoldsThePreferencesAndWhatBoundProjectsHave)
{
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    using Kind = WorkspaceSyncKey::Kind;
    const WorkspaceSyncKey font{Kind::fontSize, std::nullopt, std::nullopt}, wrap{Kind::wrapConsole, std::nullopt, std::nullopt};

    // Nothing bound: the two preferences only.
    WorkspaceSyncState journal = WorkspaceSyncState::make();
    WorkspaceSyncSnapshot snapshot = m.sync->exportSnapshot(journal, *m.model, *m.content, *m.terminals);
    EXPECT_EQ(snapshot.values.keys().size(), 2);
    EXPECT_EQ(snapshot.values.value(font), WorkspaceSyncValue::fontSize(m.model->fontSize()));
    EXPECT_TRUE(snapshot.values.contains(wrap));
    EXPECT_TRUE(snapshot.connectedProjects.isEmpty());

    // A bound workspace without a shared record: named after its container; its trashed note, the
    // baseline's run selection and the Claude setup without its folder.
    const CatalogEntry demo = m.addWorkspace(QStringLiteral("Demo"));
    // Ends the test if the workspace could not be added; a null id would otherwise be bound below
    // as if it were a project.
    ASSERT_FALSE(demo.id.isNull());
    ProjectNote trashed = ProjectNote::make(QStringLiteral("Old"), QStringLiteral("gone"));
    trashed.deleted = ContentDate{5000.0};
    m.content->edit(demo.id, std::nullopt, nullptr, [&](ProjectContent &c) { c.notes.push_back(trashed); });
    // Only what the notes store has saved is exported (a kill now would leave the older notes on disk);
    // what is shown is exported only when asked for.
    journal.bindings.insert(demo.id, QUuid::createUuid());
    // The same journal is exported twice and only the source of the notes differs. By default the
    // trashed note is absent because it has not been saved yet; asked for what is shown, the
    // export has it. The binding is taken out again afterwards, so that the main part can save
    // first and bind the workspace to an id it knows.
    EXPECT_FALSE(m.sync->exportSnapshot(journal, *m.model, *m.content, *m.terminals)
                     .values.contains(WorkspaceSyncKey{Kind::note, journal.bindings.value(demo.id), trashed.id}));
    EXPECT_TRUE(m.sync->exportSnapshot(journal, *m.model, *m.content, *m.terminals, AppWorkspaceSync::Notes::shown)
                    .values.contains(WorkspaceSyncKey{Kind::note, journal.bindings.value(demo.id), trashed.id}));
    journal.bindings.remove(demo.id);
    ASSERT_TRUE(testing_support::waitFor(m.content->save()));
    AppTerminals::State terminalState;
    terminalState.claudeSetups.insert(demo.id, ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/home/me/.claude-work")});
    AppTerminals terminals(fileLocation(m.root(), true), false, terminalState);
    const QUuid shared = QUuid::createUuid();
    journal.bindings.insert(demo.id, shared);
    const WorkspaceSyncKey selection{Kind::runSelection, shared, std::nullopt};
    // The journal's baseline is the only place in this test that gives the shared project a run
    // selection, and the snapshot is expected to carry exactly that value.
    journal.baseline.insert(selection, WorkspaceSyncValue::runSelection(SharedRunSelection{QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("Debug")}));
    snapshot = m.sync->exportSnapshot(journal, *m.model, *m.content, terminals);

    EXPECT_EQ(snapshot.connectedProjects, QSet<QUuid>{shared});
    const auto project = std::get<SharedWorkspaceProject>(snapshot.values.value(WorkspaceSyncKey{Kind::project, shared, std::nullopt}).payload);
    EXPECT_EQ(project.name, "Demo");
    EXPECT_EQ(project.containerName, "Demo.xcworkspace");
    const auto note = snapshot.values.value(WorkspaceSyncKey{Kind::note, shared, trashed.id});
    ASSERT_TRUE(std::holds_alternative<SharedWorkspaceNote>(note.payload));
    // A trashed note is still exported, with its deletion date, so the trashing can travel. The
    // time of the last change does not: the shared form has the distant past there instead of the
    // local time.
    EXPECT_EQ(std::get<SharedWorkspaceNote>(note.payload).value.deleted, trashed.deleted);
    EXPECT_EQ(std::get<SharedWorkspaceNote>(note.payload).value.modified, ContentDate::distantPast());
    EXPECT_EQ(snapshot.values.value(selection), journal.baseline.value(selection));
    EXPECT_EQ(snapshot.values.value(WorkspaceSyncKey{Kind::claude, shared, std::nullopt}),
              WorkspaceSyncValue::claude(SharedClaudeSetup{true, QStringLiteral("Work")}));
    // The unbound Sample contributes nothing.
    EXPECT_EQ(snapshot.values.keys().size(), 2 + 4);
}

TEST_F(TwoMachines, StartIsRefusedWhileLockedRunsOnceAndAPreviewMakesNoTransport)
{
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    // Its content is not loaded, so this notes model counts as locked. The start has to end with a
    // message and without becoming ready, and must not use up the one start: the same sync model
    // is started again below with the opened notes.
    AppProjectContent locked(fileLocation(m.root(), true), ContentKeyStore::inMemory());
    testing_support::waitFor(m.sync->start(m.model.get(), &locked, m.terminals.get(), nullptr));
    EXPECT_EQ(m.sync->issue(), QString::fromUtf8(AppWorkspaceSync::lockedText));
    EXPECT_FALSE(m.sync->ready());

    // Unlocked (the opened notes), two starts at once run the sequence once.
    QSignalSpy readiness(m.sync.get(), &AppWorkspaceSync::readyChanged);
    // Both starts are made before either is awaited, so the second comes while the first is under
    // way. One change of readiness and one capture show that it joined the first and did not run
    // the sequence again. Waiting for each in turn would not test that.
    auto first = m.sync->start(m.model.get(), m.content.get(), m.terminals.get(), nullptr);
    auto second = m.sync->start(m.model.get(), m.content.get(), m.terminals.get(), nullptr);
    testing_support::waitFor(std::move(first));
    testing_support::waitFor(std::move(second));
    EXPECT_TRUE(m.sync->ready());
    EXPECT_EQ(readiness.count(), 1);
    EXPECT_EQ(m.sync->captureCount(), 1);
    EXPECT_EQ(m.sync->transport(), nullptr);
    EXPECT_EQ(m.sync->driver(), nullptr);
    EXPECT_FALSE(m.sync->polling());
    // Without a transport there is nothing to attempt, so asking for a sync neither shows as
    // syncing nor costs a capture.
    m.sync->syncNow();
    EXPECT_FALSE(m.sync->syncing());
    EXPECT_EQ(m.sync->captureCount(), 1);
}

TEST_F(TwoMachines, TenNotesChangesWithinTheDelayGiveOneCapture)
{
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    m.start();
    // Clears the delayed capture left over from the start; if it were still waiting, it would run
    // during the loop and be counted as one of the notes' captures. The base count is taken only
    // after no sleep is left.
    m.clock.advance(std::chrono::seconds(1)); // the capture the start's apply step asked for
    ASSERT_TRUE(spinUntil([&] { return m.clock.sleeping() == 0; }));
    m.settle();
    const int before = m.sync->captureCount();
    for (int i = 0; i < 10; ++i) {
        m.content->addNote(m.sample.id, QStringLiteral("Note %1").arg(i), QString(), nullptr);
        // Lets the model react to the note before the clock moves. Ten steps of 40 ms make 400 ms
        // in all, and no capture may have run by then; 500 ms more, without a new change, must
        // then be enough for it.
        QCoreApplication::processEvents();
        m.clock.advance(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(m.sync->captureCount(), before);
    // The delay is asked for on the model's turn: under load it may start only after the last advance.
    ASSERT_TRUE(spinUntil([&] { return m.clock.sleeping() > 0; }));
    m.clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(spinUntil([&] { return m.sync->captureCount() > before; }));
    m.settle();
    // Checked after settling, so that a second capture still queued would be seen. Ten notes must
    // add exactly 1.
    EXPECT_EQ(m.sync->captureCount(), before + 1);
}

TEST_F(TwoMachines, SwitchingOffStopsAttemptsAndOnAgainSyncsAtOnce)
{
    SyncedMachine m(base() + QStringLiteral("/m"), folderContainer());
    m.start();
    ASSERT_TRUE(m.sync->lastSynced());
    // The first 28 characters are the text up to and including the space before the dot; the time
    // of the sync comes after them and differs on each run.
    EXPECT_EQ(m.sync->statusText().left(28), QStringLiteral("Synced with the sync folder "));

    m.sync->setEnabled(false);
    m.settle();
    EXPECT_FALSE(m.sync->enabled());
    EXPECT_FALSE(m.sync->workspaceEnabled());
    EXPECT_EQ(m.sync->statusText(), "Sync is off \u00b7 Changes stay on this computer");
    // The transport stays and only its engine goes, so switching on again has something to start
    // from. A request made meanwhile is ignored and does not set the driver running.
    EXPECT_FALSE(m.sync->transport()->engine());
    m.sync->syncNow();
    EXPECT_FALSE(m.sync->driver()->running());

    // On again: an attempt shows "Syncing" at once.
    QStringList statuses;
    // Reads the text inside the signal's handler, so the text has to be right by the time the
    // change is announced. The first entry is the one for the start of the attempt; the end of it
    // adds another.
    QObject::connect(m.sync.get(), &AppWorkspaceSync::syncingChanged, m.sync.get(), [&] { statuses << m.sync->statusText(); });
    m.sync->setEnabled(true);
    m.settle();
    EXPECT_TRUE(m.sync->enabled());
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("Syncing with the sync folder\u2026"));
    EXPECT_EQ(m.sync->issue(), std::nullopt);

    // Without the ownership file nothing is written.
    ASSERT_TRUE(QFile::remove(m.sync->ownership().filePath()));
    // The switch is stored in the workspace's files, and the missing ownership file keeps the
    // model from writing them. The request therefore fails as a whole: the switch still reads as
    // on, the reason is in the issue, and the file is not made again.
    m.sync->setEnabled(false);
    m.settle();
    EXPECT_EQ(m.sync->issue(), "The workspace ownership file was removed. Sync is paused.");
    EXPECT_TRUE(m.sync->enabled());
    EXPECT_FALSE(QFileInfo::exists(m.sync->ownership().filePath()));
}

TEST_F(TwoMachines, AStartWithNothingWaitingAndNoSyncYetWaitsForTheSyncFolder)
{
    // No transport: nothing is ever sent, so nothing is synced.
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    m.start();
    ASSERT_TRUE(m.sync->ready());
    // The first start shares the Sample's record and the two preferences.
    ASSERT_GT(m.sync->pendingCount(), 0);
    EXPECT_EQ(m.sync->statusText(), QString::fromUtf8("Saved on this computer \u00b7 %1 changes waiting").arg(m.sync->pendingCount()));

    // The next launch, as if the sync folder had taken every change.
    m.restart();
    // Emptying the pending changes leaves the baseline as it was, so the capture in the next start
    // finds the same values there and adds nothing. The last sync date stays unset, which gives
    // the one state this test is about: nothing waiting and never synced.
    WorkspaceSyncStore::Mutation sent = [](WorkspaceSyncState &journal) { journal.pending.clear(); };
    testing_support::waitFor(m.sync->store().update(std::move(sent)));
    EXPECT_EQ(m.sync->statusText(), QString::fromUtf8("Preparing workspace sync\u2026"));
    m.start();
    ASSERT_TRUE(m.sync->ready());
    EXPECT_EQ(m.sync->issue(), std::nullopt);
    EXPECT_EQ(m.sync->pendingCount(), 0);
    EXPECT_EQ(m.sync->lastSynced(), std::nullopt);
    EXPECT_EQ(m.sync->statusText(), QString::fromUtf8("Saved on this computer \u00b7 Waiting for the sync folder"));
}

TEST_F(TwoMachines, SwitchingOffDuringAnUploadStopsTheEngineAndTheAttemptEndsAsACancellation)
{
    const auto server = std::make_shared<HeldSaves>(std::make_shared<cloud::FolderCloudServer>(base() + QStringLiteral("/cloud"), m_secrets));
    SyncedMachine m(base() + QStringLiteral("/m"), cloud::Container(server));
    // Whatever fails below, the upload goes on before the machine shuts down.
    const auto letGo = qScopeGuard([&] { server->release(); });
    // Run before the hold is armed, so the first sync goes through and only the note added later
    // gets caught.
    m.start();
    ASSERT_TRUE(m.sync->lastSynced());

    server->hold();
    m.content->addNote(m.sample.id, QStringLiteral("Held"), QString(), nullptr);
    m.sync->syncNow();
    // From here on the upload stands still inside the server, and the state in mid-flight can be
    // checked without a race.
    ASSERT_TRUE(spinUntil([&] { return server->holding(); }));
    EXPECT_TRUE(m.sync->syncing());
    EXPECT_EQ(m.sync->statusText(), QString::fromUtf8("Syncing with the sync folder\u2026"));

    // Off while the records are out: the switch is written and the engine stopped at once; the
    // attempt ends when the folder's answer comes back.
    m.sync->setEnabled(false);
    // The driver is still running, because its attempt waits for the server's answer, and the one
    // operation counted is the switching off, which has not finished either. So the switch and the
    // engine must not wait for the upload, though the operation as a whole does.
    ASSERT_TRUE(spinUntil([&] { return !m.sync->enabled() && !m.sync->transport()->engine(); }));
    EXPECT_TRUE(m.sync->driver()->running());
    EXPECT_EQ(m.sync->actionCount(), 1);
    server->release();
    m.settle();
    EXPECT_FALSE(m.sync->syncing());
    EXPECT_FALSE(m.sync->driver()->running());
    // A cancellation: nothing reported and no retry planned.
    EXPECT_EQ(m.sync->issue(), std::nullopt);
    // A failure would raise the count and set a time before which no new attempt is made, and then
    // switching on again would not send the note at once.
    EXPECT_EQ(m.sync->driver()->failures(), 0);
    EXPECT_EQ(m.sync->driver()->notBefore(), std::nullopt);
    EXPECT_EQ(m.sync->statusText(), QString::fromUtf8("Sync is off \u00b7 Changes stay on this computer"));
    // The answer was not taken: the note still waits.
    EXPECT_GT(m.sync->pendingCount(), 0);

    // On again, the note goes out.
    m.sync->setEnabled(true);
    m.settle();
    EXPECT_EQ(m.sync->issue(), std::nullopt);
    EXPECT_EQ(m.sync->pendingCount(), 0);
}

TEST_F(TwoMachines, ConnectingKeepsTheProjectsNotesAndASharedProjectIsConnectedOnce)
{
    SyncedMachine a(base() + QStringLiteral("/a"), folderContainer());
    SyncedMachine b(base() + QStringLiteral("/b"), folderContainer());
    a.start();
    b.start();
    a.content->addNote(a.sample.id, QStringLiteral("Plan"), QStringLiteral("From A"), nullptr);
    // The two projects are bound to different shared projects at this point, each with a note of
    // its own, so connecting has to merge the lists and may not replace either.
    b.content->addNote(b.sample.id, QStringLiteral("Own"), QStringLiteral("Kept on B"), nullptr);
    a.syncOnce();
    b.syncOnce();
    const QList<SharedWorkspaceProject> offered = b.sync->availableProjects(b.model->projects());
    ASSERT_EQ(offered.size(), 1);

    // B's note stays and A's arrives; A receives B's note in turn.
    b.sync->connect(offered.first(), b.sample);
    b.settle();
    EXPECT_EQ(b.noteTitles(), (QStringList{"Own", "Plan"}));
    EXPECT_EQ(b.sync->issue(), std::nullopt);
    b.syncOnce();
    a.syncOnce();
    EXPECT_EQ(a.noteTitles(), (QStringList{"Own", "Plan"}));

    // Another project of B's catalog cannot take the shared project the Sample holds. The refusal
    // stays in `issue`: no sync attempt follows it to clear it.
    const CatalogEntry other = b.addWorkspace(QStringLiteral("Other"));
    ASSERT_FALSE(other.id.isNull());
    const QUuid held = b.shared();
    // Connecting takes the project as a value, so the one the Sample holds is looked up by its id.
    // The check after it keeps a missing project from being dereferenced.
    const auto project = std::find_if(b.sync->projects().cbegin(), b.sync->projects().cend(),
                                      [&](const SharedWorkspaceProject &candidate) { return candidate.id == held; });
    ASSERT_NE(project, b.sync->projects().cend());
    b.sync->connect(*project, other);
    b.settle();
    EXPECT_EQ(b.sync->issue(), "This shared project is already connected on this computer.");
    EXPECT_EQ(b.shared(), held);
    // Other may have a shared project of its own or none; the point is only that it did not get
    // the one already held.
    EXPECT_NE(b.sync->bindings().value(other.id), held);
    EXPECT_EQ(b.noteTitles(), (QStringList{"Own", "Plan"}));
}

TEST_F(TwoMachines, ShutdownCapturesTheLastEditAndNothingStartsAfterwards)
{
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    m.start();
    m.content->addNote(m.sample.id, QStringLiteral("Last words"), QString(), nullptr);
    // Lets the sync model notice the edit, which starts the delay before a capture. The clock is
    // not moved, so only the shutdown can take the note in, and that must cost exactly one
    // capture.
    QCoreApplication::processEvents();
    const int before = m.sync->captureCount();
    testing_support::waitFor(m.sync->shutdown());
    EXPECT_EQ(m.sync->captureCount(), before + 1);
    const WorkspaceSyncState journal = testing_support::waitFor(m.sync->store().current());
    // Looks through the notes in the baseline by title, as the note's id was not kept when it was
    // added. The baseline is read from the store after the shutdown, so the capture must have been
    // written and not only made.
    bool captured = false;
    for (auto it = journal.baseline.cbegin(); it != journal.baseline.cend(); ++it)
        if (const auto *note = std::get_if<SharedWorkspaceNote>(&it.value().payload)) captured |= note->value.title == QLatin1String("Last words");
    EXPECT_TRUE(captured);
    // The delay the edit had started must be cancelled by the shutdown, not left asleep with a
    // capture to come.
    EXPECT_EQ(m.clock.sleeping(), 0);

    // Calls made after the shutdown must neither count as operations nor queue anything, and a
    // direct capture answers false without raising the count.
    m.sync->setEnabled(false);
    m.sync->markConflictCopiesReviewed();
    m.sync->scheduleCapture();
    EXPECT_EQ(m.sync->actionCount(), 0);
    EXPECT_FALSE(testing_support::waitFor(m.sync->capture()));
    EXPECT_EQ(m.sync->captureCount(), before + 1);
}

TEST(AppWorkspaceSyncRemote, AControllingWindowForwardsAndMirrorsTheHost)
{
    QTemporaryDir root;
    const auto model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(root.path()));
    AppWorkspaceSync window(QUrl::fromLocalFile(root.path()), true);
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // With this set, the window stands for another computer: its requests are put into the link's
    // list as actions and are not carried out here. That is why it neither shows as syncing nor
    // counts an operation after them.
    link->controlling = true;
    window.attachRemote(model.get(), link);

    window.syncNow();
    ASSERT_EQ(link->actions.size(), 1u);
    EXPECT_EQ(link->actions[0], RemoteWorkspaceAction::syncWorkspace());
    EXPECT_FALSE(window.syncing());
    window.setEnabled(false);
    ASSERT_EQ(link->actions.size(), 2u);
    EXPECT_EQ(link->actions[1], RemoteWorkspaceAction::setWorkspaceSync(false));
    EXPECT_FALSE(window.enabled());
    EXPECT_EQ(window.actionCount(), 0);
    const SharedWorkspaceProject shared = SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("App.xcodeproj"));
    // A checkout on the host has to be chosen first, so the window opens its directory prompt and
    // sends nothing yet; the list still holds the 2 actions from before.
    window.connectCheckout(shared);
    EXPECT_EQ(model->remoteDirectoryPrompt(), RemoteDirectoryPurpose::connectProject);
    EXPECT_EQ(link->actions.size(), 2u);

    // The host: bindings sorted by their local ids.
    AppWorkspaceSync host(QUrl::fromLocalFile(root.path() + QStringLiteral("/host")), true);
    // Six local ids in descending order, so that no map order but the sorted one passes by chance.
    WorkspaceSyncState journal = WorkspaceSyncState::make();
    QList<RemoteWorkspaceBinding> sorted;
    // The index becomes the second hex digit, so 0 gives 0A000000 and 5 gives 0F000000, already in
    // ascending order. Six is the most this allows, because the letter after F is not a hex digit.
    // The journal is filled from the far end.
    for (int i = 0; i < 6; ++i) sorted.append({QUuid(QStringLiteral("{0") + QChar('A' + i) + QStringLiteral("000000-0000-0000-0000-000000000000}")), QUuid::createUuid()});
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) journal.bindings.insert(it->localID, it->sharedID);
    journal.pending.insert(QStringLiteral("record"), WorkspaceSyncRevision{});
    journal.lastSynced = ContentDate{1000.0};
    host.refresh(journal);
    RemoteSharedWorkspaceState status = host.remoteStatus();
    EXPECT_EQ(status.bindings, sorted);
    EXPECT_FALSE(status.development);
    // Both fields are set to values the window would not show by itself, so the checks below prove
    // that they were taken from the host.
    status.status = QString::fromUtf8("Syncing with the sync folder\u2026");
    status.development = true;

    window.applyRemoteStatus(status);
    EXPECT_EQ(window.statusText(), status.status);
    EXPECT_TRUE(window.isDevelopment());
    EXPECT_EQ(window.bindings().value(sorted[1].localID), sorted[1].sharedID);
    // The host has one pending record and a sync date, but neither crosses over as a value. The
    // window shows the host's finished status text and does not build one from counts.
    EXPECT_EQ(window.pendingCount(), 0);
    EXPECT_EQ(window.lastSynced(), std::nullopt);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto signal : {&AppWorkspaceSync::enabledChanged, &AppWorkspaceSync::readyChanged, &AppWorkspaceSync::syncingChanged,
                              &AppWorkspaceSync::issueChanged, &AppWorkspaceSync::projectsChanged, &AppWorkspaceSync::bindingsChanged,
                              &AppWorkspaceSync::conflictCountChanged})
        spies.push_back(std::make_unique<QSignalSpy>(&window, signal));
    // Hosts may send the same status again, so a repeated one must not signal, or the window would
    // redraw for nothing.
    window.applyRemoteStatus(status);
    for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
}

TEST_F(TwoMachines, TheApplyStepSkipsWhatHasNoLocalPlaceAndKeepsItsMarkersWhenTheNotesCannotBeSaved)
{
    using Kind = WorkspaceSyncKey::Kind;
    struct Case {
        const char *name;
        bool vaultChangedOnDisk;
        std::optional<QString> issue;
    };
    const Case cases[] = {
        {"the notes saved", false, std::nullopt},
        {"the notes file changed behind the model", true, QString::fromUtf8(AppWorkspaceSync::notesNotSavedText)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No Sentry model: the machine starts without one.
        SyncedMachine m(base() + QStringLiteral("/") + QString::fromUtf8(c.name), std::nullopt, true);
        m.start();
        ASSERT_TRUE(m.sync->ready());
        const QUuid shared = m.shared(), unbound = QUuid::createUuid();
        ASSERT_FALSE(shared.isNull());
        const ProjectNote received = syncNormalized(ProjectNote::make(QStringLiteral("Received"), QStringLiteral("from elsewhere")));
        // Five values with different fates: the project and the run selection have no binding
        // here, the Sentry link has a binding but no model to take it, and the note and the font
        // size have a place. One value without a place must not keep the others from being
        // applied.
        m.receive({
            {WorkspaceSyncKey{Kind::project, unbound, std::nullopt},
             WorkspaceSyncValue::project(SharedWorkspaceProject::make(unbound, QStringLiteral("Other"), QStringLiteral("Other.xcodeproj")))},
            {WorkspaceSyncKey{Kind::runSelection, unbound, std::nullopt},
             WorkspaceSyncValue::runSelection(SharedRunSelection{QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("Debug")})},
            {WorkspaceSyncKey{Kind::sentry, shared, std::nullopt},
             WorkspaceSyncValue::sentry({SharedSentryAssociation{QStringLiteral("u1"), QStringLiteral("sentry.io"), QStringLiteral("1"), QStringLiteral("2")}})},
            {WorkspaceSyncKey{Kind::note, shared, received.id}, WorkspaceSyncValue::note(received)},
            {WorkspaceSyncKey{Kind::fontSize, std::nullopt, std::nullopt}, WorkspaceSyncValue::fontSize(16)},
        });
        // Saved first, so that the notes file exists and matches the model. The byte added below
        // is then the only reason for the apply step's save to fail.
        ASSERT_TRUE(testing_support::waitFor(m.content->save()));
        const QMap<QUuid, SharedRunSelection> selections = m.model->sharedRunSelections();
        if (c.vaultChangedOnDisk) ASSERT_TRUE(m.changeNotesFileBehindTheModel());
        m.apply();

        // The received note and font size reach the models either way; the unbound run selection nowhere.
        EXPECT_EQ(m.noteTitles(), QStringList{"Received"});
        EXPECT_EQ(m.model->fontSize(), 16);
        EXPECT_EQ(m.model->sharedRunSelections(), selections);
        EXPECT_EQ(m.sync->issue(), c.issue);
        const WorkspaceSyncState journal = m.journal();
        // The two markers record an apply step under way and are cleared only after the notes are
        // saved. After a failed save they stay in the journal, so a later start can tell that the
        // notes on disk may be older than the journal.
        EXPECT_EQ(journal.projectionBefore.has_value(), c.vaultChangedOnDisk);
        EXPECT_EQ(journal.projectionAfter.has_value(), c.vaultChangedOnDisk);
        // Without a Sentry model its links are not written.
        EXPECT_FALSE(QFileInfo::exists(QDir(m.root()).filePath(SentryLinkStore::fileName())));
    }
}

TEST_F(TwoMachines, TheApplyStepSavesThePreferencesOnlyOnceTheNotesAreSaved)
{
    using Kind = WorkspaceSyncKey::Kind;
    struct Case {
        const char *name;
        bool vaultChangedOnDisk;
    };
    const Case cases[] = {{"the notes saved", false}, {"the notes file changed behind the model", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncedMachine m(base() + QStringLiteral("/") + QString::fromUtf8(c.name), std::nullopt, true);
        m.start();
        // A received note only: nothing the apply step writes saves the preferences by itself.
        const ProjectNote received = syncNormalized(ProjectNote::make(QStringLiteral("Received"), QStringLiteral("from elsewhere")));
        m.receive({{WorkspaceSyncKey{Kind::note, m.shared(), received.id}, WorkspaceSyncValue::note(received)}});
        ASSERT_TRUE(testing_support::waitFor(m.content->save()));
        // The model's own saves were done before the start: only the apply step can bring the file back.
        const QString preferences = m.root() + QStringLiteral("/preferences.json");
        // With the file gone, its presence after the apply step tells whether the preferences were
        // saved. When the notes cannot be saved the file has to stay away, although the received
        // note already shows in the model.
        QFile::remove(preferences);
        if (c.vaultChangedOnDisk) ASSERT_TRUE(m.changeNotesFileBehindTheModel());
        m.apply();
        EXPECT_EQ(m.noteTitles(), QStringList{"Received"});
        EXPECT_EQ(QFileInfo::exists(preferences), !c.vaultChangedOnDisk);
    }
}

TEST_F(TwoMachines, AnEditTypedDuringTheApplyStepsCaptureIsCapturedBeforeReceivedValuesAreWritten)
{
    using Kind = WorkspaceSyncKey::Kind;
    SyncedMachine m(base() + QStringLiteral("/m"), std::nullopt, true);
    m.start();
    const QUuid shared = m.shared();
    m.receive({{WorkspaceSyncKey{Kind::fontSize, std::nullopt, std::nullopt}, WorkspaceSyncValue::fontSize(16)}});
    const double localSize = m.model->fontSize();
    ASSERT_NE(localSize, 16);
    std::optional<QUuid> typed;
    std::vector<double> fontSizesAtCapture;
    // Runs each time the apply step has captured the local state. It notes the font size on every
    // pass but adds the note only on the first; adding one each time would give the step something
    // new to capture again and again.
    m.reached = [&](AppWorkspaceSyncTiming::Point point) {
        if (point != AppWorkspaceSyncTiming::Point::localCaptured) return;
        fontSizesAtCapture.push_back(m.model->fontSize());
        if (typed) return;
        m.content->addNote(m.sample.id, QStringLiteral("Typed meanwhile"), QString(), nullptr);
        typed = m.notes().value(0).id;
    };
    m.apply();
    // The hook refers to locals declared after the machine, which are destroyed before it. The
    // machine's shutdown still captures, so the hook must be gone by then.
    m.reached = nullptr;
    ASSERT_TRUE(typed);
    // A second pass took the note, and both passes ran before the received size was written.
    EXPECT_EQ(fontSizesAtCapture, (std::vector<double>{localSize, localSize}));
    EXPECT_EQ(m.model->fontSize(), 16);
    const WorkspaceSyncState journal = m.journal();
    const WorkspaceSyncKey key{Kind::note, shared, *typed};
    EXPECT_TRUE(journal.registers.contains(key));
    EXPECT_TRUE(std::any_of(journal.pending.cbegin(), journal.pending.cend(),
                            [&](const WorkspaceSyncRevision &revision) { return revision.key == key; }));
    EXPECT_EQ(m.noteTitles(), QStringList{"Typed meanwhile"});
}

TEST(AppWorkspaceSyncKill, AProcessKilledBetweenRecordingTheProjectionAndSavingRecoversOnceAndLosesNothing)
{
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath(), data = base + QStringLiteral("/data");
    QDir().mkpath(data);
    ASSERT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), base + QStringLiteral("/Sample")));
    // A temporary catalog is enough: adding writes the file, and the helper processes read the
    // project from the data root. They share nothing with this process but that folder.
    ProjectCatalog(fileLocation(data + QStringLiteral("/catalog.json"))).add(fileLocation(base + QStringLiteral("/Sample/Sample.xcodeproj"), true));

    QProcess stopped;
    stopped.start(QStringLiteral(WORKSPACE_SYNC_KILL_HELPER_PATH), {QStringLiteral("stop"), data});
    ASSERT_TRUE(stopped.waitForStarted());
    // Waits for a whole line, as output may arrive in pieces. The loop also ends when the process
    // exits or nothing comes for 120 seconds, and the check after it then fails and prints the
    // helper's error output.
    while (!stopped.canReadLine() && stopped.waitForReadyRead(120'000)) {
    }
    ASSERT_EQ(stopped.readLine().trimmed(), "stopped") << stopped.readAllStandardError().toStdString();
    ::kill(pid_t(stopped.processId()), SIGKILL);
    ASSERT_TRUE(stopped.waitForFinished(30'000));
    // Makes sure the signal ended the process. A helper that had come to its normal end could have
    // finished its saves, and the starts below would then have nothing to recover.
    ASSERT_EQ(stopped.exitStatus(), QProcess::CrashExit);

    // Three starts: the first repairs the journal, none adds a second copy, the received body stays.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        QProcess helper;
        helper.start(QStringLiteral(WORKSPACE_SYNC_KILL_HELPER_PATH), {QStringLiteral("start"), data});
        ASSERT_TRUE(helper.waitForFinished(120'000));
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sorting makes the check independent of the order in which the helper prints. The
        // recovered copy comes before the plain note because a space sorts before the vertical
        // bar. The local text survives as the copy and the received text keeps the original title.
        lines.sort();
        EXPECT_EQ(lines, (QStringList{QStringLiteral("issue none"), QStringLiteral("note Plan \u2014 Recovered local version|local"),
                                      QStringLiteral("note Plan|received"), QStringLiteral("tip received")}));
    }
}

TEST(AppWorkspaceSyncKill, AnEditCapturedBeforeAKillIsNeverRolledBackByTheOlderSavedNotes)
{
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath(), data = base + QStringLiteral("/data");
    QDir().mkpath(data);
    ASSERT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), base + QStringLiteral("/Sample")));
    ProjectCatalog(fileLocation(data + QStringLiteral("/catalog.json"))).add(fileLocation(base + QStringLiteral("/Sample/Sample.xcodeproj"), true));

    QProcess killed;
    killed.start(QStringLiteral(WORKSPACE_SYNC_KILL_HELPER_PATH), {QStringLiteral("typed"), data});
    ASSERT_TRUE(killed.waitForFinished(120'000));
    // Here the helper ends by a crash of its own; this test sends no signal. The word printed
    // before that shows the edit had been captured, so the starts below begin from the state in
    // question.
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(killed.readAllStandardOutput().trimmed(), "captured");

    // The journal holds what the notes file holds: no older text comes back as a new edit.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess helper;
        helper.start(QStringLiteral(WORKSPACE_SYNC_KILL_HELPER_PATH), {QStringLiteral("start"), data});
        ASSERT_TRUE(helper.waitForFinished(120'000));
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        // One note with the typed text and no recovered copy: the capture did not get ahead of the
        // saved notes, so the next start finds nothing to repair and no older text to send as if
        // it were new.
        EXPECT_EQ(lines, (QStringList{QStringLiteral("issue none"), QStringLiteral("note Plan|typed"), QStringLiteral("tip typed")}));
    }
}

// The sync folder's key is read and written off the window's thread; a locked keyring is said, and the key
// read again once it is unlocked.
TEST(AppWorkspaceSyncKeyring, TheFolderKeyIsReadOffTheWindowsThreadAndAgainOnceALockedKeyringIsUnlocked)
{
    QTemporaryDir root;
    testing_support::TestKeyring keyring;
    const QString folder = root.filePath(QStringLiteral("sync"));
    cloud::FolderCloudServer::createAccount(folder, keyring.contents);
    const QString key = *cloud::FolderCloudServer::keyText(folder, keyring.contents).text;
    keyring.locked = true;
    // The count belongs to the process and other tests may have raised it, so the start value is
    // kept and compared at the end. No change means the sync model did not touch the keyring on
    // the application's thread.
    const int before = platform::SecretStore::applicationThreadCalls();
    testing_support::DeviceLogCapture log;

    AppWorkspaceSync sync(QUrl::fromLocalFile(root.filePath(QStringLiteral("data"))), false, ContentKeyStore::inMemory());
    AppWorkspaceSync::FolderAccess access;
    const QString local = root.filePath(QStringLiteral("data/folder-state"));
    access.container = [secrets = keyring.store(), local](const QString &chosen) { return cloud::applicationContainer(chosen, secrets, local); };
    access.secrets = keyring.store();
    access.localState = local;
    QSignalSpy keyChanges(&sync, &AppWorkspaceSync::folderKeyChanged);
    sync.setFolderAccess(access, folder);
    ASSERT_TRUE(testing_support::spinUntil([&] { return sync.keyringLocked(); }));
    // A locked keyring is not a missing key: asking the user for a key here would be wrong, since
    // the stored one can be read after unlocking. The text stays empty meanwhile and the status
    // gives the reason.
    EXPECT_FALSE(sync.needsKey());
    EXPECT_EQ(sync.folderKeyText(), std::nullopt);
    EXPECT_EQ(sync.statusText(), QStringLiteral("The keyring is locked. Unlock it, and sync reads the sync folder's key again."));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Sync folder key not read: The keyring is locked. Unlock it, and sync reads the sync folder's key again.")))
        << log.messages().join('\n').toStdString();

    keyring.locked = false;
    // Sent by hand in place of the desktop's keyring service. The order matters: the keyring is
    // unlocked first, because the signal makes the model read the key again.
    Q_EMIT platform::KeyringWatch::instance()->unlocked();
    ASSERT_TRUE(testing_support::spinUntil([&] { return sync.folderKeyText() == key; }));
    EXPECT_FALSE(sync.keyringLocked());
    EXPECT_FALSE(sync.needsKey());
    EXPECT_EQ(keyChanges.count(), 2);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Sync folder key read")));

    // A key entered is refused or kept off the window's thread as well.
    const auto enter = [&](const QString &text) {
        // Two layers: the outer one is empty until the callback has come, the inner one holds the
        // refusal or is empty when the key was accepted. The last line turns a missing answer into
        // an accepted one, so the check before it is what reports that case.
        std::optional<std::optional<QString>> answer;
        sync.enterFolderKey(text, [&answer](std::optional<QString> refusal) { answer = refusal; });
        EXPECT_TRUE(testing_support::spinUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };
    EXPECT_EQ(enter(QStringLiteral("no key")), QStringLiteral("This is not a sync folder key. Copy the key from Show Key\u2026 on the other computer."));
    EXPECT_EQ(enter(key), std::nullopt);
    EXPECT_EQ(sync.folderKeyText(), key);

    // A folder named for the application at launch gets its account and key off the window's thread too.
    const QString named = root.filePath(QStringLiteral("named"));
    sync.setFolderAccess(access, named, true);
    // The key shown so far belongs to the first folder, so waiting for any key would return too
    // early; it has to be a different one. It is then compared with the key stored for the new
    // folder.
    ASSERT_TRUE(testing_support::spinUntil([&] { return sync.folderKeyText() && sync.folderKeyText() != key; }));
    EXPECT_EQ(cloud::FolderCloudServer::keyText(named, keyring.contents).text, sync.folderKeyText());
    EXPECT_EQ(platform::SecretStore::applicationThreadCalls(), before);
    testing_support::waitFor(sync.shutdown());
}
