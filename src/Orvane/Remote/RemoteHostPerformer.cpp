// The actions a controller asks of this machine, on the window's own models. Everything a controller
// sends is outside input: paths are resolved to real folders before any model sees them, profiles are
// looked up among the host's own, and run identifiers must be plain folder names.
#include "Orvane/Remote/RemoteHostWorkspace.h"

#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Git/GitOperation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/AppArtifacts.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Remote/RemoteActionError.h"
#include "OrvanePresentation/Remote/RemoteActionName.h"
#include "OrvanePresentation/Remote/RemoteArtifactPaste.h"
#include "OrvanePresentation/Remote/RemoteDirectoryList.h"
#include "OrvanePresentation/Remote/RemoteWorkbench.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/CoreWork.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <climits>
#include <cstdlib>

namespace orvane {

namespace {

// Ends the action by throwing. As it never returns, the code after a check may use the value that
// was checked; the exception leaves through the coroutine's task to whoever awaits it.
[[noreturn]] void refuseAction(const char *text) { throw RemoteActionError(QString::fromUtf8(text)); }

// A host path sent by a controller, judged by where it really leads: the existing folder (or file) it
// resolves to, or none for a text that is too long, holds a NUL, or leads nowhere of that kind.
enum class HostPathKind { folder, file };
// Callers use the returned path and not the one that was sent: a link at /home/me/app that leads
// to /srv/app gives /srv/app, and the kind is tested on that target.
std::optional<QString> hostRealPath(const QString &path, HostPathKind kind)
{
    const QByteArray bytes = path.toUtf8();
    // The limit counts UTF-8 bytes, not characters. The NUL test has to come before realpath,
    // which reads a C string and would judge only the part in front of the NUL.
    if (bytes.isEmpty() || bytes.size() > 4096 || bytes.contains('\0')) return std::nullopt;
    char resolved[PATH_MAX];
    // realpath follows links and removes "." and ".." parts; it fails when a component does not
    // exist, so a folder yet to be created is refused as well.
    if (!::realpath(bytes.constData(), resolved)) return std::nullopt;
    const QString real = QString::fromUtf8(resolved);
    const QFileInfo info(real);
    if (kind == HostPathKind::folder ? !info.isDir() : !info.isFile()) return std::nullopt;
    return real;
}

// Turns an id from a request into the host's own catalog entry. A missing id and an unknown id
// both give none, so callers need one check; the entry is a copy and stays valid across a
// suspension.
std::optional<CatalogEntry> listedProject(const OrvaneAppModel &model, const std::optional<QUuid> &id)
{
    if (!id) return std::nullopt;
    for (const CatalogEntry &entry : model.projects())
        if (entry.id == *id) return entry;
    return std::nullopt;
}

// Sets the link's flag around a call the host runs for a controller, so that no model hands the
// operation back to a host; the earlier value comes back when the scope ends.
class HostActionGuard {
public:
    // The earlier value is read before the constructor body sets the flag. With a null link it is
    // false, and the guard then does nothing.
    explicit HostActionGuard(std::shared_ptr<RemoteWorkspaceLink> link) : m_link(std::move(link)), m_before(m_link && m_link->acceptingHostActions)
    {
        if (m_link) m_link->acceptingHostActions = true;
    }
    ~HostActionGuard()
    {
        // Restoring instead of clearing lets guards nest: if an outer guard found false and an
        // inner one found true, the flag stays true after the inner scope and returns to false
        // after the outer one.
        if (m_link) m_link->acceptingHostActions = m_before;
    }
    HostActionGuard(const HostActionGuard &) = delete;
    HostActionGuard &operator=(const HostActionGuard &) = delete;

private:
    // Must stay declared before m_before, whose initializer reads m_link; members are initialized
    // in declaration order, and the constructor's parameter has been moved from by then.
    std::shared_ptr<RemoteWorkspaceLink> m_link;
    bool m_before;
};

// A run's identifier is the name of its evidence folder: one plain path component.
bool plainRunName(const QString &sessionID)
{
    // The names "." and ".." hold no slash, so the last test would let them through; they would
    // lead to the storage folder itself or to its parent.
    if (sessionID.isEmpty() || sessionID == QLatin1String(".") || sessionID == QLatin1String("..")) return false;
    // Measured in UTF-8 bytes: 128 letters of two bytes each make 256 and are refused, though the
    // text has only 128 characters.
    if (sessionID.toUtf8().size() > 255) return false;
    return !sessionID.contains(QLatin1Char('/')) && !sessionID.contains(QChar(0));
}

// Gives none for a missing key, for text that is not a plain decimal number and for a value beyond
// 64 bits. Callers cannot tell these cases apart and treat each as an argument that was not sent.
std::optional<std::int64_t> decimalArgument(const QMap<QString, QString> &arguments, const QString &key)
{
    // Checked before the conversion because toLongLong by itself also accepts surrounding spaces.
    // "+12" and "-3" pass; "0x10", " 7" and an empty text do not.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = arguments.value(key);
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The pattern sets no length limit, so overflow shows up only here: 9223372036854775807 is
    // returned, while 9223372036854775808 clears ok and gives none.
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A remote URL a controller may add: a plain network or file address, or the scp form user@host:path.
bool acceptableRemoteURL(const QString &url)
{
    // A leading dash could be read by git as an option, and "::" is git's syntax for naming a
    // transport helper, as in ext::command. The "::" test covers the whole text, so an address
    // holding [::1] is refused too.
    if (url.isEmpty() || url.startsWith(QLatin1Char('-')) || url.contains(QChar(0)) || url.contains(QLatin1String("::"))) return false;
    for (const char *scheme : {"https://", "http://", "ssh://", "git://", "file://"})
        if (url.startsWith(QLatin1String(scheme))) return url.size() > qsizetype(std::strlen(scheme));
    static const QRegularExpression scp(QStringLiteral("^[A-Za-z0-9._-]+@[A-Za-z0-9.-]+:[^\\s]+$"));
    return scp.match(url).hasMatch();
}

} // namespace

// Tells the caller which messages must not overlap with others. Only Git qualifies; its perform()
// may stay suspended for as long as the Git wait lasts.
bool RemoteHostPerformer::runsAlone(const RemoteMessage &message) { return message.name == RemoteActionName::git; }

// The entry point for every action: it checks the workspace and the name once, then hands over to
// the performer for that group. Refusals are thrown as RemoteActionError, while an outcome without
// content means that the action was carried out or started.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::perform(RemoteMessage message, std::function<bool()> live,
                                                                      platform::Cancellation cancellation)
{
    // The performers below use the model and its link without asking again at their start, so both
    // have to be known here.
    if (!m_models.model || !m_models.model->remoteLink()) refuseAction("The workspace is unavailable.");
    const QString name = message.name.value_or(QString());
    // The groups below rely on this list. performTerminal and performShared treat their last
    // action as the remaining case, and performSelection answers an unmatched name with an empty
    // outcome, so a new name needs a branch of its own as well as a place here.
    if (!message.name || !RemoteActionName::all().contains(name)) refuseAction("That action is not available.");
    // A message without a body is handled as one with all fields absent, which leaves each action
    // to apply its default or refuse.
    const RemoteActionBody body = message.body.value_or(RemoteActionBody());
    namespace N = RemoteActionName;
    // The only group that gets the session's liveness and cancellation, because it polls for a
    // result.
    if (name == N::git) co_return co_await performGit(body, live, cancellation);
    if (name == N::consolePage || name == N::debuggerReport || name == N::copyLogPath || name == N::copyRunContext || name == N::revealLog) {
        // Arguments of a coroutine call are named first: g++ 12 destroys a temporary one twice.
        const QMap<QString, QString> arguments = message.arguments.value_or(QMap<QString, QString>());
        co_return co_await performRunInspection(name, body, arguments);
    }
    if (name == N::discoverTerminals || name == N::launchTerminal || name == N::startTerminal || name == N::stopTerminal
        || name == N::closeTerminal || name == N::renameTerminal || name == N::resizeTerminal || name == N::viewTerminal
        || name == N::configureTerminal || name == N::claudeSetup)
        co_return co_await performTerminal(name, body);
    if (name == N::editContent || name == N::disconnectSentry || name == N::setWorkspaceSync || name == N::syncWorkspace
        || name == N::reviewWorkspaceConflicts || name == N::connectWorkspace)
        co_return co_await performShared(name, body);
    co_return co_await performSelection(name, body);
}

// Handles folder listing, workbench changes, project choices and run control. Name and body are
// taken by value, so they live in the coroutine's frame while the listing is awaited. The steps
// run in the order check, resolve, act.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::performSelection(QString name, RemoteActionBody body)
{
    namespace N = RemoteActionName;
    OrvaneAppModel &model = *m_models.model;
    RemoteActionOutcome outcome;
    const QString value = body.value.value_or(QString());
    if (name == N::listDirectory) {
        // Reading a folder may block on a slow disk: off the GUI thread.
        const std::optional<QString> path = body.value;
        const QUrl home = QUrl::fromLocalFile(QDir::homePath());
        // Captures copies, since it runs on another thread and must not touch the model or the
        // message.
        const auto listing = [path, home] { return RemoteDirectoryList::list(path, 2000, home); };
        // The listing gets a token that nothing here cancels, so the end of a session does not cut
        // it short.
        const platform::Cancellation uncancelled;
        outcome.listing = co_await platform::coreWork(uncancelled, listing);
        co_return outcome;
    }
    if (name == N::setWorkbench) {
        if (!m_models.navigation) refuseAction("The workspace is unavailable.");
        // A missing value means the console section, and a missing enabled flag below opens the
        // diagnostics area. setProvisioning takes the opposite default and stays off unless told
        // otherwise.
        const RemoteWorkbenchTab tab(body.value.value_or(QStringLiteral("console")), body.tab);
        HostActionGuard guard(model.remoteLink());
        m_models.navigation->setDiagnosticsOpen(body.enabled.value_or(true));
        m_models.navigation->setSection(tab.selection());
        co_return outcome;
    }
    // Checks first, so a refusal changes nothing.
    if (name == N::selectConfiguration && value.isEmpty()) refuseAction("Choose a configuration.");
    // The can... checks ask the model at this moment. No suspension lies between them and the
    // calls below, so the answer still holds when the action runs.
    if (name == N::buildAndRun && !model.canBuildAndRun()) refuseAction("Run is not available.");
    if (name == N::stopRun && !model.canStopRun()) refuseAction("There is no run to stop.");
    if (name == N::pauseOrContinue && !model.canPauseOrContinue()) refuseAction("Pause is not available.");
    // Filled only for the actions that carry a path. The calls below dereference it for addProject
    // and chooseToolchain, which is valid because both refuse above when nothing was resolved.
    std::optional<QString> resolved;
    if (name == N::addProject) {
        if (value.isEmpty()) refuseAction("Choose a project.");
        resolved = hostRealPath(value, HostPathKind::folder);
        if (!resolved) refuseAction("Choose a project.");
    } else if (name == N::chooseToolchain) {
        if (value.isEmpty()) refuseAction("Choose an Xcode.");
        resolved = hostRealPath(value, HostPathKind::folder);
        if (!resolved) refuseAction("Select an Xcode application that contains the developer tools.");
    } else if (name == N::setDerivedData && !value.isEmpty()) {
        // Not reached for an empty value: that leaves resolved unset, which is the request to go
        // back to the default build folder and not an error.
        resolved = hostRealPath(value, HostPathKind::folder);
        if (!resolved) refuseAction("That folder is not available.");
    }
    // Taken after the last refusal and held to the end of the function, so it covers whichever
    // call in the chain runs.
    HostActionGuard guard(model.remoteLink());
    if (name == N::selectProject) model.selectProject(body.projectID);
    else if (name == N::selectTarget) model.selectTarget(body.value);
    else if (name == N::selectScheme) model.selectScheme(body.value);
    else if (name == N::selectConfiguration) model.selectConfiguration(value);
    else if (name == N::selectDestination) model.selectDestination(body.value);
    else if (name == N::refreshProject) model.refreshProject();
    else if (name == N::buildAndRun) model.buildAndRun();
    else if (name == N::stopRun) model.stopRun();
    else if (name == N::pauseOrContinue) model.pauseOrContinue();
    else if (name == N::addProject) model.addProject(fileLocation(*resolved, true));
    else if (name == N::chooseToolchain) {
        model.setDeveloperDirectory(fileLocation(*resolved, true));
        // The path is read back from the model after the change, so the log shows what the model
        // now holds and not what was sent.
        if (m_log) m_log(QStringLiteral("A controlling device chose the developer tools at %1").arg(model.developerDirectory()));
    } else if (name == N::setDerivedData) {
        model.setDerivedDataLocation(resolved ? std::optional<QUrl>(fileLocation(*resolved, true)) : std::nullopt);
        if (m_log) m_log(QStringLiteral("A controlling device set the build folder to %1").arg(resolved.value_or(QStringLiteral("the default"))));
    } else if (name == N::setProvisioning) model.setAllowProvisioningUpdates(body.enabled.value_or(false));
    else if (name == N::revealStorage) model.revealStorage();
    co_return outcome;
}

// Answers questions about one run: a console page, a debugger report, or its log file to copy or
// reveal. The first two return text from the model; the log actions first gather the run's
// artifact details, and report a failure to do so inside the outcome instead of throwing it.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::performRunInspection(QString name, RemoteActionBody body,
                                                                                   QMap<QString, QString> arguments)
{
    namespace N = RemoteActionName;
    const QString sessionID = body.value.value_or(QString());
    if (sessionID.isEmpty()) refuseAction("Choose a run.");
    RemoteActionOutcome outcome;
    if (name == N::consolePage) {
        // The search text reaches the index as a bound, quoted phrase, never as query syntax.
        const bool caseSensitive = arguments.value(QStringLiteral("case")) == QLatin1String("1");
        QPointer<OrvaneAppModel> model = m_models.model;
        const QString text = arguments.value(QStringLiteral("text"));
        const QString stream = arguments.value(QStringLiteral("stream"));
        const auto page = co_await model->remoteConsolePage(sessionID, text, stream, caseSensitive);
        // The page is a pair of the text and an optional issue. The issue becomes a list of one
        // entry, or an empty list when there is none.
        outcome.artifact = RemoteArtifactResult{sessionID, N::consolePage, std::nullopt, page.first,
                                                page.second ? QStringList{*page.second} : QStringList(), QStringLiteral("Console")};
        co_return outcome;
    }
    if (name == N::debuggerReport) {
        QPointer<OrvaneAppModel> model = m_models.model;
        // A missing or malformed thread or frame is passed on as none and does not refuse the
        // report.
        const QString report = co_await model->debuggerReport(sessionID, decimalArgument(arguments, QStringLiteral("thread")),
                                                              decimalArgument(arguments, QStringLiteral("frame")));
        outcome.artifact = RemoteArtifactResult{sessionID, N::debuggerReport, std::nullopt, report, {}, QStringLiteral("Debugger")};
        co_return outcome;
    }
    // copyLogPath is the remaining case here, so another log action added to the dispatch would be
    // answered as a path copy until it has its own branch.
    const QString kind = name == N::copyRunContext ? RemoteArtifactPaste::copyContext
                         : name == N::revealLog    ? RemoteArtifactPaste::reveal
                                                   : RemoteArtifactPaste::copyPath;
    // Builds the answer for a log that cannot be prepared: no path, no text and a single issue.
    // The controller thus gets a result for this run and kind that says why.
    const auto unprepared = [&](const QString &issue) {
        return RemoteArtifactResult{sessionID, kind, std::nullopt, std::nullopt, {issue}, QStringLiteral("Cannot prepare run log")};
    };
    // Has to come before AppArtifacts::details, which receives the identifier together with the
    // storage root; "../other" stops here.
    if (!plainRunName(sessionID)) {
        outcome.artifact = unprepared(QStringLiteral("Invalid run identifier"));
        co_return outcome;
    }
    QPointer<OrvaneAppModel> model = m_models.model;
    RunArtifactDetails details;
    // Kept outside the try block so that the text outlives the exception. Only std::exception is
    // turned into an issue; anything else leaves through the task.
    std::optional<QString> failure;
    try {
        const QUrl storageRoot = model->storageRoot();
        const std::optional<ConsoleTranscriptStatus> transcript = model->transcriptStatus(sessionID);
        details = co_await AppArtifacts::details(storageRoot, sessionID, transcript);
    } catch (const std::exception &error) {
        failure = platform::errorDescription(error);
    }
    if (failure) {
        outcome.artifact = unprepared(*failure);
        co_return outcome;
    }
    // The model may have been destroyed while the details were awaited, and the QPointer is null
    // then. The details are a local value and stay usable.
    if (!model) refuseAction("The workspace is unavailable.");
    const QString path = filePath(details.log.url);
    // Revealing happens on this computer. For the copy actions the text only travels back in the
    // outcome, and nothing is copied here.
    if (kind == RemoteArtifactPaste::reveal) model->reveal(details.log.url);
    // copyContext sends the context text as its content; the other kinds pass the path itself.
    const RemoteArtifactPaste::Decision decision =
        RemoteArtifactPaste::decide(kind, path, kind == RemoteArtifactPaste::copyContext ? details.contextText : path, details.issues);
    outcome.artifact = RemoteArtifactResult{sessionID, kind, path, decision.text, decision.issues, decision.message};
    co_return outcome;
}

// Runs the terminal actions one branch at a time. Each branch checks its own fields before it
// takes the guard, and the pointers are QPointers because launching and discovery suspend, after
// which either object may be gone.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::performTerminal(QString name, RemoteActionBody body)
{
    namespace N = RemoteActionName;
    QPointer<AppTerminals> terminals = m_models.terminals;
    QPointer<OrvaneAppModel> model = m_models.model;
    RemoteActionOutcome outcome;
    if (name == N::viewTerminal) {
        // Without terminals there is nothing to view, so this is answered as done, unlike the
        // other terminal actions, which refuse.
        if (!terminals) co_return outcome;
        HostActionGuard guard(model->remoteLink());
        terminals->setControllerViewedTab(body.tab);
        co_return outcome;
    }
    if (name == N::discoverTerminals) {
        if (!terminals) refuseAction("Terminals are unavailable.");
        outcome.installations = co_await terminals->runDiscovery();
        co_return outcome;
    }
    if (name == N::launchTerminal) {
        // One text serves all the checks in this branch, so the controller sees the same sentence
        // whichever of them failed.
        constexpr const char *failed = "The terminal could not be started.";
        if (!terminals || !body.terminal) refuseAction(failed);
        const RemoteTerminalRequest request = *body.terminal;
        // The project named in the terminal request goes first, and the body's own is used only
        // when that is absent. An unknown id in the request is refused without trying the other.
        const std::optional<CatalogEntry> project = listedProject(*model, request.projectID ? request.projectID : body.projectID);
        if (!project) refuseAction(failed);
        const TerminalProfile sent = request.profile.value_or(TerminalProfile::shell());
        // From here on the profile is the one hostProfile found on this computer; the sent one
        // served only to look it up.
        const std::optional<TerminalProfile> profile = co_await hostProfile(sent);
        if (!profile) refuseAction(failed);
        // Left empty when no directory was sent, which openTab receives as such. A directory that
        // was sent but does not resolve is refused and not replaced by a default.
        std::optional<QUrl> folder;
        if (request.directory) {
            const std::optional<QString> real = hostRealPath(*request.directory, HostPathKind::folder);
            if (!real) refuseAction(failed);
            folder = fileLocation(*real, true);
        }
        // hostProfile may have suspended, so both pointers are tested again before use.
        if (!terminals || !model) refuseAction(failed);
        HostActionGuard guard(model->remoteLink());
        outcome.tab = terminals->openTab(*profile, *project, folder, request.conversation);
        if (!outcome.tab) refuseAction(failed);
        co_return outcome;
    }
    if (name == N::startTerminal) {
        constexpr const char *failed = "The terminal could not be started.";
        if (!terminals) refuseAction(failed);
        // Here the body's tab goes before the one in the terminal request; configureTerminal asks
        // in the reverse order.
        const std::optional<QUuid> tabID = body.tab ? body.tab : (body.terminal ? body.terminal->tabID : std::nullopt);
        if (!tabID) refuseAction(failed);
        std::optional<ProjectTerminal> tab;
        for (const ProjectTerminal &candidate : terminals->allTabs())
            if (candidate.id == *tabID) {
                tab = candidate;
                break;
            }
        if (!tab) refuseAction(failed);
        // Looked up from the tab and not from the request, so a project id that was sent has no
        // effect. A tab whose project is no longer listed cannot be started.
        const std::optional<CatalogEntry> project = listedProject(*model, tab->projectID);
        if (!project) refuseAction(failed);
        HostActionGuard guard(model->remoteLink());
        // A new conversation needs an explicit true; a request without terminal data, or without
        // that field, counts as false.
        terminals->start(*tab, *project, body.terminal && body.terminal->newConversation.value_or(false));
        co_return outcome;
    }
    if (name == N::stopTerminal || name == N::closeTerminal) {
        const bool stopping = name == N::stopTerminal;
        if (!terminals || !body.tab) refuseAction(stopping ? "The terminal could not be stopped." : "The terminal could not be closed.");
        HostActionGuard guard(model->remoteLink());
        // Awaited, so the answer goes back only after the terminals have finished stopping or
        // closing the tab.
        if (stopping) co_await terminals->stop(*body.tab);
        else co_await terminals->close(*body.tab);
        co_return outcome;
    }
    if (name == N::renameTerminal) {
        // The emptiness test also covers an absent value, which makes the dereference of
        // body.value below valid.
        if (!terminals || !body.tab || body.value.value_or(QString()).isEmpty()) refuseAction("The terminal could not be renamed.");
        HostActionGuard guard(model->remoteLink());
        terminals->rename(*body.tab, *body.value);
        co_return outcome;
    }
    if (name == N::resizeTerminal) {
        // The terminal host takes sizes of 1 to 1,000 cells only.
        const auto inRange = [](const std::optional<std::int64_t> &cells) { return cells && *cells >= 1 && *cells <= 1000; };
        if (!terminals || !body.tab || !inRange(body.columns) || !inRange(body.rows)) refuseAction("The terminal could not be resized.");
        HostActionGuard guard(model->remoteLink());
        terminals->resize(*body.tab, *body.columns, *body.rows);
        co_return outcome;
    }
    if (name == N::configureTerminal) {
        constexpr const char *failed = "The terminal command could not be saved.";
        if (!terminals || !body.terminal || !body.terminal->profile || !body.terminal->directory) refuseAction(failed);
        const std::optional<QUuid> tabID = body.terminal->tabID ? body.terminal->tabID : body.tab;
        if (!tabID) refuseAction(failed);
        const std::optional<QString> real = hostRealPath(*body.terminal->directory, HostPathKind::folder);
        if (!real) refuseAction(failed);
        // The controlling window's command sheet edits a tab's command here: the sent profile is kept.
        HostActionGuard guard(model->remoteLink());
        terminals->edit(*tabID, *body.terminal->profile, fileLocation(*real, true));
        co_return outcome;
    }
    // claudeSetup
    if (!terminals || !body.claude || !body.projectID) refuseAction("The Claude setup could not be saved.");
    HostActionGuard guard(model->remoteLink());
    terminals->setClaudeSetup(*body.claude, *body.projectID);
    co_return outcome;
}

// Maps a sent profile to one this computer already has, by its id, and gives none when there is no
// match. The shell and the saved commands are found at once; an agent has to be resolved first,
// which may suspend.
platform::ModelTask<std::optional<TerminalProfile>> RemoteHostPerformer::hostProfile(TerminalProfile sent)
{
    // Only the host's own profiles run: its shell, an installed agent, or a command saved on a tab here.
    // Whatever executable, arguments or environment came with the request are not used.
    QPointer<AppTerminals> terminals = m_models.terminals;
    if (!terminals) co_return std::nullopt;
    if (sent.id == TerminalProfile::shell().id) co_return TerminalProfile::shell();
    if (sent.id.startsWith(QLatin1String("custom-"))) {
        // The first tab with the same id supplies the whole profile. An id that no tab here
        // carries gives none, and the installed agents are not tried for it.
        for (const ProjectTerminal &tab : terminals->allTabs())
            if (tab.profile.id == sent.id) co_return tab.profile;
        co_return std::nullopt;
    }
    const TerminalProfile resolved = co_await terminals->resolveProfile(sent);
    // The terminals may have gone away during the resolution, and their installations are read
    // next.
    if (!terminals) co_return std::nullopt;
    for (const AgentInstallation &installation : terminals->installations())
        if (installation.available && installation.profile.id == resolved.id) co_return installation.profile;
    co_return std::nullopt;
}

// Starts one Git operation through the window's model, then polls the model's state until it ends,
// and answers with what the model shows. The project comes from the host's catalog, and the
// operation's name must be one that gitOperationFromString knows.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::performGit(RemoteActionBody body, std::function<bool()> live,
                                                                         platform::Cancellation cancellation)
{
    QPointer<AppGit> git = m_models.git;
    QPointer<OrvaneAppModel> model = m_models.model;
    constexpr const char *unknown = "Git could not find that project.";
    if (!git || !body.git) refuseAction(unknown);
    const RemoteGitArguments arguments = *body.git;
    const std::optional<GitOperation> operation = gitOperationFromString(arguments.operation);
    if (!operation) refuseAction(unknown);
    const std::optional<CatalogEntry> project = listedProject(*model, arguments.projectID);
    if (!project) refuseAction(unknown);
    // Asked before anything is started, because the wait below follows the project's shared state
    // and would otherwise report on a command that someone else began.
    if (git->isBusy(project->id)) refuseAction("A Git command is already running for this project.");
    // For addRemote the message field carries the URL, so that is what gets checked.
    if (*operation == GitOperation::addRemote && !acceptableRemoteURL(arguments.message)) refuseAction("Enter a remote name and URL.");

    // Names the field of the Git state that shows this operation as running. Refreshing, loading a
    // diff and every other command each have their own, and watching the wrong one would end the
    // wait at once.
    enum class Flag { refreshing, diffLoading, operation };
    Flag flag = Flag::operation;
    {
        // The guard covers only the start. It ends with this block, so the flag is not left set
        // while the loop below is suspended and the window's own user goes on working.
        HostActionGuard guard(model->remoteLink());
        if (*operation == GitOperation::status) {
            flag = Flag::refreshing;
            git->refresh(*project, true);
        } else if (*operation == GitOperation::diff || *operation == GitOperation::showCommit) {
            const GitProjectState state = git->state(project->id);
            // A diff or a commit can be shown only against a snapshot that has a repository root,
            // so a refresh must have come first.
            if (!state.snapshot || !state.snapshot->root) refuseAction("Refresh Git before reviewing changes.");
            flag = Flag::diffLoading;
            if (*operation == GitOperation::diff)
                git->select(GitSelection::file(arguments.paths.isEmpty() ? QString() : arguments.paths.last(), arguments.flags.staged), *project);
            else git->select(GitSelection::commitOf(arguments.flags.reference), *project);
        } else {
            // The working folder is derived from the catalog entry found above and not from a path
            // in the request.
            git->perform(arguments.request(AppGit::folder(*project)), *project);
        }
    }
    const auto running = [&flag](const GitProjectState &state) {
        switch (flag) {
        case Flag::refreshing: return state.refreshing;
        case Flag::diffLoading: return state.diffLoading;
        case Flag::operation: return state.operation.has_value();
        }
        return false;
    };
    // The model is expected to set its flag before the starting call returns. If it is not set
    // now, waiting would end at once and pass off an older state as this operation's result.
    if (!running(git->state(project->id))) refuseAction("Git did not start.");
    // The operation goes on on the host whatever happens here; the wait ends with the session.
    const auto started = std::chrono::steady_clock::now();
    // The pointer is tested first in each round, since the model may be destroyed during the
    // sleep. The loop also ends when the operation finishes, the session is no longer live or the
    // cancellation is set.
    while (git && running(git->state(project->id)) && live() && !cancellation.isCancelled()) {
        // Reaching the limit is not an error: the answer is then built from the state so far, with
        // the operation perhaps still running.
        if (std::chrono::steady_clock::now() - started > m_timing.gitWaitLimit) break;
        try {
            co_await platform::sleepFor(m_timing.gitPoll, cancellation);
        } catch (...) {
            // An exception from the sleep ends only the wait, so an outcome is still returned.
            break;
        }
    }
    if (!git) refuseAction(unknown);
    // Read anew after the wait; the state taken before the diff was selected would lack its
    // result.
    const GitProjectState state = git->state(project->id);
    RemoteActionOutcome outcome;
    const bool showsDiff = *operation == GitOperation::diff || *operation == GitOperation::showCommit;
    // Diff and showCommit answer with the diff text, all other operations with the command's
    // output. The issue goes along in either case, so a failed command is an ordinary outcome and
    // not an exception.
    outcome.git = RemoteGitResult{project->id, toString(*operation), state.snapshot, showsDiff ? state.diff : state.output, state.issue,
                                  state.diffTruncated, state.diffIdentity};
    co_return outcome;
}

// Handles notes, Sentry and the shared workspace. Nothing is awaited here: each branch checks,
// makes its call and answers, so the outcome says that the action was accepted and not how any
// later work ended.
platform::ModelTask<RemoteActionOutcome> RemoteHostPerformer::performShared(QString name, RemoteActionBody body)
{
    namespace N = RemoteActionName;
    RemoteActionOutcome outcome;
    QPointer<OrvaneAppModel> model = m_models.model;
    if (name == N::editContent) {
        if (!m_models.notes || !body.content) refuseAction("The note edit was empty.");
        if (!m_models.notes->ready()) refuseAction("Notes are not open on this computer yet.");
        // A returned text is the reason for a refusal and is passed to the controller unchanged;
        // none means that the content was replaced.
        if (const std::optional<QString> refused = m_models.notes->replaceContent(*body.content)) throw RemoteActionError(*refused);
        co_return outcome;
    }
    if (name == N::disconnectSentry) {
        if (!m_models.sentry || body.value.value_or(QString()).isEmpty()) refuseAction("Choose a Sentry connection.");
        HostActionGuard guard(model->remoteLink());
        m_models.sentry->disconnect(*body.value);
        co_return outcome;
    }
    if (name == N::syncWorkspace) {
        if (!m_models.sync) refuseAction("Shared Workspace is unavailable.");
        HostActionGuard guard(model->remoteLink());
        // The answer does not wait for the synchronization to finish.
        m_models.sync->syncNow();
        co_return outcome;
    }
    if (name == N::connectWorkspace) {
        // In this action projectID names the shared project, while the tab field carries the id of
        // a project in the host's catalog.
        if (!m_models.sync || !body.projectID) refuseAction("The shared project is not on this computer.");
        std::optional<SharedWorkspaceProject> known;
        for (const SharedWorkspaceProject &shared : m_models.sync->projects())
            if (!known && shared.id == *body.projectID) known = shared;
        if (!known) refuseAction("The shared project is not on this computer.");
        // Either a listed project or an existing folder is enough. With both present, the listed
        // project is used below and the folder is ignored.
        if (!listedProject(*model, body.tab) && !hostRealPath(body.value.value_or(QString()), HostPathKind::folder))
            refuseAction("Choose a project on this computer.");
        const SharedWorkspaceProject shared = *known;
        QPointer<AppWorkspaceSync> sync = m_models.sync;
        HostActionGuard guard(model->remoteLink());
        if (const std::optional<CatalogEntry> entry = listedProject(*model, body.tab)) {
            sync->connect(shared, *entry);
            co_return outcome;
        }
        // The answer goes as soon as the addition has started; the binding follows once it is listed.
        const std::optional<QString> real = hostRealPath(body.value.value_or(QString()), HostPathKind::folder);
        if (!real) refuseAction("Shared Workspace is unavailable.");
        // The callback may run after this coroutine has ended, so it holds weak pointers and its
        // own copy of the shared project, and touches no local by reference.
        model->addProject(fileLocation(*real, true), [sync, model, shared](const CatalogEntry &entry) {
            if (!sync || !model) return;
            // The guard of the outer function may be gone by the time the project is listed, so
            // the connection needs its own.
            HostActionGuard later(model->remoteLink());
            sync->connect(shared, entry);
        });
        co_return outcome;
    }
    // setWorkspaceSync, reviewWorkspaceConflicts
    if (!m_models.sync) refuseAction("Shared Workspace is unavailable.");
    HostActionGuard guard(model->remoteLink());
    // A missing flag turns synchronization off. Any other name that reaches this point marks the
    // conflict copies as reviewed.
    if (name == N::setWorkspaceSync) m_models.sync->setEnabled(body.enabled.value_or(false));
    else m_models.sync->markConflictCopiesReviewed();
    co_return outcome;
}

} // namespace orvane
