/*
 * Starts a crash-report client with fixed options and forwards the current user to it. The user
 * may be reported before or after the start: it is remembered either way, and start passes on the
 * one remembered last.
 */
#include "Orvane/CrashReporting.h"

#include "Orvane/LocalCrashRecorder.h"

namespace orvane {

CrashReporting::CrashReporting(std::shared_ptr<CrashReportClient> client, std::function<platform::Bundle()> bundle)
    : m_client(std::move(client)), m_bundle(std::move(bundle))
{
}

CrashReporting &CrashReporting::shared()
{
    static CrashReporting reporting(std::make_shared<LocalCrashRecorder>());
    return reporting;
}

void CrashReporting::start()
{
    if (m_started) return;
    // Set before the work below, because reportUser sends nothing to the client until this is
    // true.
    m_started = true;
    m_client->start([](CrashReportOptions &options) { configure(options, QString::fromLatin1(environmentName)); });
    tagScope(*m_client, m_bundle());
    // The parameter is a copy, so moving it back into m_userID is harmless. Without a remembered
    // user this clears the client's user.
    reportUser(m_userID);
}

void CrashReporting::reportUser(std::optional<QString> userID)
{
    m_userID = std::move(userID);
    if (!m_started) return;
    m_client->setUser(m_userID);
}

void CrashReporting::configure(CrashReportOptions &options, const QString &environment)
{
    // No crash-report service is configured for this build: reports stay on this machine.
    options.endpoint.clear();
    options.environment = environment;
    options.attachPersonalData = false;
    options.reportUncaughtExceptions = true;
    options.asyncStackTraces = true;
    options.appHangTracking = false;
    options.captureFailedRequests = false;
    options.networkBreadcrumbs = false;
    options.tracesSampleRate = 0;
}

void CrashReporting::tagScope(CrashReportClient &client, const platform::Bundle &bundle)
{
    client.setTag(QStringLiteral("distribution"),
                  bundle.infoText(QStringLiteral("TavrinDistributionChannel")).value_or(QStringLiteral("unknown")));
}

} // namespace orvane
