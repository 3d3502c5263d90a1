// Preferences, tool locations and notices of the application model.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/Remote/RemoteActionError.h"

#include <QtCore/QFileInfo>

#include <cmath>

namespace orvane {

// Applies settings, answers folder choices and handles notices. A local setter publishes the new
// value, copies it into m_preferences and calls savePreferences, which saves a snapshot in a task
// of its own. Settings that concern the workspace are first offered to the remote link box; when
// it takes the action, the local preferences are not written. Folder choices open a local panel,
// or publish a prompt while a host is mirrored, and chooseRemoteDirectory handles the answer to
// that prompt.
void OrvaneAppModel::savePreferences()
{
    if (!m_ready) return; // opening replaces these with the stored values
    // A data folder that cannot be written keeps them in memory (the window said so).
    if (m_dataFolderUnwritable) return;
    // Each save gets a higher number, which goes to the store with its snapshot because saves run
    // as separate tasks.
    ++m_preferenceRevision;
    // A copy, so a setter called while the save is waiting does not alter what this revision
    // stands for.
    const AppPreferences snapshot = m_preferences;
    const qint64 revision = m_preferenceRevision;
    launchOwnedTask(true, [this, snapshot, revision](platform::Cancellation cancellation) {
        return savePreferencesBody(snapshot, revision, cancellation);
    });
}

platform::ModelTask<> OrvaneAppModel::savePreferencesBody(AppPreferences snapshot, qint64 revision, platform::Cancellation)
{
    // Never checks for cancellation: a save asked before quitting still completes.
    try {
        co_await m_preferenceStore.save(std::move(snapshot), revision);
    } catch (...) {
        assign(m_errorMessage, QStringLiteral("Cannot save preferences: ") + platform::errorDescription(std::current_exception()),
               &OrvaneAppModel::errorMessageChanged);
    }
}

void OrvaneAppModel::showPreferenceError(const QString &description)
{
    assign(m_errorMessage, QStringLiteral("Cannot save preferences: ") + description, &OrvaneAppModel::errorMessageChanged);
}

// NaN is tested first because comparisons with it are false and std::clamp would let it through.
// Examples: 30 becomes 24, 5 becomes 9, and NaN becomes 9.
void OrvaneAppModel::setFontSize(double size)
{
    const double clamped = std::isnan(size) ? 9.0 : std::clamp(size, 9.0, 24.0);
    assign(m_fontSize, clamped, &OrvaneAppModel::fontSizeChanged);
    m_preferences.fontSize = m_fontSize;
    savePreferences();
}

void OrvaneAppModel::setWrapConsole(bool wrap)
{
    assign(m_wrapConsole, wrap, &OrvaneAppModel::wrapConsoleChanged);
    m_preferences.wrapConsole = m_wrapConsole;
    savePreferences();
}

void OrvaneAppModel::setAllowProvisioningUpdates(bool allow)
{
    // When the action is taken over, the switch still shows the new value, but it is not stored
    // among this machine's preferences.
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::setProvisioning(allow))) {
        assign(m_allowProvisioningUpdates, allow, &OrvaneAppModel::allowProvisioningUpdatesChanged);
        return;
    }
    assign(m_allowProvisioningUpdates, allow, &OrvaneAppModel::allowProvisioningUpdatesChanged);
    m_preferences.allowProvisioningUpdates = m_allowProvisioningUpdates;
    savePreferences();
}

// An empty location removes the custom folder, after which localDerivedDataLocation falls back to
// the one Xcode uses.
void OrvaneAppModel::setDerivedDataLocation(const std::optional<QUrl> &location)
{
    const std::optional<QString> path = location ? std::optional<QString>(filePath(*location)) : std::nullopt;
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::setDerivedData(path))) {
        assign(m_customDerivedDataLocation, path, &OrvaneAppModel::customDerivedDataLocationChanged);
        return;
    }
    assign(m_customDerivedDataLocation, path, &OrvaneAppModel::customDerivedDataLocationChanged);
    m_preferences.derivedDataLocation = m_customDerivedDataLocation;
    savePreferences();
}

// Throws RemoteActionError for a folder without the developer tools, so callers have to catch it;
// pickXcodeApplication and chooseRemoteDirectory turn it into the error message.
void OrvaneAppModel::setDeveloperDirectory(const QUrl &location)
{
    // The path is passed on as chosen: the checks below look at this machine's disk and say
    // nothing about the host's.
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::chooseToolchain(filePath(location)))) return;
    QString folder = filePath(location);
    // An application is turned into the folder inside it: /Applications/Xcode.app becomes
    // /Applications/Xcode.app/Contents/Developer. A developer folder chosen directly is kept.
    if (QFileInfo(folder).suffix() == QLatin1String("app")) folder += QStringLiteral("/Contents/Developer");
    // Checked before anything is assigned, so a wrong choice leaves the earlier directory in use.
    if (!QFileInfo::exists(folder + QStringLiteral("/usr/bin/xcodebuild")))
        throw RemoteActionError(QStringLiteral("Select an Xcode application that contains the developer tools."));
    assign(m_developerDirectory, standardizedPath(folder), &OrvaneAppModel::developerDirectoryChanged);
    m_preferences.developerDirectory = m_developerDirectory;
    savePreferences();
    refreshProject();
}

void OrvaneAppModel::chooseDerivedDataLocation()
{
    if (mirrorsHost()) {
        assign(m_remoteDirectoryPrompt, RemoteDirectoryPurpose::derivedData, &OrvaneAppModel::remoteDirectoryPromptChanged);
        return;
    }
    if (!m_filePanels) return;
    OpenPanelRequest request;
    request.title = QStringLiteral("Choose DerivedData Location");
    request.prompt = QStringLiteral("Use Folder");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    request.directory = derivedDataLocation();
    // The answer comes later, when the model may be gone; the guarded pointer is then null. An
    // empty answer changes nothing.
    m_filePanels->open(request, [model = QPointer<OrvaneAppModel>(this)](std::optional<QUrl> chosen) {
        if (model && chosen) model->setDerivedDataLocation(*chosen);
    });
}

void OrvaneAppModel::pickXcodeApplication()
{
    if (mirrorsHost()) {
        assign(m_remoteDirectoryPrompt, RemoteDirectoryPurpose::toolchain, &OrvaneAppModel::remoteDirectoryPromptChanged);
        return;
    }
    if (!m_filePanels) return;
    OpenPanelRequest request;
    request.title = QStringLiteral("Select Xcode");
    request.prompt = QStringLiteral("Use Xcode");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.applicationsOnly = true;
    m_filePanels->open(request, [model = QPointer<OrvaneAppModel>(this)](std::optional<QUrl> chosen) {
        if (!model || !chosen) return;
        // Caught inside the callback, so that a wrong choice becomes a message instead of an
        // exception passing into the panel's code.
        try {
            model->setDeveloperDirectory(*chosen);
        } catch (...) {
            model->assign(model->m_errorMessage, platform::errorDescription(std::current_exception()), &OrvaneAppModel::errorMessageChanged);
        }
    });
}

// Routes a path picked for an earlier prompt to the action the prompt was for. The path goes
// through the same setters as a local choice, so the link box can take it over there.
void OrvaneAppModel::chooseRemoteDirectory(const QString &path, RemoteDirectoryPurpose purpose)
{
    switch (purpose) {
    case RemoteDirectoryPurpose::addProject:
        addProject(fileLocation(path));
        return;
    case RemoteDirectoryPurpose::toolchain:
        try {
            setDeveloperDirectory(fileLocation(path));
        } catch (...) {
            assign(m_errorMessage, platform::errorDescription(std::current_exception()), &OrvaneAppModel::errorMessageChanged);
        }
        return;
    case RemoteDirectoryPurpose::derivedData:
        setDerivedDataLocation(fileLocation(path, true));
        return;
    case RemoteDirectoryPurpose::terminalDirectory:
    case RemoteDirectoryPurpose::claudeFolder:
        return; // the terminals model answers these
    case RemoteDirectoryPurpose::connectProject: {
        if (!m_remoteConnectSharedID) return;
        // Taking the id also clears it, so one prompt connects at most one checkout and a second
        // answer returns above.
        const QUuid shared = *std::exchange(m_remoteConnectSharedID, std::nullopt);
        if (m_remoteLinkBox) m_remoteLinkBox->intercept(RemoteWorkspaceAction::connectWorkspace(shared, std::nullopt, path));
        return;
    }
    }
}

void OrvaneAppModel::chooseRemoteCheckout(const QUuid &sharedID)
{
    // Stored before the prompt is published, because the answer is ignored without it.
    m_remoteConnectSharedID = sharedID;
    assign(m_remoteDirectoryPrompt, RemoteDirectoryPurpose::connectProject, &OrvaneAppModel::remoteDirectoryPromptChanged);
}

void OrvaneAppModel::setRemoteDirectoryListing(const RemoteDirectoryListing &listing)
{
    assign(m_remoteDirectoryListing, listing, &OrvaneAppModel::remoteDirectoryListingChanged);
    // The epoch grows with every listing, so a repeated listing with equal content can still be
    // noticed. It follows the listing, so a reader of the new epoch finds the new content.
    assign(m_remoteDirectoryEpoch, m_remoteDirectoryEpoch + 1, &OrvaneAppModel::remoteDirectoryEpochChanged);
}

void OrvaneAppModel::setRemoteDirectoryPrompt(const std::optional<RemoteDirectoryPurpose> &purpose)
{
    assignIfChanged(m_remoteDirectoryPrompt, purpose, &OrvaneAppModel::remoteDirectoryPromptChanged);
}

// The host's folder counts only while mirroring and when it is not empty; otherwise the local rule
// applies.
QUrl OrvaneAppModel::derivedDataLocation() const
{
    if (mirrorsHost() && m_presentedDerivedData && !m_presentedDerivedData->isEmpty()) return fileLocation(*m_presentedDerivedData, true);
    return localDerivedDataLocation();
}

QUrl OrvaneAppModel::localDerivedDataLocation() const
{
    if (m_customDerivedDataLocation) return fileLocation(*m_customDerivedDataLocation, true);
    return m_services.xcodeDerivedData();
}

QUrl OrvaneAppModel::displayedStorageRoot() const
{
    if (mirrorsHost() && m_presentedStorageRoot && !m_presentedStorageRoot->isEmpty()) return fileLocation(*m_presentedStorageRoot, true);
    return m_storageRoot;
}

// While mirroring, the folder lies on the host, so the request is queued for the link and its
// listener, if there is one, is told at once. This branch needs m_remoteLinkBox to be set.
void OrvaneAppModel::revealStorage()
{
    if (mirrorsHost()) {
        m_remoteLinkBox->actions.push_back(RemoteWorkspaceAction::revealStorage());
        if (m_remoteLinkBox->onAction) m_remoteLinkBox->onAction(m_remoteLinkBox->actions.back());
        return;
    }
    reveal(m_storageRoot);
}

void OrvaneAppModel::reveal(const QUrl &location)
{
    if (quitting()) return;
    // A new reveal outdates the token of the one before, and so does dismissNoticeRevealFailure.
    const std::int64_t token = m_noticeRevealGate.advance();
    launchOwnedTask(&OrvaneAppModel::revealBody, location, token);
}

// Builds a request only from a complete selection. A destination without a device counts as
// missing, since the request needs the device itself.
std::optional<AppRunRequest> OrvaneAppModel::currentRunRequest() const
{
    if (!canBuildAndRun()) return std::nullopt;
    const std::optional<CatalogEntry> project = selectedProject();
    const std::optional<AppTarget> target = selectedTarget();
    const std::optional<AppScheme> scheme = selectedScheme();
    const std::optional<AppDestination> destination = selectedDestination();
    if (!project || !target || !scheme || !destination || !destination->device) return std::nullopt;
    // Build output goes to an Orvane folder below the DerivedData location, apart from what else
    // lies there.
    return AppRunRequest(project->container, *target, *scheme, m_configuration, *destination->device,
                         Toolchain(fileLocation(m_developerDirectory, true)), m_storageRoot,
                         appendingDirectory(derivedDataLocation(), QStringLiteral("Orvane")), {}, {}, {},
                         m_allowProvisioningUpdates, true, 900);
}

// Notices.

void OrvaneAppModel::setDataMigrationNotice(const std::optional<AppNotice> &notice)
{
    assignIfChanged(m_dataMigrationNotice, notice, &OrvaneAppModel::dataMigrationNoticeChanged);
}

void OrvaneAppModel::setLegacyCompanionNotice(const std::optional<AppNotice> &notice)
{
    assignIfChanged(m_legacyCompanionNotice, notice, &OrvaneAppModel::legacyCompanionNoticeChanged);
}

void OrvaneAppModel::setLaunchNotice(const std::optional<AppNotice> &notice)
{
    assignIfChanged(m_launchNotice, notice, &OrvaneAppModel::launchNoticeChanged);
}

void OrvaneAppModel::dismissLaunchNotice()
{
    setLaunchNotice(std::nullopt);
}

// Does nothing for a notice without a folder.
void OrvaneAppModel::launchNoticeFolder()
{
    if (m_launchNotice && m_launchNotice->folder) reveal(*m_launchNotice->folder);
}

void OrvaneAppModel::dismissNoticeRevealFailure()
{
    // Advanced first, so that the token of a reveal still running no longer holds once the failure
    // is dismissed.
    m_noticeRevealGate.advance();
    assign(m_noticeRevealFailure, std::nullopt, &OrvaneAppModel::noticeRevealFailureChanged);
}

void OrvaneAppModel::dismissRunError()
{
    assign(m_errorMessage, std::nullopt, &OrvaneAppModel::errorMessageChanged);
    if (const std::optional<CatalogEntry> project = selectedProject()) m_runErrorsByContainer.remove(filePath(project->container.url));
}

} // namespace orvane
