/*
 * Gets the data folder ready before the application starts and, once the model exists, reports the
 * result and clears up after earlier runs. prepare runs the migration and passes its outcome to
 * decide, which returns either a block for the launch alert or a ready LaunchMaintenance with the
 * storage root, the outcome and a cleanup still to be run. start works on that ready value: it
 * gives the model its notices, then sends the slower work to a thread pool and brings the results
 * back to the GUI thread. The functions for notices and log lines only turn outcomes into text.
 */
#include "Orvane/LaunchMaintenance.h"

#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/LaunchGate.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/AbandonedRuns.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using Kind = ContainerMigration::Outcome::Kind;

// Like the two loggers below, built at the first call and not while the program loads.
const tavrin::TavrinLogger &migrationLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("migration"));
    return logger;
}

const tavrin::TavrinLogger &processLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("processes"));
    return logger;
}

const tavrin::TavrinLogger &companionLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("companion"));
    return logger;
}

void write(const tavrin::TavrinLogger &logger, tavrin::LogLevel level, const QString &text)
{
    switch (level) {
    case tavrin::LogLevel::debug: logger.debug(text); break;
    case tavrin::LogLevel::info: logger.info(text); break;
    case tavrin::LogLevel::notice: logger.notice(text); break;
    case tavrin::LogLevel::warning: logger.warning(text); break;
    case tavrin::LogLevel::error: logger.error(text); break;
    }
}

QUrl folderLocation(const QString &path)
{
    return fileLocation(path, true);
}

// Starts with a space so that it can follow a finished sentence; without a backup it is empty and
// adds nothing.
QString preferencesSentence(const std::optional<QString> &backup)
{
    if (!backup) return {};
    return QStringLiteral(" Preference values that the previous version's settings replaced are saved in ") + *backup + QLatin1Char('.');
}

// Shared by both notices, so that they describe the same event in the same words.
QString reappearanceSentence(const QString &folder, const QString &storageRoot)
{
    return QStringLiteral("Orvane found a data folder from an earlier sandboxed Orvane at ") + folder +
           QStringLiteral(" that it did not move. Orvane keeps using ") + storageRoot + QStringLiteral(" and left both folders unchanged.");
}

QString startedEmptyText(const QString &storageRoot, const QString &aside)
{
    return QStringLiteral("Orvane now uses an empty data folder at ") + storageRoot +
           QStringLiteral(". The folder that was already there, which can hold data from older versions of Orvane, is now ") + aside +
           QLatin1Char('.');
}

// The arguments in a command line from /proc are separated by zero bytes: "orvane", zero,
// "terminal-bootstrap", zero splits into three parts, the last one empty, and the mode is the
// second. A command line that could not be read splits into a single part and is not taken for a
// helper.
bool isHelperMode(const QByteArray &commandLine)
{
    const QList<QByteArray> arguments = commandLine.split('\0');
    if (arguments.size() < 2) return false;
    const QByteArray &mode = arguments[1];
    return mode == "terminal-bootstrap" || mode == "terminal-conversation" || mode == "terminal-environment";
}

// Reads at most 1 MiB. A process can end between being listed and being read, so a failure to open
// gives an empty result, which each caller has to handle.
QByteArray readProcFile(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(1 << 20);
}

} // namespace

// Preparation.

LaunchMaintenance::Preparation LaunchMaintenance::prepare(const QMap<QString, QString> &environment)
{
    // A data root set in the environment is taken as it stands: no migration runs and no cleanup
    // is attached. With no migration outcome, both notice functions later return nothing.
    if (environment.contains(QStringLiteral("ORVANE_DATA_ROOT"))) {
        LaunchMaintenance ready;
        ready.storageRoot = environment.value(QStringLiteral("ORVANE_DATA_ROOT"));
        return Preparation{ready, std::nullopt};
    }
    const QString home = QDir::homePath();
    // Handed to the migration and to the cleanup, so that both judge by the same list of running
    // copies. The list is read anew at each call.
    const auto otherCopyRunning = [] { return !otherRunningCopies().empty(); };
    const ContainerMigration migration(ContainerMigration::Locations::forHome(home, environment.value(QStringLiteral("XDG_DATA_HOME"))),
                                       ContainerMigration::System::standard(otherCopyRunning));
    // Only built here. It travels inside the ready value and runs in start, on the thread pool; if
    // the launch is blocked, it is dropped unused.
    LegacyCompanionCleanup cleanup(
        LegacyCompanionCleanup::Locations::standard(home, QStringLiteral("com.zembra.Orvane.Companion"), QStringLiteral("OrvaneCompanion")),
        LegacyCompanionCleanup::live(otherCopyRunning));
    const ContainerMigration::Outcome outcome = migration.run();
    migrationLogger().notice(QStringLiteral("Migration: ") + outcome.description());
    return decide(migration, outcome, std::move(cleanup), &otherRunningCopies);
}

// Turns a migration outcome into a preparation with exactly one side set, blocked or ready. The
// list of copies comes in as a function because it is needed now and again at each Try Again.
LaunchMaintenance::Preparation LaunchMaintenance::decide(const ContainerMigration &migration, const ContainerMigration::Outcome &outcome,
                                                         std::optional<LegacyCompanionCleanup> cleanup, CopyList copies)
{
    auto blocked = [](Block block) { return Preparation{std::nullopt, std::move(block)}; };
    switch (outcome.kind) {
    case Kind::inaccessible:
        return blocked(Block{QStringLiteral("Orvane cannot read its data"), outcome.message, {}, nullptr, nullptr});
    case Kind::deferred: {
        // The list is taken again after the migration has deferred, so it may be empty by now. The
        // outcome's own message is then shown, and with no remains function Try Again relaunches
        // directly.
        const QStringList descriptions = runningCopyDescriptions(copies);
        if (descriptions.isEmpty())
            return blocked(Block{QStringLiteral("Orvane is waiting for another copy"), outcome.message, {}, nullptr, nullptr});
        return blocked(Block{QStringLiteral("Quit the other copy of Orvane"),
                             copyListPhrase(descriptions) +
                                 QStringLiteral(" open and still keeps its data in the previous version's app container. Quit it, then choose "
                                                "Try Again to bring your projects and saved runs to this version."),
                             {},
                             [copies]() -> std::optional<QString> {
                                 // This is the block's remains function, which showBlocked calls
                                 // on Try Again. With one copy left it returns its description
                                 // followed by "is still open."; with none it returns no value and
                                 // the relaunch goes ahead.
                                 const QStringList open = runningCopyDescriptions(copies);
                                 if (open.isEmpty()) return std::nullopt;
                                 return copyListPhrase(open) + QStringLiteral(" still open.");
                             },
                             nullptr});
    }
    case Kind::needsAttention: {
        QString message = outcome.message;
        std::function<std::optional<QString>()> useDefault;
        if (outcome.useDefault) {
            const QString destination = migration.locations().destination;
            // The text tells the user what the button will do to the folder: one that exists is
            // moved aside, a missing one is simply started empty.
            if (ContainerMigration::itemState(destination).kind != ContainerMigration::ItemState::Kind::missing)
                message += QStringLiteral(" Use Default Folder moves the folder already at ") + destination +
                           QStringLiteral(" aside to a dated name and starts with an empty data folder there.");
            else
                message += QStringLiteral(" Use Default Folder starts with an empty data folder at ") + destination + QLatin1Char('.');
            message += QStringLiteral(" The previous version's folders stay unchanged.");
            // Captures the migration by value, because the block is used in the alert after
            // prepare, which owns the original, has returned. A returned text keeps the alert
            // open; no value lets the launch gate relaunch.
            useDefault = [migration]() -> std::optional<QString> {
                const ContainerMigration::Outcome chosen = migration.useDefaultFolder();
                if (chosen.kind == Kind::inaccessible || chosen.kind == Kind::needsAttention) return chosen.message;
                return std::nullopt;
            };
        }
        return blocked(Block{QStringLiteral("Orvane cannot use its data folder"), message, outcome.folders, nullptr, useDefault});
    }
    // The other outcomes do not stop the launch, not even a failed migration, which is reported
    // through the notices instead.
    default:
        break;
    }
    LaunchMaintenance ready;
    // When the migration names no folder for this outcome, the standard destination is used, so a
    // ready value from here has a storage root in either case.
    ready.storageRoot = migration.dataFolder(outcome).value_or(migration.locations().destination);
    ready.migration = outcome;
    ready.cleanup = std::move(cleanup);
    return Preparation{ready, std::nullopt};
}

// Other copies.

std::vector<RunningCopy> LaunchMaintenance::otherRunningCopies()
{
    std::vector<RunningCopy> copies;
    DIR *proc = ::opendir("/proc");
    // Without a readable /proc no copies are reported, so callers see this as nobody else running.
    if (!proc) return copies;
    const uid_t user = ::getuid();
    const pid_t self = ::getpid();
    // The process that relaunched this one may still be on its way out, so it is left out. 0 means
    // that there is none, which is why it is tested before the comparison.
    const std::int32_t relaunching = LaunchGate::relaunchingPID.load();
    while (dirent *entry = ::readdir(proc)) {
        bool numeric = false;
        const int pid = QByteArray(entry->d_name).toInt(&numeric);
        // Names in /proc that are not numbers, such as "self", are no processes.
        if (!numeric || pid <= 0 || pid == self || (relaunching != 0 && pid == relaunching)) continue;
        const QByteArray folder = QByteArray("/proc/") + entry->d_name;
        struct stat info {};
        // Copies run by other users do not count. A failing stat means that the process has ended
        // since it was listed.
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != user) continue;
        char buffer[4096];
        const ssize_t length = ::readlink((folder + "/exe").constData(), buffer, sizeof buffer - 1);
        // readlink adds no terminating zero, so the length it returns is what bounds the text
        // below.
        if (length <= 0) continue;
        QString executable = QString::fromUtf8(buffer, length);
        // Linux appends this suffix, 10 characters with its space, when the program file of a
        // running process was removed or replaced, as an update does. Without the cut the file
        // name would not match and the copy would be missed.
        if (executable.endsWith(QLatin1String(" (deleted)"))) executable.chop(10);
        if (QFileInfo(executable).fileName() != QLatin1String("orvane")) continue;
        // The state follows the command name, which is in parentheses and may hold anything.
        const QByteArray stat = readProcFile(folder + "/stat");
        // Searching from the end copes with a command name that itself holds a parenthesis. In "12
        // (a) b) S 1" the last one is at index 8, and the state is two further on, at 10.
        const qsizetype close = stat.lastIndexOf(')');
        // A process in state Z has ended and only waits for its parent to collect it, so it no
        // longer uses the folder. No parenthesis at all means that the file could not be read.
        if (close < 0 || stat.mid(close + 2, 1) == "Z") continue;
        // Helpers run from the same program file but are not copies of the application.
        if (isHelperMode(readProcFile(folder + "/cmdline"))) continue;
        copies.push_back(RunningCopy{pid, executable});
    }
    ::closedir(proc);
    // The walk finds the copies that run; this last step keeps those that matter to the migration.
    return RunningCopy::mayUseContainer(copies);
}

QStringList LaunchMaintenance::runningCopyDescriptions(const CopyList &copies)
{
    QStringList descriptions;
    for (const RunningCopy &copy : copies()) descriptions.push_back(copy.description());
    return descriptions;
}

// Includes the verb so that it agrees with the number: one gives "A is", three give "A, B and C
// are". Callers continue the sentence, starting with a space.
QString LaunchMaintenance::copyListPhrase(const QStringList &descriptions)
{
    if (descriptions.isEmpty()) return {};
    if (descriptions.size() == 1) return descriptions.first() + QStringLiteral(" is");
    return descriptions.mid(0, descriptions.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + descriptions.last() +
           QStringLiteral(" are");
}

// Notices.

std::optional<AppNotice> LaunchMaintenance::dataMigrationNotice() const
{
    // Has no value when the data root came from the environment.
    if (!migration) return std::nullopt;
    const ContainerMigration::Outcome &outcome = *migration;
    switch (outcome.kind) {
    case Kind::migrated: {
        // A migrated outcome has to carry its record, which is read here directly.
        const ContainerMigration::Record &record = *outcome.record;
        QString text = QStringLiteral("Moved your projects and saved runs from the previous version of Orvane to ") + record.destination +
                       QLatin1Char('.');
        if (!record.movedAside.isEmpty())
            text += QStringLiteral(" The folder that was already there is now ") + record.movedAside.last() + QLatin1Char('.');
        text += preferencesSentence(record.preferencesBackup);
        if (record.linkCreated == false) text += QStringLiteral(" Paths recorded by the previous version may not open.");
        return AppNotice{text, false, true, std::nullopt};
    }
    case Kind::usingFolder:
        // This text returns at each launch that uses the folder in place, but the sentence on
        // saved preferences is added only at the first use.
        return AppNotice{QStringLiteral("Orvane uses the data folder of the previous version in place: ") + outcome.folder + QLatin1Char('.') +
                             (outcome.firstUse ? preferencesSentence(outcome.preferencesBackup) : QString()),
                         false, false, std::nullopt};
    case Kind::containerReappeared:
        if (!outcome.firstReport) return std::nullopt;
        return AppNotice{reappearanceSentence(outcome.folder, storageRoot), false, false, std::nullopt};
    case Kind::startedEmpty:
        return AppNotice{startedEmptyText(storageRoot, outcome.movedAside), false, false, std::nullopt};
    case Kind::failed:
        return AppNotice{outcome.message, true, false, std::nullopt};
    default:
        return std::nullopt;
    }
}

// Covers the same outcomes as dataMigrationNotice but is more selective, and it gives the notice a
// folder location where the other gives none. start hands both to the model separately.
std::optional<AppNotice> LaunchMaintenance::launchNotice() const
{
    if (!migration) return std::nullopt;
    const ContainerMigration::Outcome &outcome = *migration;
    switch (outcome.kind) {
    case Kind::migrated: {
        const ContainerMigration::Record &record = *outcome.record;
        // A move that set nothing aside gets no launch notice. The check also guards the last()
        // calls below, which need a non-empty list.
        if (record.movedAside.isEmpty()) return std::nullopt;
        return AppNotice{QStringLiteral("Orvane moved your projects and saved runs from the previous version to ") + record.destination +
                             QStringLiteral(". The folder that was already there, which can hold data from older versions of Orvane, is now ") +
                             record.movedAside.last() + QLatin1Char('.') + preferencesSentence(record.preferencesBackup),
                         false, true, folderLocation(record.movedAside.last())};
    }
    case Kind::usingFolder:
        // Unlike the migration notice, this one appears only the first time the folder is used.
        if (!outcome.firstUse) return std::nullopt;
        return AppNotice{QStringLiteral("Orvane uses ") + outcome.folder +
                             QStringLiteral(", the data folder that the previous version used, in place.") +
                             preferencesSentence(outcome.preferencesBackup),
                         false, false, folderLocation(outcome.folder)};
    case Kind::containerReappeared:
        if (!outcome.firstReport) return std::nullopt;
        return AppNotice{reappearanceSentence(outcome.folder, storageRoot), false, false, folderLocation(outcome.folder)};
    case Kind::startedEmpty:
        return AppNotice{startedEmptyText(storageRoot, outcome.movedAside), false, false, folderLocation(outcome.movedAside)};
    case Kind::failed:
        return AppNotice{outcome.message, true, false, folderLocation(storageRoot)};
    default:
        return std::nullopt;
    }
}

// Reports.

std::optional<LaunchMaintenance::LogLine> LaunchMaintenance::reaperLine(const OwnedProcessReaper::Report &report)
{
    // Quiet when there was nothing to look at and nothing went wrong. Issues alone are enough for
    // a line.
    if (report.ledgers <= 0 && report.issues.isEmpty()) return std::nullopt;
    std::map<QString, int> byRole;
    // Counts the stopped processes by role: two with the role "agent" and one with "build" become
    // "1 build, 2 agent", sorted as text.
    for (const ProcessRecord &record : report.stopped) ++byRole[record.role];
    QStringList groups;
    for (const auto &[role, count] : byRole) groups.push_back(QString::number(count) + QLatin1Char(' ') + role);
    std::sort(groups.begin(), groups.end());
    const QString summary = groups.isEmpty() ? QStringLiteral("none") : groups.join(QStringLiteral(", "));
    // What still runs is named, so it can be found.
    QStringList left;
    for (const ProcessRecord &record : report.remaining) left.push_back(record.role + QLatin1Char(' ') + QString::number(record.pid));
    // One process left gives "1 (agent 4120)", none gives "0".
    const QString remaining = QString::number(report.remaining.size()) + (left.isEmpty() ? QString() : QStringLiteral(" (") + left.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // A process that could not be stopped raises the line to a warning; issues alone leave it at
    // info.
    return LogLine{report.remaining.empty() ? tavrin::LogLevel::info : tavrin::LogLevel::warning,
                   QStringLiteral("Stopped processes left by an earlier Orvane: ") + summary + QStringLiteral(". Remaining: ") + remaining +
                       QStringLiteral(". ") + report.issues.join(QLatin1Char(' '))};
}

std::optional<LaunchMaintenance::LogLine> LaunchMaintenance::abandonedRunsLine(const AbandonedRuns::Report &report)
{
    // As with the reaper, a report with neither closed runs nor issues leaves no trace in the log.
    if (report.closed.isEmpty() && report.issues.isEmpty()) return std::nullopt;
    QString text = QStringLiteral("Closed runs that an earlier Orvane left unfinished: ") +
                   (report.closed.isEmpty() ? QStringLiteral("none") : report.closed.join(QStringLiteral(", "))) + QLatin1Char('.');
    if (!report.issues.isEmpty()) text += QLatin1Char(' ') + report.issues.join(QLatin1Char(' '));
    // Here issues do make it a warning, whether or not runs were closed as well.
    return LogLine{report.issues.isEmpty() ? tavrin::LogLevel::info : tavrin::LogLevel::warning, text};
}

// The log line for a cleanup outcome. A deferred cleanup is logged as information and a failed one
// as a warning, both with the reason from the outcome; nothing installed gives no line.
std::optional<LaunchMaintenance::LogLine> LaunchMaintenance::companionLine(const LegacyCompanionCleanup::Outcome &outcome)
{
    using Cleanup = LegacyCompanionCleanup::Outcome::Kind;
    switch (outcome.kind) {
    case Cleanup::removed:
        return LogLine{tavrin::LogLevel::info, QStringLiteral("Removed Orvane Companion: ") + outcome.removed.join(QStringLiteral(", ")) + QLatin1Char('.')};
    case Cleanup::deferred:
        return LogLine{tavrin::LogLevel::info, outcome.reason};
    case Cleanup::failed:
        return LogLine{tavrin::LogLevel::warning, outcome.reason};
    case Cleanup::nothingInstalled:
        return std::nullopt;
    }
    return std::nullopt;
}

// The counterpart of companionLine for the user. It follows the same cases, but leaves the list of
// removed items to the log.
std::optional<AppNotice> LaunchMaintenance::companionNotice(const LegacyCompanionCleanup::Outcome &outcome)
{
    using Cleanup = LegacyCompanionCleanup::Outcome::Kind;
    switch (outcome.kind) {
    case Cleanup::removed:
        return AppNotice{QStringLiteral("Removed Orvane Companion, which earlier versions installed. Orvane now builds, runs, and debugs by itself."),
                         false, true, std::nullopt};
    case Cleanup::deferred:
        return AppNotice{outcome.reason, false, false, std::nullopt};
    case Cleanup::failed:
        return AppNotice{outcome.reason, true, false, std::nullopt};
    case Cleanup::nothingInstalled:
        return std::nullopt;
    }
    return std::nullopt;
}

// Start.

QFuture<void> LaunchMaintenance::start(OrvaneAppModel &model, AppDiagnosticLogging *logging) const
{
    // Before anything opens the data folder: what earlier versions left open to others becomes the
    // user's alone, so that the console index's journal files, made with its mode, are too.
    platform::restrictToOwner(storageRoot);
    // Made once and used twice, for the model and for the log, so both carry the same text.
    const std::optional<AppNotice> migrationNotice = dataMigrationNotice();
    model.setDataMigrationNotice(migrationNotice);
    model.setLaunchNotice(launchNotice());
    if (migrationNotice) write(migrationLogger(), migrationNotice->fault ? tavrin::LogLevel::warning : tavrin::LogLevel::info, migrationNotice->text);

    // Shared because the work and the step back on the GUI thread both hold it, and a QPromise
    // cannot be copied.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    // With process recording off, the ledger, the reaping, the closing of runs and the cleanup are
    // all left out. The future is already finished when it is returned, so a caller that waits on
    // it does not hang.
    if (!recordsProcesses) {
        promise->finish();
        return finished;
    }

    const QString ledgerFolder = storageRoot + QStringLiteral("/owned-processes");
    // A ledger that cannot be opened costs a warning but does not stop the launch.
    try {
        OwnedProcessLedger::setShared(OwnedProcessLedger::open(ledgerFolder));
    } catch (...) {
        processLogger().warning(QStringLiteral("Cannot record owned processes: ") + platform::errorDescription(std::current_exception()));
    }
    const auto ledger = OwnedProcessLedger::shared();
    // Reads the owner from the ledger where there is one; otherwise a record of the current
    // process stands in for it.
    const std::optional<ProcessRecord> owner = ledger ? std::optional<ProcessRecord>(ledger->owner()) : ProcessRecord::current(QStringLiteral("Orvane"));

    // The model and the logging controller may be gone by the time the work is done.
    const QPointer<OrvaneAppModel> guardedModel(&model);
    const QPointer<AppDiagnosticLogging> guardedLogging(logging);
    // The work gets copies of what it needs and does not use this object, which may be gone before
    // it runs.
    const std::optional<LegacyCompanionCleanup> prepared = cleanup;
    const QUrl root = folderLocation(storageRoot);
    // Reaping, closing runs and cleanup run one after the other on a pool thread, so start returns
    // without waiting for them.
    platform::coreThreadPool()->start([ledgerFolder, owner, prepared, root, guardedModel, guardedLogging, promise] {
        const OwnedProcessReaper::Report report = OwnedProcessReaper(ledgerFolder, owner).reap();
        // Once their processes are stopped, runs an earlier Orvane left unfinished get their end.
        const AbandonedRuns::Report abandoned = AbandonedRuns::close(root);
        std::optional<LegacyCompanionCleanup::Outcome> outcome;
        // Having no cleanup differs from one that found nothing: without it outcome stays empty,
        // and neither a line nor a notice is considered.
        if (prepared) outcome = prepared->run();
        // The model is used on the GUI thread only, so the results are queued to the application
        // object. They arrive once its event loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [report, abandoned, outcome, guardedModel, guardedLogging, promise] {
                Q_UNUSED(guardedLogging);
                if (const auto line = reaperLine(report)) write(processLogger(), line->level, line->text);
                if (const auto line = abandonedRunsLine(abandoned)) write(processLogger(), line->level, line->text);
                // The history may have read those runs before they were closed.
                if (!abandoned.closed.isEmpty() && guardedModel) guardedModel->discoverHistory();
                if (outcome) {
                    if (const auto line = companionLine(*outcome)) write(companionLogger(), line->level, line->text);
                    // The log line above is written even if the model is gone; the notice needs
                    // it.
                    if (const auto notice = companionNotice(*outcome); notice && guardedModel) guardedModel->setLegacyCompanionNotice(notice);
                }
                // Comes last, so whoever waits on the future finds the log lines written and the
                // notices set.
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return finished;
}

} // namespace orvane
