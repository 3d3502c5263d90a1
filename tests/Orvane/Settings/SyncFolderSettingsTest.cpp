// The Shared Workspace page's sync folder over the window's real models: no folder on a fresh install
// (sync off, nothing needs attention), choosing an empty folder, its key shown on the first computer and
// entered on the second, stopping, and the offered projects saying which computer they come from. With
// ORVANE_SHOT_DIR naming a folder, each state is also pictured, light and dark, at 1400x900 and 900x600,
// as shared-workspace-<state>-<appearance>-<size>.png (a key sheet drawn over the window it belongs to).
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Settings/SyncFolderKeySheet.h"
#include "Orvane/Settings/WorkspaceSyncSettings.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Sync/SimulatedSyncTool.h"
#include "OrvaneHarnessCore/Sync/SyncFixtures.h"
#include "OrvanePresentation/Sync/FolderComputer.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"

#include "../Window/WindowFixture.h"

#include <QtCore/QSysInfo>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <deque>

namespace {

using namespace window_fixture;
namespace sf = syncfixtures;

class ScriptedFolderPanels : public FilePanels {
public:
    QList<std::optional<QUrl>> answers;
    QList<OpenPanelRequest> asked;
    void open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override
    {
        asked.push_back(request);
        completion(answers.isEmpty() ? std::nullopt : answers.takeFirst());
    }
    void save(const SavePanelRequest &, std::function<void(std::optional<QUrl>)> completion) override { completion(std::nullopt); }
};

// Another computer, "Studio", on the folder: it shares a project and a note through the folder.
void shareFromStudio(const QString &folder, const platform::SecretStore &secrets, const QString &data, const QUuid &project,
                     const QString &computer = QStringLiteral("Studio"), const QString &name = QStringLiteral("Atlas"))
{
    WorkspaceSyncStore store(data, WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
    WorkspaceCloudTransport transport(WorkspaceCloudTransport::defaultZoneName(), nullptr, &store,
                                      cloud::Container(std::make_shared<cloud::FolderCloudServer>(folder, secrets, data + QStringLiteral("/local"), false)));
    SharedWorkspaceProject shared = SharedWorkspaceProject::make(project, name, name + QStringLiteral(".xcodeproj"));
    shared.computer = computer;
    testing_support::waitFor(store.update([shared](WorkspaceSyncState &journal) {
        journal.write(WorkspaceSyncValue::project(shared), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, shared.id, std::nullopt});
    }));
    testing_support::waitFor(transport.sync());
    testing_support::waitFor(transport.stop());
}

// The first computer, "Studio", on a copy of the folder of its own: it made the folder's account (an hour
// ago, by its clock) and shares a project through it.
struct Studio {
    QString folder;
    QString data;
    QUuid project;
    platform::SecretStore secrets = platform::SecretStore::inMemory();
    QString account;
    std::unique_ptr<WorkspaceSyncStore> store;
    std::unique_ptr<WorkspaceCloudTransport> transport;
    QStringList failures;

    Studio(QString copy, QString dataFolder, const QUuid &shared) : folder(std::move(copy)), data(std::move(dataFolder)), project(shared) { make(); }
    ~Studio() { testing_support::waitFor(transport->stop()); }
    void make()
    {
        account = cloud::FolderCloudServer::createAccount(folder, secrets, data + QStringLiteral("/local"),
                                                          [] { return QDateTime::currentMSecsSinceEpoch() - 3'600'000; });
        store = std::make_unique<WorkspaceSyncStore>(data, WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
        transport = std::make_unique<WorkspaceCloudTransport>(
            WorkspaceCloudTransport::defaultZoneName(), nullptr, store.get(),
            cloud::Container(std::make_shared<cloud::FolderCloudServer>(folder, secrets, data + QStringLiteral("/local"), false)));
        transport->failure = [this](const QString &text) { failures << text; };
        SharedWorkspaceProject shared = SharedWorkspaceProject::make(project, QStringLiteral("Atlas"), QStringLiteral("Atlas.xcodeproj"));
        shared.computer = QStringLiteral("Studio");
        testing_support::waitFor(store->update([shared](WorkspaceSyncState &journal) {
            journal.write(WorkspaceSyncValue::project(shared), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, shared.id, std::nullopt});
        }));
    }
    // Made again, from nothing, until the folder keeps its account rather than `other` (the smaller name
    // comes first), as when the accounts had been made so; then synced once.
    QString makeBefore(const QString &other)
    {
        while (account > other) {
            testing_support::waitFor(transport->stop());
            transport.reset();
            store.reset();
            QDir(folder).removeRecursively();
            QDir(data).removeRecursively();
            make();
        }
        return sync();
    }
    QString sync()
    {
        try {
            testing_support::waitFor(transport->sync());
        } catch (const std::exception &error) {
            return platform::errorDescription(error);
        }
        return QString();
    }
    WorkspaceSyncState journal() { return testing_support::waitFor(store->current()); }
};

using Computer = sf::FolderComputer;

// What a computer without the key is told, naming Studio as the one that can show it.
const QString missingKeyText = QStringLiteral("The sync folder's key is missing on this computer. Select Enter Key\u2026 in Settings \u203a Shared "
                                              "Workspace and paste the key that Show Key\u2026 shows on Studio. Local changes are safe.");

// Makes the computer's account again until the folder keeps `kept` rather than it (the smaller name comes
// first), as when that computer's user had made it so.
void makeAfter(Computer &computer, const QString &kept)
{
    for (;;) {
        computer.make();
        if (computer.account > kept) return;
        QDir(computer.folder + QStringLiteral("/accounts")).removeRecursively();
        QFile::remove(computer.local + QStringLiteral("/accounts"));
    }
}

// Two copies of the folder joined by a file-sync tool that, as Syncthing does when two copies first meet,
// keeps the newer of two versions of a path with no clash copy, and carries removals over.
sf::SimulatedSyncTool syncthingLike(const QString &a, const QString &b, std::mt19937 &random)
{
    sf::SimulatedSyncTool tool(a, b, random);
    tool.newerWins = true;
    tool.noClashCopies = true;
    tool.deletions = true;
    return tool;
}

// The second computer chose its still-empty copy and answered "Make It the Workspace's Folder" before the
// file-sync tool brought the first computer's folder, and the folder keeps the first's account (its name
// comes first), whatever the second's clock says: the first keeps its account, is never asked for a key and
// its changes keep flowing; the second is asked for the first's key, and what it wrote meanwhile reaches
// the first once it has it. Nothing of the second's account is left. (The other way round, and the other
// ways two accounts come to meet, are in FolderAccountChoiceTest.)
TEST(EarlyMake, TheFirstComputerKeepsItsAccountAndTheSecondJoinsItWhateverItsClockSays)
{
    struct Case {
        const char *name;
        qint64 offset; // of the second computer's clock
    };
    const Case cases[] = {{"the same time", 0}, {"an hour behind", -3'600'000}, {"an hour ahead", 3'600'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Time as it passes; each computer reads it off its own clock.
        qint64 now = 1'750'000'000'000;
        const QString first = dir.path() + QStringLiteral("/first");
        const QString second = dir.path() + QStringLiteral("/second");
        ASSERT_TRUE(QDir().mkpath(first));
        Computer studio(first, dir.path() + QStringLiteral("/studio"), QStringLiteral("Studio"), [&now] { return now; });
        studio.make();
        studio.writeNote(1, QStringLiteral("from the first"));
        ASSERT_EQ(studio.sync(), QString());
        now += 10 * 60'000;

        // The tool made the second computer's copy, empty, and the user made it the workspace's folder.
        ASSERT_TRUE(QDir().mkpath(second));
        Computer loft(second, dir.path() + QStringLiteral("/loft"), QStringLiteral("Loft"), [&now, &c] { return now + c.offset; });
        makeAfter(loft, studio.account);
        ASSERT_NE(loft.account, studio.account);
        loft.writeNote(2, QStringLiteral("written on the second meanwhile"));
        ASSERT_EQ(loft.sync(), QString());
        now += 60'000;

        std::mt19937 random(7);
        sf::SimulatedSyncTool tool = syncthingLike(first, second, random);
        const auto round = [&] {
            tool.step(1.0);
            now += 1'000;
            EXPECT_EQ(studio.sync(), QString());
            EXPECT_EQ(studio.journal().account, studio.account);
            EXPECT_FALSE(studio.needsKey());
            loft.sync();
        };
        // The tool brings each copy the other's files; the second is asked for the first's key.
        for (int turn = 0; turn < 6 && !loft.needsKey(); ++turn) round();
        ASSERT_TRUE(loft.needsKey());
        EXPECT_EQ(loft.sync(), missingKeyText);
        EXPECT_EQ(cloud::FolderCloudServer::accountName(first), studio.account);
        EXPECT_EQ(cloud::FolderCloudServer::accountName(second), studio.account);
        // The first says what is there: another computer's account, not a file it cannot read.
        EXPECT_TRUE(studio.failures.contains(WorkspaceCloudTransport::otherAccountText(QStringLiteral("Loft")))) << studio.failures.join('\n').toStdString();
        // Its changes keep flowing.
        studio.writeNote(3, QStringLiteral("the first goes on"));
        round();

        cloud::FolderCloudServer::enterKey(second, loft.secrets, *cloud::FolderCloudServer::keyText(first, studio.secrets).text);
        EXPECT_FALSE(loft.needsKey());
        for (int turn = 0; turn < 6 && (studio.noteBody(2).isEmpty() || loft.noteBody(3).isEmpty() || !studio.failures.isEmpty()); ++turn) {
            studio.failures.clear();
            EXPECT_EQ(loft.sync(), QString());
            tool.step(1.0);
            EXPECT_EQ(studio.sync(), QString());
            tool.step(1.0);
        }
        EXPECT_EQ(studio.noteBody(2), QStringLiteral("written on the second meanwhile"));
        EXPECT_EQ(loft.noteBody(1), QStringLiteral("from the first"));
        EXPECT_EQ(loft.noteBody(3), QStringLiteral("the first goes on"));
        EXPECT_EQ(studio.failures, QStringList());
        EXPECT_EQ(loft.journal().account, studio.account);
        EXPECT_TRUE(loft.journal().pending.isEmpty());
        EXPECT_EQ(studio.journal().account, studio.account);
        // The first computer was never asked for a key, told of another account's folder, or paused.
        for (const QString &failure : std::as_const(studio.failures)) {
            EXPECT_FALSE(failure.contains(QStringLiteral("key is missing"))) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QStringLiteral("different sync folder account"))) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QStringLiteral("paused"), Qt::CaseInsensitive)) << failure.toStdString();
        }
        // Nothing of the second's account is left, in either copy, and no clash copy.
        tool.step(1.0);
        EXPECT_EQ(sf::folderFiles(first), sf::folderFiles(second));
        for (const QString &folder : {first, second}) {
            EXPECT_EQ(QDir(folder + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{studio.account + QStringLiteral(".json")});
            EXPECT_EQ(sf::recordsUnder(folder, loft.account), QStringList());
            for (const QString &file : sf::folderFiles(folder)) EXPECT_FALSE(file.contains(QStringLiteral("sync-conflict"))) << file.toStdString();
            EXPECT_FALSE(testing_support::readBytes(folder + QStringLiteral("/accounts/") + studio.account + QStringLiteral(".json")).contains(loft.account.toLatin1()));
        }
    }
}

class SyncFolderSettingsTest : public WindowTest {
protected:
    WorkspaceSyncSettings &openPage(QSize size = QSize(1400, 900))
    {
        ContentView &view = showWindow(size);
        navigation.setSettingsOpen(true);
        QCoreApplication::processEvents();
        AppSettingsView &page = *view.settingsView();
        page.tabButton(SettingsCategory::workspace)->click();
        QCoreApplication::processEvents();
        auto *section = qobject_cast<WorkspaceSyncSettings *>(page.section());
        EXPECT_NE(section, nullptr);
        return *section;
    }

    // Pictures of the window (and the sheet over it), when asked for.
    void picture(const QString &state, WorkspaceSyncSettings &section)
    {
        const QString folder = qEnvironmentVariable("ORVANE_SHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            orvane::applyDesignStyle(*qApp);
            for (const QSize size : {QSize(1400, 900), QSize(900, 600)}) {
                window().resize(size);
                for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
                QPixmap shot = window().grab();
                if (SyncFolderKeySheet *sheet = section.keySheet(); sheet && sheet->isVisible()) {
                    sheet->adjustSize();
                    QPainter painter(&shot);
                    painter.fillRect(shot.rect(), QColor(0, 0, 0, dark ? 110 : 60));
                    const QPixmap drawn = sheet->grab();
                    painter.drawPixmap((shot.width() - drawn.width()) / 2, 40, drawn);
                }
                const QString name = QStringLiteral("shared-workspace-%1-%2-%3x%4.png")
                                         .arg(state, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                EXPECT_TRUE(shot.save(QDir(folder).filePath(name)));
            }
        }
        m_appearance.appearance().set(Appearance::Values{false, false, true});
        orvane::applyDesignStyle(*qApp);
        window().resize(QSize(1400, 900));
        QCoreApplication::processEvents();
    }

    void startWith(std::optional<QString> folder)
    {
        syncJournal = [](WorkspaceSyncState &) {};
        syncFolder = folder.value_or(QString());
        openModel({});
        panels = std::make_shared<ScriptedFolderPanels>();
        model->setFilePanels(panels);
    }
    // As the application does: a change the folder's watcher sees asks for an attempt at once.
    void syncOnFolderChanges() { QObject::connect(sync.get(), &AppWorkspaceSync::changesAvailable, sync.get(), &AppWorkspaceSync::syncNow); }

    bool synced() const { return sync->statusText().startsWith(QStringLiteral("Synced with the sync folder")); }

    // The second computer chooses its copy of the folder before the file-sync tool filled it, and answers
    // the question about the empty folder with the button named `answer`.
    void chooseTheEmptyCopyEarly(const char *answer);
    // This window made an account; another computer made one too, and the folder keeps the window's when
    // `windowKept`. The window's user stops using the folder before it looked at the other's.
    void stopBeforeLooking(bool windowKept);

    std::shared_ptr<ScriptedFolderPanels> panels;
};

TEST_F(SyncFolderSettingsTest, AFreshInstallHasNoFolderSyncIsOffAndNothingNeedsAttention)
{
    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    ASSERT_TRUE(sync->ready());
    // Asked for attempts as the application asks at start and on activation: none runs, nothing is red.
    sync->syncNow();
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(sync->folder(), QString());
    EXPECT_FALSE(sync->issue());
    EXPECT_EQ(section.issueNotice(), nullptr);
    EXPECT_EQ(section.statusLabel()->text(), "No sync folder \u00b7 Changes stay on this computer");
    EXPECT_EQ(section.folderLabel()->text(), "No sync folder chosen. Sync is off until you choose one.");
    EXPECT_FALSE(section.enabledSwitch()->isChecked());
    EXPECT_FALSE(section.enabledSwitch()->isEnabled());
    EXPECT_FALSE(section.syncNowButton()->isEnabled());
    EXPECT_EQ(section.statusSymbol()->symbol(), "icloud.slash");
    EXPECT_TRUE(section.chooseFolderButton()->isVisibleTo(&section));
    EXPECT_EQ(section.chooseFolderButton()->text(), "Choose Folder\u2026");
    EXPECT_FALSE(section.stopFolderButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.showKeyButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.enterKeyButton()->isVisibleTo(&section));
    picture(QStringLiteral("no-folder"), section);
}

TEST_F(SyncFolderSettingsTest, ChoosingAnEmptyFolderMakesItsAccountSyncsAtOnceAndShowsItsKey)
{
    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    const QString folder = base() + QStringLiteral("/Sync/Orvane");
    ASSERT_TRUE(QDir().mkpath(folder));
    panels->answers << QUrl::fromLocalFile(folder);
    section.chooseFolderButton()->click();
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_TRUE(panels->asked[0].canChooseDirectories);
    EXPECT_FALSE(panels->asked[0].canChooseFiles);
    // An empty folder: asked first whether this is the first computer.
    ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
    EXPECT_EQ(section.emptyFolderAlert()->text(), AppWorkspaceSync::emptyFolderQuestion);
    EXPECT_EQ(sync->folder(), QString());
    EXPECT_FALSE(cloud::FolderCloudServer::accountName(folder));
    section.emptyFolderAlert()->findChild<QPushButton *>(QStringLiteral("sync-folder-empty-make"))->click();
    // At once, without a restart: the folder is used, remembered, and the first sync runs.
    ASSERT_TRUE(spinUntil([&] { return sync->folder() == folder; }));
    EXPECT_EQ(rememberedSyncFolder, folder);
    EXPECT_TRUE(cloud::FolderCloudServer::accountName(folder));
    ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
    EXPECT_EQ(section.folderLabel()->text(), folder);
    EXPECT_TRUE(section.enabledSwitch()->isChecked());
    EXPECT_TRUE(section.enabledSwitch()->isEnabled());
    EXPECT_TRUE(section.showKeyButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.enterKeyButton()->isVisibleTo(&section));
    EXPECT_TRUE(section.stopFolderButton()->isVisibleTo(&section));
    EXPECT_EQ(section.issueNotice(), nullptr);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/zones/Workspace-v1")).exists());
    picture(QStringLiteral("folder-chosen"), section);

    // "Show Key…": the key in groups, and a button that copies it whole.
    section.showKeyButton()->click();
    SyncFolderKeySheet *sheet = section.keySheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->isVisible(); }));
    const QString key = *cloud::FolderCloudServer::keyText(folder, syncSecrets).text;
    EXPECT_EQ(sheet->shownKey(), SyncFolderKeySheet::grouped(key));
    EXPECT_EQ(sheet->shownKey().count(QLatin1Char('\n')), 1);
    sheet->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key);
    ASSERT_NE(sheet->notice(), nullptr);
    EXPECT_EQ(sheet->notice()->text(), "The key is copied.");
    picture(QStringLiteral("key-shown"), section);
    sheet->doneButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !section.keySheet() || !section.keySheet()->isVisible(); }));

    // "Stop Using This Folder": sync is off at once; the folder and its account stay as they are.
    section.stopFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sync->folder().isEmpty(); }));
    EXPECT_EQ(rememberedSyncFolder, QString());
    EXPECT_EQ(section.statusLabel()->text(), "No sync folder \u00b7 Changes stay on this computer");
    EXPECT_FALSE(section.enabledSwitch()->isChecked());
    EXPECT_EQ(section.issueNotice(), nullptr);
    EXPECT_TRUE(cloud::FolderCloudServer::accountName(folder));
}

TEST_F(SyncFolderSettingsTest, TheSecondComputerEntersTheKeyAndSeesWhereTheOfferedProjectComesFrom)
{
    // The first computer made the folder and shared a project through it; the file-sync tool brought it.
    const QString folder = base() + QStringLiteral("/Sync/Orvane");
    const platform::SecretStore studio = platform::SecretStore::inMemory();
    cloud::FolderCloudServer::createAccount(folder, studio);
    const QUuid project = QUuid::createUuid();
    shareFromStudio(folder, studio, base() + QStringLiteral("/studio"), project);
    // A third computer whose name is this computer's.
    const QUuid namesake = QUuid::createUuid();
    shareFromStudio(folder, studio, base() + QStringLiteral("/namesake"), namesake, QSysInfo::machineHostName(), QStringLiteral("Beacon"));
    const QString key = *cloud::FolderCloudServer::keyText(folder, studio).text;

    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    panels->answers << QUrl::fromLocalFile(folder);
    section.chooseFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sync->folder() == folder && sync->needsKey(); }));
    EXPECT_TRUE(section.enterKeyButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.showKeyButton()->isVisibleTo(&section));
    ASSERT_TRUE(spinUntil([&] { return section.statusLabel()->text() == "This computer needs the sync folder's key" || sync->issue(); }));
    // Its notice says what is missing, and where.
    ASSERT_TRUE(spinUntil([&] { return section.issueNotice() != nullptr; }));
    // Its notice names the computer that can show the key: the two that shared through the folder go by this
    // computer's host name.
    EXPECT_EQ(section.issueNotice()->text(), "The sync folder's key is missing on this computer. Select Enter Key\u2026 in Settings \u203a Shared Workspace "
                                             "and paste the key that Show Key\u2026 shows on " + QSysInfo::machineHostName() + ". Local changes are safe.");
    EXPECT_EQ(section.issueNotice()->text(), cloud::FolderCloudServer::missingKeyText({}, {QSysInfo::machineHostName()}));

    section.enterKeyButton()->click();
    SyncFolderKeySheet *sheet = section.keySheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->useButton()->isEnabled());
    // Another folder's key is refused with a reason; the folder's own key is taken.
    const QString otherFolder = base() + QStringLiteral("/other");
    cloud::FolderCloudServer::createAccount(otherFolder, studio);
    sheet->keyField()->setText(*cloud::FolderCloudServer::keyText(otherFolder, studio).text);
    Q_EMIT sheet->keyField()->textEdited(sheet->keyField()->text());
    sheet->useButton()->click();
    // Refused off the window's thread.
    ASSERT_TRUE(spinUntil([&] { return sheet->notice() != nullptr; }));
    EXPECT_TRUE(sheet->useButton()->isEnabled());
    EXPECT_EQ(sheet->notice()->text(), "This key does not open the sync folder. Copy the key from Show Key\u2026 on the other computer.");
    EXPECT_TRUE(sheet->notice()->fault());
    // The sheet grows with its notice: every line of the refusal shows, and nothing of the sheet is cut.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    QLabel *refusal = sheet->notice()->textLabel();
    EXPECT_GE(refusal->height(), refusal->heightForWidth(refusal->width()));
    EXPECT_GE(refusal->heightForWidth(refusal->width()), 2 * refusal->fontMetrics().lineSpacing());
    EXPECT_TRUE(sheet->rect().contains(QRect(sheet->notice()->mapTo(sheet, QPoint(0, 0)), sheet->notice()->size())));
    EXPECT_TRUE(sheet->rect().contains(QRect(sheet->useButton()->mapTo(sheet, QPoint(0, 0)), sheet->useButton()->size())));
    EXPECT_GE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()));
    picture(QStringLiteral("key-refused"), section);
    sheet->keyField()->setText(SyncFolderKeySheet::grouped(key));
    Q_EMIT sheet->keyField()->textEdited(sheet->keyField()->text());
    picture(QStringLiteral("key-entered"), section);
    sheet->useButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !section.keySheet() || !section.keySheet()->isVisible(); }));
    EXPECT_FALSE(sync->needsKey());
    EXPECT_EQ(cloud::FolderCloudServer::keyText(folder, syncSecrets).text, key);

    // Synced: the project shared on Studio is offered, and says so.
    ASSERT_TRUE(spinUntil([&] { return synced() && !sync->projects().isEmpty(); }, 60'000)) << sync->statusText().toStdString();
    EXPECT_EQ(section.issueNotice(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return section.connectButton(project) != nullptr && section.connectButton(namesake) != nullptr; }));
    const auto fromTexts = [&] {
        QStringList from;
        for (QWidget *row : section.projectRows())
            for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("workspace-project-computer"))) from << label->text();
        return from;
    };
    EXPECT_EQ(fromTexts(), (QStringList{"From Studio", "From " + QSysInfo::machineHostName()}));
    EXPECT_TRUE(section.showKeyButton()->isVisibleTo(&section));
    picture(QStringLiteral("synced"), section);
    // One this computer shares says so, by what wrote it, not by its name.
    SharedWorkspaceProject own = SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("Comet"), QStringLiteral("Comet.xcodeproj"));
    own.computer = QSysInfo::machineHostName();
    sync->refresh(testing_support::waitFor(sync->store().update([own](WorkspaceSyncState &journal) {
        journal.write(WorkspaceSyncValue::project(own), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, own.id, std::nullopt});
    })));
    ASSERT_TRUE(spinUntil([&] { return section.projectRows().size() == 3; }));
    EXPECT_EQ(fromTexts(), (QStringList{"From Studio", "From " + QSysInfo::machineHostName(), "From this computer"}));
}

// The second computer chooses its copy of the folder while the file-sync tool has made it but not yet
// filled it. Whether the user waits for the workspace or (wrongly) makes this the first computer, there is
// one account in the end, the first computer's: neither side is told the folder belongs to another
// account, and what each saved reaches the other.
void SyncFolderSettingsTest::chooseTheEmptyCopyEarly(const char *answer)
{
    {
        const QString run = base();
        const QString first = run + QStringLiteral("/studio-folder");
        const QUuid project = QUuid::createUuid();
        Studio studio(first, run + QStringLiteral("/studio"), project);
        ASSERT_EQ(studio.sync(), QString());
        // The tool has made this computer's copy, empty.
        const QString copy = run + QStringLiteral("/Sync/Orvane");
        ASSERT_TRUE(QDir().mkpath(copy));
        std::mt19937 random(97);
        sf::SimulatedSyncTool tool(first, copy, random);
        tool.newerWins = true;
        tool.deletions = true;

        startWith(std::nullopt);
        WorkspaceSyncSettings &section = openPage();
        syncOnFolderChanges();
        QStringList issues;
        QObject::connect(sync.get(), &AppWorkspaceSync::issueChanged, [&] {
            if (sync->issue()) issues << *sync->issue();
        });
        // Saved here before the folder: it must reach the first computer.
        model->setFontSize(17);

        panels->answers << QUrl::fromLocalFile(copy);
        section.chooseFolderButton()->click();
        ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
        EXPECT_EQ(section.emptyFolderAlert()->text(),
                  "This folder is empty. Make it the shared workspace's folder, or wait for the file-sync tool to bring it?");
        section.emptyFolderAlert()->findChild<QPushButton *>(QString::fromLatin1(answer))->click();
        ASSERT_TRUE(spinUntil([&] { return sync->folder() == copy; }));
        if (QLatin1String(answer) == QLatin1String("sync-folder-empty-wait")) {
            // Nothing is made: the folder waits for its workspace, or for its key.
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/account.json")));
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/accounts")));
            ASSERT_TRUE(spinUntil([&] { return sync->needsKey() && section.enterKeyButton()->isVisibleTo(&section); }));
        } else {
            // A second account, and this computer's saved font size written under it; the folder keeps the
            // first computer's.
            ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
            ASSERT_NE(cloud::FolderCloudServer::accountName(copy), studio.account);
            ASSERT_EQ(studio.makeBefore(*cloud::FolderCloudServer::accountName(copy)), QString());
        }

        // The tool brings the first computer's folder; it keeps the newer of two account files as itself.
        tool.step(1.0);
        EXPECT_EQ(cloud::FolderCloudServer::accountName(first), studio.account);
        EXPECT_EQ(cloud::FolderCloudServer::accountName(copy), studio.account);
        EXPECT_EQ(studio.sync(), QString());
        EXPECT_EQ(studio.journal().account, studio.account);

        // This computer takes the folder's account and asks for its key; the tool goes on bringing what
        // each computer writes.
        bool asked = false;
        ASSERT_TRUE(spinUntil(
            [&] {
                if (asked) return true;
                tool.step(1.0);
                asked = sync->needsKey() && section.enterKeyButton()->isVisibleTo(&section);
                return asked;
            },
            60'000));
        section.enterKeyButton()->click();
        SyncFolderKeySheet *sheet = section.keySheet();
        ASSERT_NE(sheet, nullptr);
        sheet->keyField()->setText(*cloud::FolderCloudServer::keyText(first, studio.secrets).text);
        Q_EMIT sheet->keyField()->textEdited(sheet->keyField()->text());
        sheet->useButton()->click();
        ASSERT_TRUE(spinUntil([&] { return synced() && !sync->projects().isEmpty(); }, 60'000)) << sync->statusText().toStdString();
        EXPECT_TRUE(testing_support::waitFor(sync->store().current()).pending.isEmpty());
        EXPECT_EQ(testing_support::waitFor(sync->store().current()).account, studio.account);

        // Both ways: the first computer receives what this one saved, with nothing it cannot read left. It was
        // never told its folder belongs to another account, nor paused.
        for (const QString &failure : std::as_const(studio.failures)) {
            EXPECT_FALSE(failure.contains(QStringLiteral("different sync folder account"))) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QStringLiteral("paused"), Qt::CaseInsensitive)) << failure.toStdString();
        }
        tool.step(1.0);
        studio.failures.clear();
        EXPECT_EQ(studio.sync(), QString());
        EXPECT_EQ(studio.failures, QStringList());
        EXPECT_EQ(studio.journal().projection().value(WorkspaceSyncKey{WorkspaceSyncKey::Kind::fontSize, std::nullopt, std::nullopt}), WorkspaceSyncValue::fontSize(17));
        EXPECT_EQ(studio.journal().account, studio.account);
        tool.step(1.0);
        // One account is left in each copy, the first computer's.
        for (const QString &folder : {first, copy})
            EXPECT_EQ(QDir(folder + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{studio.account + QStringLiteral(".json")});
        for (const QString &issue : std::as_const(issues)) {
            EXPECT_FALSE(issue.contains(QStringLiteral("different sync folder account"))) << issue.toStdString();
            EXPECT_FALSE(issue.contains(QStringLiteral("account changed"))) << issue.toStdString();
        }
    }
}

TEST_F(SyncFolderSettingsTest, ASecondComputerThatWaitsForItsEmptyCopyJoinsTheFirstComputersAccount)
{
    chooseTheEmptyCopyEarly("sync-folder-empty-wait");
}

TEST_F(SyncFolderSettingsTest, ASecondComputerThatMakesAnAccountOfItsEmptyCopyEarlyStillEndsInTheFirstComputersAccount)
{
    chooseTheEmptyCopyEarly("sync-folder-empty-make");
}

// This window is the first computer. A second one, "Loft", made an account of its still-empty copy early,
// and the folder keeps this one's: the first says that another computer made a different account in the
// folder (not that it holds a file it cannot read), is never asked for a key, and says nothing more once
// the other stopped using the folder.
TEST_F(SyncFolderSettingsTest, TheFirstComputerSaysAnotherComputerMadeADifferentAccountUntilItLeaves)
{
    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    syncOnFolderChanges();
    const QString first = base() + QStringLiteral("/Sync/Orvane");
    ASSERT_TRUE(QDir().mkpath(first));
    panels->answers << QUrl::fromLocalFile(first);
    section.chooseFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
    section.emptyFolderAlert()->findChild<QPushButton *>(QStringLiteral("sync-folder-empty-make"))->click();
    ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
    const std::optional<QString> account = cloud::FolderCloudServer::accountName(first);
    ASSERT_TRUE(account);

    const QString second = base() + QStringLiteral("/loft-copy");
    ASSERT_TRUE(QDir().mkpath(second));
    Computer loft(second, base() + QStringLiteral("/loft"), QStringLiteral("Loft"), [] { return qint64(1'750'000'000'000); });
    makeAfter(loft, *account);
    loft.writeNote(2, QStringLiteral("written on the second"));
    ASSERT_EQ(loft.sync(), QString());
    std::mt19937 random(11);
    sf::SimulatedSyncTool tool = syncthingLike(first, second, random);
    QStringList issues;
    QObject::connect(sync.get(), &AppWorkspaceSync::issueChanged, [&] {
        if (sync->issue()) issues << *sync->issue();
    });
    const QString another = WorkspaceCloudTransport::otherAccountText(QStringLiteral("Loft"));
    bool met = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (met) return true;
            tool.step(1.0);
            loft.sync();
            met = loft.needsKey() && sync->issue() == another && !sync->syncing();
            return met;
        },
        5'000))
        << sync->statusText().toStdString() << ": " << issues.join(QStringLiteral(" | ")).toStdString();
    // Once the attempts the tool's last files asked for are over, it still says so.
    ASSERT_TRUE(spinUntil([&] { return !sync->syncing(); }));
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(sync->issue(), another);
    EXPECT_EQ(section.statusLabel()->text(), "Sync needs attention");
    ASSERT_NE(section.issueNotice(), nullptr);
    EXPECT_EQ(section.issueNotice()->text(), "Another computer (Loft) made a different account in this sync folder. Its changes arrive once it takes "
                                             "this workspace's key: Show Key\u2026 here, Enter Key\u2026 there. Other changes keep syncing.");
    EXPECT_FALSE(sync->needsKey());
    EXPECT_TRUE(section.showKeyButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.enterKeyButton()->isVisibleTo(&section));
    EXPECT_EQ(cloud::FolderCloudServer::accountName(first), account);
    picture(QStringLiteral("another-account"), section);

    // Its user gives up: Stop Using This Folder takes its account's files and records along.
    cloud::FolderCloudServer::leaveFolder(second, loft.local);
    bool gone = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (gone) return true;
            tool.step(1.0);
            gone = synced() && !sync->issue() && QDir(first + QStringLiteral("/accounts")).entryList(QDir::Files).size() == 1;
            return gone;
        },
        5'000))
        << sync->statusText().toStdString();
    EXPECT_EQ(section.issueNotice(), nullptr);
    EXPECT_EQ(sf::recordsUnder(first, loft.account), QStringList());
    EXPECT_EQ(QDir(first + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{*account + QStringLiteral(".json")});
    for (const QString &issue : std::as_const(issues)) {
        EXPECT_FALSE(issue.contains(QStringLiteral("cannot read"))) << issue.toStdString();
        EXPECT_FALSE(issue.contains(QStringLiteral("key is missing"))) << issue.toStdString();
    }
    EXPECT_EQ(testing_support::waitFor(sync->store().current()).account, account);
}

// This window made the folder's account, and two other computers, "Loft" and "Attic", each made one of their
// own still-empty copy: the window's sentence names both, then the one still to take the key, then none.
TEST_F(SyncFolderSettingsTest, WithThreeAccountsTheSentenceNamesEveryOtherComputerUntilEachTookTheKey)
{
    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    syncOnFolderChanges();
    const QString first = base() + QStringLiteral("/Sync/Orvane");
    ASSERT_TRUE(QDir().mkpath(first));
    panels->answers << QUrl::fromLocalFile(first);
    section.chooseFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
    section.emptyFolderAlert()->findChild<QPushButton *>(QStringLiteral("sync-folder-empty-make"))->click();
    ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
    const QString account = *cloud::FolderCloudServer::accountName(first);

    std::deque<Computer> others;
    std::deque<sf::SimulatedSyncTool> tools;
    std::mt19937 random(17);
    for (const QString name : {QStringLiteral("Loft"), QStringLiteral("Attic")}) {
        const QString copy = base() + QLatin1Char('/') + name + QStringLiteral("-copy");
        ASSERT_TRUE(QDir().mkpath(copy));
        Computer &other = others.emplace_back(copy, base() + QLatin1Char('/') + name, name, [] { return qint64(1'750'000'000'000); });
        // Attic's account comes after Loft's, both after the window's.
        makeAfter(other, others.size() == 1 ? account : others.front().account);
        other.writeNote(int(others.size()) + 1, QStringLiteral("written on ") + name);
        ASSERT_EQ(other.sync(), QString());
        tools.push_back(syncthingLike(first, copy, random));
    }
    const auto round = [&] {
        for (sf::SimulatedSyncTool &tool : tools) tool.step(1.0);
        for (Computer &other : others) other.sync();
    };
    // Each look makes a round, which may start another attempt: what was seen once is kept, not looked at again.
    const auto says = [&](const QString &text) {
        bool said = false;
        return spinUntil(
            [&] {
                if (said) return true;
                round();
                said = !sync->syncing() && sync->issue() == text && section.issueNotice() && section.issueNotice()->text() == text;
                return said;
            },
            5'000);
    };
    const QString both = QStringLiteral("Other computers (Loft and Attic) made different accounts in this sync folder. Their changes arrive once "
                                        "each takes this workspace's key: Show Key\u2026 here, Enter Key\u2026 there. Other changes keep syncing.");
    ASSERT_TRUE(says(both)) << sync->issue().value_or(QString()).toStdString();
    EXPECT_EQ(WorkspaceCloudTransport::otherAccountText(QStringList{QStringLiteral("Loft"), QStringLiteral("Attic")}), both);
    EXPECT_EQ(section.statusLabel()->text(), "Sync needs attention");
    EXPECT_FALSE(sync->needsKey());
    picture(QStringLiteral("three-accounts"), section);
    for (Computer &other : others) EXPECT_TRUE(other.needsKey()) << other.name.toStdString();

    // Loft takes the key that Show Key shows here; then Attic.
    const QString key = *cloud::FolderCloudServer::keyText(first, syncSecrets).text;
    others.front().enterKey(key);
    ASSERT_TRUE(says(QStringLiteral("Another computer (Attic) made a different account in this sync folder. Its changes arrive once it takes this "
                                    "workspace's key: Show Key\u2026 here, Enter Key\u2026 there. Other changes keep syncing.")))
        << sync->issue().value_or(QString()).toStdString();
    others.back().enterKey(key);
    bool settled = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (settled) return true;
            round();
            settled = !sync->syncing() && !sync->issue() && synced() && QDir(first + QStringLiteral("/accounts")).entryList(QDir::Files).size() == 1;
            return settled;
        },
        5'000))
        << sync->issue().value_or(QString()).toStdString();
    EXPECT_EQ(section.issueNotice(), nullptr);
    for (Computer &other : others) EXPECT_EQ(other.journal().account, account) << other.name.toStdString();
}

// This window is the second computer: it made an account of its still-empty copy early, the folder keeps
// the first's, and it is asked for the first's key. Its user gives up instead: Stop Using This Folder takes
// its account's files and records out of the folder (nobody else uses that account; its journal keeps all it
// wrote), and its emptied record folder, so the first has nothing of it left to show.
TEST_F(SyncFolderSettingsTest, StoppingUsingTheFolderTakesAnAccountMadeBesideTheFoldersOwnAlong)
{
    const QString run = base();
    const QString first = run + QStringLiteral("/studio-folder");
    Studio studio(first, run + QStringLiteral("/studio"), QUuid::createUuid());
    ASSERT_EQ(studio.sync(), QString());
    const QString copy = run + QStringLiteral("/Sync/Orvane");
    ASSERT_TRUE(QDir().mkpath(copy));
    std::mt19937 random(5);
    sf::SimulatedSyncTool tool = syncthingLike(first, copy, random);

    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    syncOnFolderChanges();
    model->setFontSize(15);
    panels->answers << QUrl::fromLocalFile(copy);
    section.chooseFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
    section.emptyFolderAlert()->findChild<QPushButton *>(QStringLiteral("sync-folder-empty-make"))->click();
    ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
    const QString made = *cloud::FolderCloudServer::accountName(copy);
    ASSERT_NE(made, studio.account);
    ASSERT_EQ(studio.makeBefore(made), QString());
    const QString writer = testing_support::readBytes(root() + QStringLiteral("/workspace-sync/folder-state/writer")).trimmed();
    ASSERT_TRUE(QFileInfo(copy + QStringLiteral("/zones/Workspace-v1/") + writer).isDir());
    bool asked = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (asked) return true;
            tool.step(1.0);
            studio.sync();
            asked = sync->needsKey() && section.enterKeyButton()->isVisibleTo(&section);
            return asked;
        },
        5'000));
    EXPECT_FALSE(sf::recordsUnder(first, made).isEmpty());

    section.stopFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sync->folder().isEmpty(); }));
    tool.step(1.0);
    for (const QString &folder : {first, copy}) {
        EXPECT_EQ(QDir(folder + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{studio.account + QStringLiteral(".json")});
        EXPECT_EQ(sf::recordsUnder(folder, made), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/zones/Workspace-v1/") + writer));
    studio.failures.clear();
    EXPECT_EQ(studio.sync(), QString());
    EXPECT_EQ(studio.failures, QStringList());
    // What it saved stays in its journal.
    EXPECT_EQ(testing_support::waitFor(sync->store().current()).projection().value(WorkspaceSyncKey{WorkspaceSyncKey::Kind::fontSize, std::nullopt, std::nullopt}),
              WorkspaceSyncValue::fontSize(15));
}

// This window made an account of its copy, and another computer, "Loft", made one of its own copy; the
// tool brings Loft's files and the window's user stops using the folder before the window looked at them. At once and from then on the status says no folder is used, with no
// notice (sync asks nothing of a folder no longer chosen); what the window wrote stays in the folder when
// its account is the kept one, and goes, with its emptied record folder, when nobody else uses it.
void SyncFolderSettingsTest::stopBeforeLooking(bool windowKept)
{
    {
        startWith(std::nullopt);
        WorkspaceSyncSettings &section = openPage();
        syncOnFolderChanges();
        const QString first = base() + (windowKept ? QStringLiteral("/kept/Orvane") : QStringLiteral("/other/Orvane"));
        ASSERT_TRUE(QDir().mkpath(first));
        panels->answers << QUrl::fromLocalFile(first);
        section.chooseFolderButton()->click();
        ASSERT_TRUE(spinUntil([&] { return section.emptyFolderAlert() && section.emptyFolderAlert()->isVisible(); }));
        section.emptyFolderAlert()->findChild<QPushButton *>(QStringLiteral("sync-folder-empty-make"))->click();
        ASSERT_TRUE(spinUntil([&] { return synced(); }, 60'000)) << sync->statusText().toStdString();
        model->setFontSize(19);
        const WorkspaceSyncKey fontSize{WorkspaceSyncKey::Kind::fontSize, std::nullopt, std::nullopt};
        const auto sent = [&] {
            const WorkspaceSyncState journal = testing_support::waitFor(sync->store().current());
            return !sync->syncing() && journal.pending.isEmpty() && journal.projection().value(fontSize) == WorkspaceSyncValue::fontSize(19);
        };
        ASSERT_TRUE(spinUntil([&] { return sent() && sent(); }, 60'000)) << sync->statusText().toStdString();
        const QString account = *cloud::FolderCloudServer::accountName(first);
        const QString writer = testing_support::readBytes(root() + QStringLiteral("/workspace-sync/folder-state/writer")).trimmed();
        const QString records = first + QStringLiteral("/zones/Workspace-v1/") + writer;
        const QStringList written = QDir(records).entryList(QDir::Files);
        ASSERT_FALSE(written.isEmpty());

        const QString second = first + QStringLiteral("-loft");
        ASSERT_TRUE(QDir().mkpath(second));
        Computer loft(second, base() + (windowKept ? QStringLiteral("/kept-loft") : QStringLiteral("/other-loft")), QStringLiteral("Loft"),
                      [] { return qint64(1'750'000'000'000); });
        for (;;) {
            loft.make();
            if ((loft.account > account) == windowKept) break;
            QDir(second + QStringLiteral("/accounts")).removeRecursively();
            QFile::remove(loft.local + QStringLiteral("/accounts"));
        }
        loft.writeNote(2, QStringLiteral("written on Loft"));
        ASSERT_EQ(loft.sync(), QString());
        std::mt19937 random(13);
        sf::SimulatedSyncTool tool = syncthingLike(first, second, random);
        QStringList issues;
        const QMetaObject::Connection watching = QObject::connect(sync.get(), &AppWorkspaceSync::issueChanged, [&] {
            if (sync->issue()) issues << *sync->issue();
        });
        // The tool brings Loft's files; the user stops before the window synced with them.
        tool.step(1.0);
        section.stopFolderButton()->click();
        ASSERT_TRUE(spinUntil([&] { return sync->folder().isEmpty(); }));
        // Whatever the folder and the window's timers still had under way has ended.
        for (int turn = 0; turn < 20; ++turn) {
            tool.step(1.0);
            loft.sync();
            for (int spin = 0; spin < 20; ++spin) QCoreApplication::processEvents();
            ASSERT_TRUE(spinUntil([&] { return !sync->syncing(); }));
        }
        sync->syncNow();
        for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
        QObject::disconnect(watching);
        EXPECT_EQ(section.statusLabel()->text(), "No sync folder \u00b7 Changes stay on this computer");
        EXPECT_EQ(section.folderLabel()->text(), "No sync folder chosen. Sync is off until you choose one.");
        EXPECT_EQ(section.issueNotice(), nullptr) << (section.issueNotice() ? section.issueNotice()->text().toStdString() : std::string());
        EXPECT_FALSE(sync->issue());
        EXPECT_EQ(issues, QStringList());
        EXPECT_FALSE(section.stopFolderButton()->isVisibleTo(&section));
        EXPECT_EQ(section.chooseFolderButton()->text(), "Choose Folder\u2026");
        for (const QString &copy : {first, second}) {
            SCOPED_TRACE(copy.toStdString());
            const QString own = copy + QStringLiteral("/zones/Workspace-v1/") + writer;
            if (windowKept) {
                // Kept for the computers that join later: every record, and the account's file.
                EXPECT_EQ(QDir(own).entryList(QDir::Files), written + QStringList{QStringLiteral("left")});
                EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/accounts/") + account + QStringLiteral(".json")));
            } else {
                // Its emptied record folder goes from its own copy (the tool here carries files, not folders).
                if (copy == first) EXPECT_FALSE(QFileInfo::exists(own));
                EXPECT_EQ(QDir(own).entryList(QDir::Files), QStringList());
                EXPECT_EQ(sf::recordsUnder(copy, account), QStringList());
                EXPECT_EQ(QDir(copy + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{loft.account + QStringLiteral(".json")});
            }
        }
        // What it saved stays in its journal.
        EXPECT_EQ(testing_support::waitFor(sync->store().current()).projection().value(fontSize), WorkspaceSyncValue::fontSize(19));
    }
}

TEST_F(SyncFolderSettingsTest, AfterStopTheStatusSaysTheFolderIsNoLongerUsedAndTheKeptAccountKeepsItsRecords) { stopBeforeLooking(true); }

TEST_F(SyncFolderSettingsTest, AfterStopTheStatusSaysTheFolderIsNoLongerUsedAndAnAccountNobodyUsesGoes) { stopBeforeLooking(false); }

// A refused key leaves the keyboard in the key field: what the user types next goes there, and Return
// tries it again.
TEST_F(SyncFolderSettingsTest, AfterARefusedKeyTypedCharactersReachTheKeyField)
{
    const QString folder = base() + QStringLiteral("/Sync/Orvane");
    const platform::SecretStore studio = platform::SecretStore::inMemory();
    cloud::FolderCloudServer::createAccount(folder, studio);
    shareFromStudio(folder, studio, base() + QStringLiteral("/studio"), QUuid::createUuid());
    const QString key = *cloud::FolderCloudServer::keyText(folder, studio).text;

    startWith(std::nullopt);
    WorkspaceSyncSettings &section = openPage();
    panels->answers << QUrl::fromLocalFile(folder);
    section.chooseFolderButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sync->folder() == folder && sync->needsKey() && section.enterKeyButton()->isVisibleTo(&section); }));
    section.enterKeyButton()->click();
    SyncFolderKeySheet *sheet = section.keySheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->isVisible(); }));
    sheet->activateWindow();
    sheet->keyField()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return sheet->focusWidget() == sheet->keyField(); }));
    // A key of another folder, typed and sent with Return.
    const QString otherFolder = base() + QStringLiteral("/other");
    cloud::FolderCloudServer::createAccount(otherFolder, studio);
    const QString wrong = *cloud::FolderCloudServer::keyText(otherFolder, studio).text;
    QTest::keyClicks(sheet->focusWidget(), wrong);
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return sheet->notice() != nullptr && sheet->keyField()->isEnabled(); }));
    EXPECT_EQ(sheet->notice()->text(), "This key does not open the sync folder. Copy the key from Show Key\u2026 on the other computer.");
    // The keyboard is still in the field: select what is there, type the right key over it, Return.
    QWidget *keyboard = sheet->focusWidget();
    ASSERT_EQ(keyboard, sheet->keyField()) << (keyboard ? keyboard->objectName().toStdString() : std::string("none"));
    QTest::keyClick(keyboard, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sheet->focusWidget(), key);
    EXPECT_EQ(sheet->keyField()->text(), key);
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !section.keySheet() || !section.keySheet()->isVisible(); }));
    EXPECT_FALSE(sync->needsKey());
    EXPECT_EQ(cloud::FolderCloudServer::keyText(folder, syncSecrets).text, key);
}

} // namespace
