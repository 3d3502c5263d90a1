// Launch on this machine: the application under the debug adapter, its output on two pseudo-terminals,
// stopped at entry until its identity is recorded, then resumed.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>

#include <limits>

namespace orvane {

using platform::HarnessError;

namespace {

// Only these variables of our own environment reach the application.
const char *const inheritedNames[] = {"HOME", "TMPDIR", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "SSH_AUTH_SOCK", "__CF_USER_TEXT_ENCODING",
                                      "COMMAND_MODE"};

QString parentFolder(const QUrl &location) { return QFileInfo(filePath(location)).path(); }

} // namespace

nlohmann::json RunSession::adapterRequest(const QString &command, const nlohmann::json &arguments, double timeout)
{
    if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
    return m_adapter->request(command, arguments, timeout);
}

void RunSession::initializeAdapter()
{
    const nlohmann::json body = adapterRequest(QStringLiteral("initialize"),
                                               {{"adapterID", "lldb"}, {"clientID", "orvane"}, {"linesStartAt1", true},
                                                {"columnsStartAt1", true}, {"pathFormat", "path"}},
                                               m_dependencies.timings.adapterStart);
    m_capabilities = body;
    m_session->writeFile(QStringLiteral("adapter-capabilities.json"), body);
}

void RunSession::resumeFromEntry()
{
    const nlohmann::json body = adapterRequest(QStringLiteral("threads"), nlohmann::json::object(), requestTimeout);
    const auto threads = body.find("threads");
    bool usable = threads != body.end() && threads->is_array() && !threads->empty();
    if (usable) {
        for (const auto &thread : *threads) usable = usable && thread.is_object();
    }
    if (!usable || !threads->front().contains("id") || !threads->front().at("id").is_number_integer())
        throw HarnessError(QStringLiteral("No initial stopped thread is available"));
    const std::int64_t thread = threads->front().at("id").get<std::int64_t>();
    m_initialThreadID = thread;
    m_session->writeFile(QStringLiteral("initial-threads.json"), body);
    // The entry stop is the launcher's, never a stop of the run.
    if (m_adapter) m_adapter->drainProcessEvents();
    m_cancellation.check();
    adapterRequest(QStringLiteral("continue"), {{"threadId", thread}}, requestTimeout);
    publish(AppRunState::running);
}

void RunSession::launchOnMac(const AppBuildProduct &product)
{
    publish(AppRunState::attaching);
    QStringList terminalPaths;
    for (const char *stream : {"stdout", "stderr"}) {
        const QString name = QStringLiteral("device.") + QLatin1String(stream);
        auto terminal = m_dependencies.terminal([session = m_session, name](const QByteArray &chunk) { session->appendStream(name, chunk); });
        terminalPaths.push_back(terminal->path());
        m_terminals.push_back(std::move(terminal));
    }

    m_adapter = m_dependencies.debugger(fileLocation(parentFolder(m_request.container.url), true), m_request.toolchain.environment(),
                                        m_session, m_cancellation);
    initializeAdapter();

    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    nlohmann::json environment = nlohmann::json::object();
    for (const char *name : inheritedNames) {
        if (own.contains(QLatin1String(name))) environment[name] = own.value(QLatin1String(name)).toStdString();
    }
    for (auto it = product.environment.constBegin(); it != product.environment.constEnd(); ++it)
        environment[it.key().toStdString()] = it.value().toStdString();
    if (!environment.contains("OS_ACTIVITY_DT_MODE")) environment["OS_ACTIVITY_DT_MODE"] = "enable";
    // The owner's marker, which everything the application starts inherits: what outlives a killed
    // Orvane is found by the next launch's reaper, wherever its parent chain went. Only ours is passed.
    environment.erase(OwnedProcessLedger::markerName);
    if (m_ledger) {
        const QByteArray marker = OwnedProcessLedger::markerEntry(m_ledger->owner());
        environment[OwnedProcessLedger::markerName] = marker.mid(marker.indexOf('=') + 1).toStdString();
    }

    m_remoteExecutable = product.executableURL;
    m_launchStarted = true;
    nlohmann::json arguments = nlohmann::json::array();
    for (const QString &argument : product.arguments) arguments.push_back(argument.toStdString());
    try {
        adapterRequest(QStringLiteral("launch"),
                       {{"program", filePath(product.executableURL).toStdString()},
                        {"args", arguments},
                        {"env", environment},
                        {"cwd", parentFolder(product.applicationURL).toStdString()},
                        {"stopOnEntry", true},
                        {"enableAutoVariableSummaries", false},
                        {"initCommands",
                         {"settings set target.prefer-dynamic-value no-dynamic-values", "settings set target.enable-synthetic-value false",
                          "settings set target.inherit-env false", "settings set target.input-path /dev/null",
                          ("settings set target.output-path " + terminalPaths[0]).toStdString(),
                          ("settings set target.error-path " + terminalPaths[1]).toStdString()}}},
                       60);
        adapterRequest(QStringLiteral("setExceptionBreakpoints"), {{"filters", nlohmann::json::array()}}, requestTimeout);
        adapterRequest(QStringLiteral("configurationDone"), nlohmann::json::object(), requestTimeout);
    } catch (...) {
        // An application the adapter reported is still held at its entry: identified now, the clean-up
        // can kill it by that identity.
        const std::optional<qint64> reported = m_adapter ? m_adapter->reportedProcessID() : std::nullopt;
        if (reported && *reported > 0 && *reported <= std::numeric_limits<std::int32_t>::max())
            recordLaunchedProcess(static_cast<pid_t>(*reported));
        throw;
    }

    const std::optional<qint64> reported = m_adapter ? m_adapter->reportedProcessID() : std::nullopt;
    // A number outside the range of a process identifier is not one; never store it cut down.
    if (!reported || *reported <= 0 || *reported > std::numeric_limits<std::int32_t>::max())
        throw HarnessError(QStringLiteral("LLDB did not report the launched application's process"));
    const auto pid = static_cast<std::int32_t>(*reported);
    m_remotePID = pid;
    recordLaunchedProcess(pid);
    {
        std::lock_guard lock(m_lock);
        m_macProcessID = pid;
    }
    m_session->updateMetadata({{"processID", pid}, {"executable", filePath(product.executableURL).toStdString()}});
    resumeFromEntry();
}

void RunSession::recordLaunchedProcess(pid_t pid)
{
    // Taken once, while the application is held at its entry; the ledger records the same identity.
    orvane_process_identity identity{};
    if (orvane_process_identify(pid, &identity) != 0) return;
    m_applicationIdentity = identity;
    if (m_ledger) m_applicationRecord = m_ledger->registerProcess(identity, QStringLiteral("application"));
}

} // namespace orvane
