// The settings page over the window's real models: the sidebar, the detail column, the host notice,
// and the build, storage and shared workspace sections.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/App/ZembraServices.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Settings/MembershipSections.h"
#include "Orvane/Settings/BuildStorageSections.h"
#include "Orvane/Settings/WorkspaceSyncSettings.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include "../Account/AccountStandInSupport.h"
#include "../Window/WindowFixture.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

using namespace window_fixture;

// Answers each open panel with the next answer a test queued (none: cancelled) and keeps the requests.
class ScriptedPanels : public FilePanels {
public:
    QList<std::optional<QUrl>> answers;
    QList<OpenPanelRequest> asked;
    void open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override
    {
        // The request is stored before the completion runs, and the completion runs before open
        // returns. A test can therefore check both the request and its effect right after the
        // click that opened the panel.
        asked.push_back(request);
        // takeFirst needs a list that is not empty, hence the check. Answers are used up in order,
        // so a test that clicks twice must queue two or accept a cancelled second panel.
        completion(answers.isEmpty() ? std::nullopt : answers.takeFirst());
    }
    // Save panels are answered as cancelled and leave no trace in asked.
    void save(const SavePanelRequest &, std::function<void(std::optional<QUrl>)> completion) override { completion(std::nullopt); }
};

// Adds the steps of opening the settings page and reaching one section to the window fixture.
// Tests set the fixture's options, such as the sync folder, the journal or the services, before
// openModel, then call openSettings and shown. What follows is usually a click on a real widget,
// with the model and the section's widgets both checked after it.
class SettingsTest : public WindowTest {
protected:
    // The page belongs to the window's content view, so the reference lasts no longer than that
    // view. Events are processed after the navigation changes so that queued work is done before a
    // test reads the page.
    AppSettingsView &openSettings(QSize size = QSize(1400, 900))
    {
        ContentView &view = showWindow(size);
        navigation.setSettingsOpen(true);
        QCoreApplication::processEvents();
        return *view.settingsView();
    }
    // Goes through the row's click, as a user would, and not through select(). Section must be the
    // class the page builds for that category, since the cast gives null for another class. Fetch
    // the section again after moving to another category.
    template <typename Section> Section &shown(AppSettingsView &page, SettingsCategory category)
    {
        page.tabButton(category)->click();
        QCoreApplication::processEvents();
        auto *section = qobject_cast<Section *>(page.section());
        EXPECT_NE(section, nullptr);
        return *section;
    }
    static bool accessiblySelected(QWidget *widget)
    {
        // A widget without an accessible interface counts as not selected, so expecting true also
        // proves that the interface exists.
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
        return element && element->state().selected;
    }
    // Each call makes a new link and sets both flags before the model receives it, so the model
    // does not see a half-configured link. The fixture keeps a share of it in link.
    void useLink(bool controlling, bool accepting = false)
    {
        link = std::make_shared<RemoteWorkspaceLink>();
        link->controlling = controlling;
        link->acceptingHostActions = accepting;
        model->setRemoteLink(link);
    }

    std::shared_ptr<RemoteWorkspaceLink> link;
};

TEST_F(SettingsTest, TheFirstOpenSelectsTheAccountRowAloneAndTheRowsAreInCategoryOrder)
{
    openModel({});
    AppSettingsView &page = openSettings();
    QStringList ids;
    // One pass checks two things: the ids are collected in category order for the comparison
    // below, and each row is compared with the single selection expected.
    for (SettingsCategory category : allSettingsCategories) {
        OvButton *row = page.tabButton(category);
        ids << row->objectName();
        // Only the account row may be selected. The role covers what is drawn and the accessible
        // state covers what a screen reader is told, so the two cannot drift apart unnoticed.
        const bool selected = category == SettingsCategory::account;
        EXPECT_EQ(row->role(), selected ? OvActionRole::secondary : OvActionRole::quiet) << row->objectName().toStdString();
        EXPECT_EQ(accessiblySelected(row), selected) << row->objectName().toStdString();
        EXPECT_FALSE(row->compact());
    }
    EXPECT_EQ(ids, (QStringList{"settings-tab-account", "settings-tab-remote", "settings-tab-workspace", "settings-tab-diagnostics",
                                "settings-tab-build", "settings-tab-storage", "settings-tab-agents", "settings-tab-connections",
                                "settings-tab-about"}));
    EXPECT_EQ(page.titleLabel()->text(), "Zembra Account");
    EXPECT_EQ(page.summaryLabel()->text(), "Your account for Orvane and Zembra services.");
    EXPECT_EQ(page.tabButton(SettingsCategory::about)->text(), "About Orvane");
    auto *caption = page.findChild<QLabel *>(QStringLiteral("settings-caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Orvane \u00b7 Zembra");
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("settings-sidebar"))->width(), AppSettingsView::sidebarWidth);
}

TEST_F(SettingsTest, TheSyncButtonOpensSharedWorkspaceAndBackThenReopenKeepsTheCategory)
{
    openModel({});
    ContentView &view = showWindow();
    // The page is taken while the settings are still closed and used through closing and
    // reopening, so this test also relies on the view keeping one settings page.
    AppSettingsView &page = *view.settingsView();
    view.findChild<OvButton *>(QStringLiteral("workspace-sync-button"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigation.settingsOpen());
    EXPECT_EQ(page.titleLabel()->text(), "Shared Workspace");
    EXPECT_NE(qobject_cast<WorkspaceSyncSettings *>(page.section()), nullptr);
    // Storage is neither the first category nor the one the sync button opens, so finding it after
    // reopening shows that the selection was kept and not reset.
    page.tabButton(SettingsCategory::storage)->click();
    page.backButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(navigation.settingsOpen());
    view.findChild<OvButton *>(QStringLiteral("settings-button"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigation.settingsOpen());
    EXPECT_EQ(page.titleLabel()->text(), "Storage");
    // The rows are checked as well as the title, because the selection is shown in both places and
    // account is the row a reset would select.
    EXPECT_EQ(page.tabButton(SettingsCategory::storage)->role(), OvActionRole::secondary);
    EXPECT_EQ(page.tabButton(SettingsCategory::account)->role(), OvActionRole::quiet);
    // The sync button shows the shared workspace whatever was selected.
    page.backButton()->click();
    view.findChild<OvButton *>(QStringLiteral("workspace-sync-button"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.titleLabel()->text(), "Shared Workspace");
}

TEST_F(SettingsTest, UpAndDownStepThroughTheCategoriesAndEscapeClosesThePage)
{
    openModel({});
    AppSettingsView &page = openSettings();
    OvButton *account = page.tabButton(SettingsCategory::account);
    // A click selects without drawing a ring; the keys then move the selection and a ring with it.
    QTest::mouseClick(account, Qt::LeftButton);
    ASSERT_TRUE(account->hasFocus());
    EXPECT_FALSE(account->state().focused);
    // Keys go to whichever widget has the focus now, because each step moves the focus to the
    // newly selected row. Sending them all to the first row would not test that.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(navigation.settingsCategory(), allSettingsCategories[1]);
    EXPECT_TRUE(page.tabButton(allSettingsCategories[1])->hasFocus());
    EXPECT_TRUE(page.tabButton(allSettingsCategories[1])->state().focused);
    // From index 1, Down goes to 2 and Up comes back to 1, so the two keys undo each other.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(navigation.settingsCategory(), allSettingsCategories[1]);
    // The first Up goes from index 1 to 0, and the second has nowhere to go: the selection does
    // not wrap round to the last category.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(navigation.settingsCategory(), SettingsCategory::account) << "the first category stays first";
    EXPECT_EQ(page.titleLabel()->text(), settingsTitle(SettingsCategory::account));

    // Escape is sent to the focused row, not to the page, so the page has to close from a key
    // pressed in its sidebar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(navigation.settingsOpen());
}

TEST_F(SettingsTest, AnotherCategoryStartsAtTheTopOfANewScrollArea)
{
    openModel({});
    // The small window makes the workspace section taller than its view; in a large one there
    // might be nothing to scroll.
    AppSettingsView &page = openSettings(QSize(900, 600));
    page.tabButton(SettingsCategory::workspace)->click();
    QCoreApplication::processEvents();
    QScrollArea *scrolled = page.detailScroll();
    QScrollBar *bar = scrolled->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the section fits; the test needs a section taller than the window";
    // Scrolling to the very end first means that a position of 0 after the change cannot be left
    // over from the old section.
    bar->setValue(bar->maximum());
    page.tabButton(SettingsCategory::build)->click();
    QCoreApplication::processEvents();
    EXPECT_NE(page.detailScroll(), scrolled);
    EXPECT_EQ(page.detailScroll()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page.titleLabel()->text(), "Build Tools");
}

TEST_F(SettingsTest, TheHostNoticeStandsOnlyAboveHostCategoriesOfAControllingWindow)
{
    openModel({});
    AppSettingsView &page = openSettings();
    // Walks through every category and returns the titles of those that show the notice, in
    // category order. Running it again after each change of link compares the whole set, so a
    // notice in a wrong place fails as surely as a missing one.
    const auto noticed = [&] {
        QStringList shown;
        for (SettingsCategory category : allSettingsCategories) {
            page.select(category);
            QCoreApplication::processEvents();
            if (page.hostNotice()) {
                EXPECT_EQ(page.hostNotice()->text(), "These settings are on the host computer.");
                EXPECT_EQ(page.hostNotice()->objectName(), "remote-settings-notice");
                EXPECT_FALSE(page.hostNotice()->fault());
                EXPECT_FALSE(page.hostNotice()->success());
                shown << page.titleLabel()->text();
            }
            // The flag must agree with the widget in both directions, for categories without a
            // notice too.
            EXPECT_EQ(page.showsHostNotice(), page.hostNotice() != nullptr);
        }
        // Ends on account, which shows no notice in any of the runs, so each new link is set from
        // the same starting point.
        page.select(SettingsCategory::account);
        return shown;
    };
    // Four cases: no link, a link that does not control, one that controls, and one that controls
    // while accepting host actions. Only the third shows notices, and then above five of the nine
    // categories.
    EXPECT_EQ(noticed(), QStringList());
    useLink(false);
    EXPECT_EQ(noticed(), QStringList());
    useLink(true);
    EXPECT_EQ(noticed(), (QStringList{"Shared Workspace", "Build Tools", "Storage", "Coding Agents", "Sentry Connections"}));
    useLink(true, true);
    EXPECT_EQ(noticed(), QStringList());
}

TEST_F(SettingsTest, BuildCacheSwitchFollowsTheModelThroughTheChooser)
{
    openModel({});
    auto panels = std::make_shared<ScriptedPanels>();
    model->setFilePanels(panels);
    // Clears any custom folder so that the test starts from the default location.
    model->setDerivedDataLocation(std::nullopt);
    AppSettingsView &page = openSettings();
    auto &storage = shown<StorageSection>(page, SettingsCategory::storage);
    const QString xcodeFolder = filePath(model->derivedDataLocation());
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    // The expected default is worked out here from the environment. An absolute XDG_CACHE_HOME
    // such as "/tmp/c/" gives "/tmp/c/Orvane/DerivedData"; an unset or relative one falls back to
    // ".cache" in the home folder.
    EXPECT_EQ(xcodeFolder, (QDir::isAbsolutePath(cacheHome) ? QDir::cleanPath(cacheHome) : QDir::homePath() + QStringLiteral("/.cache")) +
                               QStringLiteral("/Orvane/DerivedData"));
    EXPECT_TRUE(storage.xcodeLocationSwitch()->isChecked());
    // The XDG folder is this system's default, not Xcode's.
    EXPECT_EQ(storage.xcodeLocationSwitch()->text(), "Use the default location");
    EXPECT_EQ(storage.locationLabel()->text(), xcodeFolder);
    EXPECT_EQ(storage.dataFolderLabel()->text(), root());
    EXPECT_EQ(page.findChild<OvButton *>(QStringLiteral("reveal-data-folder")), storage.revealButton());

    // Off asks for a folder; a cancelled chooser leaves the switch on.
    storage.xcodeLocationSwitch()->click();
    // A hard assertion, since the next lines index the first request.
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked[0].title, "Choose DerivedData Location");
    EXPECT_EQ(panels->asked[0].prompt, "Use Folder");
    EXPECT_TRUE(panels->asked[0].canChooseDirectories);
    EXPECT_FALSE(panels->asked[0].canChooseFiles);
    // A click flips a checkable button by itself, so after a cancelled panel the section has to
    // put the switch back to match the model, which still has no custom folder.
    EXPECT_TRUE(storage.xcodeLocationSwitch()->isChecked());
    EXPECT_FALSE(model->customDerivedDataLocation());

    // A chosen folder turns it off and shows the folder.
    const QString chosen = base() + QStringLiteral("/Cache");
    QDir().mkpath(chosen);
    // The answer is queued before the click, because the scripted panel replies during it.
    panels->answers = {QUrl::fromLocalFile(chosen)};
    storage.xcodeLocationSwitch()->click();
    EXPECT_FALSE(storage.xcodeLocationSwitch()->isChecked());
    EXPECT_EQ(storage.locationLabel()->text(), chosen);

    // On again clears it.
    storage.xcodeLocationSwitch()->click();
    EXPECT_TRUE(storage.xcodeLocationSwitch()->isChecked());
    EXPECT_FALSE(model->customDerivedDataLocation());
    EXPECT_EQ(storage.locationLabel()->text(), xcodeFolder);

    // "Choose Folder…" with the switch on picks a location directly.
    panels->answers = {QUrl::fromLocalFile(chosen)};
    storage.chooseFolderButton()->click();
    // This button does not go through the switch. The switch is checked afterwards because it has
    // to follow the model's new location.
    EXPECT_EQ(model->customDerivedDataLocation(), chosen);
    EXPECT_FALSE(storage.xcodeLocationSwitch()->isChecked());
    EXPECT_EQ(storage.migrationNotice(), nullptr);
}

TEST_F(SettingsTest, ChoosingXcodeStoresItsDeveloperFolderOrTheErrorAndNothingElse)
{
    openModel({});
    auto panels = std::make_shared<ScriptedPanels>();
    model->setFilePanels(panels);
    AppSettingsView &page = openSettings();
    auto &build = shown<BuildToolsSection>(page, SettingsCategory::build);
    const QString before = model->developerDirectory();
    EXPECT_EQ(build.developerFolderLabel()->text(), before);
    EXPECT_EQ(build.companionNotice(), nullptr);

    const QString withoutTools = base() + QStringLiteral("/Empty.app");
    // This bundle has the tools folder but no xcodebuild in it, so the refusal comes from the
    // missing tool and not from a missing folder.
    QDir().mkpath(withoutTools + QStringLiteral("/Contents/Developer/usr/bin"));
    panels->answers = {QUrl::fromLocalFile(withoutTools)};
    build.chooseXcodeButton()->click();
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked[0].title, "Select Xcode");
    // A refused choice leaves the stored folder as it was and reports through the model's error
    // message.
    EXPECT_EQ(model->developerDirectory(), before);
    EXPECT_EQ(model->errorMessage(), "Select an Xcode application that contains the developer tools.");

    const QString xcode = base() + QStringLiteral("/Xcode.app");
    QDir().mkpath(xcode + QStringLiteral("/Contents/Developer/usr/bin"));
    QFile tool(xcode + QStringLiteral("/Contents/Developer/usr/bin/xcodebuild"));
    // An empty file is enough to be accepted: the choice depends on the tool being there, not on
    // running it.
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    panels->answers = {QUrl::fromLocalFile(xcode)};
    build.chooseXcodeButton()->click();
    // The user picks the application, but the model stores the folder inside it: "Xcode.app"
    // becomes "Xcode.app/Contents/Developer".
    EXPECT_EQ(model->developerDirectory(), xcode + QStringLiteral("/Contents/Developer"));
    EXPECT_EQ(build.developerFolderLabel()->text(), xcode + QStringLiteral("/Contents/Developer"));

    // The signing switch writes the model.
    const bool signing = model->allowProvisioningUpdates();
    build.signingSwitch()->click();
    EXPECT_EQ(model->allowProvisioningUpdates(), !signing);
    EXPECT_EQ(build.signingSwitch()->isChecked(), !signing);
}

TEST_F(SettingsTest, AControllingWindowsChoosersBrowseTheHostAndNoPanelOpensHere)
{
    openModel({});
    auto panels = std::make_shared<ScriptedPanels>();
    model->setFilePanels(panels);
    AppSettingsView &page = openSettings();
    ContentView &view = *qobject_cast<ContentView *>(window().centralWidget());
    // The link arrives after the page is open, so the choosers must look at it when clicked and
    // not when the page was built.
    useLink(true);
    // The window's host folder sheet takes each prompt as it comes.
    QList<std::optional<RemoteDirectoryPurpose>> prompts;
    // Each change is recorded as it happens, because the sheet takes the prompt and the model may
    // hold none by the time the test looks.
    QObject::connect(model.get(), &OrvaneAppModel::remoteDirectoryPromptChanged, [&] { prompts << model->remoteDirectoryPrompt(); });
    auto &build = shown<BuildToolsSection>(page, SettingsCategory::build);
    build.chooseXcodeButton()->click();
    QCoreApplication::processEvents();
    ASSERT_NE(view.hostFolderSheet(), nullptr);
    // Closes the first sheet before the next chooser is used, so the two requests do not overlap.
    view.hostFolderSheet()->reject();
    QCoreApplication::processEvents();
    auto &storage = shown<StorageSection>(page, SettingsCategory::storage);
    storage.chooseFolderButton()->click();
    QCoreApplication::processEvents();
    QList<RemoteDirectoryPurpose> asked;
    for (const auto &prompt : prompts)
        if (prompt) asked << *prompt;
    EXPECT_EQ(asked, (QList<RemoteDirectoryPurpose>{RemoteDirectoryPurpose::toolchain, RemoteDirectoryPurpose::derivedData}));
    // The same buttons ask the scripted panels in the tests without a link; here they must leave
    // them alone.
    EXPECT_TRUE(panels->asked.isEmpty());
    EXPECT_NE(page.hostNotice(), nullptr);
}

TEST_F(SettingsTest, BeforeTheSyncModelIsReadyTheStatusIsPreparingAndSyncNowIsDisabled)
{
    useSyncFolder = true;
    openModel({});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    // Enabled but not ready is the state under test, so it is asserted first. If the model were
    // ready already, the expectations below would describe another state.
    ASSERT_TRUE(sync->enabled());
    ASSERT_FALSE(sync->ready());
    EXPECT_EQ(section.statusLabel()->text(), "Preparing workspace sync\u2026");
    EXPECT_EQ(section.statusSymbol()->symbol(), "icloud");
    EXPECT_FALSE(section.syncNowButton()->isEnabled());
    // The switch shows that sync is wanted, not that it is running, so it is on while the button
    // for syncing is still disabled.
    EXPECT_TRUE(section.enabledSwitch()->isChecked());
    EXPECT_FALSE(section.progress()->isVisibleTo(&section));
    EXPECT_EQ(section.issueNotice(), nullptr);
    EXPECT_EQ(section.conflictNotice(), nullptr);
    EXPECT_FALSE(section.reviewButton()->isVisibleTo(&section));
    EXPECT_TRUE(section.emptyProjectsLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.emptyProjectsLabel()->text(),
              "Shared projects appear here after the sync folder syncs. Add a local project to share its workspace.");
    EXPECT_TRUE(section.projectRows().isEmpty());
}

TEST_F(SettingsTest, TurningSyncOffShowsTheSlashedSymbolAndTheStatusOnceTheModelHasIt)
{
    useSyncFolder = true;
    // The function is set but changes nothing, so the journal starts without edits of its own.
    syncJournal = [](WorkspaceSyncState &) {};
    openModel({});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    ASSERT_TRUE(sync->enabled());
    section.enabledSwitch()->click();
    // The switch shows the model's value until the model's task has turned sync off.
    ASSERT_TRUE(spinUntil([&] { return !sync->enabled(); }));
    EXPECT_FALSE(section.enabledSwitch()->isChecked());
    EXPECT_EQ(section.statusLabel()->text(), "Sync is off \u00b7 Changes stay on this computer");
    EXPECT_EQ(section.statusSymbol()->symbol(), "icloud.slash");
    EXPECT_FALSE(section.syncNowButton()->isEnabled());
}

TEST_F(SettingsTest, ChangesWaitingInTheJournalAreCountedInTheStatusLine)
{
    useSyncFolder = true;
    syncWithoutTransport = true;
    syncJournal = [](WorkspaceSyncState &) {};
    openModel({});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    // Asserted without a wait: in this setup the model has to be ready by the time the section is
    // shown.
    ASSERT_TRUE(sync->ready());
    // Three revisions wait to be sent, as the journal says after a step of the model.
    WorkspaceSyncStore::Mutation waiting = [](WorkspaceSyncState &journal) {
        journal.pending.clear();
        for (int i = 0; i < 3; ++i) journal.pending.insert(QStringLiteral("waiting-%1").arg(i), WorkspaceSyncRevision{});
    };
    // The update gives back the journal's new state, and refresh hands that to the model. Changing
    // the store and telling the model are separate steps, and the section reads the model.
    sync->refresh(testing_support::waitFor(sync->store().update(std::move(waiting))));
    QCoreApplication::processEvents();
    EXPECT_EQ(sync->pendingCount(), 3);
    EXPECT_EQ(section.statusLabel()->text(), "Saved on this computer \u00b7 3 changes waiting");
    // Waiting changes are no fault: the symbol is the ordinary one, syncing can be started and no
    // issue notice stands.
    EXPECT_EQ(section.statusSymbol()->symbol(), "icloud");
    EXPECT_TRUE(section.syncNowButton()->isEnabled());
    EXPECT_EQ(section.issueNotice(), nullptr);
}

TEST_F(SettingsTest, ConcurrentEditsShowTheConflictNoticeUntilTheCopiesAreReviewed)
{
    syncWithoutTransport = true;
    const QUuid project = QUuid::createUuid();
    const QUuid noteID = QUuid::createUuid();
    // The same note edited here and on another computer before either had the other's edit.
    syncJournal = [project, noteID](WorkspaceSyncState &journal) {
        // Both edits are written under this one key, which is what makes them versions of the same
        // note.
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::note, project, noteID};
        // The id, title and modification date are the same for both copies. Only the body differs,
        // so neither copy is newer by its date.
        const auto note = [noteID](const QString &body) {
            ProjectNote value;
            value.id = noteID;
            value.title = QStringLiteral("Plan");
            value.body = body;
            value.modified = ContentDate::distantPast();
            return WorkspaceSyncValue::note(value);
        };
        // A second, separate state stands for the other computer. Both write before the merge, so
        // neither revision can build on the other; merging first would make the second write an
        // ordinary later edit.
        WorkspaceSyncState other = WorkspaceSyncState::make();
        journal.write(note(QStringLiteral("Mine")), key);
        other.write(note(QStringLiteral("Theirs")), key);
        // A write leaves its revision in pending, so these values are what the other computer
        // would send.
        journal.merge(other.pending.values());
    };
    openModel({});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    ASSERT_TRUE(spinUntil([&] { return sync->ready(); }));
    // The exact count matters because the text of the notice below contains it.
    ASSERT_EQ(sync->conflictCount(), 1);
    ASSERT_NE(section.conflictNotice(), nullptr);
    EXPECT_EQ(section.conflictNotice()->text(),
              "1 items have versions from concurrent edits. Orvane keeps conflict copies in Notes or Tasks. Review the copies, then mark them reviewed.");
    EXPECT_FALSE(section.conflictNotice()->fault());
    EXPECT_FALSE(section.conflictNotice()->success());
    ASSERT_TRUE(section.reviewButton()->isVisibleTo(&section));
    EXPECT_EQ(section.reviewButton()->text(), "Mark Conflict Copies Reviewed");
    EXPECT_EQ(section.reviewButton()->objectName(), "workspace-sync-review-conflicts");

    section.reviewButton()->click();
    // Waits for the action to finish as well as for the count to reach zero, so the widgets are
    // read when the model has settled.
    ASSERT_TRUE(spinUntil([&] { return sync->conflictCount() == 0 && sync->actionCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(section.conflictNotice(), nullptr);
    EXPECT_FALSE(section.reviewButton()->isVisibleTo(&section));
}

TEST_F(SettingsTest, ASharedProjectOffersEveryCatalogProject)
{
    // Made outside the journal function and captured by value, so its id can be used later to find
    // the project's button.
    const SharedWorkspaceProject shared = SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("Shared"), QStringLiteral("Shared.xcodeproj"));
    syncJournal = [shared](WorkspaceSyncState &journal) {
        // A project's key has no item id, unlike the key of a note, which names both the project
        // and the note.
        journal.write(WorkspaceSyncValue::project(shared), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, shared.id, std::nullopt});
    };
    openModel({sampleCopy(QStringLiteral("Projects"), QStringLiteral("App"))});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    // The button for an id is null until the section lists that project, so the wait is for the
    // journal's project to reach the page.
    ASSERT_TRUE(spinUntil([&] { return section.connectButton(shared.id) != nullptr; }));
    EXPECT_FALSE(section.emptyProjectsLabel()->isVisibleTo(&section));
    QToolButton *connect = section.connectButton(shared.id);
    ASSERT_NE(connect, nullptr);
    // The name ends in the id without braces and in capitals, so "{0a1b…}" is found as "0A1B…".
    EXPECT_EQ(connect->objectName(), "workspace-connect-" + shared.id.toString(QUuid::WithoutBraces).toUpper());
    QStringList items;
    // A separator has no text of its own. Writing it as a dash puts its place in the comparison
    // along with the entries.
    for (QAction *action : connect->menu()->actions()) items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{"Choose Project or Workspace\u2026", "—", "Use App \u00b7 Projects"}));
}

TEST_F(SettingsTest, AnEmptyCatalogOffersOnlyTheChooserAndAnIssueStandsInTheFaultNotice)
{
    const SharedWorkspaceProject shared = SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("Shared"), QStringLiteral("Shared.xcodeproj"));
    syncJournal = [shared](WorkspaceSyncState &journal) {
        journal.write(WorkspaceSyncValue::project(shared), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, shared.id, std::nullopt});
    };
    // A folder another computer made, whose key this computer does not have.
    const QString folder = base() + QStringLiteral("/elsewhere");
    cloud::FolderCloudServer::createAccount(folder, platform::SecretStore::inMemory());
    syncFolder = folder;
    openModel({});
    AppSettingsView &page = openSettings();
    auto &section = shown<WorkspaceSyncSettings>(page, SettingsCategory::workspace);
    // The project comes from the local journal, so it is listed even though this folder cannot be
    // synced.
    ASSERT_TRUE(spinUntil([&] { return section.connectButton(shared.id) != nullptr; }));
    // Without the folder's key the attempt fails: the status and the fault notice say so.
    ASSERT_TRUE(spinUntil([&] { return sync->issue().has_value(); }));
    EXPECT_EQ(section.statusLabel()->text(), "This computer needs the sync folder's key");
    EXPECT_TRUE(section.enterKeyButton()->isVisibleTo(&section));
    ASSERT_NE(section.issueNotice(), nullptr);
    // Compared with the model's own issue, so the notice has to pass the text on unchanged.
    EXPECT_EQ(section.issueNotice()->text(), *sync->issue());
    EXPECT_TRUE(section.issueNotice()->fault());
    EXPECT_EQ(section.issueNotice()->objectName(), "workspace-sync-issue");
    QStringList items;
    for (QAction *action : section.connectButton(shared.id)->menu()->actions()) items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    // With no catalog project to offer, the separator is gone too, not just the entries below it.
    EXPECT_EQ(items, QStringList{"Choose Project or Workspace\u2026"});
}

} // namespace

// The account page of the settings after the account was deleted: the success notice as tall as its line
// between the two cards, each card as tall as its content, at either window size and in either appearance.
TEST_F(SettingsTest, AfterDeletionTheAccountPageHoldsItsCardsAndNoticeAtTheirOwnHeights)
{
    // Pictures are written when this variable names a folder. The design style is applied in that
    // case alone, so the height checks must hold with and without it.
    const QString pictures = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    if (!pictures.isEmpty()) applyDesignStyle(*qApp);
    // Declared before the hub, whose account factory captures it by reference, so it is destroyed
    // after the hub.
    account_support::AccountService service;
    ZembraServices::Parts parts;
    parts.account = [&service](const tavrin::TavrinConfiguration &, tavrin::AccountModel::BrowserOpener) {
        return account_support::standInAccount(service, std::nullopt);
    };
    parts.temporaryDirectory = m_temp.path();
    auto hub = std::make_unique<ZembraServices>(m_temp.path() + QStringLiteral("/services"), false, false, std::move(parts));
    // The fixture gets a plain pointer while the test keeps ownership. It is set before openModel,
    // like the other options.
    services = hub.get();
    openModel({});
    // The notice is in the account model before the page is first opened, so the page has to show
    // what is already there and not just later changes.
    hub->account().setNotice(tavrin::AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true});

    // Covers four combinations in one window, so the layout must also come out right after a
    // resize or a change of appearance, not just when first built.
    for (const QSize size : {QSize(1400, 900), QSize(900, 600)})
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height() << (dark ? " dark" : " light"));
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            AppSettingsView &page = openSettings(size);
            auto &section = shown<MembershipAccountView>(page, SettingsCategory::account);
            QCoreApplication::processEvents();
            auto *notice = section.findChild<OvNotice *>(QStringLiteral("account-notice"));
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->success());
            // Direct children only, since a surface nested inside a card would be counted as
            // another card.
            const QList<OvSurface *> cards = section.findChildren<OvSurface *>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(cards.size(), 2);
            // Wrapping text needs more height in a narrower column, so where a widget's height
            // depends on its width the real width is used. Otherwise the size hint serves.
            const auto natural = [](QWidget *widget) {
                return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
            };
            for (OvSurface *card : cards) EXPECT_EQ(card->height(), natural(card)) << card->y();
            // The notice is its margins around its line and its dismiss button, nothing more.
            const QRect line = notice->textLabel()->geometry();
            // The taller of the text and the dismiss button decides the height of the row. With a
            // 20 pixel line and a 24 pixel button, the limit below is 12 + 24 + 12 + 2 = 50.
            const int content = std::max(line.height(), notice->dismissButton()->height());
            EXPECT_EQ(notice->height(), natural(notice));
            EXPECT_LE(notice->height(), 12 + content + 12 + 2) << "line " << line.y() << "+" << line.height();
            const int spacing = section.layout()->spacing();
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. A card at 0
            // that is 100 high has its bottom at 99, so with a spacing of 16 the notice starts at
            // 116.
            EXPECT_EQ(notice->y(), cards[0]->geometry().bottom() + 1 + spacing);
            EXPECT_EQ(cards[1]->y(), notice->geometry().bottom() + 1 + spacing);

            if (!pictures.isEmpty()) {
                // Several rounds, because handling one event can post another, such as a layout
                // followed by a repaint, and the picture should show the finished page.
                for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
                // Appearance and size are part of the name, as in
                // "settings-account-deleted-dark-900x600.png", so the four pictures do not
                // overwrite each other.
                const QString path = QStringLiteral("%1/settings-account-deleted-%2-%3x%4.png")
                                         .arg(pictures, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                EXPECT_TRUE(window().grab().save(path)) << path.toStdString();
            }
        }
    // The page reads the hub: it goes first.
    delete window().takeCentralWidget();
    // Waits until the hub has stopped before its owner destroys it on return.
    testing_support::waitFor(hub->stop());
}
