#pragma once
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"
#include "OrvaneHarnessCore/Diagnostics/LegacyCompanionCleanup.h"
#include "OrvaneHarnessCore/Diagnostics/RunningCopy.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Runs/AbandonedRuns.h"
#include "OrvanePresentation/AppModel/AppNotice.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFuture>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

class AppDiagnosticLogging;
class OrvaneAppModel;
struct LaunchPreparation;

// The work done once per launch around the data folder: choosing the data root (moving the earlier
// version's data into it once) before any window, and, once the model exists, the notices of that,
// the owned-process ledger, stopping what an earlier instance left running, closing the runs it left
// unfinished and removing the companion.
class LaunchMaintenance {
public:
    struct Block {
        QString title;
        QString message;
        QStringList folders;
        // Asked before Try Again relaunches; a text means the launch is still blocked.
        std::function<std::optional<QString>()> remains;
        // Behind Use Default Folder; a text means it failed.
        std::function<std::optional<QString>()> useDefault;
        // The process's status when the user quits: a launch that was refused fails.
        int quitStatus = 0;
    };

    // Either ready, with the maintenance, or blocked.
    using Preparation = LaunchPreparation;

    using CopyList = std::function<std::vector<RunningCopy>()>;

    QString storageRoot;
    std::optional<ContainerMigration::Outcome> migration;
    std::optional<LegacyCompanionCleanup> cleanup;
    bool recordsProcesses = true;

    // Runs on the GUI thread before the event loop, with the environment the launch gate read.
    static Preparation prepare(const QMap<QString, QString> &environment);
    // The answer for a migration outcome; `copies` lists the other running copies.
    static Preparation decide(const ContainerMigration &migration, const ContainerMigration::Outcome &outcome,
                              std::optional<LegacyCompanionCleanup> cleanup, CopyList copies);

    // Sets the model's notices, opens the ledger and starts the reaper and the cleanup on the core pool;
    // their report reaches the model on the GUI thread while it still exists. The future finishes once
    // that report has been made.
    QFuture<void> start(OrvaneAppModel &model, AppDiagnosticLogging *logging) const;

    std::optional<AppNotice> dataMigrationNotice() const;
    std::optional<AppNotice> launchNotice() const;

    // Other copies of this program of this user (by /proc), without this process, the one that
    // relaunched it, zombies and helper modes, that may still use the earlier version's container.
    static std::vector<RunningCopy> otherRunningCopies();
    static QStringList runningCopyDescriptions(const CopyList &copies = otherRunningCopies);
    // "A is", "A and B are", "A, B and C are".
    static QString copyListPhrase(const QStringList &descriptions);

    // What the reaper's report is logged as, or none when there is nothing to say.
    struct LogLine {
        tavrin::LogLevel level;
        QString text;
    };
    static std::optional<LogLine> reaperLine(const OwnedProcessReaper::Report &report);
    // What closing the runs an earlier instance left unfinished is logged as.
    static std::optional<LogLine> abandonedRunsLine(const AbandonedRuns::Report &report);
    // The cleanup's log line (category "companion") and notice.
    static std::optional<LogLine> companionLine(const LegacyCompanionCleanup::Outcome &outcome);
    static std::optional<AppNotice> companionNotice(const LegacyCompanionCleanup::Outcome &outcome);
};

struct LaunchPreparation {
    std::optional<LaunchMaintenance> ready;
    std::optional<LaunchMaintenance::Block> blocked;
};

} // namespace orvane
