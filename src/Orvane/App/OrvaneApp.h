#pragma once
#include "Platform/SecretStore.h"
#include "Orvane/App/OrvaneAppDelegate.h"
#include "Orvane/App/ZembraServices.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/OwnedTasks.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace orvane {

class AppGit;
class AppProjectDetails;
class AppSentry;
class ContentView;
class CrashReporting;
class LaunchMaintenance;
class MainWindow;
class MenuCommands;
class RemoteWindowHolder;
struct RemoteWindowSession;
class RemoteWorkspaceLink;
class SingleInstance;
class TerminalViewRegistry;
class TerminationSignals;
class WorkspaceNavigation;

// The application object: creates and owns, for the life of the process, every object behind the
// window, the services hub and the link the models share; makes the window "main" with its menus, and
// carries the start-up task, the change observers, activation and opening of projects from outside.
// GUI thread only.
class OrvaneApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The process's arguments, program path first.
        QStringList arguments;
        QMap<QString, QString> environment;
        // The model's services and timing; the live ones when none are given.
        std::optional<AppServices> modelServices;
        AppModelTiming modelTiming;
        ZembraServices::Parts serviceParts;
        // What the terminals model starts with; nothing for the application.
        AppTerminals::State terminalsState;
        // Where the notes' and the sync journal's keys live (the system keychain when none), and the
        // notes' and sync's waits.
        std::optional<ContentKeyStore> contentKeys;
        AppProjectContentTiming contentTiming;
        AppWorkspaceSyncTiming syncTiming;
        OrvaneAppDelegate::Seams delegateSeams = OrvaneAppDelegate::Seams::live();
        // The process's own when none.
        CrashReporting *crashReporting = nullptr;
        // The copy's hold on its data root, whose later copies hand their arguments over.
        SingleInstance *instance = nullptr;
        // SIGTERM, SIGINT and SIGHUP ask to quit.
        bool handlesTerminationSignals = true;
        // Where the window keeps its panel widths; the standard user defaults when none.
        std::optional<platform::UserDefaults> interfaceDefaults;
        // Where sync folder keys live; the system keychain when none.
        std::optional<platform::SecretStore> syncFolderSecrets;
    };

    OrvaneApp(const LaunchMaintenance &maintenance, Options options, QObject *parent = nullptr);
    ~OrvaneApp() override;

    // Built at creation.
    OrvaneAppDelegate &delegate() const { return *m_delegate; }
    OrvaneAppModel &model() const { return *m_model; }
    AppTerminals &terminals() const { return *m_terminals; }
    ZembraServices &services() const { return *m_services; }
    const std::shared_ptr<RemoteWorkspaceLink> &link() const { return m_link; }
    // Built the first time they are asked for.
    TerminalViewRegistry &terminalViews();
    AppProjectContent &projectContent();
    AppGit &git();
    AppProjectDetails &projectDetails();
    AppSentry &sentry();
    AppWorkspaceSync &workspaceSync();
    WorkspaceNavigation &navigation();
    RemoteWindowHolder &remoteWindows();

    // The mirror's while this window mirrors another machine, else the application's own.
    OrvaneAppModel &effectiveModel();
    AppTerminals &effectiveTerminals();

    // The window, its content and its menus, made by show().
    MainWindow *window() const { return m_ownedWindow.get(); }
    ContentView *content() const { return m_content; }
    MenuCommands *menus() const { return m_menus; }
    // Builds the window's content (and the lazily made objects) once, and shows the window.
    void show();
    // Shows, raises and activates the window.
    void raiseWindow();

    // The start-up task's steps that ran, in order (1–18).
    const QList<int> &startupSteps() const { return m_startupSteps; }
    bool startupFinished() const { return m_startupFinished; }

    // "Selected project=Sample; reading=false; targets=1; target=Sample; issue=false.": what the window
    // shows of the selected project ("Selected project=none." without one).
    static QString selectedProjectLine(const OrvaneAppModel &model);

    // A file location becomes a project; anything else is ignored.
    void openURL(const QUrl &url);
    // "scheme://…": a handed-over address, never a project path.
    static bool isForwardedAddress(const QString &argument);
    // Arguments a later copy handed over (without the program path).
    void receiveArguments(const QStringList &arguments);
    // Each time the application becomes active.
    void activate();

Q_SIGNALS:
    void startupFinishedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    platform::ModelTask<> startup(platform::Cancellation cancellation);
    void finishStartup();
    void wireRemoteControl();
    void observeModels();
    void observeAccount();
    void observeProjectContent(AppProjectContent &content);
    platform::ModelTask<> startWorkspaceSync();
    void launch(platform::OwnedTasks::Operation operation);
    void step(int number) { m_startupSteps.push_back(number); }
    // The content for the window's current objects: a mirror's while this window mirrors another machine.
    void buildContent();
    void refreshRemoteNotice();
    // The hand-over's problem, in the launch notice once it is free.
    void sayHandOverProblem();

    Options m_options;
    std::unique_ptr<OrvaneAppDelegate> m_delegate;
    CrashReporting *m_crashReporting = nullptr;
    std::unique_ptr<OrvaneAppModel> m_model;
    std::unique_ptr<ZembraServices> m_services;
    std::unique_ptr<AppTerminals> m_terminals;
    std::unique_ptr<TerminalViewRegistry> m_terminalViews;
    std::unique_ptr<AppProjectContent> m_projectContent;
    std::unique_ptr<AppGit> m_git;
    std::unique_ptr<AppProjectDetails> m_projectDetails;
    std::unique_ptr<AppSentry> m_sentry;
    std::unique_ptr<AppWorkspaceSync> m_workspaceSync;
    std::unique_ptr<WorkspaceNavigation> m_navigation;
    std::unique_ptr<RemoteWindowHolder> m_remoteWindows;
    // The mirror the window's content was built over, if any (destroyed after the window).
    std::shared_ptr<RemoteWindowSession> m_contentSession;
    std::shared_ptr<RemoteWorkspaceLink> m_link;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    std::unique_ptr<MainWindow> m_ownedWindow;
    MenuCommands *m_menus = nullptr;
    ContentView *m_content = nullptr;
    QString m_lastSelectedProjectLine;
    std::optional<QString> m_lastAccountID;
    bool m_lastHasSession = false;
    bool m_lastCheckingIn = false;
    QList<int> m_startupSteps;
    bool m_startupFinished = false;
    // Why later copies cannot hand this one anything, until the window has said so.
    std::optional<QString> m_unsaidHandOverProblem;
    bool m_setCallbackProblem = false;
    platform::OwnedTasks m_tasks;
};

} // namespace orvane
