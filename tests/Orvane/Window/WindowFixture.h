#pragma once
// The main window on a real application model: copies of the stand-in's Sample project, the stand-in
// tools, the terminals, notes and sync models with the state a test hands in, and the content view in a
// shown, active window offscreen.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/WorkspaceHeader.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "../Components/ComponentTestSupport.h"
#include "DevTools.h"
#include "PatientRuns.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace window_fixture {

using namespace orvane;
using namespace std::chrono_literals;

using testing_support::copyFolder;
using testing_support::spinUntil;

inline ProjectTerminal terminalTab(const QUuid &project, const QString &title)
{
    ProjectTerminal tab;
    tab.id = QUuid::createUuid();
    tab.projectID = project;
    tab.title = title;
    tab.profile = TerminalProfile::shell();
    return tab;
}

// Shown and whole within every widget around it, up to its window.
inline bool wholly(QWidget *widget)
{
    if (!widget || !widget->isVisible()) return false;
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (!ancestor->rect().contains(QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size()))) return false;
        if (ancestor->isWindow()) break;
    }
    return true;
}

// Chooses a drawer tab as a person would: its button when the strip shows it whole, else its item in the
// overflow menu.
inline void chooseDrawerTab(DiagnosticsWorkbench &workbench, const DiagnosticsWorkbench::PanelTab &tab)
{
    if (OvTabButton *button = workbench.panelTab(tab.identifier); wholly(button)) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCoreApplication::processEvents();
        return;
    }
    QToolButton *overflow = workbench.overflowButton();
    ASSERT_TRUE(wholly(overflow)) << tab.title.toStdString() << ": neither its button nor the overflow menu is on screen";
    QTest::mouseClick(overflow, Qt::LeftButton, {}, overflow->rect().center());
    QCoreApplication::processEvents();
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the overflow button opens no menu";
    QAction *item = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == tab.title) item = action;
    ASSERT_NE(item, nullptr) << tab.title.toStdString() << " is not in the overflow menu";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

// The drawer's tab of `identifier`.
inline const DiagnosticsWorkbench::PanelTab &drawerTab(const QString &identifier)
{
    for (const DiagnosticsWorkbench::PanelTab &tab : DiagnosticsWorkbench::panelTabs())
        if (tab.identifier == identifier) return tab;
    ADD_FAILURE() << "no drawer tab " << identifier.toStdString();
    return DiagnosticsWorkbench::panelTabs().first();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        m_window.reset();
        if (model && !model->quitting()) testing_support::waitFor(model->finishOwnedTasks());
        if (sync && !sync->stopped()) testing_support::waitFor(sync->shutdown());
        // The notes' pending save ends with them.
        if (content && !content->quitting()) testing_support::waitFor(content->shutdown());
        QLocale::setDefault(QLocale::c());
    }

    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    QString root() const { return base() + QStringLiteral("/data"); }

    // A copy of the Sample as `folder`/`name`.xcodeproj (its sources beside it).
    QString sampleCopy(const QString &folder, const QString &name = QStringLiteral("Sample")) const
    {
        const QString target = base() + QLatin1Char('/') + folder;
        if (!QFileInfo::exists(target)) {
            EXPECT_TRUE(copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample"), target + QStringLiteral("/Sample")));
            EXPECT_TRUE(copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample.xcodeproj"), target + QLatin1Char('/') + name + QStringLiteral(".xcodeproj")));
        }
        return standardizedResolvedPath(target + QLatin1Char('/') + name + QStringLiteral(".xcodeproj"));
    }

    // The model opened on the data root; the first project comes with "--open-project", the others are
    // added after it. The first project ends up selected when asked.
    void openModel(const QStringList &projects, bool selectFirst = true)
    {
        QDir().mkpath(root());
        const nlohmann::json preferences = {{"developerDirectory", m_developer.path().toStdString()},
                                            {"derivedDataLocation", (base() + QStringLiteral("/DerivedData")).toStdString()}};
        QFile file(root() + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(preferences.dump()));
        file.close();
        OrvaneAppModel::Timing timing;
        timing.consoleRefreshInterval = 20ms;
        timing.historyRefreshInterval = 50ms;
        // A page load reads the run's whole newest output (up to one ingest call), so a page's records
        // do not depend on how fast this machine ingests.
        timing.consolePageIngestWait = 1h;
        model = std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{},
                                                 testing_support::patientServices(AppServices::live(BringForwardTiming{5, 1ms})), timing);
        QStringList arguments{QStringLiteral("orvane")};
        if (!projects.isEmpty()) arguments << QStringLiteral("--open-project") << projects.first();
        testing_support::waitFor(model->open(arguments));
        ASSERT_TRUE(model->ready());
        for (const QString &path : projects.mid(1)) {
            bool added = false;
            model->addProject(QUrl::fromLocalFile(path), [&added](const CatalogEntry &) { added = true; });
            ASSERT_TRUE(spinUntil([&] { return added; }));
        }
        ASSERT_TRUE(spinUntil([&] { return model->projects().size() == projects.size(); }));
        if (!projects.isEmpty() && selectFirst) select(entry(projects.first()).id);
    }

    void select(const QUuid &id)
    {
        model->selectProject(id);
        ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == id && !model->loadingProject() && model->inspection(); }));
    }

    const CatalogEntry &project(int index) const { return model->projects().at(index); }
    // The catalog entry of a container path.
    CatalogEntry entry(const QString &path) const
    {
        for (const CatalogEntry &candidate : model->projects())
            if (candidate.container.id() == path) return candidate;
        ADD_FAILURE() << "no project " << path.toStdString();
        return {};
    }

    // The content view in a shown, active window whose content is `size`; with `git` its drawer shows
    // the Git pane on that model.
    ContentView &showWindow(QSize size = QSize(1280, 820), AppGit *git = nullptr)
    {
        terminals = terminalServices ? std::make_unique<AppTerminals>(fileLocation(root(), true), false, *terminalServices, AppTerminals::Timing(), terminalState)
                                     : std::make_unique<AppTerminals>(fileLocation(root(), true), false, terminalState);
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), contentKeys);
        testing_support::waitFor(content->load());
        sync = std::make_unique<AppWorkspaceSync>(fileLocation(root(), true), syncWithoutTransport, contentKeys);
        if (useSyncFolder || syncFolder) {
            // The folder the user chose (an empty one gets its account), its key in `syncSecrets`.
            AppWorkspaceSync::FolderAccess access;
            const QString local = root() + QStringLiteral("/workspace-sync/folder-state");
            access.container = [secrets = syncSecrets, local](const QString &folder) { return cloud::applicationContainer(folder, secrets, local); };
            access.remember = [this](const QString &folder) { rememberedSyncFolder = folder; };
            access.secrets = syncSecrets;
            access.localState = local;
            const QString folder = syncFolder.value_or(m_temp.path() + QStringLiteral("/sync-folder"));
            if (!syncFolder) cloud::FolderCloudServer::createAccount(folder, syncSecrets);
            sync->setFolderAccess(std::move(access), useSyncFolder || !syncFolder->isEmpty() ? folder : QString());
        }
        if (syncJournal) {
            // The journal a test hands in, on the data root, and the model started on it.
            testing_support::waitFor(sync->store().update(syncJournal));
            testing_support::waitFor(sync->start(model.get(), content.get(), terminals.get(), nullptr));
        }
        m_window = std::make_unique<QMainWindow>();
        auto *view = new ContentView(*model, navigation, std::nullopt, {}, nullptr,
                                     ContentEnvironment{terminals.get(), content.get(), sync.get(), drawerSentry, services, git, drawerProjectDetails}, m_window.get(), defaults);
        m_window->setCentralWidget(view);
        m_window->resize(size);
        m_window->show();
        m_window->activateWindow();
        QCoreApplication::processEvents();
        if (QApplication::activeWindow() != m_window.get()) QApplication::setActiveWindow(m_window.get());
        QCoreApplication::processEvents();
        return *view;
    }
    QMainWindow &window() { return *m_window; }
    // Opens the drawer with the header's button and chooses the tab of `identifier`, by the mouse.
    void openDrawerOn(ContentView &view, const QString &identifier)
    {
        QAbstractButton *diagnostics = view.header()->diagnosticsButton();
        QTest::mouseClick(diagnostics, Qt::LeftButton, {}, diagnostics->rect().center());
        // Its tabs are chosen once it has opened and been laid out.
        EXPECT_TRUE(spinUntil([&] { return view.drawer()->height() == int(view.shownDrawerHeight()) && wholly(view.drawer()); }));
        chooseDrawerTab(*view.workbench(), drawerTab(identifier));
    }
    // The window's menu bar holds the application's five menus, as the application's does; the window
    // keeps `size`, its content that much shorter.
    void addApplicationMenus(QSize size)
    {
        for (const char *title : {"File", "Format", "View", "Run", "Help"}) window().menuBar()->addMenu(QString::fromLatin1(title));
        window().resize(size);
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_temp;
    testing_support::DeveloperFolder m_developer;
    orvane::testing::ScopedAppearance m_appearance{Appearance::Values{false, false, true}};
    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    AppTerminals::State terminalState;
    // Set before showWindow() for the account and about pages of the settings; the test keeps it alive.
    QObject *services = nullptr;
    // Set before showWindow() for the drawer's Crashes pane on that Sentry model; the test keeps it alive.
    AppSentry *drawerSentry = nullptr;
    // Set before showWindow() for the drawer's Project pane on that details model; the test keeps it alive.
    AppProjectDetails *drawerProjectDetails = nullptr;
    // Set before showWindow() for terminals on real services (a live host) instead of the stand-in state.
    std::optional<TerminalServices> terminalServices;
    ContentKeyStore contentKeys = ContentKeyStore::inMemory();
    // Set before showWindow() to start the sync model on a journal with these changes.
    WorkspaceSyncStore::Mutation syncJournal;
    // Set before showWindow() for a sync model that never sends: its journal keeps what is waiting.
    bool syncWithoutTransport = false;
    // Set before showWindow() for a sync folder: `useSyncFolder` for a new one with its account, or
    // `syncFolder` for that folder as it is (empty: none chosen, but the model can choose one). The key
    // lives in `syncSecrets`; what the model remembers of the choice lands in `rememberedSyncFolder`.
    bool useSyncFolder = false;
    std::optional<QString> syncFolder;
    platform::SecretStore syncSecrets = platform::SecretStore::inMemory();
    QString rememberedSyncFolder;
    std::unique_ptr<OrvaneAppModel> model;
    WorkspaceNavigation navigation;
    std::unique_ptr<AppTerminals> terminals;
    std::unique_ptr<AppProjectContent> content;
    std::unique_ptr<AppWorkspaceSync> sync;

private:
    std::unique_ptr<QMainWindow> m_window;
};

} // namespace window_fixture
