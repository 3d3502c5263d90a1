// Starting, feeding and ending the terminals of the tabs.
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFolder.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "Platform/FutureAwait.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace orvane {

namespace {

const QString couldNotResume = QStringLiteral(
    "The conversation could not be resumed. Check the terminal output, retry Resume, or start a new conversation.");
const QString endedUnexpectedly = QStringLiteral("The terminal ended unexpectedly.");
const QString pasteTooLarge = QStringLiteral("The paste is too large. Paste at most 1 MiB at a time.");

// Empty for a profile that maps to no agent, so start() clears any notice left by an earlier run.
std::optional<QString> agentNotice(const TerminalProfile &profile)
{
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(profile);
    if (!agent) return std::nullopt;
    return agent->resumeNotice();
}

} // namespace

// Launch restore.

void AppTerminals::resumeOnLaunch(const QList<CatalogEntry> &projects)
{
    // Restoring happens at most once per model. m_restored is set only after every condition here
    // holds, so a call made before loading, or before prepareOutput is set, does not use up that
    // one attempt.
    if (!m_loaded || !m_writable || m_restored || quitting() || m_isPreview || !prepareOutput) return;
    m_restored = true;
    QSet<QString> keys;
    // A copy, because start() changes m_tabs and emits tabsChanged while this loop is running.
    const QList<ProjectTerminal> tabs = m_tabs;
    for (const ProjectTerminal &tab : tabs) {
        // The flag is optional: unset and false both leave the tab alone.
        if (tab.restoreOnLaunch != true) continue;
        if (!verified(tab)) {
            setState(tab.id, TerminalTabState::failed(
                                 QStringLiteral("No verified conversation ID was saved. Start the CLI and select the conversation there.")));
            continue;
        }
        const QString key = conversationKey(tab);
        if (keys.contains(key)) {
            setState(tab.id, TerminalTabState::failed(
                                 QStringLiteral("Another tab is restoring this conversation. Start a new conversation in this tab.")));
            continue;
        }
        // The first tab in list order claims the conversation, even if its project then turns out
        // to be missing. A second tab with the same key is refused in either case.
        keys.insert(key);
        const auto project = std::find_if(projects.cbegin(), projects.cend(), [&](const CatalogEntry &entry) { return entry.id == tab.projectID; });
        if (project == projects.cend()) {
            setState(tab.id, TerminalTabState::failed(
                                 QStringLiteral("The project is unavailable. Restore the project before resuming this conversation.")));
            continue;
        }
        start(tab, *project, false);
    }
}

// Start.

void AppTerminals::start(const ProjectTerminal &requested, const CatalogEntry &project, bool newConversation)
{
    // Only the id of the requested tab is used. The rest is read from m_tabs further down, so a
    // caller holding an outdated copy cannot bring old settings back.
    const QUuid tabID = requested.id;
    if (controlling()) {
        RemoteTerminalRequest request;
        request.projectID = project.id;
        request.tabID = tabID;
        request.newConversation = newConversation;
        // Staged before the action is sent: the action carries just the tab id, while the request
        // also holds the project and the newConversation choice.
        remoteLink->stageTerminal(request);
        remoteLink->intercept(RemoteWorkspaceAction::startTerminal(tabID));
        return;
    }
    if (!m_writable || quitting() || m_isPreview) return;
    if (state(tabID).isLive()) return;
    ProjectTerminal *entry = findTab(tabID);
    if (!entry || entry->projectID != project.id) return;

    // Dropping the conversation sends the tab through the next block, which picks the project's
    // present Claude setup instead of the one saved with the old conversation.
    if (newConversation) {
        entry->conversation.reset();
        entry->restoreOnLaunch = false;
        entry->claudeSetup.reset();
        Q_EMIT tabsChanged();
        save();
        // Looked up again because slots of tabsChanged may have altered m_tabs, which would leave
        // the old pointer dangling.
        entry = findTab(tabID);
    }
    // A tab with a saved conversation skips this and keeps its recorded setup. For other agents
    // and plain shells setup stays empty, which also clears a leftover value.
    if (!entry->conversation) {
        const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(entry->profile);
        std::optional<ClaudeLaunchSetup> setup;
        if (agent && *agent == TerminalAgent::claude) {
            try {
                setup = claudeSetup(project.id).launchSetup();
            } catch (const std::exception &error) {
                setState(tabID, TerminalTabState::failed(platform::errorDescription(error)));
                return;
            }
        }
        if (entry->claudeSetup != setup) {
            entry->claudeSetup = setup;
            Q_EMIT tabsChanged();
        }
    }

    // A copy from here on, since the signals emitted below could invalidate the entry pointer.
    const ProjectTerminal tab = *entry;
    // Each run gets its own id, separate from the tab's. A late report from an earlier run of the
    // same tab then fails the id check in apply() and is ignored.
    const QUuid live = QUuid::createUuid();
    const QUrl directory = tab.conversation ? tab.conversation->directory : tab.directory;
    if (tab.conversation) {
        if (!verified(tab)) {
            setState(tabID, TerminalTabState::failed(QStringLiteral("The saved conversation does not match this command. Start a new conversation.")));
            return;
        }
        // Two tabs clash only when agent, conversation id (ignoring case) and setup key all match.
        // The same id under a different setup key may be open twice.
        const QString key = setupKey(tab);
        for (const ProjectTerminal &other : m_tabs) {
            if (other.id == tabID || !state(other.id).isLive() || !other.conversation) continue;
            if (other.conversation->agent == tab.conversation->agent
                && other.conversation->id.compare(tab.conversation->id, Qt::CaseInsensitive) == 0 && setupKey(other) == key) {
                setState(tabID, TerminalTabState::failed(QStringLiteral("This conversation is already open in another terminal.")));
                return;
            }
        }
    }
    if (!prepareOutput) {
        setState(tabID, TerminalTabState::failed(QStringLiteral("The terminal view is unavailable.")));
        return;
    }

    // From here the tab counts as live. The live id has to be stored before the process is
    // observed or created, because apply() drops any report whose id does not match it.
    OutputSink sink = prepareOutput(tabID);
    m_relay->reset(tabID);
    m_liveIDs.insert(tabID, live);
    setState(tabID, TerminalTabState::starting());
    removeMark(m_bells, tabID, &AppTerminals::bellsChanged);
    removeMark(m_blocked, tabID, &AppTerminals::blockedChanged);
    removeMark(m_working, tabID, &AppTerminals::workingChanged);
    if (tab.conversation)
        m_resuming.insert(tabID);
    else
        m_resuming.remove(tabID);
    setResumeNotice(tabID, agentNotice(tab.profile));
    if (ProjectTerminal *stored = findTab(tabID)) {
        // Agent tabs are marked for the next launch and plain shells are not. apply() and stop()
        // clear the mark when the run ends outside a quit, so it survives mainly for tabs still
        // running at quit.
        stored->restoreOnLaunch = TerminalAgent::fromProfile(tab.profile).has_value();
        Q_EMIT tabsChanged();
    }
    save();

    // Output never passes through this thread: the relay keeps it for a controlling window, the sink
    // hands it to the view, which completes it once taken.
    const std::shared_ptr<TerminalOutputRelay> relay = m_relay;
    // Captures the relay and the sink, not the model, so it needs no access to model state.
    // Without a sink, completion is called at once; otherwise nothing would ever report the chunk
    // as taken.
    TerminalServices::Output output = [relay, sink, tabID](const QByteArray &chunk, std::function<void()> completion) {
        relay->record(chunk, tabID);
        if (sink)
            sink(chunk, std::move(completion));
        else
            completion();
    };
    // Reports can arrive after the model is gone. They are queued to the application object's
    // thread, and the pointer is tested there, when the call runs, not when it is posted.
    QPointer<AppTerminals> self(this);
    TerminalServices::StateReport report = [self, tabID](const TerminalState &state) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, tabID, state] { if (self) self->apply(state, tabID); }, Qt::QueuedConnection);
    };
    // Registered before the process is created, so its first output and state already have a
    // receiver.
    m_services.observe(live, std::move(output), std::move(report));

    TerminalLaunch launch;
    launch.id = live;
    launch.projectID = project.id;
    launch.profile = tab.conversation ? tab.profile : tab.profile.forNewConversation();
    launch.directory = directory;
    const auto size = m_dimensions.find(tabID);
    // Until the view has reported a size, the process starts with 100 columns and 24 rows.
    // startBody sends the known size again once creation is done.
    launch.columns = size == m_dimensions.end() ? 100 : size->first;
    launch.rows = size == m_dimensions.end() ? 24 : size->second;
    launch.conversation = tab.conversation;
    launch.claudeSetup = tab.claudeSetup;

    // Not cancelled at quit: a process created meanwhile must still be stopped.
    const auto handle = launchOwnedTask(false, [this, tabID, launch, live](platform::Cancellation cancellation) {
        return startBody(tabID, launch, live, std::move(cancellation));
    });
    if (handle) m_starts.insert(tabID, StartEntry{live, handle->finished});
}

platform::ModelTask<> AppTerminals::startBody(QUuid tabID, TerminalLaunch launch, QUuid live, platform::Cancellation)
{
    // Erases the entry only while it still belongs to this run, so an older start that finishes
    // late leaves a newer one's entry in place.
    auto ownsStart = [this, tabID, live] {
        const auto found = m_starts.find(tabID);
        if (found != m_starts.end() && found->liveID == live) m_starts.erase(found);
    };
    std::optional<TerminalState> first;
    std::exception_ptr failure;
    try {
        first = co_await m_services.create(launch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The tab is touched only if this run is still its current one. contains() is needed too,
        // because value() gives a null id for a missing key.
        if (m_liveIDs.value(tabID) == live && m_liveIDs.contains(tabID)) {
            setState(tabID, TerminalTabState::failed(platform::errorDescription(failure)));
            m_liveIDs.remove(tabID);
            removeMark(m_working, tabID, &AppTerminals::workingChanged);
            if (endOutput) endOutput(tabID);
        }
        m_services.forget(live);
        ownsStart();
        co_return;
    }
    if (m_liveIDs.contains(tabID) && m_liveIDs.value(tabID) == live && !quitting()) {
        // A queued report may have been applied during the await. The state returned by create()
        // is used only while the tab is still starting, so it cannot overwrite newer news such as
        // an exit.
        if (state(tabID).kind() == TerminalTabState::Kind::starting) apply(*first, tabID);
        // The view may have been resized after the launch values were filled in, so the latest
        // size is sent once the process exists.
        if (const auto size = m_dimensions.find(tabID); size != m_dimensions.end()) {
            const std::pair<int, int> dimensions = *size;
            try {
                co_await m_services.resize(live, dimensions.first, dimensions.second);
            } catch (...) {
                // The view asks again when its size changes.
            }
        }
        ownsStart();
        co_return;
    }
    // Reached when the app is quitting or the tab no longer belongs to this run: the process that
    // was just created is stopped. If the tab has moved on, apply() ignores the result because the
    // ids differ.
    const TerminalState ended = co_await m_services.stop(live);
    apply(ended, tabID);
    ownsStart();
}

// Every state report ends up here, whether queued by the observer or returned by create() and
// stop(). It records what the tab should remember first, then sets the visible state, and releases
// the run's resources if the process has ended.
void AppTerminals::apply(const TerminalState &report, const QUuid &tabID)
{
    if (!m_liveIDs.contains(tabID) || m_liveIDs.value(tabID) != report.id) return;
    ProjectTerminal *tab = findTab(tabID);
    const std::optional<TerminalAgent> agent = tab ? TerminalAgent::fromProfile(tab->profile) : std::nullopt;

    if (report.claudeSetup && ClaudeLaunchSetup::isValid(report.claudeSetup->name, report.claudeSetup->configurationDirectory) && tab
        && agent == TerminalAgent::claude && tab->claudeSetup != report.claudeSetup) {
        tab->claudeSetup = report.claudeSetup;
        Q_EMIT tabsChanged();
        save();
        tab = findTab(tabID);
    }

    if (report.conversation && report.conversation->hasValidID() && tab && agent == report.conversation->agent) {
        // A conversation reported while the user is stopping the tab is saved but not marked for
        // restoring. During a quit the mark stays on, so the next launch can resume it.
        const bool keep = quitting() || state(tabID).kind() != TerminalTabState::Kind::stopping;
        if (tab->conversation != report.conversation || tab->restoreOnLaunch != keep) {
            tab->conversation = report.conversation;
            tab->restoreOnLaunch = keep;
            Q_EMIT tabsChanged();
            save();
            tab = findTab(tabID);
        }
        setResumeNotice(tabID, std::nullopt);
        // The conversation is confirmed, so a later non-zero exit counts as an ordinary exit, not
        // as a failed resume.
        if (report.phase == TerminalState::Phase::running) m_resuming.remove(tabID);
    } else if (report.resumeNotice && m_resumeNotices.value(tabID) != *report.resumeNotice) {
        setResumeNotice(tabID, report.resumeNotice);
    }

    const TerminalTabState current = state(tabID);
    switch (report.phase) {
    case TerminalState::Phase::running:
        // A running report that arrives late must not turn a stopping tab back into a running one.
        setState(tabID, current.kind() == TerminalTabState::Kind::stopping ? current : TerminalTabState::running());
        break;
    case TerminalState::Phase::exited:
        // While a resume is unconfirmed, exit code 1 gives the couldNotResume message. Exit code
        // 0, a missing code, or an exit during a stop or quit is shown as a plain exit.
        if (m_resuming.contains(tabID) && report.exitCode && *report.exitCode != 0 && !quitting()
            && current.kind() != TerminalTabState::Kind::stopping)
            setState(tabID, TerminalTabState::failed(couldNotResume));
        else
            setState(tabID, TerminalTabState::exited(report.exitCode));
        break;
    case TerminalState::Phase::failed:
        setState(tabID, TerminalTabState::failed(report.message.value_or(endedUnexpectedly)));
        break;
    }

    // Everything below is for a run that has ended, by exit or by failure.
    if (report.phase == TerminalState::Phase::running) return;
    // A run that ends by itself is not brought back at the next launch. During a quit the mark is
    // left as saved.
    if (!quitting() && tab && tab->restoreOnLaunch == true) {
        tab->restoreOnLaunch = false;
        Q_EMIT tabsChanged();
        save();
    }
    m_resuming.remove(tabID);
    removeMark(m_blocked, tabID, &AppTerminals::blockedChanged);
    removeMark(m_working, tabID, &AppTerminals::workingChanged);
    if (endOutput) endOutput(tabID);
    // With the live id gone, a second report of the same end returns at the top. This matters
    // because both the observer and stop() can deliver it.
    m_liveIDs.remove(tabID);
    m_inputs.remove(tabID);
    m_services.forget(report.id);
}

// Opening, renaming and editing.

std::optional<QUuid> AppTerminals::openTab(const TerminalProfile &profile, const CatalogEntry &project, const std::optional<QUrl> &directory,
                                           const std::optional<TerminalConversation> &conversation)
{
    // An empty result does not always mean refusal: a controlling window also gets one, since
    // there the host creates the tab and its id is not known here.
    if (!m_writable || quitting()) return std::nullopt;
    if (conversation) {
        const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(profile);
        if (!conversation->hasValidID() || !agent || *agent != conversation->agent) return std::nullopt;
    }
    // A conversation's own folder takes precedence over the directory argument. If neither is
    // given, the project folder is used below.
    const std::optional<QUrl> folder = conversation ? std::optional<QUrl>(conversation->directory) : directory;
    if (controlling()) {
        RemoteTerminalRequest request;
        request.projectID = project.id;
        request.profile = profile;
        if (folder) request.directory = filePath(*folder);
        request.conversation = conversation;
        remoteLink->stageTerminal(request);
        remoteLink->intercept(RemoteWorkspaceAction::addTerminal(project.id));
        return std::nullopt;
    }
    QSet<QString> titles;
    for (const ProjectTerminal &tab : tabs(project.id)) titles.insert(tab.title);
    // Takes the lowest free number within the project, so gaps are filled: with "X 1" and "X 3"
    // present, a profile named X gets "X 2".
    int number = 1;
    while (titles.contains(profile.name + QLatin1Char(' ') + QString::number(number))) ++number;

    ProjectTerminal tab;
    tab.id = QUuid::createUuid();
    tab.projectID = project.id;
    tab.title = profile.name + QLatin1Char(' ') + QString::number(number);
    tab.profile = profile;
    tab.directory = folder ? *folder : projectFolderURL(project.container.url);
    tab.conversation = conversation;
    m_tabs.append(tab);
    Q_EMIT tabsChanged();
    m_selected.insert(project.id, tab.id);
    Q_EMIT selectedChanged();
    // The tab is stored and selected before it starts. If start() then fails, the tab remains with
    // a failed state and its id is still returned.
    save();
    start(tab, project, false);
    return tab.id;
}

// Gives the trimmed title, cut to at most 80 characters as a reader counts them, or nothing if
// only white space was entered.
std::optional<QString> AppTerminals::preparedTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Whole characters, so an emoji or an accented letter is never cut in half.
    constexpr int longest = 80;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype end = 0;
    while (characters < longest) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 past the end, so a title shorter than 80 is returned whole. One of
        // 81 leaves the loop after 80 boundaries and loses its last character.
        if (next < 0) return trimmed;
        end = next;
        ++characters;
    }
    return trimmed.left(end);
}

void AppTerminals::rename(const QUuid &tabID, const QString &title)
{
    // Checked before the action is sent, so a blank title never reaches the host.
    const std::optional<QString> prepared = preparedTitle(title);
    if (!prepared) return;
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::renameTerminal(tabID, *prepared))) return;
    ProjectTerminal *tab = findTab(tabID);
    if (!tab || tab->title == *prepared) return;
    tab->title = *prepared;
    Q_EMIT tabsChanged();
    save();
}

void AppTerminals::edit(const QUuid &tabID, const TerminalProfile &profile, const QUrl &directory)
{
    if (controlling()) {
        RemoteTerminalRequest request;
        request.tabID = tabID;
        request.profile = profile;
        request.directory = filePath(directory);
        remoteLink->stageTerminal(request);
        remoteLink->intercept(RemoteWorkspaceAction::configureTerminal(tabID));
        return;
    }
    // The settings of a live tab cannot be changed; the call is ignored.
    if (state(tabID).isLive()) return;
    ProjectTerminal *tab = findTab(tabID);
    if (!tab) return;
    // A saved conversation belongs to the command and folder it was made with. Changing either
    // drops it together with its restore mark and setup, while saving the same values keeps them.
    if (tab->profile != profile || tab->directory != directory) {
        tab->conversation.reset();
        tab->restoreOnLaunch = false;
        tab->claudeSetup.reset();
        setResumeNotice(tabID, std::nullopt);
        tab = findTab(tabID);
    }
    tab->profile = profile;
    tab->directory = directory;
    Q_EMIT tabsChanged();
    save();
}

// Input and size.

void AppTerminals::input(const QByteArray &bytes, const QUuid &tabID)
{
    if (controlling()) {
        if (bytes.size() > inputLimit)
            setIssue(pasteTooLarge);
        else
            remoteLink->intercept(RemoteWorkspaceAction::terminalInput(tabID, bytes));
        return;
    }
    if (quitting() || !m_liveIDs.contains(tabID)) return;
    QByteArray &queue = m_inputs[tabID];
    // Counts what is still waiting as well as the new bytes. With the queue 10 bytes short of the
    // limit, an 11-byte paste is refused whole, and the bytes already queued are still sent.
    if (queue.size() + bytes.size() > inputLimit) {
        setIssue(pasteTooLarge);
        return;
    }
    queue.append(bytes);
    // One drain per tab keeps the bytes in order. A drain already running picks up what was just
    // appended.
    if (m_inputTasks.contains(tabID)) return;
    // Not cancelled at quit: the write in flight is awaited, then the loop sees quitting.
    if (const auto handle = launchOwnedTask(false, [this, tabID](platform::Cancellation cancellation) {
            return drainBody(tabID, std::move(cancellation));
        }))
        m_inputTasks.insert(tabID, handle->finished);
}

platform::ModelTask<> AppTerminals::drainBody(QUuid tabID, platform::Cancellation)
{
    // Input typed while the process is being created waits in the queue until the start has
    // finished.
    if (const QFuture<void> start = startFuture(tabID); start.isValid()) co_await platform::awaitFuture(start);
    while (m_liveIDs.contains(tabID) && !m_inputs.value(tabID).isEmpty() && !quitting()) {
        // The live id and the queue are read afresh each round, because the tab may have ended or
        // restarted during the await.
        const QUuid live = m_liveIDs.value(tabID);
        QByteArray &queue = m_inputs[tabID];
        const QByteArray chunk = queue.left(inputChunk);
        // Removed before the write, so bytes typed meanwhile line up behind it. A chunk that fails
        // is not sent again, and the rest of the queue is dropped with it.
        queue.remove(0, chunk.size());
        std::exception_ptr failure;
        try {
            co_await m_services.input(live, chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            setIssue(platform::errorDescription(failure));
            m_inputs.remove(tabID);
            break;
        }
    }
    m_inputTasks.remove(tabID);
}

void AppTerminals::resize(const QUuid &tabID, qint64 columns, qint64 rows)
{
    // Clamped as 64-bit values before narrowing to int: a request for 0 columns and 5000 rows
    // becomes 2 by 1000.
    const int clampedColumns = int(std::min<qint64>(std::max<qint64>(columns, 2), 1000));
    const int clampedRows = int(std::min<qint64>(std::max<qint64>(rows, 1), 1000));
    const std::pair<int, int> size{clampedColumns, clampedRows};
    if (m_dimensions.contains(tabID) && m_dimensions.value(tabID) == size) return;
    // Remembered even when nothing is running, because start() takes the launch size from here.
    m_dimensions.insert(tabID, size);
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::resizeTerminal(tabID, clampedColumns, clampedRows))) return;
    // A resize task already under way compares sizes after each call and will send this one.
    if (!m_liveIDs.contains(tabID) || m_resizeTasks.contains(tabID)) return;
    if (const auto handle = launchOwnedTask(false, [this, tabID](platform::Cancellation cancellation) {
            return resizeBody(tabID, std::move(cancellation));
        }))
        m_resizeTasks.insert(tabID, handle->finished);
}

platform::ModelTask<> AppTerminals::resizeBody(QUuid tabID, platform::Cancellation)
{
    if (const QFuture<void> start = startFuture(tabID); start.isValid()) co_await platform::awaitFuture(start);
    while (m_liveIDs.contains(tabID) && m_dimensions.contains(tabID) && !quitting()) {
        const QUuid live = m_liveIDs.value(tabID);
        const std::pair<int, int> size = m_dimensions.value(tabID);
        std::exception_ptr failure;
        try {
            co_await m_services.resize(live, size.first, size.second);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A failure after the tab has ended is not shown, since there is no terminal left to
            // resize.
            if (state(tabID).isLive()) setIssue(platform::errorDescription(failure));
            break;
        }
        // Done if the size did not change during the await. If 90 and then 100 columns came in
        // while 80 was being sent, the next round sends only 100.
        if (m_dimensions.value(tabID) == size) break;
    }
    m_resizeTasks.remove(tabID);
}

// Ending.

platform::ModelTask<> AppTerminals::stop(QUuid tabID)
{
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::stopTerminal(tabID))) co_return;
    // A stop outside a quit means the tab should stay closed at the next launch. During a quit the
    // mark is kept, so the tab can resume.
    if (!quitting()) {
        if (ProjectTerminal *tab = findTab(tabID)) {
            tab->restoreOnLaunch = false;
            Q_EMIT tabsChanged();
            save();
        }
    }
    removeMark(m_working, tabID, &AppTerminals::workingChanged);
    if (endOutput) endOutput(tabID);
    if (!m_liveIDs.contains(tabID)) co_return;
    const QUuid live = m_liveIDs.value(tabID);
    // Set before the first await, so reports arriving in the meantime see a stop in progress and
    // neither show running nor mark the tab for restoring.
    setState(tabID, TerminalTabState::stopping());
    // Creation has to finish first, or there might be no process yet for stop to end.
    if (const QFuture<void> start = startFuture(tabID); start.isValid()) co_await platform::awaitFuture(start);
    const TerminalState ended = co_await m_services.stop(live);
    apply(ended, tabID);
    // Normally apply() has already removed the live id. It is still there if the returned state
    // carried another id or said running, and the tab is then marked stopped here.
    if (m_liveIDs.contains(tabID) && m_liveIDs.value(tabID) == live) {
        m_liveIDs.remove(tabID);
        setState(tabID, TerminalTabState::stopped());
    }
    m_services.forget(live);
}

platform::ModelTask<> AppTerminals::close(QUuid tabID)
{
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::closeTerminal(tabID))) co_return;
    co_await stop(tabID);
    m_relay->forget(tabID);
    // Looked up only after the await, as another close may have removed the tab by then.
    const ProjectTerminal *tab = findTab(tabID);
    if (!tab) co_return;
    // Copied now, because removeIf below invalidates the tab pointer.
    const QUuid projectID = tab->projectID;
    m_tabs.removeIf([&](const ProjectTerminal &t) { return t.id == tabID; });
    Q_EMIT tabsChanged();
    if (m_states.remove(tabID) > 0) Q_EMIT statesChanged();
    m_inputs.remove(tabID);
    m_dimensions.remove(tabID);
    setResumeNotice(tabID, std::nullopt);
    removeMark(m_bells, tabID, &AppTerminals::bellsChanged);
    removeMark(m_blocked, tabID, &AppTerminals::blockedChanged);
    removeMark(m_working, tabID, &AppTerminals::workingChanged);
    if (endOutput) endOutput(tabID);
    // When the closed tab was the selected one, selection moves to the project's last remaining
    // tab, or is cleared if none is left.
    if (m_selected.contains(projectID) && m_selected.value(projectID) == tabID) {
        const QList<ProjectTerminal> remaining = tabs(projectID);
        if (remaining.isEmpty())
            m_selected.remove(projectID);
        else
            m_selected.insert(projectID, remaining.last().id);
        Q_EMIT selectedChanged();
    }
    if (releaseView) releaseView(tabID);
    save();
}

platform::ModelTask<> AppTerminals::removeProject(QUuid projectID)
{
    const QList<ProjectTerminal> projectTabs = tabs(projectID);
    // Runs over a copy and closes one tab after another, since each close takes its tab out of
    // m_tabs.
    for (const ProjectTerminal &tab : projectTabs) co_await close(tab.id);
    if (m_claudeSetups.contains(projectID)) {
        QMap<QUuid, ClaudeProjectSetup> setups = m_claudeSetups;
        setups.remove(projectID);
        publishSetups(std::move(setups));
        save();
    }
}

platform::ModelTask<> AppTerminals::shutdown()
{
    // Comes before the stops, as stop() and apply() keep the restore marks only while quitting()
    // holds.
    beginShutdown();
    save();
    if (m_discoveryTask) {
        const QFuture<void> discovery = *m_discoveryTask;
        co_await platform::awaitFuture(discovery);
    }
    // All at once: a shell that ignores SIGTERM holds its stop for a whole signal round.
    const QList<QUuid> live = m_liveIDs.keys();
    std::vector<platform::ModelTask<>> stops;
    stops.reserve(size_t(live.size()));
    for (const QUuid &tabID : live) stops.push_back(stop(tabID));
    for (platform::ModelTask<> &stopping : stops) co_await stopping;
    // Drains and resizes are awaited after the stops, when their loops have no live tab left to
    // serve and can finish.
    const QList<QFuture<void>> drains = m_inputTasks.values();
    for (const QFuture<void> &task : drains) co_await platform::awaitFuture(task);
    const QList<QFuture<void>> resizes = m_resizeTasks.values();
    for (const QFuture<void> &task : resizes) co_await platform::awaitFuture(task);
    co_await m_services.stopAll();
    co_await awaitOwnedTasks();
}

} // namespace orvane
