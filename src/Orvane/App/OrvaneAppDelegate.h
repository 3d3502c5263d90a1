#pragma once
#include "Platform/OwnedTasks.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

namespace orvane {

class AppGit;
class AppProjectContent;
class AppProjectDetails;
class AppSentry;
class AppTerminals;
class AppWorkspaceSync;
class OrvaneAppModel;
class ZembraServices;

// The application's side of launching, activation and quitting. It holds the window's objects weakly
// (the application object owns them) and decides the order in which the application shuts down.
// GUI thread only.
class OrvaneAppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };

    // What the delegate does to the world beyond the models; tests replace them.
    struct Seams {
        // Asks whether running terminals may be stopped (count, message, confirm title, resume note, the
        // names of the runs stopped with them).
        std::function<bool(int, const QString &, const QString &, bool, const QStringList &)> confirm;
        // Ends the application; the default quits the event loop.
        std::function<void()> terminate;
        // Starts the watchdog of the main thread.
        std::function<void()> startResponsivenessMonitor;
        static Seams live();
    };

    explicit OrvaneAppDelegate(Seams seams = Seams::live(), QObject *parent = nullptr);
    ~OrvaneAppDelegate() override;

    QPointer<OrvaneAppModel> model;
    QPointer<AppTerminals> terminals;
    QPointer<AppProjectContent> projectContent;
    QPointer<AppGit> git;
    QPointer<AppProjectDetails> projectDetails;
    QPointer<AppSentry> sentry;
    QPointer<AppWorkspaceSync> workspaceSync;
    QPointer<ZembraServices> services;
    // The application's own tasks (start-up among them); they end before anything they use stops.
    platform::OwnedTasks *applicationTasks = nullptr;

    bool awaitingTermination() const { return m_awaitingTermination; }
    // The status the program ends with once the quit sequence has replied: 1 when processes it started
    // could not be ended and still run.
    int quitStatus() const { return m_quitStatus; }

    void applicationDidFinishLaunching();
    // A push of workspace sync; its content is not read.
    void remoteNotificationReceived();
    // Before each update of the application: the notes Format menu back in place and refreshed.
    void applicationWillUpdate();
    // A request to quit from the window, the menu or a termination signal. A `later` answer that starts
    // the quit sequence is followed by exactly one replyToApplicationShouldTerminate().
    TerminateReply applicationShouldTerminate();
    // Asks, and ends the application at once when the answer is `now`.
    void requestQuit();

    // The quit sequence; ends with the reply.
    platform::ModelTask<> performQuit(QPointer<OrvaneAppModel> quittingModel);
    void replyToApplicationShouldTerminate(bool terminate);

    static constexpr auto saveFailureTitle = "Notes and Tasks could not be saved";
    static constexpr auto saveFailureDetail = "Orvane will stay open. Retry the save or export an encrypted backup from Notes or Tasks.";

Q_SIGNALS:
    void awaitingTerminationChanged();
    // The answer to a quit request that was answered `later`.
    void terminationReplied(bool terminate);

private:
    platform::ModelTask<> showSaveFailure();
    void setAwaitingTermination(bool awaiting);

    Seams m_seams;
    bool m_awaitingTermination = false;
    int m_quitStatus = 0;
    platform::OwnedTasks m_tasks;
};

} // namespace orvane
