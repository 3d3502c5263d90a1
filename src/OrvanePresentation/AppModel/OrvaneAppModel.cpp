// Construction, derived values, readiness, owned tasks and opening of the application model.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonQt.h"
#include "Platform/QueueWork.h"
#include "Platform/Yield.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

namespace orvane {

namespace {

// A root given by the caller comes first, then ORVANE_DATA_ROOT from the given map, then the
// default. An empty variable counts as unset.
QUrl chooseStorageRoot(const std::optional<QUrl> &given, const QMap<QString, QString> &environment)
{
    if (given) return *given;
    const QString fromEnvironment = environment.value(QStringLiteral("ORVANE_DATA_ROOT"));
    if (!fromEnvironment.isEmpty()) return fileLocation(fromEnvironment, true);
    return OrvaneAppModel::defaultStorageRoot();
}

QString fileIn(const QUrl &folder, const char *name)
{
    return filePath(folder) + QLatin1Char('/') + QLatin1String(name);
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys()) environment.insert(key, system.value(key));
    return environment;
}

} // namespace

// Writes one object with an array of destinations under each key, the shape that decode insists
// on. A key whose list is empty is kept, with [] as its value.
QByteArray KnownDestinationsCoding::encode(const KnownDestinations &value)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const AppDestination &destination : it.value()) list.push_back(destination);
        j[it.key().toStdString()] = std::move(list);
    }
    return platform::writeJson(j, platform::JsonLayout::compact, platform::JsonKeys::encodingOrder);
}

// All or nothing: a root that is no object, a list that is no array or a destination that does not
// convert throws, and no part of the file is returned. openBody then goes on with no remembered
// destinations.
KnownDestinations KnownDestinationsCoding::decode(const QByteArray &bytes)
{
    const nlohmann::json j = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "known destinations must be an object", &j);
    KnownDestinations value;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_array()) throw nlohmann::json::type_error::create(302, "a destination list must be an array", &it.value());
        QList<AppDestination> list;
        for (const nlohmann::json &destination : it.value()) list.push_back(destination.get<AppDestination>());
        value.insert(QString::fromStdString(it.key()), list);
    }
    return value;
}

// The catalog and both stores take their paths from m_storageRoot, so it must stay declared before
// them: members are initialised in the order of their declaration, not of this list. The stores
// read nothing until openBody loads them.
OrvaneAppModel::OrvaneAppModel(std::optional<QUrl> storageRoot, const QMap<QString, QString> &environment, AppServices services,
                               Timing timing, QObject *parent)
    : AsyncModel(parent),
      m_storageRoot(chooseStorageRoot(storageRoot, environment)),
      m_services(std::move(services)),
      m_timing(timing),
      m_catalog(std::make_shared<ProjectCatalog>(fileLocation(fileIn(m_storageRoot, "catalog.json")))),
      m_preferenceStore(fileIn(m_storageRoot, "preferences.json"), AppPreferences()),
      m_destinationStore(fileIn(m_storageRoot, "known-destinations.json"), KnownDestinations())
{
}

OrvaneAppModel::OrvaneAppModel(std::optional<QUrl> storageRoot, const QMap<QString, QString> &environment, QObject *parent)
    : OrvaneAppModel(std::move(storageRoot), environment, AppServices::live(), Timing(), parent)
{
}

// The given root decides where the data lies, even when the process environment passed along has
// ORVANE_DATA_ROOT set, because chooseStorageRoot looks at the argument first.
std::unique_ptr<OrvaneAppModel> OrvaneAppModel::remoteWindowModel(const QUrl &storageRoot)
{
    return std::make_unique<OrvaneAppModel>(storageRoot, processEnvironment(), AppServices::refusing(storageRoot));
}

OrvaneAppModel::~OrvaneAppModel() = default;

QUrl OrvaneAppModel::defaultStorageRoot()
{
    // This reads the process's own environment, not the map handed to the constructor. The XDG
    // rules allow only absolute paths here, so a relative value such as "data" is passed over and
    // the root becomes ".local/share/Orvane" in the home folder.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return fileLocation(dataHome + QStringLiteral("/Orvane"), true);
}

bool OrvaneAppModel::mirrorsHost() const
{
    return m_remoteLinkBox && m_remoteLinkBox->divertsActions();
}

// Derived values.

std::optional<CatalogEntry> OrvaneAppModel::selectedProject() const
{
    // An id can be set while no entry in m_projects has it. The result is then empty, so callers
    // must test the returned entry and not the id.
    if (!m_selectedProjectID) return std::nullopt;
    for (const CatalogEntry &entry : m_projects) {
        if (entry.id == *m_selectedProjectID) return entry;
    }
    return std::nullopt;
}

// The selected run must be registered in m_runs and also have a paused entry in m_runStatuses;
// either one missing gives false. During quitting the answer is false whatever the run's state.
bool OrvaneAppModel::selectedRunIsPaused() const
{
    if (!m_selectedSessionID || !m_runs.contains(*m_selectedSessionID)) return false;
    const auto status = m_runStatuses.constFind(*m_selectedSessionID);
    if (status == m_runStatuses.cend() || status->state != AppRunState::paused) return false;
    return !quitting();
}

std::optional<AppTarget> OrvaneAppModel::selectedTarget() const
{
    if (!m_inspection || !m_selectedTargetID) return std::nullopt;
    for (const AppTarget &target : m_inspection->targets) {
        if (target.id() == *m_selectedTargetID) return target;
    }
    return std::nullopt;
}

QList<AppScheme> OrvaneAppModel::schemesForSelectedTarget() const
{
    const std::optional<AppTarget> target = selectedTarget();
    if (!target || !m_inspection) return {};
    return m_inspection->schemesFor(*target);
}

// Looks only among the schemes of the selected target, so an id left over from another target
// gives nothing and not a scheme that does not fit.
std::optional<AppScheme> OrvaneAppModel::selectedScheme() const
{
    if (!m_selectedSchemeID) return std::nullopt;
    for (const AppScheme &scheme : schemesForSelectedTarget()) {
        if (scheme.id == *m_selectedSchemeID) return scheme;
    }
    return std::nullopt;
}

std::optional<AppDestination> OrvaneAppModel::selectedDestination() const
{
    if (!m_selectedDestinationID) return std::nullopt;
    for (const AppDestination &destination : m_destinations) {
        if (destination.id == *m_selectedDestinationID) return destination;
    }
    return std::nullopt;
}

namespace {
// The run controls work on a run this model holds as well as on a mirrored one, for which
// m_activeRun may be null.
bool hasActiveRun(bool activeRun, bool mirrorsHostRun)
{
    return activeRun || mirrorsHostRun;
}
} // namespace

// Every condition must hold. readinessMessage puts only some of them into words: a run that is
// starting, an empty configuration or a device that is not physical also disables the action, so
// the absence of a message does not mean that a run can start.
bool OrvaneAppModel::canBuildAndRun() const
{
    if (!m_ready || quitting() || m_startingRun || m_loadingProject || m_loadingDevices) return false;
    const std::optional<AppTarget> target = selectedTarget();
    if (!target || target->productType != QLatin1String(applicationProductType)) return false;
    const std::optional<AppScheme> scheme = selectedScheme();
    if (!scheme || !scheme->isRunnable()) return false;
    const std::optional<AppDestination> destination = selectedDestination();
    if (!destination || destination->unavailableReason || !destination->device || !destination->device->isPhysical) return false;
    if (destination->device->platform != QLatin1String("iOS") && destination->device->platform != QLatin1String("macOS")) return false;
    if (m_configuration.isEmpty()) return false;
    return selectionCanStartRun();
}

// Both actions share this test, since running and paused are the two states between which they
// switch. A pending control turns both off.
bool OrvaneAppModel::canPauseOrContinue() const
{
    if (!hasActiveRun(m_activeRun != nullptr, m_mirrorsHostRun) || isFinished(m_activeState) || quitting() || m_controlPending) return false;
    return m_activeState == AppRunState::running || m_activeState == AppRunState::paused;
}

// Unlike canPauseOrContinue, this does not look at m_controlPending, so a run can still be stopped
// while a pause or continue is unanswered. It also covers the stages before the app runs, from
// building to attaching.
bool OrvaneAppModel::canStopRun() const
{
    if (!hasActiveRun(m_activeRun != nullptr, m_mirrorsHostRun) || isFinished(m_activeState) || quitting()) return false;
    switch (m_activeState) {
    case AppRunState::building:
    case AppRunState::installing:
    case AppRunState::attaching:
    case AppRunState::running:
    case AppRunState::paused:
        return true;
    // A state added to AppRunState later cannot be stopped until it is listed above.
    default:
        return false;
    }
}

// Names the first obstacle in the order a user would clear them: data, project, target, scheme,
// device. Later checks rely on the earlier ones, so moving one changes which advice is shown when
// several apply.
std::optional<QString> OrvaneAppModel::readinessMessage() const
{
    if (!m_ready) {
        return m_dataUnavailable ? QStringLiteral("Cannot open Orvane data. Quit and reopen Orvane to try again.")
                                 : QStringLiteral("Opening Orvane data…");
    }
    if (!selectedProject()) return QStringLiteral("Add or select a project to begin.");
    if (m_loadingProject) return QStringLiteral("Reading project…");
    const std::optional<AppTarget> target = selectedTarget();
    if (!target) return QStringLiteral("Select a target.");
    if (target->productType != QLatin1String(applicationProductType))
        return QStringLiteral("This target cannot launch independently. Select its containing app.");
    const std::optional<AppScheme> scheme = selectedScheme();
    if (!scheme) return QStringLiteral("Select a usable Run scheme for this target.");
    if (!scheme->isRunnable()) return scheme->unsupportedReasons.join(QLatin1Char(' '));
    // Comes before the destination is looked up, so that an empty selection during loading is not
    // presented as a choice the user has to make.
    if (m_loadingDevices) return QStringLiteral("Loading devices…");
    const std::optional<AppDestination> destination = selectedDestination();
    if (!destination) return QStringLiteral("Select a compatible device.");
    // Empty when the destination is available, which is also how this function says that it found
    // no obstacle.
    return destination->unavailableReason;
}

// Opening.

platform::ModelTask<> OrvaneAppModel::open(QStringList arguments)
{
    // The work belongs to an owned task and this coroutine only waits for it. When no task is
    // handed back, open returns without having done anything. The arguments are captured by value
    // because the body suspends.
    const auto task = launchOwnedTask(true, [this, arguments](platform::Cancellation cancellation) { return openBody(arguments, cancellation); });
    if (task) co_await platform::awaitFuture(task->finished);
}

// m_ready stays false, and m_dataUnavailable makes readinessMessage change from "Opening" to
// "Cannot open".
void OrvaneAppModel::failOpening(const std::exception_ptr &error)
{
    assign(m_dataUnavailable, true, &OrvaneAppModel::dataUnavailableChanged);
    assign(m_errorMessage, QStringLiteral("Cannot open Orvane data: ") + platform::errorDescription(error), &OrvaneAppModel::errorMessageChanged);
}

void OrvaneAppModel::applyLoadedPreferences(const AppPreferences &loaded)
{
    m_preferences = loaded;
    assign(m_developerDirectory, loaded.developerDirectory, &OrvaneAppModel::developerDirectoryChanged);
    assign(m_customDerivedDataLocation, loaded.derivedDataLocation, &OrvaneAppModel::customDerivedDataLocationChanged);
    assign(m_allowProvisioningUpdates, loaded.allowProvisioningUpdates, &OrvaneAppModel::allowProvisioningUpdatesChanged);
    // Only the value in use is limited. A stored size of 40 is shown as 24, while m_preferences
    // keeps the 40 that was loaded.
    assign(m_fontSize, std::clamp(loaded.fontSize, 9.0, 24.0), &OrvaneAppModel::fontSizeChanged);
    assign(m_wrapConsole, loaded.wrapConsole, &OrvaneAppModel::wrapConsoleChanged);
}

// Loads preferences, remembered destinations, the console index and the catalog in turn, and only
// then makes the model ready. A failure in any of them but the destinations ends the opening
// through failOpening. After a success the first check turns another call into nothing; after a
// failure another call starts again from the top.
platform::ModelTask<> OrvaneAppModel::openBody(QStringList arguments, platform::Cancellation)
{
    if (m_ready || quitting()) co_return;
    assign(m_dataUnavailable, false, &OrvaneAppModel::dataUnavailableChanged);

    AppPreferences loaded;
    try {
        // A missing file is no failure: the store then gives default preferences. Only a file that
        // cannot be read or decoded stops the opening.
        loaded = co_await m_preferenceStore.load();
    } catch (...) {
        failOpening(std::current_exception());
        co_return;
    }
    applyLoadedPreferences(loaded);

    KnownDestinations known;
    try {
        known = co_await m_destinationStore.load();
    } catch (...) {
        known.clear(); // an unreadable list of destinations only means none is remembered
    }
    m_knownDestinations = known;

    try {
        // A data folder that cannot be written (read-only, full, another user's) still shows what it
        // holds: its catalog and runs are read, the console index is kept in a folder of this launch's
        // own instead, nothing is written there, and the window says so once.
        auto checkWritable = [root = filePath(m_storageRoot)] {
            // On a first launch the folder does not exist yet, so it is created before it is
            // judged; otherwise the check would run on a missing folder.
            if (!QFileInfo(root).isDir()) {
                try {
                    platform::createDirectories(root);
                } catch (const platform::FileError &) {
                    // Said by the check below.
                }
            }
            return platform::writeFailure(root);
        };
        // Empty means that the folder can be written; a value is the system error that prevents
        // it. The disk work gets a fresh Cancellation and not the task's own, which is why
        // quitting() is looked at again further down.
        const std::optional<int> unwritable = co_await platform::coreWork(platform::Cancellation(), std::move(checkWritable));
        if (unwritable) {
            auto scratch = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-index-XXXXXX"));
            if (!scratch->isValid()) throw platform::UserError(QStringLiteral("Cannot make a folder for the console index: ") + scratch->errorString());
            auto openIndex = [root = m_storageRoot, file = QUrl::fromLocalFile(scratch->filePath(QStringLiteral("console-index.sqlite")))] {
                return std::make_shared<ConsoleIndex>(root, file);
            };
            m_index = co_await platform::coreWork(platform::Cancellation(), std::move(openIndex));
            // QTemporaryDir deletes its folder when it is destroyed, so the model must hold it for
            // as long as the index uses the file inside. It is stored only after the index has
            // opened: if that throws, the local pointer goes and the folder with it.
            m_scratchIndexFolder = std::move(scratch);
            noteUnwritableDataFolder(*unwritable);
        } else {
            auto openIndex = [root = m_storageRoot] { return ConsoleIndex::openReplacingDamaged(root); };
            const ConsoleIndex::Opening opening = co_await platform::coreWork(platform::Cancellation(), std::move(openIndex));
            m_index = opening.index;
            // Set only when a damaged index was moved out of the way and a new one took its place;
            // the user is then told where the old file went.
            if (opening.movedAside) noteReplacedConsoleIndex(*opening.movedAside, opening.damage);
        }
        auto load = [catalog = m_catalog] { return loadCatalog(*catalog); };
        // The catalog is read on m_catalogQueue and published back here, before m_ready is set, so
        // whoever reacts to readiness already finds the projects.
        publishCatalog(co_await platform::queueWork(m_catalogQueue, std::move(load)));
    } catch (...) {
        failOpening(std::current_exception());
        co_return;
    }

    // Quitting may have begun during the awaits above; the model must not become ready after that.
    if (quitting()) co_return;
    assign(m_ready, true, &OrvaneAppModel::readyChanged);
    std::optional<QUuid> selection = m_preferences.selectedProjectID;
    // Falls back to the first project when none is remembered. With an empty catalog the selection
    // stays unset and is passed on like that.
    if (!selection && !m_projects.isEmpty()) selection = m_projects.first().id;
    selectProject(selection, false);

    if (!m_openedFromArguments) {
        // The path is the argument after the option: in "orvane --open-project /src/App" the
        // option is at 1 and the path at 2. An option that stands last has no path and is ignored.
        const qsizetype at = arguments.indexOf(QStringLiteral("--open-project"));
        if (at >= 0 && at + 1 < arguments.size()) {
            m_openedFromArguments = true;
            addProject(fileLocation(arguments.at(at + 1)));
        }
    }
    // Nothing is awaited from here on, so the opening ends as soon as these calls have returned.
    loadProjectIcons(m_projects);
    prefetchDestinations();
    discoverHistory();
    startConsoleRefresh();
}

void OrvaneAppModel::noteReplacedConsoleIndex(const QString &movedAside, const QString &damage)
{
    // The index holds nothing the journals do not: history discovery reads every run into the new one.
    const QString text = QStringLiteral("The console index “%1” could not be opened (%2). Orvane moved it to “%3” and is "
                                        "rebuilding it from your saved runs; delete the moved file once you no longer need it.")
                             .arg(filePath(m_storageRoot) + QStringLiteral("/console-index.sqlite"), damage, movedAside);
    // This folder counts only when the notice stands alone; joined to an earlier notice, the text
    // is appended and the earlier folder is kept.
    AppNotice notice{text, true, false, fileLocation(filePath(m_storageRoot), true)};
    // A notice of the launch already shown keeps its place; this one follows it.
    if (m_launchNotice) notice = AppNotice{m_launchNotice->text + QStringLiteral("\n\n") + text, true, false, m_launchNotice->folder};
    setLaunchNotice(notice);
}

void OrvaneAppModel::noteUnwritableDataFolder(int error)
{
    QString reason = platform::systemErrorText(error);
    // The reason is placed inside a sentence, so "Read-only file system" becomes "read-only file
    // system". The check for an empty text is needed because there would be no first letter to
    // change.
    if (!reason.isEmpty()) reason[0] = reason[0].toLower();
    assign(m_dataFolderUnwritable, std::optional(reason), &OrvaneAppModel::dataFolderUnwritableChanged);
    const QString text = QStringLiteral("Orvane's data folder \u201C%1\u201D cannot be written: %2. Changes will not be kept.")
                             .arg(filePath(m_storageRoot), reason);
    AppNotice notice{text, true, false, fileLocation(filePath(m_storageRoot), true)};
    // A notice of the launch already shown keeps its place; this one follows it.
    if (m_launchNotice) notice = AppNotice{m_launchNotice->text + QStringLiteral("\n\n") + text, true, false, m_launchNotice->folder};
    setLaunchNotice(notice);
}

// Operations that later parts fill in; opening and quitting already call them.
} // namespace orvane
