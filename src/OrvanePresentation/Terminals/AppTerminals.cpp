/*
 * Keeps one window's terminal tabs in memory, restores them from a JSON file and saves them back,
 * and answers queries by joining the tab list with states and marks stored under the tab's id.
 * Changes pass through small helpers that store first and signal afterwards. restoreTabs has to
 * succeed, or find no file, before save or a change of a Claude setup writes anything. While a
 * remote link diverts actions, several user actions are handed to it instead of changing the saved
 * data here. Session reads and agent discovery run in owned tasks that publish their results when
 * they end.
 */
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"
#include "OrvaneHarnessCore/Terminals/OutsideJson.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>

#include <set>

namespace orvane {

using namespace modeljson;

namespace {

const QString restoreFailurePrefix = QStringLiteral("Cannot restore terminals: ");

// "terminals.json" as the model keeps it.
struct SavedTerminals {
    // Saving starts from this default, so a restored file of version 1 or 2 becomes version 3 at
    // the next write. Decoding reads all three the same way, with the Claude setups optional.
    std::int64_t version = 3;
    QList<ProjectTerminal> tabs;
    QMap<QUuid, QUuid> selected;
    QMap<QUuid, ClaudeProjectSetup> claudeSetups;
};

QUuid savedUuid(const Json &value)
{
    const std::optional<QUuid> id = catalogIdFromText(value.get<QString>());
    // Thrown as a JSON exception so that the catch in decodeSavedTerminals turns a bad id into the
    // same format error as any other malformed value.
    if (!id) throw Json::other_error::create(501, "invalid UUID string", &value);
    return *id;
}

// A dictionary keyed by UUID as one flat array of key, value, key, value…; a later key wins.
template <typename Value, typename Read>
QMap<QUuid, Value> readPairList(const Json &list, Read read)
{
    if (!list.is_array()) throw Json::type_error::create(302, std::string("type must be array, but is ") + list.type_name(), &list);
    if (list.size() % 2 != 0) throw Json::other_error::create(501, "odd number of elements in a pair list", &list);
    QMap<QUuid, Value> map;
    // The even size checked above keeps i + 1 in range: [k1, v1, k2, v2] is read at i = 0 and i =
    // 2. An empty array gives an empty map.
    for (size_t i = 0; i < list.size(); i += 2) map.insert(savedUuid(list[i]), read(list[i + 1]));
    return map;
}

// Either returns a complete value or throws, so the caller never sees half a file. Missing keys
// and wrong types raise JSON exceptions inside the try block; the version and the ids are judged
// afterwards with a message of their own.
SavedTerminals decodeSavedTerminals(const QByteArray &data)
{
    const std::optional<Json> parsed = parseOutsideJson(data);
    if (!parsed) throw platform::dataFormatError();
    SavedTerminals saved;
    try {
        const Json &document = *parsed;
        saved.version = requiredInteger(document, "version");
        const Json &tabs = document.at("tabs");
        if (!tabs.is_array()) throw Json::type_error::create(302, "type must be array", &tabs);
        for (const Json &tab : tabs) saved.tabs.append(tab.get<ProjectTerminal>());
        saved.selected = readPairList<QUuid>(document.at("selected"), [](const Json &value) { return savedUuid(value); });
        if (const Json *setups = optionalValue(document, "claudeSetups"))
            saved.claudeSetups = readPairList<ClaudeProjectSetup>(*setups, [](const Json &value) { return value.get<ClaudeProjectSetup>(); });
    } catch (const Json::exception &) {
        throw platform::dataFormatError();
    }
    // Tabs are looked up by id everywhere, so two tabs may not share one. Three tabs with two
    // distinct ids give a set of 2 against a list of 3, and the file is refused.
    std::set<QUuid> ids;
    for (const ProjectTerminal &tab : saved.tabs) ids.insert(tab.id);
    if (saved.version < 1 || saved.version > 3 || ids.size() != size_t(saved.tabs.size()))
        throw platform::HarnessError(QStringLiteral("The saved terminal list has an unsupported format."));
    return saved;
}

// Writes the two maps as the flat pair lists that readPairList expects. QMap iterates in key order
// and the object keys are sorted, so the order in the file does not depend on the order of
// insertion.
QByteArray encodeSavedTerminals(const SavedTerminals &saved)
{
    Json document = Json::object();
    Json setups = Json::array();
    for (auto it = saved.claudeSetups.cbegin(); it != saved.claudeSetups.cend(); ++it) {
        setups.push_back(catalogIdText(it.key()));
        setups.push_back(it.value());
    }
    Json selected = Json::array();
    for (auto it = saved.selected.cbegin(); it != saved.selected.cend(); ++it) {
        selected.push_back(catalogIdText(it.key()));
        selected.push_back(catalogIdText(it.value()));
    }
    Json tabs = Json::array();
    for (const ProjectTerminal &tab : saved.tabs) tabs.push_back(tab);
    document["claudeSetups"] = std::move(setups);
    document["selected"] = std::move(selected);
    document["tabs"] = std::move(tabs);
    document["version"] = saved.version;
    return platform::writeJson(document, platform::JsonLayout::pretty, platform::JsonKeys::sorted, platform::JsonSlashes::escaped);
}

// "… too large." followed by ". The saved file was retained." must not end in two full stops.
QString withoutFullStop(QString text)
{
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// Takes a fresh snapshot of the process environment at each call, so the session catalog works on
// a plain map of its own.
AgentSessionCatalog::Roots userSessionRoots()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &key : process.keys()) environment.insert(key, process.value(key));
    return AgentSessionCatalog::Roots(QUrl::fromLocalFile(QDir::homePath()), environment);
}

} // namespace

AppTerminals::AppTerminals(QUrl dataFolder, bool isPreview, State state, QObject *parent)
    : AppTerminals(std::move(dataFolder), isPreview, TerminalServices::host(TerminalHost::shared()), Timing(), std::move(state), parent)
{
}

// Seeds the members without a signal and without touching the disk. m_loaded and m_writable stay
// false until restoreTabs runs, so a save before that does nothing.
AppTerminals::AppTerminals(QUrl dataFolder, bool isPreview, TerminalServices services, Timing timing, State state, QObject *parent)
    : platform::AsyncModel(parent), m_file(fileLocation(appendingPathComponent(filePath(dataFolder), QStringLiteral("terminals.json")))),
      m_isPreview(isPreview), m_services(std::move(services)), m_timing(timing), m_relay(std::make_shared<TerminalOutputRelay>()),
      m_tabs(std::move(state.tabs)), m_states(std::move(state.states)), m_selected(std::move(state.selected)),
      m_claudeSetups(std::move(state.claudeSetups)), m_bells(std::move(state.bells)), m_blocked(std::move(state.blocked)),
      m_working(std::move(state.working))
{
    sessionRoots = userSessionRoots;
}

AppTerminals::~AppTerminals() = default;

bool AppTerminals::controlling() const { return remoteLink && remoteLink->divertsActions(); }

// The pointer leads into m_tabs and is valid only until that list is changed or replaced. Look the
// tab up again after publishTabs or after a suspension.
ProjectTerminal *AppTerminals::findTab(const QUuid &tabID)
{
    for (ProjectTerminal &tab : m_tabs)
        if (tab.id == tabID) return &tab;
    return nullptr;
}

const ProjectTerminal *AppTerminals::findTab(const QUuid &tabID) const
{
    for (const ProjectTerminal &tab : m_tabs)
        if (tab.id == tabID) return &tab;
    return nullptr;
}

void AppTerminals::setIssue(const std::optional<QString> &issue)
{
    // A repeated message is announced again: the window shows it anew.
    assign(m_issue, issue, &AppTerminals::issueChanged);
}

// An equal state is not announced again. The first state stored for a tab is announced even if it
// is the stopped state that state() already reported for the missing entry.
void AppTerminals::setState(const QUuid &tabID, const TerminalTabState &state)
{
    const auto found = m_states.find(tabID);
    if (found != m_states.end() && *found == state) return;
    m_states.insert(tabID, state);
    Q_EMIT statesChanged();
}

void AppTerminals::removeMark(QSet<QUuid> &set, const QUuid &tabID, void (AppTerminals::*changed)())
{
    if (set.remove(tabID)) Q_EMIT(this->*changed)();
}

void AppTerminals::setMark(QSet<QUuid> &set, const QUuid &tabID, bool value, void (AppTerminals::*changed)())
{
    if (set.contains(tabID) == value) return;
    if (!value) {
        removeMark(set, tabID, changed);
        return;
    }
    // A mark can be set only for a tab in the list, while clearing above works for any id. Late
    // activity of a removed tab therefore adds nothing, and its old marks can still be taken away.
    if (!findTab(tabID)) return;
    set.insert(tabID);
    Q_EMIT(this->*changed)();
}

// No value removes the notice, whereas an empty string counts as a notice and is stored. The
// signal follows only a real change.
void AppTerminals::setResumeNotice(const QUuid &tabID, const std::optional<QString> &notice)
{
    if (!notice) {
        if (m_resumeNotices.remove(tabID) > 0) Q_EMIT resumeNoticesChanged();
        return;
    }
    if (m_resumeNotices.contains(tabID) && m_resumeNotices.value(tabID) == *notice) return;
    m_resumeNotices.insert(tabID, *notice);
    Q_EMIT resumeNoticesChanged();
}

void AppTerminals::publishTabs(QList<ProjectTerminal> tabs)
{
    // Stored before the signal, so a directly connected slot that reads allTabs() sees the new
    // list.
    m_tabs = std::move(tabs);
    Q_EMIT tabsChanged();
}

void AppTerminals::publishSetups(QMap<QUuid, ClaudeProjectSetup> setups)
{
    m_claudeSetups = std::move(setups);
    Q_EMIT claudeSetupsChanged();
}

// Queries.

QList<ProjectTerminal> AppTerminals::tabs(const std::optional<QUuid> &projectID) const
{
    QList<ProjectTerminal> result;
    // Without a project the answer is an empty list, not the tabs of all projects.
    if (!projectID) return result;
    for (const ProjectTerminal &tab : m_tabs)
        if (tab.projectID == *projectID) result.append(tab);
    return result;
}

TerminalTabState AppTerminals::state(const QUuid &tabID) const { return m_states.value(tabID, TerminalTabState::stopped()); }

int AppTerminals::runningCount() const
{
    int count = 0;
    for (const TerminalTabState &state : m_states)
        if (state.isLive()) ++count;
    return count;
}

// Goes through the project's tabs, while the overload without a project counts the live entries of
// m_states whether or not their tab is in the list.
int AppTerminals::runningCount(const QUuid &projectID) const
{
    int count = 0;
    for (const ProjectTerminal &tab : tabs(projectID))
        if (state(tab.id).isLive()) ++count;
    return count;
}

QString AppTerminals::title(const TerminalProfile &profile, const std::optional<QUuid> &projectID) const
{
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(profile);
    if (agent && *agent == TerminalAgent::claude && projectID) {
        const ClaudeProjectSetup setup = claudeSetup(*projectID);
        if (setup.enabled) {
            // Trimming serves only the test for a blank name; a name with text is shown with its
            // spaces. A profile named "Claude" with the enabled setup name "  " gives "Claude ·
            // Default".
            const QString name = setup.name.trimmed().isEmpty() ? QStringLiteral("Default") : setup.name;
            return profile.name + QStringLiteral(" · ") + name;
        }
    }
    return profile.name;
}

QString AppTerminals::setupKey(const ProjectTerminal &tab) const
{
    return tab.claudeSetup ? ClaudeLaunchSetup::folderKey(tab.claudeSetup) : QStringLiteral("default");
}

// The tab must have a conversation, as it is dereferenced unchecked. The id is lowered so that
// spelling does not split one conversation in two: id "AB12" without a setup gives the agent's raw
// value followed by ":ab12:default".
QString AppTerminals::conversationKey(const ProjectTerminal &tab) const
{
    return tab.conversation->agent.rawValue() + QLatin1Char(':') + tab.conversation->id.toLower() + QLatin1Char(':') + setupKey(tab);
}

// Besides a valid id, the agent derived from the tab's profile must be the one the conversation
// belongs to. A profile that maps to no agent fails the check.
bool AppTerminals::verified(const ProjectTerminal &tab) const
{
    if (!tab.conversation || !tab.conversation->hasValidID()) return false;
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(tab.profile);
    return agent && *agent == tab.conversation->agent;
}

// The setup argument must be in the form setupKey returns. The same conversation under another
// setup does not count as open, nor does one in a tab that is not live.
bool AppTerminals::isConversationOpen(const TerminalConversation &conversation, const QString &setup) const
{
    for (const ProjectTerminal &tab : m_tabs) {
        if (!state(tab.id).isLive() || !tab.conversation) continue;
        if (tab.conversation->agent == conversation.agent
            && tab.conversation->id.compare(conversation.id, Qt::CaseInsensitive) == 0 && setupKey(tab) == setup)
            return true;
    }
    return false;
}

// No value means that this folder has not been read yet; an empty list means that it was read
// without a result for the agent, or that a remote link is in control. With the default lifetime
// of 2000 ms, an answer 1500 ms old is fresh, while one of exactly 2000 ms is stale: it is still
// returned, and a new read starts.
std::optional<QList<AgentSessionRecord>> AppTerminals::savedSessions(TerminalAgent agent, const QUrl &folder)
{
    if (controlling()) return QList<AgentSessionRecord>();
    const QString key = standardizedPath(filePath(folder));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool cached = m_sessionCache && m_sessionCache->key == key;
    const bool fresh = cached && m_sessionCache->time.msecsTo(now) < m_timing.sessionCacheLifetime.count();
    // The agents' stores can be large: they are read on the core pool, never here.
    if (!fresh && !m_sessionReads.contains(key)) {
        AgentSessionCatalog::Roots roots = sessionRoots ? sessionRoots() : userSessionRoots();
        // The folder is marked only when a task was launched, because the task is what removes the
        // mark. A mark without a task would block later reads of this folder.
        if (launchOwnedTask(&AppTerminals::sessionsBody, key, folder, roots)) m_sessionReads.insert(key);
    }
    if (!cached) return std::nullopt;
    const auto found = m_sessionCache->sessions.find(agent);
    return found == m_sessionCache->sessions.end() ? QList<AgentSessionRecord>() : found->second;
}

platform::ModelTask<> AppTerminals::sessionsBody(QString key, QUrl folder, AgentSessionCatalog::Roots roots, platform::Cancellation cancellation)
{
    // The folder and roots are captured by value, so the read on the pool uses no member of the
    // model.
    auto read = [folder, roots] { return AgentSessionCatalog::sessions(folder, roots); };
    std::map<TerminalAgent, QList<AgentSessionRecord>> sessions;
    try {
        sessions = co_await platform::coreWork(cancellation, std::move(read));
    } catch (...) {
        // A read that throws drops its mark but keeps the old cache and sends no signal, so the
        // next call of savedSessions can try again.
        m_sessionReads.remove(key);
        co_return;
    }
    m_sessionReads.remove(key);
    // There is one slot for all folders: a read of folder B replaces the answer for A, and asking
    // for A again first yields no value. The time is taken after the read, so a slow read does not
    // use up the lifetime.
    m_sessionCache = SessionCache{key, QDateTime::currentDateTimeUtc(), std::move(sessions)};
    Q_EMIT savedSessionsChanged();
}

// The saved file.

void AppTerminals::restoreTabs()
{
    if (m_loaded) return;
    // Set before the file is read, so a failed restore is not repeated. In that case m_writable
    // stays false, and save cannot replace the file that could not be read.
    m_loaded = true;
    const QString path = filePath(m_file);
    if (!platform::entryExists(path)) {
        // A missing file is an ordinary first start: there is nothing to lose, so saving is
        // allowed at once.
        m_writable = true;
        return;
    }
    SavedTerminals saved;
    try {
        // The size is checked before reading so that an oversized file is not loaded, and again on
        // the bytes because the file can grow in between. A file of exactly 2097152 bytes passes.
        if (QFileInfo(path).size() > fileLimit)
            throw platform::HarnessError(QStringLiteral("The saved terminal list is too large."));
        const QByteArray data = platform::readFile(path);
        if (data.size() > fileLimit) throw platform::HarnessError(QStringLiteral("The saved terminal list is too large."));
        saved = decodeSavedTerminals(data);
    } catch (const std::exception &error) {
        setIssue(restoreFailurePrefix + withoutFullStop(platform::errorDescription(error))
                 + QStringLiteral(". The saved file was retained."));
        return;
    }
    // Publishing starts only once the whole file is decoded. m_writable comes last, so a slot that
    // calls save during these signals cannot write a half restored state back.
    publishTabs(std::move(saved.tabs));
    assign(m_selected, std::move(saved.selected), &AppTerminals::selectedChanged);
    publishSetups(std::move(saved.claudeSetups));
    m_writable = true;
}

void AppTerminals::save()
{
    if (!m_writable || m_isPreview) return;
    try {
        write(m_claudeSetups);
    } catch (const std::exception &error) {
        // A failed save becomes an issue instead of an exception, and the change in memory stays.
        // Callers such as select need no handling of their own.
        setIssue(QStringLiteral("Cannot save terminal tabs: ") + platform::errorDescription(error));
    }
}

// Takes the setups as an argument so that a caller can write a proposed map before it becomes the
// current one. It checks neither m_writable nor the preview flag, which is left to the callers,
// and failures reach them as exceptions.
void AppTerminals::write(const QMap<QUuid, ClaudeProjectSetup> &claudeSetups)
{
    const QString path = filePath(m_file);
    platform::createDirectories(QFileInfo(path).path());
    SavedTerminals saved;
    saved.tabs = m_tabs;
    saved.selected = m_selected;
    saved.claudeSetups = claudeSetups;
    // The octal mode 0600 lets the owner alone read and write the file.
    platform::atomicReplace(path, encodeSavedTerminals(saved), 0600);
}

// Claude setups.

ClaudeProjectSetup AppTerminals::claudeSetup(const QUuid &projectID) const
{
    if (const auto stored = m_claudeSetups.find(projectID); stored != m_claudeSetups.end()) return *stored;
    // A project without a stored setup reads as disabled, named "Work" and without a folder. This
    // default is not added to the map.
    return ClaudeProjectSetup{false, QStringLiteral("Work"), QString()};
}

void AppTerminals::setClaudeSetup(const ClaudeProjectSetup &setup, const QUuid &projectID)
{
    if (controlling()) {
        // The action carries only the project id, so the setup has to be staged on the link before
        // the action is passed on.
        remoteLink->stageClaude(setup);
        remoteLink->intercept(RemoteWorkspaceAction::claudeSetup(projectID));
        return;
    }
    if (!m_loaded || !m_writable || quitting())
        throw platform::HarnessError(QStringLiteral("Project terminal settings are unavailable."));
    const ClaudeProjectSetup validated = setup.validated(QUrl::fromLocalFile(QDir::homePath()));
    // Compared after validation, so input that validates to the current setup causes neither a
    // write nor a signal. For a project without an entry, the comparison is with the default.
    if (validated == claudeSetup(projectID)) return;
    QMap<QUuid, ClaudeProjectSetup> setups = m_claudeSetups;
    setups.insert(projectID, validated);
    // Written before it is published: if the write throws, the model and the window keep the old
    // setups, in line with the file.
    if (!m_isPreview) write(setups);
    publishSetups(std::move(setups));
}

// Takes over the enabled flag and the name and finds the folder locally. If the model is not ready
// it returns silently, where setClaudeSetup throws; a failed write still throws here.
void AppTerminals::mergeSharedClaudeSetup(const SharedClaudeSetup &shared, const QUuid &projectID)
{
    if (!m_loaded || !m_writable || quitting()) return;
    const ClaudeProjectSetup current = claudeSetup(projectID);
    QString folder;
    if (shared.name == current.name) {
        folder = current.configurationDirectory;
    } else {
        QSet<QString> folders;
        for (const ClaudeProjectSetup &other : m_claudeSetups)
            if (other.name == shared.name && !other.configurationDirectory.isEmpty()) folders.insert(other.configurationDirectory);
        // A folder is borrowed from other projects only if it is unambiguous. Two setups named
        // "Work" with the same folder leave one entry in the set and it is used; with two
        // different folders the merged setup gets an empty one.
        if (folders.size() == 1) folder = *folders.cbegin();
    }
    const ClaudeProjectSetup merged{shared.enabled, shared.name, folder};
    if (merged == current) return;
    QMap<QUuid, ClaudeProjectSetup> setups = m_claudeSetups;
    setups.insert(projectID, merged);
    if (!m_isPreview) write(setups);
    publishSetups(std::move(setups));
}

// Activity and selection.

void AppTerminals::setWorking(const QUuid &tabID, bool working) { setMark(m_working, tabID, working, &AppTerminals::workingChanged); }

void AppTerminals::setBlocked(const QUuid &tabID, bool blocked) { setMark(m_blocked, tabID, blocked, &AppTerminals::blockedChanged); }

void AppTerminals::ringBell(const QUuid &tabID)
{
    // A bell in a tab that is on view here or at the controller needs no mark, as the user already
    // has it open.
    if (m_viewedTab == tabID || m_controllerViewedTab == tabID) return;
    setMark(m_bells, tabID, true, &AppTerminals::bellsChanged);
}

bool AppTerminals::isWorking(const QUuid &tabID) const { return m_working.contains(tabID); }

bool AppTerminals::needsAttention(const QUuid &tabID) const
{
    // Being viewed hides a blocked mark without removing it, so the tab asks for attention again
    // once the view moves on. A bell is different: viewing the tab deletes it.
    if (m_viewedTab == tabID || m_controllerViewedTab == tabID) return false;
    return m_bells.contains(tabID) || m_blocked.contains(tabID);
}

QList<ProjectTerminal> AppTerminals::workingTabs(const QUuid &projectID) const
{
    QList<ProjectTerminal> result;
    for (const ProjectTerminal &tab : tabs(projectID))
        if (isWorking(tab.id)) result.append(tab);
    return result;
}

QList<ProjectTerminal> AppTerminals::attentionTabs(const QUuid &projectID) const
{
    QList<ProjectTerminal> result;
    for (const ProjectTerminal &tab : tabs(projectID))
        if (needsAttention(tab.id)) result.append(tab);
    return result;
}

void AppTerminals::view(const std::optional<QUuid> &tabID)
{
    // The link's answer is ignored on purpose of the flow below: the viewed tab and its bell are
    // updated here as well, unlike in select, where an intercepted action ends the call.
    if (controlling()) remoteLink->intercept(RemoteWorkspaceAction::viewTerminal(tabID));
    if (m_viewedTab != tabID) assign(m_viewedTab, tabID, &AppTerminals::viewedTabChanged);
    if (tabID) removeMark(m_bells, *tabID, &AppTerminals::bellsChanged);
}

void AppTerminals::setControllerViewedTab(const std::optional<QUuid> &tabID)
{
    if (m_controllerViewedTab != tabID) assign(m_controllerViewedTab, tabID, &AppTerminals::controllerViewedTabChanged);
    if (tabID) removeMark(m_bells, *tabID, &AppTerminals::bellsChanged);
}

// Unknown tabs and a repeated selection end before the link is asked, so they send no remote
// action. A selection the link does not take is stored per project and saved at once.
void AppTerminals::select(const QUuid &tabID)
{
    const ProjectTerminal *tab = findTab(tabID);
    if (!tab) return;
    const QUuid projectID = tab->projectID;
    if (m_selected.contains(projectID) && m_selected.value(projectID) == tabID) return;
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::selectTerminal(tabID))) return;
    m_selected.insert(projectID, tabID);
    Q_EMIT selectedChanged();
    save();
}

void AppTerminals::refreshInstallations()
{
    if (controlling()) {
        // The flag allows one discovery at a time: further requests return until it is cleared. It
        // is raised before the action goes out, so the window shows the search from the start.
        if (m_discovering || quitting()) return;
        assign(m_discovering, true, &AppTerminals::discoveringChanged);
        remoteLink->intercept(RemoteWorkspaceAction::discoverTerminals());
        return;
    }
    if (m_discovering || quitting() || m_isPreview) return;
    assign(m_discovering, true, &AppTerminals::discoveringChanged);
    setIssue(std::nullopt);
    if (const auto handle = launchOwnedTask(&AppTerminals::discoveryBody)) m_discoveryTask = handle->finished;
}

platform::ModelTask<> AppTerminals::discoveryBody(platform::Cancellation cancellation)
{
    try {
        QList<AgentInstallation> found = co_await m_services.discover();
        // Checked after the wait, because the model may have begun to quit or the task may have
        // been cancelled meanwhile; a late result or error is then dropped.
        if (!quitting() && !cancellation.isCancelled()) assignIfChanged(m_installations, std::move(found), &AppTerminals::installationsChanged);
    } catch (const std::exception &error) {
        if (!quitting() && !cancellation.isCancelled()) setIssue(platform::errorDescription(error));
    }
    // Reached after a result and after a caught exception alike, so a failed discovery does not
    // block the next one.
    assignIfChanged(m_discovering, false, &AppTerminals::discoveringChanged);
    m_discoveryTask.reset();
}

std::optional<QUuid> AppTerminals::liveID(const QUuid &tabID) const
{
    const auto found = m_liveIDs.find(tabID);
    if (found == m_liveIDs.end()) return std::nullopt;
    return *found;
}

std::optional<std::pair<int, int>> AppTerminals::dimensions(const QUuid &tabID) const
{
    const auto found = m_dimensions.find(tabID);
    if (found == m_dimensions.end()) return std::nullopt;
    return *found;
}

// A tab without an entry gets a default constructed future, which Qt treats as cancelled and
// finished, so waiting for it ends at once.
QFuture<void> AppTerminals::startFuture(const QUuid &tabID) const
{
    const auto found = m_starts.find(tabID);
    return found == m_starts.end() ? QFuture<void>() : found->finished;
}

} // namespace orvane
