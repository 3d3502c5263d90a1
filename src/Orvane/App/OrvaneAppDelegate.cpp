#include "Orvane/App/OrvaneAppDelegate.h"

#include "Orvane/App/ZembraServices.h"
#include "Orvane/Components/OvAlert.h"
#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Terminals/QuitConfirmation.h"
#include "OrvaneHarnessCore/CoreConstants.h"
#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace orvane {

namespace {

// The models that stop side by side with the application model. Each looks its model up when it runs;
// a model that is gone by then has nothing to stop.
QCoro::Task<> shutDownTerminals(QPointer<AppTerminals> terminals)
{
    if (terminals) co_await terminals->shutdown();
}
QCoro::Task<> shutDownGit(QPointer<AppGit> git)
{
    if (git) co_await git->shutdown();
}
QCoro::Task<> shutDownProjectDetails(QPointer<AppProjectDetails> details)
{
    if (details) co_await details->shutdown();
}
QCoro::Task<> shutDownSentry(QPointer<AppSentry> sentry)
{
    if (sentry) co_await sentry->shutdown();
}
QCoro::Task<> shutDownProjectContent(QPointer<AppProjectContent> content)
{
    if (content) co_await content->shutdown();
}

} // namespace

OrvaneAppDelegate::Seams OrvaneAppDelegate::Seams::live()
{
    Seams seams;
    seams.confirm = &confirmQuitWithRunningTerminals;
    seams.terminate = [] { QCoreApplication::quit(); };
    seams.startResponsivenessMonitor = [] { ResponsivenessMonitor::shared().start(); };
    return seams;
}

OrvaneAppDelegate::OrvaneAppDelegate(Seams seams, QObject *parent) : QObject(parent), m_seams(std::move(seams)) {}

OrvaneAppDelegate::~OrvaneAppDelegate() = default;

void OrvaneAppDelegate::applicationDidFinishLaunching()
{
    if (m_seams.startResponsivenessMonitor) m_seams.startResponsivenessMonitor();
    // After this call has returned, once the main menu is in place.
    QTimer::singleShot(0, this, [] { installNoteFormatMenu(); });
    // The sync folder's watcher sends workspace sync's pushes to remoteNotificationReceived().
}

void OrvaneAppDelegate::remoteNotificationReceived()
{
    if (workspaceSync) workspaceSync->syncNow();
}

void OrvaneAppDelegate::applicationWillUpdate() { installNoteFormatMenu(); }

OrvaneAppDelegate::TerminateReply OrvaneAppDelegate::applicationShouldTerminate()
{
    if (!model) return TerminateReply::now;
    if (m_awaitingTermination) return TerminateReply::later;
    const int running = terminals ? terminals->runningCount() : 0;
    // The question names the runs the quit stops too.
    QStringList runs;
    for (const AppRunStatus &run : model->unfinishedRuns()) runs.push_back(run.label.isEmpty() ? run.projectName : run.label);
    if (!m_seams.confirm(running, QStringLiteral("Quit Orvane?"), QStringLiteral("Stop Terminals and Quit"), true, runs))
        return TerminateReply::cancel;
    // The alert's loop may have let another request in; it found the sequence already started.
    if (m_awaitingTermination) return TerminateReply::later;
    setAwaitingTermination(true);
    m_tasks.launch([this, quittingModel = model](platform::Cancellation) { return performQuit(quittingModel); },
                   false);
    return TerminateReply::later;
}

void OrvaneAppDelegate::requestQuit()
{
    if (applicationShouldTerminate() == TerminateReply::now && m_seams.terminate) m_seams.terminate();
}

platform::ModelTask<> OrvaneAppDelegate::performQuit(QPointer<OrvaneAppModel> quittingModel)
{
    // A keyring unlock prompt still open would hold every model waiting behind it: it is dismissed.
    platform::SecretStore::endPrompts();
    // 1. A session in which this Mac controls another ends first; the host learns why.
    if (services && services->remote().mode() == OrvaneRemote::Mode::live)
        co_await services->remote().endControl(RemoteDetachReason::controllerQuit);

    // 2. Notes and tasks are saved, or the application stays open.
    if (projectContent) {
        const bool saved = co_await projectContent->save();
        if (!saved) {
            setAwaitingTermination(false);
            co_await showSaveFailure();
            replyToApplicationShouldTerminate(false);
            co_return;
        }
    }

    // Start-up would otherwise go on loading notes and starting sync after the models it uses stopped,
    // and its work on other threads could outlive the application.
    if (applicationTasks) co_await applicationTasks->shutdown();

    // 3. and 4.
    if (workspaceSync) co_await workspaceSync->shutdown();
    if (services) co_await services->stop();
    // The host side of remote control reads the terminals and the window's models: it ends before they do.
    if (services) {
        if (const std::shared_ptr<RemoteHostWorkspace> host = services->remote().hostWorkspace()) co_await host->shutdown();
    }

    // 5. The remaining models side by side with the application model.
    QCoro::Task<> terminalsDone = shutDownTerminals(terminals);
    QCoro::Task<> gitDone = shutDownGit(git);
    QCoro::Task<> detailsDone = shutDownProjectDetails(projectDetails);
    QCoro::Task<> sentryDone = shutDownSentry(sentry);
    // Saved above: its autosave and loads end here.
    QCoro::Task<> contentDone = shutDownProjectContent(projectContent);
    if (quittingModel) co_await quittingModel->finishOwnedTasks();
    co_await std::move(terminalsDone);
    co_await std::move(gitDone);
    co_await std::move(detailsDone);
    co_await std::move(sentryDone);
    co_await std::move(contentDone);

    // 6. Every run and terminal has stopped: the ledger's file goes when nothing recorded remains. What
    // could not be ended stays recorded for the next launch's reaper, and the program's status says so.
    if (const std::shared_ptr<OwnedProcessLedger> ledger = OwnedProcessLedger::shared()) {
        const std::vector<ProcessRecord> left = ledger->runningProcesses();
        if (!left.empty()) {
            QStringList named;
            for (const ProcessRecord &record : left) named.push_back(record.role + QLatin1Char(' ') + QString::number(record.pid));
            core::processLogger().error(QStringLiteral("Quitting while %1 owned process%2 could not be ended: %3; the next launch stops %4")
                                            .arg(left.size())
                                            .arg(left.size() == 1 ? QString() : QStringLiteral("es"))
                                            .arg(named.join(QStringLiteral(", ")))
                                            .arg(left.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
            m_quitStatus = 1;
        }
        ledger->close();
    }

    // 7.
    replyToApplicationShouldTerminate(true);
}

platform::ModelTask<> OrvaneAppDelegate::showSaveFailure()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setObjectName(QStringLiteral("quit-save-failed"));
    alert->setWindowTitle(QStringLiteral("Orvane"));
    applyDesignAlert(*alert);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromUtf8(saveFailureTitle));
    alert->setInformativeText(QString::fromUtf8(saveFailureDetail));
    QPushButton *keepOpen = alert->addButton(QStringLiteral("Keep Open"), QMessageBox::AcceptRole);
    keepOpen->setObjectName(QStringLiteral("quit-keep-open"));
    alert->setDefaultButton(keepOpen);
    alert->setEscapeButton(keepOpen);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
    co_await qCoro(alert.get(), &QMessageBox::finished);
}

void OrvaneAppDelegate::replyToApplicationShouldTerminate(bool terminate)
{
    Q_EMIT terminationReplied(terminate);
    if (terminate && m_seams.terminate) m_seams.terminate();
}

void OrvaneAppDelegate::setAwaitingTermination(bool awaiting)
{
    if (m_awaitingTermination == awaiting) return;
    m_awaitingTermination = awaiting;
    Q_EMIT awaitingTerminationChanged();
}

} // namespace orvane
