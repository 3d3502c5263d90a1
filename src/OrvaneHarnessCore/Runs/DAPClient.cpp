/*
 * Exchanges debug adapter protocol messages with a child process. request numbers and writes a
 * message, then waits, while the process's output callback feeds receive, which frames the bytes
 * and lets dispatch file responses by sequence number and events in queues. Both sides share that
 * state under m_lock, and a condition variable wakes the waiting request. An error while receiving
 * is stored in m_failure and thrown later from request or adapterExited. The debugger's own text
 * goes to the diagnostic log, up to a size limit.
 */
#include "OrvaneHarnessCore/Runs/DAPClient.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "Platform/Utf8.h"

#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/JsonMember.h"
#include "TavrinCore/TavrinLogger.h"

#include <chrono>
#include <limits>

namespace orvane {

using nlohmann::json;

namespace {

// The longest a request sleeps before it looks again at cancellation, the capture, the adapter's
// end and its deadline. Arriving output signals the condition; a cancellation or a passing
// deadline does not.
constexpr auto waitSlice = std::chrono::milliseconds(50);

// A JSON value as it appears in an error sentence: text as itself, anything else as compact JSON.
QString jsonText(const json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromUtf8(platform::writeJson(value));
}

std::optional<qint64> integerMemberValue(const json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed maximum would turn negative in the conversion:
    // 9223372036854775808 gives nothing instead.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return found->get<qint64>();
}

json objectMemberOrEmpty(const json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_object() ? *found : json::object();
}

// Scheme environments often hold keys and tokens, so the protocol journal keeps the names of a
// launch's environment but not its values. The adapter still receives the request unchanged.
json journalForm(const json &request)
{
    if (request.value("command", json()) != "launch") return request;
    const auto arguments = request.find("arguments");
    if (arguments == request.end() || !arguments->is_object() || !arguments->contains("env")) return request;
    static const std::string hidden = "<redacted>";
    json copy = request;
    json &env = copy["arguments"]["env"];
    if (env.is_object()) {
        for (auto &value : env) value = hidden;
    } else if (env.is_array()) {
        // Array entries have the form "NAME=value" and are cut at the first "=", so "A=b=c"
        // becomes "A=<redacted>". Text without "=" is only a name and stays; an entry that is not
        // text is replaced whole.
        for (auto &entry : env) {
            if (!entry.is_string()) {
                entry = hidden;
                continue;
            }
            const std::string &text = entry.get_ref<const std::string &>();
            const auto equals = text.find('=');
            if (equals != std::string::npos) entry = text.substr(0, equals + 1) + hidden;
        }
    } else {
        env = hidden;
    }
    return copy;
}

// The debugger's own words: kept for diagnosis, apart from the run's record of the program.
const tavrin::TavrinLogger &debuggerLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("debugger"));
    return logger;
}

const QString adapterErrorSource = QStringLiteral("Debug adapter: ");

[[noreturn]] void failClient(const QString &sentence)
{
    throw platform::HarnessError(sentence);
}

} // namespace

// receive calls this under m_errorLock for error output and, through dispatchEvent, under m_lock
// for console output. Two threads can therefore be here at once, which is why the byte count and
// the cut flag are changed with atomic operations.
void DAPClient::logDebuggerLines(const QString &source, const QByteArray &text)
{
    const tavrin::LogSite lineSite, noticeSite;
    const QString notice =
        QStringLiteral("The debugger's lines of this session reached %1 KiB; the rest are left out of the diagnostic log.").arg(debuggerLogLimit / 1024);
    // Counted as the diagnostic log writes them, time and tags included; the notice's room is kept for it.
    const auto written = [](tavrin::LogLevel level, const tavrin::LogSite &site, const QString &message) {
        return DiagnosticLogWriter::lineBytes(tavrin::toString(level), debuggerLogger().category(), tavrin::TavrinLogger::composeLine(site, message));
    };
    const qint64 room = debuggerLogLimit - written(tavrin::LogLevel::notice, noticeSite, notice);
    const QString decoded = QString::fromStdString(platform::repairUtf8(text.constData(), size_t(text.size())));
    for (const QString &line : decoded.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (m_debuggerLogCut.load()) return;
        const QString trimmed = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        if (trimmed.isEmpty()) continue;
        const QString message = source + trimmed;
        const qint64 size = written(tavrin::LogLevel::info, lineSite, message);
        // fetch_add returns the total before this line, so adding size gives the total with it.
        // With room for 1000 and 950 counted, a line of 80 makes 1030 and is left out. Its bytes
        // stay counted, so the total does not drop below the limit again.
        if (m_debuggerLogBytes.fetch_add(size) + size <= room) {
            debuggerLogger().info(message, lineSite);
        } else if (!m_debuggerLogCut.exchange(true)) {
            // exchange returns the former flag, so just the first caller past the limit writes the
            // notice.
            debuggerLogger().notice(notice, noticeSite);
        }
    }
}

DAPClient::DAPClient(std::shared_ptr<SessionStore> session, platform::Cancellation cancellation)
    : m_session(std::move(session)), m_cancellation(std::move(cancellation))
{
}

DAPClient::~DAPClient()
{
    // m_process is still null when ManagedProcess::start threw, because the client exists before
    // its process.
    if (m_process) m_process->closeInput();
    std::lock_guard lock(m_errorLock);
    // A last line that never got its line feed is still in the buffer and would otherwise be lost.
    if (!m_errorLine.isEmpty()) logDebuggerLines(adapterErrorSource, m_errorLine);
}

std::shared_ptr<DAPClient> DAPClient::launch(const QUrl &directory, const QMap<QString, QString> &environment,
                                             std::shared_ptr<SessionStore> session, platform::Cancellation cancellation)
{
    // In this mode lldb-dap takes text evaluated in its console as debugger commands, not as
    // expressions to evaluate.
    return start(SystemCoreToolRunner::xcrunPath(),
                 {QStringLiteral("lldb-dap"), QStringLiteral("--repl-mode"), QStringLiteral("command")}, directory, environment,
                 std::move(session), std::move(cancellation));
}

std::shared_ptr<DAPClient> DAPClient::start(const QString &executable, const QStringList &arguments, const QUrl &directory,
                                            const QMap<QString, QString> &environment, std::shared_ptr<SessionStore> session,
                                            platform::Cancellation cancellation, ManagedProcess::StopTimings timings)
{
    std::shared_ptr<DAPClient> client(new DAPClient(std::move(session), std::move(cancellation)));
    // The process must not keep the client alive: its readers outlive the owner's reference.
    std::weak_ptr<DAPClient> weak = client;
    // m_process is set only once start returns, and output may arrive before that. receive and the
    // methods it calls must therefore not use m_process.
    client->m_process = ManagedProcess::start(
        executable, arguments, filePath(directory), environment,
        [weak](const QString &stream, const QByteArray &chunk) {
            // The locked pointer keeps the client alive during receive. It can also be the last
            // reference, in which case the destructor runs here, on the calling thread, after
            // receive has released its locks.
            if (const auto alive = weak.lock()) alive->receive(stream, chunk);
        },
        timings);
    return client;
}

void DAPClient::receive(const QString &stream, const QByteArray &data)
{
    // Error output is free text outside the protocol, so it must not reach the framer. Its own
    // buffer and lock keep the logging from holding up requests.
    if (stream == QLatin1String("stderr")) {
        std::lock_guard lock(m_errorLock);
        m_errorLine.append(data);
        // Only complete lines are logged, which also keeps a UTF-8 character split between two
        // chunks whole. For "ab\ncd" end is 3: "ab\n" is logged and "cd" waits for more. Without a
        // line feed lastIndexOf gives -1 and end is 0.
        const qsizetype end = m_errorLine.lastIndexOf('\n') + 1;
        if (end > 0) {
            logDebuggerLines(adapterErrorSource, m_errorLine.left(end));
            m_errorLine.remove(0, end);
        }
        return;
    }
    // Held for the whole chunk, so dispatch and dispatchEvent run with m_lock taken and must not
    // lock it again.
    std::lock_guard lock(m_lock);
    try {
        for (const QByteArray &body : m_framer.append(data)) dispatch(body);
    } catch (...) {
        // Surfaces through the next request or health check; the rest of the chunk is dropped.
        m_failure = std::current_exception();
    }
    m_condition.notify_all();
}

void DAPClient::dispatch(const QByteArray &body)
{
    // Read leniently: an adapter relays the program's bytes, which need not be UTF-8; what cannot be
    // read at all fails the client with a sentence of ours, never the parser's.
    const json message = json::parse(platform::repairUtf8(body.constData(), size_t(body.size())), nullptr, false);
    if (message.is_discarded()) failClient(QStringLiteral("The debug adapter sent a message that is not JSON"));
    if (!message.is_object()) failClient(QStringLiteral("DAP message must be an object"));
    // Recorded before the type is looked at, so a message that fails the client below is in the
    // journal too.
    m_session->recordProtocol(QStringLiteral("received"), message);
    const std::optional<std::string> type = platform::optionalMember<std::string>(message, "type");
    if (type == "response") {
        const std::optional<qint64> requestSequence = integerMemberValue(message, "request_seq");
        // A response is kept only while its request waits. A late answer to a request that timed
        // out is dropped here, since nobody would ever remove it from the map.
        if (requestSequence && m_pending.contains(*requestSequence)) m_responses[*requestSequence] = message;
    } else if (type == "request") {
        // The client never answers the adapter (no "runInTerminal" and the like): such a run cannot go on.
        const auto command = message.find("command");
        const bool named = command != message.end() && !command->is_null();
        failClient(QStringLiteral("Unsupported reverse DAP request: ") + (named ? jsonText(*command) : QStringLiteral("unknown")));
    } else if (type == "event") {
        dispatchEvent(message);
    }
}

void DAPClient::dispatchEvent(const json &message)
{
    const json body = objectMemberOrEmpty(message, "body");
    const std::string name = platform::optionalMember<std::string>(message, "event").value_or(std::string());
    if (name == "output") {
        if (const auto output = platform::optionalMember<std::string>(body, "output")) {
            // An output event without a category counts as "console", as the protocol defines. A
            // category such as "stdout" goes to the session stream "dap.stdout".
            const std::string category = platform::optionalMember<std::string>(body, "category").value_or("console");
            // "console" is the debugger's informational output, as opposed to the program's.
            if (category == "console") logDebuggerLines(QStringLiteral("Debugger console: "), QByteArray::fromStdString(*output));
            else m_session->appendStream(QStringLiteral("dap.") + QString::fromStdString(category), QByteArray::fromStdString(*output));
        }
    } else if (name == "stopped") {
        // A full queue fails the client instead of losing a stop silently: the error passes
        // through receive into m_failure and reaches the next request.
        if (m_stops.size() >= stopLimit) failClient(QStringLiteral("Unconsumed debugger stops exceed limit"));
        m_stops.push_back(body);
    } else if (name == "process") {
        if (const auto pid = integerMemberValue(body, "systemProcessId")) m_reportedProcessID = *pid;
    } else if (name == "exited") {
        m_exited = body;
    } else if (name == "terminated") {
        m_terminated = true;
    }
    // A stop goes into both queues: m_stops holds the body alone, while this one keeps its order
    // among the continues and exits.
    if (name == "continued" || name == "stopped" || name == "exited" || name == "terminated") {
        if (m_processEvents.size() >= processEventLimit) failClient(QStringLiteral("Unconsumed debugger process events exceed limit"));
        m_processEvents.push_back(ProcessEvent{QString::fromStdString(name), body});
    }
}

json DAPClient::request(const QString &command, const json &arguments, double timeout, bool ignoresCancellation)
{
    // Held until the request ends, so a second caller waits its turn. The order is m_requestLock
    // first, then m_lock; m_lock is not held while writing, so output can be received meanwhile.
    std::lock_guard requestLock(m_requestLock);
    qint64 sequence = 0;
    {
        std::lock_guard lock(m_lock);
        sequence = ++m_sequence;
        // Registered before the message is written, because the answer may arrive before write
        // returns and dispatch drops answers to unknown numbers.
        m_pending.insert(sequence);
    }
    // Clears the bookkeeping on every way out, exceptions included. The loop's own lock is
    // declared in an inner scope and is released first, so taking m_lock here does not deadlock.
    struct Forget {
        DAPClient &client;
        qint64 sequence;
        ~Forget()
        {
            std::lock_guard lock(client.m_lock);
            client.m_pending.erase(sequence);
            client.m_responses.erase(sequence);
        }
    } forget{*this, sequence};

    const json message = {{"seq", sequence}, {"type", "request"}, {"command", command.toStdString()}, {"arguments", arguments}};
    // Journaled before the write, so that the request stands ahead of its response. Only this copy
    // has the environment values hidden.
    m_session->recordProtocol(QStringLiteral("sent"), journalForm(message));
    m_process->write(DAPFramer::encode(message));

    // Measured on the system's uptime, so setting the clock does not move the deadline.
    const double deadline = systemUptime() + timeout;
    for (;;) {
        if (!ignoresCancellation && m_cancellation.isCancelled()) failClient(QStringLiteral("Operation cancelled"));
        m_session->checkCapture();
        std::unique_lock lock(m_lock);
        // Looked up before the failure, exit and deadline checks: an answer that has already
        // arrived counts even if the adapter ended right after it.
        if (const auto found = m_responses.find(sequence); found != m_responses.end()) {
            const json response = std::move(found->second);
            m_responses.erase(found);
            lock.unlock();
            const auto success = response.find("success");
            // Only a true boolean is success; a missing "success" or one of another type is
            // reported as a failure.
            if (success != response.end() && success->is_boolean() && success->get<bool>()) return objectMemberOrEmpty(response, "body");
            // Without a "message" the sentence carries the whole response as compact JSON.
            const auto reason = response.find("message");
            failClient(QStringLiteral("DAP ") + command + QStringLiteral(" failed: ") + jsonText(reason != response.end() ? *reason : response));
        }
        if (m_failure) std::rethrow_exception(m_failure);
        if (adapterEnded()) failClient(QStringLiteral("Debug adapter exited before ") + command + QStringLiteral(" completed"));
        if (systemUptime() >= deadline) failClient(QStringLiteral("DAP ") + command + QStringLiteral(" timed out"));
        // Gives up m_lock while waiting, which lets receive file the response; its notify_all ends
        // the wait early.
        m_condition.wait_for(lock, waitSlice);
    }
}

std::vector<json> DAPClient::drainEvents()
{
    std::lock_guard lock(m_lock);
    std::vector<json> stops(std::make_move_iterator(m_stops.begin()), std::make_move_iterator(m_stops.end()));
    m_stops.clear();
    // The same stops stand in this queue as well and would be reported twice if it were kept.
    // Continues and exits waiting here are discarded with them.
    m_processEvents.clear();
    return stops;
}

std::vector<AppDebugTransport::ProcessEvent> DAPClient::drainProcessEvents()
{
    std::lock_guard lock(m_lock);
    std::vector<ProcessEvent> events(std::make_move_iterator(m_processEvents.begin()), std::make_move_iterator(m_processEvents.end()));
    m_processEvents.clear();
    m_stops.clear();
    return events;
}

std::optional<json> DAPClient::exited() const
{
    std::lock_guard lock(m_lock);
    return m_exited;
}

bool DAPClient::terminated() const
{
    std::lock_guard lock(m_lock);
    return m_terminated;
}

std::optional<qint64> DAPClient::reportedProcessID() const
{
    std::lock_guard lock(m_lock);
    return m_reportedProcessID;
}

void DAPClient::adapterExited() const
{
    std::lock_guard lock(m_lock);
    // The stored failure comes first because it tells more than the exit that may follow it. Once
    // "terminated" or "exited" has been received, the adapter's end is expected and nothing is
    // thrown.
    if (m_failure) std::rethrow_exception(m_failure);
    if (adapterEnded() && !m_terminated && !m_exited) failClient(QStringLiteral("Debug adapter exited unexpectedly"));
}

// Reads no field that m_lock guards on the receiving side; request and adapterExited call it with
// m_lock held, so it must not take that lock.
bool DAPClient::adapterEnded() const
{
    // Its exit can be seen before the last bytes it wrote are read: it has ended for us only once
    // everything it sent has arrived.
    return m_process->exitStatus() && m_process->runningReaders() == 0;
}

void DAPClient::stop()
{
    // No lock is taken, so this can be called while a request waits. That request then fails
    // through adapterEnded once the adapter has exited and its output is read.
    m_process->stop();
}

} // namespace orvane
