/*
 * Lines logged anywhere in the program flow through the sink installed here into the writer, which
 * keeps them under "diagnostics" in the data root. Status travels the other way: the writer's
 * change handler posts a refresh to this object's thread, and the status is republished when it
 * differs. The sink holds the writer and the handler holds a small shared link, so neither keeps a
 * bare pointer to this object. Shutting down takes the sink away before the writer stops, whether
 * through stop() or the destructor.
 */
#include "Orvane/AppDiagnosticLogging.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"
#include "Platform/Bundle.h"
#include "Platform/FileOperations.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>

#include <mutex>
#include <unistd.h>

namespace orvane {

// The writer's change handler runs on the core pool; it reaches this object only while it exists.
struct AppDiagnosticLogging::Link {
    // Held while `target` is read and used, so the destructor, which clears it under the same
    // lock, waits for a handler that is already posting.
    std::mutex lock;
    AppDiagnosticLogging *target = nullptr;
};

namespace {

const tavrin::TavrinLogger &loggingLog()
{
    static const tavrin::TavrinLogger log(QStringLiteral("app"));
    return log;
}

// A design preview keeps its switch in a private suite in memory, never in the user's own defaults.
platform::UserDefaults defaultsFor(bool preview)
{
    return preview ? platform::UserDefaults::inMemory() : platform::UserDefaults::standard();
}

} // namespace

AppDiagnosticLogging::AppDiagnosticLogging(const QString &storageRoot, bool preview, QObject *parent)
    : AppDiagnosticLogging(storageRoot, defaultsFor(preview), &QDateTime::currentDateTimeUtc, FileReveal::live(), parent)
{
}

// m_writer has to be declared before m_status, which takes its first value from it.
AppDiagnosticLogging::AppDiagnosticLogging(const QString &storageRoot, platform::UserDefaults defaults,
                                           DiagnosticLogWriter::Clock clock, FileReveal reveal, QObject *parent)
    : QObject(parent),
      m_writer(std::make_shared<DiagnosticLogWriter>(storageRoot + QStringLiteral("/diagnostics"), std::move(defaults),
                                                     std::move(clock), maximumFileBytes, interval)),
      m_status(m_writer->status()), m_reveal(std::move(reveal)), m_link(std::make_shared<Link>())
{
    m_link->target = this;
    // The handler captures the link and not `this`, since the writer is shared and may outlive
    // this object. The refresh is queued, so it runs on this object's thread and is dropped if the
    // object is destroyed first.
    m_writer->onChange([link = m_link] {
        std::lock_guard lock(link->lock);
        if (AppDiagnosticLogging *target = link->target)
            QMetaObject::invokeMethod(target, [target] { target->refreshStatus(); }, Qt::QueuedConnection);
    });
    // Capturing the writer by shared pointer keeps it alive for as long as the logger holds the
    // sink.
    tavrin::TavrinLogger::setSink([writer = m_writer](tavrin::LogLevel level, const QString &category, const QString &line) {
        if (level == tavrin::LogLevel::debug) return;
        writer->record(tavrin::toString(level), category, line);
    });
    // Comes after setSink, or these lines would miss the diagnostic log.
    recordEnvironment();
}

AppDiagnosticLogging::~AppDiagnosticLogging()
{
    {
        std::lock_guard lock(m_link->lock);
        m_link->target = nullptr;
    }
    // After stop() the sink is already gone; clearing it again could remove one that another
    // instance has installed since.
    if (!m_stopped) {
        tavrin::TavrinLogger::setSink(std::nullopt);
        m_writer->stop();
    }
}

void AppDiagnosticLogging::setStatus(const DiagnosticLogWriter::Status &status)
{
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

void AppDiagnosticLogging::setActionIssue(std::optional<QString> issue)
{
    if (m_actionIssue == issue) return;
    m_actionIssue = std::move(issue);
    Q_EMIT actionIssueChanged();
}

void AppDiagnosticLogging::refreshStatus()
{
    setStatus(m_writer->status());
}

void AppDiagnosticLogging::setEnabled(bool enabled)
{
    m_writer->setEnabled(enabled);
    refreshStatus();
    // Repeated at each switch-on, so the lines recorded from here on are preceded by the build and
    // system they come from.
    if (enabled) recordEnvironment();
}

void AppDiagnosticLogging::openFolder()
{
    try {
        // Makes the folder if need be, open to its owner alone (0700), so there is something to
        // show even before a log is written.
        platform::createDirectories(m_writer->directory(), 0700);
    } catch (const std::exception &) {
        setActionIssue(QStringLiteral("The diagnostic log folder could not be opened."));
        return;
    }
    m_reveal.reveal(QUrl::fromLocalFile(m_writer->directory()));
    setActionIssue(std::nullopt);
}

void AppDiagnosticLogging::deleteLogs()
{
    try {
        m_writer->deleteLogs();
        setActionIssue(std::nullopt);
    } catch (const std::exception &) {
        setActionIssue(QStringLiteral("The saved diagnostic logs could not be deleted."));
    }
    // Runs after a failure too, so the published status follows whatever the writer now reports.
    refreshStatus();
}

void AppDiagnosticLogging::recordEnvironment()
{
    const platform::Bundle bundle = platform::Bundle::main();
    // A missing entry becomes "unknown" instead of dropping the line: with none of the three
    // present it begins "Orvane unknown (unknown); channel=unknown; ".
    const auto info = [&bundle](const char *key) {
        return bundle.infoText(QString::fromLatin1(key)).value_or(QStringLiteral("unknown"));
    };
    loggingLog().info(QStringLiteral("Orvane ") + info("CFBundleShortVersionString") + QStringLiteral(" (") + info("CFBundleVersion")
                  + QStringLiteral("); channel=") + info("TavrinDistributionChannel") + QStringLiteral("; ")
                  + QSysInfo::prettyProductName() + QLatin1Char('.'));
    const auto footprint = ResponsivenessMonitor::currentFootprint();
    // applicationFilePath() needs an application object, which may not exist when this runs.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("unknown");
    const QString process = QStringLiteral("Process ") + QString::number(::getpid()) + QStringLiteral(" running from ") + program
                            + QStringLiteral("; memory footprint ")
                            + (footprint ? DiagnosticLogDetails::byteCount(*footprint) : QStringLiteral("unknown")) + QLatin1Char('.');
    // For the saved log: the terminal is told nothing of the footprint.
    loggingLog().toDiagnosticLog(tavrin::LogLevel::info, process);
}

void AppDiagnosticLogging::stop()
{
    if (m_stopped) return;
    // Set first, so a second call returns early and the destructor leaves the sink and the writer
    // alone.
    m_stopped = true;
    // Logged while the sink is still in place; one step later the line would not reach the writer.
    loggingLog().info(QStringLiteral("Application shutting down."));
    tavrin::TavrinLogger::setSink(std::nullopt);
    m_writer->stop();
}

} // namespace orvane
