#pragma once
// Everything a controlling window needs to draw a mirror of the host's window, the groups of it that a
// patch names, and the controller's check of the revisions that arrive.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/CatalogSelection.h"
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"
#include "OrvaneHarnessCore/Sync/SharedWorkspaceProject.h"
#include "OrvanePresentation/Remote/RemoteSentryAccount.h"
#include "OrvanePresentation/Remote/RemoteTerminal.h"
#include "OrvanePresentation/Remote/RemoteWorkbench.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace orvane {

class AppProjectContent;
class AppSentry;
struct ConsoleSessionSummary;
class AppTerminals;
class OrvaneAppModel;

struct RemoteProjectRow {
    QUuid id;
    QString name; // the container's file name without its extension
    QString path;
    CatalogSelection selection;

    bool operator==(const RemoteProjectRow &) const = default;
};

struct RemoteRunSummary {
    QString id;
    QString projectName;
    QString label; // the target, else the device
    QString state;
    std::optional<QString> createdAt; // as the console index recorded it
    std::optional<QString> finishedAt;
    std::optional<qint64> exitCode;
    std::optional<QString> outcome; // how it finished ("stopped", …)
    std::optional<qint64> exitSignal; // the signal that ended it; hosts that predate it send none
    std::optional<QString> deviceName; // where it ran; hosts that predate it send none
    std::optional<QString> configuration; // the build configuration ("Debug"); hosts that predate it send none

    // The row of one recent run of the host.
    static RemoteRunSummary of(const ConsoleSessionSummary &run);

    bool operator==(const RemoteRunSummary &) const = default;
};

struct RemoteTerminalSelection {
    QUuid projectID;
    QUuid tabID;

    bool operator==(const RemoteTerminalSelection &) const = default;
};

struct RemoteWorkspaceBinding {
    QUuid localID;
    QUuid sharedID;

    bool operator==(const RemoteWorkspaceBinding &) const = default;
};

struct RemoteSharedWorkspaceState {
    bool enabled = false;
    bool ready = false;
    bool syncing = false;
    QString status;
    std::optional<QString> issue;
    std::int64_t conflictCount = 0;
    bool development = false;
    QList<SharedWorkspaceProject> projects;
    QList<RemoteWorkspaceBinding> bindings;

    bool operator==(const RemoteSharedWorkspaceState &) const = default;
};

struct RemoteWorkspaceSnapshot {
    std::uint64_t revision = 0;
    QString computerName;
    QList<RemoteProjectRow> projects;
    std::optional<QUuid> selectedProjectID;
    std::optional<QString> targetID;
    std::optional<QString> schemeID;
    QString configuration;
    std::optional<QString> destinationID;
    std::optional<ProjectInspection> inspection;
    QList<AppDestination> destinations;
    QList<RemoteRunSummary> recentRuns;
    bool workbenchOpen = false;
    RemoteWorkbenchTab workbenchTab{QStringLiteral("console"), std::nullopt};
    QList<ProjectTerminal> terminals;
    QList<RemoteTerminalSelection> selectedTerminals;
    QList<RemoteTerminalPhase> terminalPhases;
    QList<RemoteClaudeSetup> claudeSetups;
    std::optional<ProjectContent> content;
    bool loadingProject = false;
    bool loadingDevices = false;
    bool refreshingDevices = false;
    std::optional<QString> activeSessionID;
    QString activeState;
    QString activeLabel;
    std::optional<QString> runMessage;
    bool startingRun = false;
    QString developerDirectory;
    bool allowProvisioningUpdates = false;
    std::optional<QString> derivedDataPath;
    QString resolvedDerivedData;
    QString storageRootPath;
    QList<RemoteSentryAccount> sentryAccounts;
    std::optional<QString> sentryDirectoryIssue;
    std::optional<RemoteSharedWorkspaceState> workspaceSync;

    // One synchronous read of the host's models; changes nothing. Without a Sentry model (null) the
    // accounts are empty and there is no directory issue. The sync status comes as a value, read by the
    // caller from the sync model, absent when the host has none.
    static RemoteWorkspaceSnapshot capturing(std::uint64_t revision, const QString &computerName, const OrvaneAppModel &app,
                                             const AppTerminals &terminals, const AppProjectContent &content, bool workbenchOpen,
                                             const WorkbenchSelection &selection, const AppSentry *sentry,
                                             const std::optional<RemoteSharedWorkspaceState> &workspaceSync);

    // The domains whose fields differ from `previous`, in domain order.
    QStringList changedDomains(const RemoteWorkspaceSnapshot &previous) const;

    // Every field, the revision and the name included.
    bool operator==(const RemoteWorkspaceSnapshot &other) const;
};

// The phase of one tab as a snapshot shows it.
RemoteTerminalPhase remoteTerminalPhase(const QUuid &tab, const std::optional<TerminalTabState> &state);

namespace RemoteWorkspaceDomain {
inline const QString projects = QStringLiteral("projects");
inline const QString selection = QStringLiteral("selection");
inline const QString inspection = QStringLiteral("inspection");
inline const QString destinations = QStringLiteral("destinations");
inline const QString runs = QStringLiteral("runs");
inline const QString workbench = QStringLiteral("workbench");
inline const QString terminals = QStringLiteral("terminals");
inline const QString content = QStringLiteral("content");
inline const QString settings = QStringLiteral("settings");
} // namespace RemoteWorkspaceDomain

} // namespace orvane
