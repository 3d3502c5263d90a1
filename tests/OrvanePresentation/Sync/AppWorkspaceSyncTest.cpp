#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include "Platform/HarnessError.h"
#include "TestSupport.h"

#include <QtTest/QSignalSpy>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

WorkspaceSyncState journalWithPending(int pending)
{
    WorkspaceSyncState state = WorkspaceSyncState::make();
    for (int i = 0; i < pending; ++i) state.pending.insert(QStringLiteral("record-%1").arg(i), WorkspaceSyncRevision{});
    return state;
}

WorkspaceSyncKey fontSizeKey() { return WorkspaceSyncKey{WorkspaceSyncKey::Kind::fontSize, std::nullopt, std::nullopt}; }

} // namespace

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
    state.localFailures.insert(WorkspaceSyncKey{WorkspaceSyncKey::Kind::note, project, QUuid::createUuid()}, QStringLiteral("Note too large."));
    state.localFailures.insert(fontSizeKey(), QStringLiteral("Font size not shared."));
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), QStringLiteral("Font size not shared."));

    state.localFailures.clear();
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), std::nullopt);

    // Another problem in `issue` (the transport's) stays when there are no local failures.
    sync.reportSyncFailure(std::make_exception_ptr(platform::HarnessError(QStringLiteral("The sync folder is not reachable."))));
    QSignalSpy issues(&sync, &AppWorkspaceSync::issueChanged);
    sync.refresh(state);
    EXPECT_EQ(sync.issue(), QStringLiteral("The sync folder is not reachable."));
    EXPECT_EQ(issues.count(), 0);
}

TEST(AppWorkspaceSyncModel, ARefreshThatChangesNothingSignalsNothing)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    WorkspaceSyncState state = journalWithPending(2);
    state.bindings.insert(QUuid::createUuid(), QUuid::createUuid());
    state.lastSynced = ContentDate{1000.0};
    sync.refresh(state);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto signal : {&AppWorkspaceSync::enabledChanged, &AppWorkspaceSync::issueChanged, &AppWorkspaceSync::projectsChanged,
                              &AppWorkspaceSync::bindingsChanged, &AppWorkspaceSync::pendingCountChanged,
                              &AppWorkspaceSync::conflictCountChanged, &AppWorkspaceSync::lastSyncedChanged})
        spies.push_back(std::make_unique<QSignalSpy>(&sync, signal));
    sync.refresh(state);
    for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    state.pending.remove(QStringLiteral("record-0"));
    sync.refresh(state);
    EXPECT_EQ(spies[4]->count(), 1);
    EXPECT_EQ(sync.pendingCount(), 1);
}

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
    QStringList offered;
    for (const SharedWorkspaceProject &project : sync.availableProjects({b})) offered.append(project.name);
    EXPECT_EQ(offered, (QStringList{"A", "C"}));
}

TEST(AppWorkspaceSyncModel, EnvironmentAndJournalFolders)
{
    QTemporaryDir root;
    AppWorkspaceSync preview(QUrl::fromLocalFile(root.path()), true);
    EXPECT_EQ(preview.environment(), WorkspaceSyncEnvironment::preview);
    EXPECT_EQ(preview.store().filePath(), root.path() + "/workspace-sync/Preview/state.orvanesync");
    EXPECT_EQ(preview.ownership().filePath(), root.path() + "/workspace-sync/state.orvanesync");
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/workspace-sync"));
}
