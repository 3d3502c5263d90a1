#include "LldbDapRelay.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>

namespace standin {

namespace {

using nlohmann::json;

QByteArray serialized(const json &message)
{
    // Adapter text may hold bytes that are not UTF-8; replace them rather than drop the message.
    return QByteArray::fromStdString(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string textField(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::int64_t> integerField(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

bool isAbbreviation(const QString &word, const QString &full, qsizetype minimum)
{
    return word.size() >= minimum && full.startsWith(word);
}

// LLVM runs "`cmd" as a command and puts "(lldb) cmd\n" before its output; Apple's command mode does not.
std::string withoutEcho(const std::string &result, const QString &command)
{
    static const std::string prompt = "(lldb) ";
    if (result.compare(0, prompt.size(), prompt) != 0) return result;
    const auto newline = result.find('\n');
    const std::string echoed = result.substr(prompt.size(), newline == std::string::npos ? std::string::npos : newline - prompt.size());
    if (QString::fromStdString(echoed).trimmed() != command.trimmed()) return result;
    return newline == std::string::npos ? std::string() : result.substr(newline + 1);
}

const QString darwinLogStatusCommand = QStringLiteral("plugin structured-data darwin-log status");

// Requests the relay sends itself are numbered apart from the client's.
constexpr std::int64_t firstReadSequence = std::int64_t(1) << 40;

} // namespace

QString DapRelay::darwinLogStatus()
{
    return QStringLiteral("Availability: available\nEnabled: true\n");
}

json environmentArray(const json &environment)
{
    std::map<std::string, std::string> sorted;
    for (const auto &[name, value] : environment.items()) {
        if (value.is_null()) continue;
        sorted[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    json result = json::array();
    for (const auto &[name, value] : sorted) result.push_back(name + "=" + value);
    return result;
}

json localAttachCommands(const json &commands)
{
    static const QRegularExpression select(QStringLiteral("^\\s*device\\s+select(\\s|$)"));
    static const QRegularExpression attach(QStringLiteral("^\\s*device\\s+(process\\s+attach(\\s.*)?)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    json result = json::array();
    for (const json &command : commands) {
        if (!command.is_string()) {
            result.push_back(command);
            continue;
        }
        const QString text = QString::fromStdString(command.get<std::string>());
        if (select.match(text).hasMatch()) continue;
        const QRegularExpressionMatch attaching = attach.match(text);
        result.push_back(attaching.hasMatch() ? attaching.captured(1).toStdString() : command.get<std::string>());
    }
    return result;
}

std::optional<int> exitSignalInPacketLog(const QByteArray &log)
{
    // Packets read from the remote side look like "read packet: $X09;process:1f2e#5c".
    static const QRegularExpression exitPacket(QStringLiteral(R"(read packet: \$([WX])([0-9a-fA-F]{2}))"));
    std::optional<int> signal;
    QRegularExpressionMatchIterator matches = exitPacket.globalMatch(QString::fromLatin1(log));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.captured(1) == QLatin1String("X")) signal = match.captured(2).toInt(nullptr, 16);
        else signal.reset();
    }
    return signal;
}

bool isPacketLog(const std::string &output)
{
    // lldb-vscode hands each message of lldb's log to the client as one console output, under a prefix
    // of its own: the time and the thread's name, padded ("1797556191.188294888 lldb-vscode-16   ",
    // "intern-state     ", "b-remote.async> "). The packets follow ("<   1> send packet: +", sometimes
    // after a history prefix), and so do the log's other words ("GDBRemoteClientBase::Lock::Lock sent
    // packet: \x03", the interrupt). A packet may span lines (the register description is XML over a
    // hundred lines), so the message's first line decides for the whole output.
    static const QRegularExpression first(QStringLiteral(R"(^\d+\.\d+ \S.*packet)"), QRegularExpression::CaseInsensitiveOption);
    const auto end = output.find('\n');
    return first.match(QString::fromStdString(output.substr(0, end))).hasMatch();
}

std::string withoutEnvironmentValues(const std::string &text)
{
    // Scheme environments hold keys and tokens, and the diagnostics leave the machine in support reports.
    static const QRegularExpression plain(QStringLiteral(R"((\$QEnvironment:)([^=#]*)=[^#]*)"));
    static const QRegularExpression hex(QStringLiteral(R"(\$QEnvironmentHexEncoded:([0-9a-fA-F]*))"));
    if (text.find("$QEnvironment") == std::string::npos) return text;
    QString blanked = QString::fromStdString(text);
    blanked.replace(plain, QStringLiteral("\\1\\2=<redacted>"));
    QRegularExpressionMatchIterator matches = hex.globalMatch(blanked);
    QString result;
    qsizetype done = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QByteArray variable = QByteArray::fromHex(match.captured(1).toLatin1());
        const qsizetype equals = variable.indexOf('=');
        result += blanked.mid(done, match.capturedStart() - done) + QStringLiteral("$QEnvironment:")
                + QString::fromUtf8(equals < 0 ? variable : variable.left(equals)) + QStringLiteral("=<redacted>");
        done = match.capturedEnd();
    }
    result += blanked.mid(done);
    return result.toStdString();
}

QByteArray packetLogForDiagnostics(const std::string &output)
{
    QByteArray bytes = QByteArray::fromStdString(withoutEnvironmentValues(output));
    if (!bytes.endsWith('\n')) bytes += '\n';
    return bytes;
}

bool commandResumesProcess(const QString &command)
{
    const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return false;
    // LLDB's own aliases for "process continue" and the thread step commands.
    static const QStringList aliases{QStringLiteral("c"), QStringLiteral("continue"), QStringLiteral("s"),
                                     QStringLiteral("step"), QStringLiteral("n"), QStringLiteral("next"),
                                     QStringLiteral("si"), QStringLiteral("ni"), QStringLiteral("finish")};
    if (aliases.contains(words.first())) return true;
    if (words.size() < 2) return false;
    // LLDB accepts unique prefixes of command words: "proc cont", "thread c".
    if (isAbbreviation(words.at(0), QStringLiteral("process"), 4)) return isAbbreviation(words.at(1), QStringLiteral("continue"), 4);
    if (isAbbreviation(words.at(0), QStringLiteral("thread"), 3)) {
        return isAbbreviation(words.at(1), QStringLiteral("continue"), 1) || words.at(1).startsWith(QLatin1String("step-"))
            || isAbbreviation(words.at(1), QStringLiteral("until"), 1);
    }
    return false;
}

void DapRelay::fromClient(const QByteArray &body, DapRelayOutput &output)
{
    json message = json::parse(body.begin(), body.end(), nullptr, false);
    if (message.is_discarded()) throw DapMessageError("DAP message is not valid JSON");
    if (!message.is_object()) throw DapMessageError("DAP message must be an object");
    if (textField(message, "type") != "request") {
        output.toAdapter.push_back(body);
        return;
    }
    const std::string command = textField(message, "command");
    const std::optional<std::int64_t> seq = integerField(message, "seq");
    if (command == "launch") m_launched = true;
    const auto arguments = message.find("arguments");
    const bool hasArguments = arguments != message.end() && arguments->is_object();
    bool changed = false;
    Pending pending;
    bool track = false;

    if ((command == "launch" || command == "attach") && hasArguments && m_watchExits) {
        json commands = arguments->contains("initCommands") && arguments->at("initCommands").is_array() ? arguments->at("initCommands") : json::array();
        commands.push_back(packetTimeoutCommand);
        commands.push_back(packetLogCommand);
        (*arguments)["initCommands"] = commands;
        changed = true;
    }
    if (command == "launch" && hasArguments && arguments->contains("env") && arguments->at("env").is_object()) {
        (*arguments)["env"] = environmentArray(arguments->at("env")); // LLVM 16 ignores the object form
        changed = true;
    } else if (command == "attach" && hasArguments && arguments->contains("attachCommands")
               && arguments->at("attachCommands").is_array()) {
        const json local = localAttachCommands(arguments->at("attachCommands"));
        changed = local != arguments->at("attachCommands");
        (*arguments)["attachCommands"] = local;
    } else if (command == "evaluate" && hasArguments && textField(*arguments, "context") == "repl"
               && arguments->contains("expression") && arguments->at("expression").is_string()) {
        const std::string expression = arguments->at("expression").get<std::string>();
        const bool backtick = expression.starts_with('`');
        if (backtick || m_commandRepl) {
            const QString debuggerCommand = QString::fromStdString(backtick ? expression.substr(1) : expression);
            if (debuggerCommand.simplified() == darwinLogStatusCommand) {
                json answer = {{"seq", nextSeq()},
                               {"type", "response"},
                               {"request_seq", seq.value_or(0)},
                               {"command", "evaluate"},
                               {"success", true},
                               {"body", {{"result", darwinLogStatus().toStdString()}, {"variablesReference", 0}}}};
                output.toClient.push_back(serialized(answer));
                return;
            }
            if (!backtick) {
                (*arguments)["expression"] = "`" + expression;
                changed = true;
            }
            pending.evaluate = true;
            pending.command = debuggerCommand;
            pending.resumes = commandResumesProcess(debuggerCommand);
            track = true;
        }
    } else if (command == "disconnect") {
        pending.disconnect = true;
        track = true;
    } else if (command == "continue") {
        pending.resumes = true;
        if (hasArguments) pending.threadId = integerField(*arguments, "threadId");
        track = true;
    } else if (command == "pause") {
        pending.pause = true;
        m_pauseOutstanding = true;
        track = true;
    } else if (command == "next" || command == "stepIn" || command == "stepOut" || command == "stepBack") {
        pending.step = true;
        m_stepOutstanding = true;
        track = true;
    } else if (command == "variables" && !m_valuesShown) {
        json first = message;
        const std::int64_t firstSeq = firstReadSequence + nextSeq();
        first["seq"] = firstSeq;
        m_firstReads.insert(firstSeq);
        output.toAdapter.push_back(serialized(first));
    }
    // A pause that found the process already stopped is answered by no stop; once the process is let
    // run again, a later stop is its own.
    if (pending.resumes) m_pauseOutstanding = false;

    if (track && seq) m_pending[*seq] = pending;
    output.toAdapter.push_back(changed ? serialized(message) : body);
}

void DapRelay::fromAdapter(const QByteArray &body, DapRelayOutput &output)
{
    json message = json::parse(body.begin(), body.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        output.toClient.push_back(body);
        return;
    }
    const std::string type = textField(message, "type");
    if (type == "event") {
        const std::string event = textField(message, "event");
        const auto eventBody = message.find("body");
        const bool hasBody = eventBody != message.end() && eventBody->is_object();
        bool rewritten = false;
        if (event == "stopped" && hasBody) {
            if (const auto thread = integerField(*eventBody, "threadId")) m_lastStoppedThread = thread;
            if (m_pauseOutstanding && !m_stepOutstanding) rewritten = reportPause(*eventBody);
        }
        if (event == "stopped" || event == "exited" || event == "terminated") {
            m_pauseOutstanding = false;
            m_stepOutstanding = false;
        }
        // The log comes as the debugger's console output, never as the program's.
        const std::string category = hasBody ? textField(*eventBody, "category") : std::string();
        if (event == "output" && hasBody && m_watchExits && (category.empty() || category == "console")) {
            const std::string text = textField(*eventBody, "output");
            if (isPacketLog(text)) {
                const QByteArray lines = QByteArray::fromStdString(text);
                if (lines.contains("read packet: $W") || lines.contains("read packet: $X")) m_exitSignal = exitSignalInPacketLog(lines);
                // The log is the shim's, not the program's or the user's: it goes with the adapter's diagnostics.
                if (m_keepPacketLog) output.toDiagnostics.push_back(packetLogForDiagnostics(text));
                return;
            }
            // The echoes of the shim's own commands go too; whatever else of the log the console carries
            // is kept without the environment's values, as the log itself.
            std::string rest = withoutEnvironmentValues(text);
            for (const char *command : {packetTimeoutCommand, packetLogCommand}) {
                const std::string echo = std::string("(lldb) ") + command + "\n";
                if (const auto at = rest.find(echo); at != std::string::npos) rest.erase(at, echo.size());
            }
            if (rest != text) {
                (*eventBody)["output"] = rest;
                rewritten = true;
            }
        }
        if (event == "exited" && hasBody && m_exitSignal) {
            (*eventBody)["exitSignal"] = *m_exitSignal;
            rewritten = true;
        }
        if (event == "process" && hasBody) {
            if (const auto pid = integerField(*eventBody, "systemProcessId")) m_processId = pid;
        }
        if (event == "continued" || event == "stopped" || event == "exited" || event == "terminated") {
            for (auto &[seq, pending] : m_pending) pending.stateChanged = true;
        }
        output.toClient.push_back(rewritten ? serialized(message) : body);
        return;
    }
    const std::optional<std::int64_t> requestSeq = integerField(message, "request_seq");
    if (type == "response" && requestSeq && m_firstReads.erase(*requestSeq) > 0) {
        const auto answer = message.find("body");
        if (message.value("success", json()) == json(true) && answer != message.end() && answer->is_object()) {
            const auto variables = answer->find("variables");
            if (variables != answer->end() && variables->is_array() && !variables->empty()) m_valuesShown = true;
        }
        return; // the client never asked for it
    }
    const auto found = requestSeq ? m_pending.find(*requestSeq) : m_pending.end();
    if (type != "response" || found == m_pending.end()) {
        output.toClient.push_back(body);
        return;
    }
    const Pending pending = found->second;
    m_pending.erase(found);
    const bool success = message.value("success", json()) == json(true);
    bool resumed = success && pending.resumes;
    // A refused pause or step waits for no stop.
    if (!success && pending.pause) m_pauseOutstanding = false;
    if (!success && pending.step) m_stepOutstanding = false;
    if (pending.disconnect && success) m_disconnected = true;

    const auto responseBody = message.find("body");
    if (pending.evaluate && responseBody != message.end() && responseBody->is_object()
        && responseBody->contains("result") && responseBody->at("result").is_string()) {
        const std::string result = responseBody->at("result").get<std::string>();
        const std::string stripped = withoutEcho(result, pending.command);
        // A refused command ("error: Process is running.") resumed nothing.
        if (stripped.starts_with("error:")) resumed = false;
        if (stripped != result) {
            (*responseBody)["result"] = stripped;
            output.toClient.push_back(serialized(message));
        } else {
            output.toClient.push_back(body);
        }
    } else {
        output.toClient.push_back(body);
    }
    // LLVM 16 never reports "continued"; a stop or exit seen meanwhile already says where the process is.
    if (resumed && !pending.stateChanged) emitContinued(pending, output);
}

bool DapRelay::reportPause(json &event)
{
    // What the process stopped for by itself keeps its reason: a breakpoint, or an exception or signal
    // other than the interrupt's SIGSTOP (a fault that came with the pause).
    static const std::vector<std::string> ownReasons{"breakpoint", "function breakpoint", "data breakpoint",
                                                     "instruction breakpoint", "entry", "goto"};
    const std::string reason = textField(event, "reason");
    // lldb's internal breakpoints (the loader's, among others) carry no id of their own: a stop there
    // is the interrupt landing while lldb handled one, not a stop of the program.
    const bool internalBreakpoint = reason == "breakpoint" && textField(event, "description").starts_with("breakpoint 18446744073709551615.");
    if (!internalBreakpoint && std::find(ownReasons.begin(), ownReasons.end(), reason) != ownReasons.end()) return false;
    if ((reason == "exception" || reason == "signal") && textField(event, "description").find("SIGSTOP") == std::string::npos) return false;
    event["reason"] = "pause";
    event["description"] = "pause";
    return true;
}

void DapRelay::emitContinued(const Pending &pending, DapRelayOutput &output)
{
    json body = {{"allThreadsContinued", true}};
    if (const auto thread = pending.threadId ? pending.threadId : m_lastStoppedThread ? m_lastStoppedThread : m_processId)
        body["threadId"] = *thread;
    output.toClient.push_back(serialized({{"seq", nextSeq()}, {"type", "event"}, {"event", "continued"}, {"body", body}}));
}

} // namespace standin
