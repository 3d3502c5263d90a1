/*
 * Assembles the running application and connects its parts. The constructor builds the delegate,
 * model, services hub, terminals and the shared remote link in a fixed order, and defers the other
 * parts to accessors that make them on first use. The first show() calls those accessors, builds
 * the window, its menus and its content, and the window's first appearance launches the numbered
 * start-up coroutine. Remote control can put a mirror session in front of the application's own
 * objects; the effective accessors and buildContent() choose between the two. Account, keyring,
 * file-open and second-copy events arrive through signals, the event filter and callbacks set
 * here, and asynchronous work is launched on one shared task set.
 */
#include "Orvane/App/OrvaneApp.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "TavrinAccount/BrowserSession.h"

#include "Orvane/App/MainWindow.h"
#include "Orvane/App/MenuCommands.h"
#include "Orvane/App/TerminationSignals.h"
#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/Components/InterfaceDefaults.h"
#include "Orvane/CrashReporting.h"
#include "Orvane/LaunchMaintenance.h"
#include "Orvane/Panels/WidgetFilePanels.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/SingleInstance.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFileOpenEvent>
#include <QtWidgets/QApplication>

namespace orvane {

namespace {

// A function-local static, so the logger is constructed at the first log call, once even if
// several threads get here together, and does not depend on the initialisation order of other
// globals.
const tavrin::TavrinLogger &workspaceLog()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("workspace"));
    return logger;
}

const tavrin::TavrinLogger &appLog()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("app"));
    return logger;
}

} // namespace

// The options stay in m_options because the lazy accessors read keys, timings and defaults from
// them long after construction. The exceptions are serviceParts and terminalsState, which are
// moved out below and must not be read again afterwards.
OrvaneApp::OrvaneApp(const LaunchMaintenance &maintenance, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // 1. The delegate, and the application's hooks into it.
    m_delegate = std::make_unique<OrvaneAppDelegate>(m_options.delegateSeams);
    // The delegate borrows the task set by address. The destructor sets this pointer back to null
    // before the members go, so a new borrowed pointer of this kind needs the same treatment
    // there.
    m_delegate->applicationTasks = &m_tasks;
    connect(qApp, &QApplication::focusChanged, m_delegate.get(), [delegate = m_delegate.get()] { delegate->applicationWillUpdate(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) activate();
    });
    qApp->installEventFilter(this);

    // 2. Crash reporting, once per process; the report user follows the account later.
    m_crashReporting = m_options.crashReporting ? m_options.crashReporting : &CrashReporting::shared();
    // Started before the model and the services are constructed, so their construction already
    // runs with crash reporting on. No user is reported at this point; that happens on first show
    // and on account changes.
    m_crashReporting->start();

    // 3. and 4. The model on the root that launch preparation chose.
    const QUrl root = fileLocation(maintenance.storageRoot, true);
    if (m_options.modelServices)
        m_model = std::make_unique<OrvaneAppModel>(root, m_options.environment, *m_options.modelServices, m_options.modelTiming);
    else
        m_model = std::make_unique<OrvaneAppModel>(root, m_options.environment);
    // A settings file that cannot be read keeps changes until quit; the window says so where preference
    // errors show. Reports come from any thread.
    platform::UserDefaults::setProblemObserver([model = QPointer<OrvaneAppModel>(m_model.get())](const QString &problem) {
        // The queued call moves the report to the thread of qApp. The QPointer is tested there,
        // when the call runs, and not when the report is made, so a report delivered after the
        // model is gone is dropped.
        QMetaObject::invokeMethod(
            qApp, [model, problem] { if (model) model->showPreferenceError(problem); }, Qt::QueuedConnection);
    });

    // 5. to 7. The services hub on the root the model settled on; maintenance logs through its logging.
    const QString storageRoot = m_model->storageRoot().toLocalFile();
    // Only the exact value "1" turns the sample on; an unset variable, "0" or "true" leaves it
    // off.
    const bool remoteSample = m_options.environment.value(QLatin1String(ZembraServices::remoteSampleVariable)) == QLatin1String("1");
    m_services = std::make_unique<ZembraServices>(storageRoot, false, remoteSample, std::move(m_options.serviceParts));
    // Has to follow the line above, because maintenance receives the address of the hub's logging,
    // and it needs the finished model as well.
    maintenance.start(*m_model, &m_services->logging());

    // 8. and 9.
    m_terminals = std::make_unique<AppTerminals>(m_model->storageRoot(), false, std::move(m_options.terminalsState));

    // 10. One link for the model, the terminals, the notes and Git.
    m_link = std::make_shared<RemoteWorkspaceLink>();
    // The same shared link is later given to the project content and to Git when their accessors
    // first make them, so all four refer to one object. A separate link for one of them would cut
    // it off from the hook that wireRemoteControl() sets.
    m_model->setRemoteLink(m_link);
    m_terminals->remoteLink = m_link;

    // Both observers are connected before anything is opened or started. start-up begins only with
    // the first showing of the window, so the first changes it causes are already seen.
    observeModels();
    observeAccount();

    if (m_options.handlesTerminationSignals) {
        m_terminationSignals = TerminationSignals::install();
        if (m_terminationSignals)
            connect(m_terminationSignals.get(), &TerminationSignals::received, m_delegate.get(), [delegate = m_delegate.get()] { delegate->requestQuit(); });
    }
    if (m_options.instance) {
        connect(m_options.instance, &SingleInstance::argumentsReceived, this, &OrvaneApp::receiveArguments);
        // A copy that cannot take what later copies hand over says so in the window, once, and a sign-in
        // through the desktop's browser, whose callback comes that way, fails at once instead of waiting.
        if (const QString problem = m_options.instance->handOverProblem(); !problem.isEmpty()) {
            tavrin::BrowserSession::setCallbackProblem(problem);
            // Remembers that this object set the process-wide callback problem, so that the
            // destructor clears it only in that case.
            m_setCallbackProblem = true;
            m_unsaidHandOverProblem = problem;
            // Connected before the direct call below: if another launch notice is showing, that
            // call does nothing and the text waits until a change signal finds the place free.
            connect(m_model.get(), &OrvaneAppModel::launchNoticeChanged, this, &OrvaneApp::sayHandOverProblem);
            sayHandOverProblem();
        }
    }

    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, m_delegate.get(), [delegate = m_delegate.get()] { delegate->applicationDidFinishLaunching(); });
}

// Undoes what outlives this object: the callback problem, the secret store's starting state, the
// defaults observer and the event filter belong to the process or to qApp. This body runs while
// the members still exist. Ending the starting state here also covers a start-up that was dropped
// before it reached finishStartup().
OrvaneApp::~OrvaneApp()
{
    if (m_setCallbackProblem) tavrin::BrowserSession::setCallbackProblem(std::nullopt);
    platform::SecretStore::setStarting(false);
    m_delegate->applicationTasks = nullptr;
    platform::UserDefaults::setProblemObserver({});
    qApp->removeEventFilter(this);
}

// Bound to the application's own terminals, not to effectiveTerminals(), so the registry stays
// valid when a mirror session comes and goes.
TerminalViewRegistry &OrvaneApp::terminalViews()
{
    if (!m_terminalViews) m_terminalViews = std::make_unique<TerminalViewRegistry>(*m_terminals);
    return *m_terminalViews;
}

AppProjectContent &OrvaneApp::projectContent()
{
    if (!m_projectContent) {
        m_projectContent = std::make_unique<AppProjectContent>(
            m_model->storageRoot(), m_options.contentKeys ? *m_options.contentKeys : ContentKeyStore::keychain(), m_options.contentTiming);
        m_projectContent->remoteLink = m_link;
        // A data folder that cannot be written opens its notes read-only.
        const auto followDataFolder = [this] {
            // Acts only when there is a reason. The slot is connected to later changes and also
            // called once directly, because the model may have found the folder unwritable before
            // this object was made, and that signal would have been missed.
            if (const std::optional<QString> &reason = m_model->dataFolderUnwritable()) m_projectContent->setReadOnly(*reason);
        };
        connect(m_model.get(), &OrvaneAppModel::dataFolderUnwritableChanged, m_projectContent.get(), followDataFolder);
        followDataFolder();
        // Connected before the caller gets the object, so the readyChanged that follows from
        // load() during start-up cannot be missed.
        observeProjectContent(*m_projectContent);
    }
    return *m_projectContent;
}

AppGit &OrvaneApp::git()
{
    if (!m_git) {
        m_git = std::make_unique<AppGit>();
        m_git->remoteLink = m_link;
    }
    return *m_git;
}

AppProjectDetails &OrvaneApp::projectDetails()
{
    if (!m_projectDetails) m_projectDetails = std::make_unique<AppProjectDetails>();
    return *m_projectDetails;
}

AppSentry &OrvaneApp::sentry()
{
    if (!m_sentry) m_sentry = AppSentry::production(m_model->storageRoot());
    return *m_sentry;
}

// Makes and configures the sync object but does not start it. Starting is left to the last
// start-up step and to the handler in observeProjectContent(), since both need the other workspace
// objects as arguments.
AppWorkspaceSync &OrvaneApp::workspaceSync()
{
    if (!m_workspaceSync) {
        m_workspaceSync = std::make_unique<AppWorkspaceSync>(m_model->storageRoot(), false, m_options.contentKeys, m_options.syncTiming);
        // The sync folder the user chose, or the one the environment names; none leaves sync off.
        const platform::UserDefaults defaults = m_options.interfaceDefaults ? *m_options.interfaceDefaults : interfaceDefaults();
        const QString folder = cloud::chosenSyncFolder(m_options.environment, defaults);
        const platform::SecretStore secrets = m_options.syncFolderSecrets ? *m_options.syncFolderSecrets : platform::SecretStore::keychain();
        // The environment's raw value is part of the path, so each environment keeps its own
        // folder state. With the root /data and a raw value of "test" this gives
        // /data/workspace-sync/test/folder-state.
        const QString localState = m_model->storageRoot().toLocalFile() + QStringLiteral("/workspace-sync/") +
                                   rawValue(m_workspaceSync->environment()) + QStringLiteral("/folder-state");
        AppWorkspaceSync::FolderAccess access;
        // The two functions capture copies of the secrets, the path and the defaults. They are
        // called long after this accessor has returned, so capturing the locals by reference would
        // leave them dangling.
        access.container = [secrets, localState](const QString &chosen) { return cloud::applicationContainer(chosen, secrets, localState); };
        access.remember = [defaults](const QString &chosen) {
            // Choosing no folder removes the preference instead of storing an empty text, so the
            // key is then absent just as it is before a first choice.
            if (chosen.isEmpty()) defaults.remove(cloud::syncFolderPreferenceKey());
            else defaults.set(cloud::syncFolderPreferenceKey(), platform::DefaultsValue(chosen));
        };
        access.secrets = secrets;
        access.localState = localState;
        // A folder the environment names (scripts, tests) is chosen as the user would choose it: a missing
        // or empty one gets an account.
        const bool named = !m_options.environment.value(QStringLiteral("ORVANE_SYNC_FOLDER")).isEmpty();
        // The access object is moved here, so all its fields must be filled in before this line.
        m_workspaceSync->setFolderAccess(std::move(access), folder, named);
        // The folder's changes are the pushes.
        connect(m_workspaceSync.get(), &AppWorkspaceSync::changesAvailable, m_delegate.get(), &OrvaneAppDelegate::remoteNotificationReceived);
    }
    return *m_workspaceSync;
}

WorkspaceNavigation &OrvaneApp::navigation()
{
    if (!m_navigation) {
        m_navigation = std::make_unique<WorkspaceNavigation>();
        // A pane or settings page shown may say what a locked keyring keeps from it: the keyring is
        // looked at again then, when anything waits for it.
        const auto lookAgain = [] {
            if (platform::KeyringWatch *watch = platform::KeyringWatch::instance()) watch->lookAgain();
        };
        // The braced list compiles only because these signals share one member pointer type. A
        // signal with other parameters needs its own connect.
        for (auto signal : {&WorkspaceNavigation::sectionChanged, &WorkspaceNavigation::diagnosticsOpenChanged, &WorkspaceNavigation::settingsOpenChanged,
                            &WorkspaceNavigation::settingsCategoryChanged})
            connect(m_navigation.get(), signal, this, lookAgain);
    }
    return *m_navigation;
}

RemoteWindowHolder &OrvaneApp::remoteWindows()
{
    if (!m_remoteWindows) m_remoteWindows = std::make_unique<RemoteWindowHolder>();
    return *m_remoteWindows;
}

// Falls back to the own model both when there is no session and when a session has no model. The
// reference is good only as long as that session lasts, so ask again at each use instead of
// keeping it; the menus are given a function for this reason.
OrvaneAppModel &OrvaneApp::effectiveModel()
{
    const auto &session = remoteWindows().session();
    return session && session->model ? *session->model : *m_model;
}

AppTerminals &OrvaneApp::effectiveTerminals()
{
    const auto &session = remoteWindows().session();
    return session && session->terminals ? *session->terminals : *m_terminals;
}

// Only the first call builds; later calls just bring the window forward. The order inside the
// block matters: the objects come first, then the menus that borrow them, then the content that
// shows them.
void OrvaneApp::show()
{
    if (!m_ownedWindow) {
        m_ownedWindow = std::make_unique<MainWindow>();
        MainWindow *window = m_ownedWindow.get();
        // The model's file panels are dialogs of this window.
        m_model->setFilePanels(std::make_shared<WidgetFilePanels>(window));
        // Every lazily made object exists from the first build of the content on.
        terminalViews();
        projectContent();
        git();
        projectDetails();
        sentry();
        workspaceSync();
        // This call and the next also guarantee that m_navigation and m_remoteWindows are set,
        // since the code below takes them with get() and does not go through the accessors.
        // Without them the menus would receive a null navigation.
        navigation();
        remoteWindows();

        MenuCommands::Context context;
        context.navigation = m_navigation.get();
        context.updates = &m_services->updates();
        context.model = [this] { return &effectiveModel(); };
        context.terminals = [this] { return &effectiveTerminals(); };
        context.openMainWindow = [this] { raiseWindow(); };
        context.quit = [delegate = m_delegate.get()] { delegate->requestQuit(); };
        context.undoStack = window->undoStack();
        // The window is the parent, so Qt deletes the menus together with it.
        m_menus = new MenuCommands(window->menuBar(), std::move(context), window);
        m_menus->observe(m_model.get());
        m_menus->observe(m_terminals.get());
        // Connected before buildContent() is connected to the same signal. Qt calls slots of
        // directly delivered signals in connection order, so the menus already follow the new
        // model and terminals when the content is rebuilt. The context object m_menus ends the
        // connection when the menus go.
        connect(m_remoteWindows.get(), &RemoteWindowHolder::sessionChanged, m_menus, [this] {
            m_menus->observe(&effectiveModel());
            m_menus->observe(&effectiveTerminals());
            m_menus->refresh();
            m_menus->rebuildAgentMenu();
        });

        buildContent();
        window->fitToScreen();
        connect(m_remoteWindows.get(), &RemoteWindowHolder::sessionChanged, this, &OrvaneApp::buildContent);
        connect(&m_services->remote(), &OrvaneRemote::hostControllerNameChanged, this, &OrvaneApp::refreshRemoteNotice);
        // Closing takes a round trip: the window asks, the delegate is told to quit, and only a
        // reply of true lets the window close. A reply of false changes nothing here, so the
        // window stays open.
        connect(window, &MainWindow::closeRequested, m_delegate.get(), [delegate = m_delegate.get()] { delegate->requestQuit(); });
        connect(m_delegate.get(), &OrvaneAppDelegate::terminationReplied, window, [window](bool terminate) {
            if (terminate) window->allowClosing();
        });
        // Start-up waits for this signal so that the window is already there when the first
        // prompts, notices and errors appear. Setting m_lastAccountID here gives the comparison in
        // observeAccount() its starting value; otherwise the first accountChanged would report the
        // same account again.
        connect(window, &MainWindow::firstShown, this, [this] {
            // Once when the content is first shown, then on every change.
            m_lastAccountID = m_services->account().account() ? std::optional(m_services->account().account()->accountID) : std::nullopt;
            m_crashReporting->reportUser(m_services->account().isSignedIn() ? m_lastAccountID : std::nullopt);
            m_services->remote().accountChanged(m_services->account().account());
            launch([this](platform::Cancellation cancellation) { return startup(std::move(cancellation)); });
        });
    }
    raiseWindow();
}

// Does nothing until show() has made the window, so a hand-over from another copy may arrive
// earlier. A minimised window needs showNormal(), because show() alone keeps the minimised state.
void OrvaneApp::raiseWindow()
{
    MainWindow *window = m_ownedWindow.get();
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

void OrvaneApp::launch(platform::OwnedTasks::Operation operation) { m_tasks.launch(std::move(operation)); }

// The cancellation is taken by value so that it lives in the coroutine's frame across every
// co_await. Each way out below calls finishStartup() first; a new early return must do so too, or
// the secret store stays in its starting state and startupFinishedChanged is never emitted.
platform::ModelTask<> OrvaneApp::startup(platform::Cancellation cancellation)
{
    // The keyring's unlock prompt is shown once for everything start-up reads, however late a step reads.
    platform::SecretStore::setStarting(true);
    OrvaneRemote &remote = m_services->remote();
    AccountModel &account = m_services->account();

    // 1. The host side of remote control, on the application's own objects.
    step(1);
    // A workspace that has already been set is kept and only filled in. It receives the
    // application's own objects, never the effective ones, so what this computer offers to a
    // controller is its own workspace and not a mirror.
    if (!remote.hostWorkspace()) remote.setHostWorkspace(std::make_shared<RemoteHostWorkspace>(remote.log));
    const std::shared_ptr<RemoteHostWorkspace> host = remote.hostWorkspace();
    host->model = m_model.get();
    host->terminals = m_terminals.get();
    host->notes = &projectContent();
    host->git = &git();
    host->sentry = &sentry();
    host->sync = &workspaceSync();
    host->navigation = &navigation();
    // 2. and 3.
    step(2);
    step(3);
    // The callbacks must be in place before remote.start() in step 8, or a connection made at once
    // would find nothing to open the mirror with.
    wireRemoteControl();
    // 4.
    step(4);
    m_delegate->services = m_services.get();
    // 5. to 8.
    step(5);
    // The account starts before the remote side, which is handed the current account a few lines
    // further down.
    account.start();
    step(6);
    m_services->updates().start(false);
    step(7);
    m_services->refreshCredentials();
    step(8);
    remote.start(account.account());
    // 9.
    step(9);
    m_delegate->model = m_model.get();
    m_delegate->terminals = m_terminals.get();
    m_delegate->projectContent = &projectContent();
    m_delegate->git = &git();
    m_delegate->projectDetails = &projectDetails();
    m_delegate->sentry = &sentry();
    m_delegate->workspaceSync = &workspaceSync();
    // 10.
    step(10);
    // From here on the coroutine can be suspended, and the user can act or quit meanwhile. That is
    // why cancellation is tested after each of the awaited steps that have another step behind
    // them.
    co_await m_model->open(m_options.arguments);
    // 11. The rest of the workspace only on a usable data folder.
    const auto usable = [this] { return m_model->ready() && !m_model->dataUnavailable(); };
    if (!usable() || cancellation.isCancelled()) {
        finishStartup();
        co_return;
    }
    // A quit stops start-up between its steps.
    const auto stopped = [this, &cancellation] {
        // Finishes start-up itself when it returns true, so callers only have to co_return.
        if (!cancellation.isCancelled()) return false;
        finishStartup();
        return true;
    };
    step(12);
    co_await sentry().restoreConnections();
    if (stopped()) co_return;
    step(13);
    co_await projectContent().load(std::nullopt);
    if (stopped()) co_return;
    step(14);
    // Comes after load() because it works on the loaded content. The readyChanged handler does the
    // same for a project whose notes become ready later.
    if (const std::optional<CatalogEntry> selected = m_model->selectedProject()) projectContent().ensureContent(*selected);
    step(15);
    // Reopens the section the project was last left in. A stored value other than "Notes" or
    // "Tasks" leaves the navigation where it is.
    if (m_model->selectedProjectID()) {
        if (const std::optional<ProjectContent> content = projectContent().content(*m_model->selectedProjectID())) {
            if (content->lastTab == QLatin1String("Notes")) navigation().setSection(WorkbenchSelection::content(ProjectContentSection::notes));
            else if (content->lastTab == QLatin1String("Tasks")) navigation().setSection(WorkbenchSelection::content(ProjectContentSection::tasks));
        }
    }
    step(16);
    m_terminals->restoreTabs();
    step(17);
    // The views receive the output of what resumes.
    terminalViews();
    // Asked again because the awaited steps gave the model time to lose its data folder. The tabs
    // are restored and the view registry exists by now, so resumed output has somewhere to go.
    if (usable()) m_terminals->resumeOnLaunch(m_model->projects());
    step(18);
    // The readyChanged handler launches the same call, so start() can be entered more than once in
    // a run.
    co_await workspaceSync().start(m_model.get(), &projectContent(), m_terminals.get(), &sentry());
    finishStartup();
}

// The flag is set and the secret store released before the signal, so that whoever reacts to it
// sees start-up as finished.
void OrvaneApp::finishStartup()
{
    m_startupFinished = true;
    platform::SecretStore::setStarting(false);
    Q_EMIT startupFinishedChanged();
}

void OrvaneApp::wireRemoteControl()
{
    OrvaneRemote &remote = m_services->remote();
    const std::shared_ptr<RemoteWorkspaceLink> link = m_model->remoteLink();
    // Mirrors of copies that were killed while they controlled another machine.
    RemoteMirrorFolder::removeStale(RemoteMirrorFolder::temporaryParent());
    // The link is captured as a shared pointer, so it lasts as long as the callback does, while
    // the remote object is captured by reference because it holds the callback itself.
    remote.onControllerWelcome = [this, link, &remote](const QString &hostName) {
        if (!link) return;
        if (!remoteWindows().open(hostName, link, *m_model, navigation())) {
            // Without a folder of its own the mirror cannot be made: the attempt ends.
            remote.setNotice(RemoteWindowHolder::closedText);
            launch([&remote](platform::Cancellation) { return remote.endControl(RemoteDetachReason::disconnect); });
            return;
        }
        // The hook lives in the link, so it holds the link by address.
        link->onAction = [owner = link.get(), &remote](const RemoteWorkspaceAction &action) {
            forwardRemoteAction(
                *owner, action, [&remote](const RemoteMessage &message) { remote.sendToHost(message); },
                [&remote](const QByteArray &bytes, const QUuid &tab) { remote.sendTerminalInput(bytes, tab); });
        };
        if (const auto &session = remoteWindows().session(); session && session->terminals) session->terminals->refreshInstallations();
    };
    remote.onTerminalOutput = [this](const QUuid &tab, const QByteArray &bytes) {
        // The session is looked up for each piece of output, so output that arrives after the
        // mirror was closed, or before it has a receiver, is dropped.
        const auto &session = remoteWindows().session();
        if (session && session->terminals && session->terminals->remoteOutput) session->terminals->remoteOutput(tab, bytes);
    };
    remote.onControllerMessage = [this, &remote](const RemoteMessage &message) {
        // Copies the shared pointer instead of binding a reference, so the session lives until the
        // end of this handler even if something called below closes the mirror.
        const std::shared_ptr<RemoteWindowSession> session = remoteWindows().session();
        if (!session) return;
        const QString hostBefore = session->hostName;
        switch (message.kind) {
        case RemoteMessage::Kind::snapshot:
            if (message.snapshot) {
                // A snapshot is applied whatever the tracker returns, since it replaces the whole
                // state; the call is there to give the tracker its new base revision. Patches
                // below are applied only if the tracker allows it, and otherwise either a resync
                // is requested or the patch is ignored.
                session->tracker.step(message.kind, message.snapshot->revision);
                session->apply(*message.snapshot, std::nullopt, navigation());
            }
            break;
        case RemoteMessage::Kind::patch:
            switch (session->tracker.step(message.kind, message.revision)) {
            case RemoteRevisionStep::apply:
                if (message.snapshot) {
                    // Stays empty when the message names no domains, which is the same argument a
                    // full snapshot passes. An existing but empty list becomes an empty set, which
                    // is a different value.
                    std::optional<QSet<QString>> domains;
                    if (message.domains) domains = QSet<QString>(message.domains->cbegin(), message.domains->cend());
                    session->apply(*message.snapshot, domains, navigation());
                }
                break;
            case RemoteRevisionStep::resync: remote.sendToHost(RemoteMessage(RemoteMessage::Kind::resync)); break;
            default: break;
            }
            break;
        case RemoteMessage::Kind::result:
            // The fields are tested one by one and not as alternatives, so one result message may
            // carry several of them and each is handled.
            if (message.gitResult && session->git) session->git->applyRemoteResult(*message.gitResult);
            if (message.listing && session->model) session->model->setRemoteDirectoryListing(*message.listing);
            if (message.installations && session->terminals) session->terminals->applyRemoteInstallations(*message.installations);
            if (message.tab) navigation().showTerminal(*message.tab);
            if (message.artifact && session->model) session->model->finishArtifactAction(*message.artifact);
            break;
        case RemoteMessage::Kind::error:
            // A failed action sends no result, so the pending discovery and the busy artifact are
            // ended here before the text is shown.
            if (session->terminals) session->terminals->endRemoteDiscovery();
            if (session->model) {
                session->model->clearArtifactBusy();
                session->model->showRemoteError(message.message.value_or(QStringLiteral("The remote action failed.")));
            }
            break;
        default:
            break;
        }
        // Applying a snapshot or patch can change the host's name, which the notice displays.
        // Comparing first avoids rebuilding the notice for every message.
        if (session->hostName != hostBefore) refreshRemoteNotice();
    };
    remote.onControllerEnded = [this, link](const std::optional<QString> &) {
        if (link) remoteWindows().close(*m_model, link, navigation());
    };
    // The window is this computer's own again; it says why, not only Settings.
    remote.onControllerLost = [this](const QString &text) { m_model->setLaunchNotice(AppNotice{text, true}); };
}

void OrvaneApp::observeModels()
{
    OrvaneAppModel *model = m_model.get();
    connect(model, &OrvaneAppModel::activeStateChanged, this, [model] {
        workspaceLog().info(QStringLiteral("Run state=") + toString(model->activeState()) + QStringLiteral("; active run=")
                            + model->activeSessionID().value_or(QStringLiteral("none")) + QLatin1Char('.'));
    });
    connect(model, &OrvaneAppModel::readyChanged, this, [model] {
        workspaceLog().info(QStringLiteral("Workspace ready=") + (model->ready() ? QStringLiteral("true") : QStringLiteral("false"))
                            + QStringLiteral("; projects=") + QString::number(model->projects().size()) + QLatin1Char('.'));
    });
    // What the window shows of the selected project, at debug level each time it changes: scripts that
    // look at the real window wait for the project they opened to be read.
    const auto noteSelectedProject = [this, model] {
        // One user action can raise several of the signals below. Comparing the finished line with
        // the last one logs it once, and logs nothing when the visible facts are unchanged.
        const QString line = selectedProjectLine(*model);
        if (line == m_lastSelectedProjectLine) return;
        m_lastSelectedProjectLine = line;
        workspaceLog().debug(line);
    };
    for (const auto signal : {&OrvaneAppModel::selectedProjectIDChanged, &OrvaneAppModel::projectsChanged, &OrvaneAppModel::inspectionChanged,
                              &OrvaneAppModel::loadingProjectChanged, &OrvaneAppModel::selectedTargetIDChanged,
                              &OrvaneAppModel::discoveryIssueChanged})
        connect(model, signal, this, noteSelectedProject);
    // The signal also comes when the message is cleared, hence the test. The log line is fixed and
    // leaves the message text out.
    connect(model, &OrvaneAppModel::errorMessageChanged, this, [model] {
        // The text may name paths and output; the run's evidence keeps it.
        if (model->errorMessage()) workspaceLog().warning(QStringLiteral("Workspace error reported. Run evidence may contain details."));
    });
}

// Scripts wait for this text, so its wording and field order are a contract. A project Demo that
// has been read, with two targets and none selected, gives "Selected project=Demo; reading=false;
// targets=2; target=none; issue=false." A project that has not been inspected shows targets=0,
// like one inspected without targets; the reading field helps to tell them apart.
QString OrvaneApp::selectedProjectLine(const OrvaneAppModel &model)
{
    const std::optional<CatalogEntry> project = model.selectedProject();
    if (!project) return QStringLiteral("Selected project=none.");
    const std::optional<AppTarget> target = model.selectedTarget();
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("Selected project=") + project->container.displayName() + QStringLiteral("; reading=") + flag(model.loadingProject())
           + QStringLiteral("; targets=") + QString::number(model.inspection() ? model.inspection()->targets.size() : 0)
           + QStringLiteral("; target=") + (target ? target->name : QStringLiteral("none")) + QStringLiteral("; issue=")
           + flag(model.discoveryIssue().has_value()) + QLatin1Char('.');
}

void OrvaneApp::observeAccount()
{
    AccountModel &account = m_services->account();
    // Takes the present state as the baseline, so the handlers below react to differences only.
    m_lastHasSession = account.isSignedIn();
    m_lastCheckingIn = account.isCheckingIn();
    connect(&account, &AccountModel::accountChanged, this, [this] {
        AccountModel &current = m_services->account();
        const std::optional<QString> accountID = current.account() ? std::optional(current.account()->accountID) : std::nullopt;
        const bool hasSession = current.isSignedIn();
        // Identity and session are compared separately because either can change alone. If the ID
        // stays "a1" while the session ends, only the second branch runs and reports no user; the
        // remote side is not told by it.
        if (accountID != m_lastAccountID) {
            m_lastAccountID = accountID;
            m_crashReporting->reportUser(hasSession ? accountID : std::nullopt);
            m_services->remote().accountChanged(current.account());
        }
        if (hasSession != m_lastHasSession) {
            m_lastHasSession = hasSession;
            m_crashReporting->reportUser(hasSession ? accountID : std::nullopt);
        }
    });
    connect(&account, &AccountModel::isCheckingInChanged, this, [this] {
        AccountModel &current = m_services->account();
        const bool checking = current.isCheckingIn();
        if (checking == m_lastCheckingIn) return;
        m_lastCheckingIn = checking;
        // The end of a check is passed on even if the account is the same as before, since
        // accountChanged above would stay silent then. The start of a check is only remembered.
        if (!checking) m_services->remote().accountChanged(current.account());
    });
}

void OrvaneApp::observeProjectContent(AppProjectContent &content)
{
    connect(&content, &AppProjectContent::readyChanged, this, [this] {
        // The signal covers both directions, so a change to not ready is ignored here.
        if (!m_projectContent || !m_projectContent->ready()) return;
        // A project selected while the notes were still locked gets its content now.
        if (const std::optional<CatalogEntry> selected = m_model->selectedProject()) m_projectContent->ensureContent(*selected);
        launch([this](platform::Cancellation) { return startWorkspaceSync(); });
    });
}

// The launching lambda only calls this member and is no coroutine itself. Its capture may
// therefore vanish after the call, while the this pointer is kept in this coroutine's frame.
platform::ModelTask<> OrvaneApp::startWorkspaceSync()
{
    co_await workspaceSync().start(m_model.get(), &projectContent(), m_terminals.get(), &sentry());
}

void OrvaneApp::activate()
{
    // Tests the member instead of calling the accessor, so that an activation before the window is
    // built does not create the sync object early. The navigation is treated the same way below.
    if (m_workspaceSync) m_workspaceSync->syncNow();
    // The keyring may have been unlocked while another window was in front.
    if (platform::KeyringWatch *watch = platform::KeyringWatch::instance()) watch->lookAgain();
    m_services->logging().refreshStatus();
    appLog().info(QStringLiteral("Application became active."));
    m_services->refreshCredentials();
    m_services->remote().accountChanged(m_services->account().account());
    if (m_navigation && m_navigation->settingsOpen() && m_navigation->settingsCategory() == SettingsCategory::remote)
        launch([this](platform::Cancellation) { return m_services->remote().refreshMacs(); });
}

void OrvaneApp::openURL(const QUrl &url)
{
    // Addresses that are not local files are ignored without a message.
    if (url.isLocalFile()) m_model->addProject(url);
}

void OrvaneApp::sayHandOverProblem()
{
    // After a notice of the launch that holds the place, never over it.
    if (!m_unsaidHandOverProblem || m_model->launchNotice()) return;
    // The text is taken out before the notice is set. Setting it can raise launchNoticeChanged,
    // which is connected to this method, and the nested call then finds nothing left to say.
    const QString text = *std::exchange(m_unsaidHandOverProblem, std::nullopt);
    m_model->setLaunchNotice(AppNotice{text, true, false, std::nullopt});
}

bool OrvaneApp::isForwardedAddress(const QString &argument)
{
    const qsizetype separator = argument.indexOf(QStringLiteral("://"));
    return separator > 1 && QUrl(argument.left(separator) + QStringLiteral(":")).scheme().size() == separator;
}

void OrvaneApp::receiveArguments(const QStringList &arguments)
{
    // An address (the browser sign-in's callback) goes to the waiting sign-in, which checks it; it is never
    // taken as a project path, and nothing else of that copy's arguments is acted on.
    bool address = false;
    for (const QString &argument : arguments) {
        if (!isForwardedAddress(argument)) continue;
        address = true;
        tavrin::BrowserSession::deliver(argument);
    }
    if (address) return;
    const qsizetype index = arguments.indexOf(QStringLiteral("--open-project"));
    // The index check covers an option that comes last without a value: nothing is opened then,
    // but the window is still raised.
    if (index >= 0 && index + 1 < arguments.size()) openURL(QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(arguments.at(index + 1)))));
    raiseWindow();
}

bool OrvaneApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::FileOpen) {
        openURL(static_cast<QFileOpenEvent *>(event)->url());
        // Consumes each file-open event sent to the application, including those whose address
        // openURL() ignores.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Runs for the first build and again on each session change, so the whole content is replaced and
// not rewired. Returns early while there is no window.
void OrvaneApp::buildContent()
{
    MainWindow *window = m_ownedWindow.get();
    if (!window) return;
    const std::shared_ptr<RemoteWindowSession> &session = remoteWindows().session();
    ContentEnvironment environment;
    environment.terminals = &effectiveTerminals();
    // Each part falls back on its own, so a session that lacks one of them shows the application's
    // object in its place. The services are the application's own in both cases.
    environment.projectContent = session && session->content ? session->content.get() : &projectContent();
    environment.workspaceSync = session && session->sync ? session->sync.get() : &workspaceSync();
    environment.sentry = &sentry();
    environment.services = m_services.get();
    environment.git = session && session->git ? session->git.get() : &git();
    environment.projectDetails = session && session->details ? session->details.get() : &projectDetails();
    auto *content = new ContentView(effectiveModel(), navigation(), std::nullopt, {}, session ? session->sentry.get() : nullptr, environment,
                                    nullptr, m_options.interfaceDefaults ? *m_options.interfaceDefaults : interfaceDefaults());
    // The old content goes with the swap, at the next turn of its event loop, and its widgets hold the
    // models they show by reference: a mirror's models stay until the last of them is gone, or a
    // navigation change meanwhile would reach a model that no longer exists.
    if (QWidget *old = window->centralWidget(); old && m_contentSession)
        connect(old, &QObject::destroyed, [shown = m_contentSession] {});
    // Must come after the connection above, whose lambda took its copy of the previous session;
    // assigning first could release that session while the old widgets still refer to it.
    m_contentSession = session;
    window->setCentralWidget(content);
    m_content = content;
    refreshRemoteNotice();
}

void OrvaneApp::refreshRemoteNotice()
{
    if (!m_content) return;
    const std::shared_ptr<RemoteWindowSession> &session = remoteWindows().session();
    const std::optional<QString> controlledHost = session ? std::optional(session->hostName) : std::nullopt;
    // The button's action looks at the session when it is pressed, not when the notice is built:
    // with a mirror open it disconnects from the other machine, otherwise it ends the control of
    // this one.
    m_content->setRemoteNotice(RemoteLaunchNotice::current(controlledHost, m_services->remote().hostControllerName()), [this] {
        if (remoteWindows().session()) m_services->remote().disconnect();
        else m_services->remote().endHostControl();
    });
}

} // namespace orvane
