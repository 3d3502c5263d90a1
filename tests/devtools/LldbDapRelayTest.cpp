// The shim's message rewriting on its own: what the client sees of a stop that answers a pause.
#include "LldbDapRelay.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using nlohmann::json;
using standin::DapRelay;
using standin::DapRelayOutput;

QByteArray bytesOf(const json &message) { return QByteArray::fromStdString(message.dump()); }

json request(int seq, const std::string &command, const json &arguments = json::object())
{
    return {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
}

json response(int requestSeq, const std::string &command, bool success = true)
{
    return {{"seq", 100 + requestSeq}, {"type", "response"}, {"request_seq", requestSeq}, {"command", command}, {"success", success}};
}

json stoppedEvent(const std::string &reason, const std::string &description)
{
    return {{"seq", 500}, {"type", "event"}, {"event", "stopped"},
            {"body", {{"reason", reason}, {"description", description}, {"threadId", 7}, {"allThreadsStopped", true}}}};
}

struct Step {
    bool fromClient;
    json message;
};

// The body of the last "stopped" event the client received.
json lastStop(DapRelay &relay, const std::vector<Step> &steps)
{
    json stop;
    for (const Step &step : steps) {
        DapRelayOutput output;
        if (step.fromClient) relay.fromClient(bytesOf(step.message), output);
        else relay.fromAdapter(bytesOf(step.message), output);
        for (const QByteArray &body : output.toClient) {
            const json message = json::parse(body.toStdString());
            if (message.value("event", "") == "stopped") stop = message.at("body");
        }
    }
    return stop;
}

} // namespace

TEST(LldbDapRelay, AStopThatAnswersAPauseIsReportedAsAPause)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string reason;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"the interrupted thread was tracing",
         {{true, request(5, "pause", {{"threadId", 7}})}, {false, stoppedEvent("step", "trace")}, {false, response(5, "pause")}},
         "pause", "pause"},
        {"the interrupt's own signal",
         {{true, request(5, "pause", {{"threadId", 7}})}, {false, stoppedEvent("exception", "signal SIGSTOP")}, {false, response(5, "pause")}},
         "pause", "pause"},
        {"the answer comes before the stop",
         {{true, request(5, "pause", {{"threadId", 7}})}, {false, response(5, "pause")}, {false, stoppedEvent("signal", "signal SIGSTOP")}},
         "pause", "pause"},
        {"a fault reported as an exception at the same moment keeps its reason",
         {{true, request(5, "pause")}, {false, stoppedEvent("exception", "EXC_BAD_ACCESS (code=1, address=0x0)")}},
         "exception", "EXC_BAD_ACCESS (code=1, address=0x0)"},
        {"a breakpoint hit at the same moment keeps its reason",
         {{true, request(5, "pause")}, {false, stoppedEvent("breakpoint", "breakpoint 1.1")}},
         "breakpoint", "breakpoint 1.1"},
        {"the debugger's own breakpoint, where the loader reports libraries, is no stop of the program",
         {{true, request(5, "pause")}, {false, stoppedEvent("breakpoint", "breakpoint 18446744073709551615.1")}},
         "pause", "pause"},
        {"a fault at the same moment keeps its reason",
         {{true, request(5, "pause")}, {false, stoppedEvent("signal", "signal SIGSEGV")}},
         "signal", "signal SIGSEGV"},
        {"a step outstanding keeps the step's stop",
         {{true, request(4, "next", {{"threadId", 7}})}, {true, request(5, "pause")}, {false, stoppedEvent("step", "trace")}},
         "step", "trace"},
        {"no pause requested",
         {{false, stoppedEvent("step", "trace")}},
         "step", "trace"},
        {"a refused pause waits for no stop",
         {{true, request(5, "pause")}, {false, response(5, "pause", false)}, {false, stoppedEvent("step", "trace")}},
         "step", "trace"},
        {"a pause of a stopped process does not outlive the next continue",
         {{true, request(5, "pause")}, {false, response(5, "pause")}, {true, request(6, "continue", {{"threadId", 7}})},
          {false, response(6, "continue")}, {false, stoppedEvent("step", "trace")}},
         "step", "trace"},
        {"only the first stop answers the pause",
         {{true, request(5, "pause")}, {false, stoppedEvent("step", "trace")}, {false, stoppedEvent("step", "trace")}},
         "step", "trace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DapRelay relay(false);
        const json stop = lastStop(relay, c.steps);
        EXPECT_EQ(stop.value("reason", ""), c.reason) << stop.dump();
        EXPECT_EQ(stop.value("description", ""), c.description) << stop.dump();
        EXPECT_EQ(stop.value("threadId", 0), 7);
    }
}

TEST(LldbDapRelay, TheLastExitPacketOfTheLogTellsASignal)
{
    struct Case {
        const char *log;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"<  20> read packet: $X09;process:1f2e#5c\n", 9},
        {"<  20> read packet: $X0f;process:1f2e#5c\n", 15},
        {"<   7> read packet: $W09#b2\n", std::nullopt},
        {"<  20> read packet: $X09;process:1f#5c\n<   7> read packet: $W00#b7\n", std::nullopt},
        {"<   7> read packet: $W00#b7\n<  20> read packet: $X0b;process:1f#5c\n", 11},
        // What the client sent is no exit.
        {"<   7> send packet: $X09#00\n", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(standin::exitSignalInPacketLog(QByteArray(c.log)), c.signal) << c.log;

    // Launch and attach requests turn the packet log on; its lines never reach the client, and the exit
    // event gains the signal the last exit packet tells. Asked to, the relay keeps the log for the
    // diagnostics.
    DapRelay relay(false);
    relay.watchExitPackets(true);
    relay.keepPacketLog(true);
    DapRelayOutput launched;
    relay.fromClient(bytesOf(request(1, "launch", {{"program", "/bin/true"}, {"initCommands", {"settings set a b"}}})), launched);
    ASSERT_EQ(launched.toAdapter.size(), 1u);
    EXPECT_EQ(json::parse(launched.toAdapter[0].toStdString()).at("arguments").at("initCommands"),
              json({"settings set a b", "settings set plugin.process.gdb-remote.packet-timeout 30", "log enable gdb-remote packets"}));
    const auto output = [](const std::string &text) {
        return json{{"seq", 8}, {"type", "event"}, {"event", "output"}, {"body", {{"category", "console"}, {"output", text}}}};
    };
    const auto relayed = [&relay](const json &message) {
        DapRelayOutput out;
        relay.fromAdapter(bytesOf(message), out);
        std::vector<json> bodies;
        for (const QByteArray &body : out.toClient) bodies.push_back(json::parse(body.toStdString()).at("body"));
        return bodies;
    };
    EXPECT_EQ(relayed(output("Running initCommands:\n(lldb) settings set a b\n(lldb) settings set plugin.process.gdb-remote.packet-timeout 30\n"
                             "(lldb) log enable gdb-remote packets\n")),
              std::vector<json>{json({{"category", "console"}, {"output", "Running initCommands:\n(lldb) settings set a b\n"}})});
    EXPECT_TRUE(relayed(output("1797556191.188294888 lldb-vscode-16   <   1> send packet: +\n")).empty());
    {
        DapRelayOutput out;
        relay.fromAdapter(bytesOf(output("1797556191.19 lldb-vscode-16   <   2> send packet: $QStartNoAckMode#b0")), out);
        EXPECT_TRUE(out.toClient.empty());
        EXPECT_EQ(out.toDiagnostics, std::vector<QByteArray>{"1797556191.19 lldb-vscode-16   <   2> send packet: $QStartNoAckMode#b0\n"})
            << "the log goes with the adapter's diagnostics, a line feed ending it";
    }
    EXPECT_TRUE(relayed(output("1797556191.1 lldb-vscode-16   history[1] tid=0x6381 <  20> read packet: $X09;process:1f2e#5c\n")).empty());
    EXPECT_EQ(relayed(output("Process 12 exited with status = 9\n")).size(), 1u) << "other console text passes";
    const json exited = {{"seq", 9}, {"type", "event"}, {"event", "exited"}, {"body", {{"exitCode", 9}}}};
    EXPECT_EQ(relayed(exited), std::vector<json>{json({{"exitCode", 9}, {"exitSignal", 9}})});
    EXPECT_TRUE(relayed(output("1797556192.2 lldb-vscode-16   <   7> read packet: $W09#b2\n")).empty());
    EXPECT_EQ(relayed(exited), std::vector<json>{json({{"exitCode", 9}})});
    for (const auto &[message, kept] : std::vector<std::pair<std::string, QByteArray>>{
             {"1.2 lldb-vscode-16   <  33> send packet: $QEnvironment:API_TOKEN=s3cr3t=x#95\n",
              "1.2 lldb-vscode-16   <  33> send packet: $QEnvironment:API_TOKEN=<redacted>#95\n"},
             // "TOKEN=a b#c" hex-encoded, as lldb sends values with blanks or '#'.
             {"1.3 lldb-vscode-16   <  40> send packet: $QEnvironmentHexEncoded:544f4b454e3d6120622363#1f\n",
              "1.3 lldb-vscode-16   <  40> send packet: $QEnvironment:TOKEN=<redacted>#1f\n"},
             {"1.4 lldb-vscode-16   <   6> read packet: $OK#9a\n", "1.4 lldb-vscode-16   <   6> read packet: $OK#9a\n"}})
        EXPECT_EQ(standin::packetLogForDiagnostics(message), kept);
    for (const char *text : {"", "tick 1\n", "tick 2\n1797556191.2 lldb-vscode-16   <   1> send packet: +\n",
                             "(lldb) log enable gdb-remote packets\n", "Process 12 exited with status = 9\n",
                             "1 location added to breakpoint 1\n", "12.5 packets\n"})
        EXPECT_FALSE(standin::isPacketLog(text)) << text;
}

// Every shape of line lldb's packet log takes is the log's: the interrupt lldb sends to stop the
// process among them. Unless asked for, the relay reads the log and keeps none of it; whatever debugger
// text reaches the client has the environment's values left out as the log has.
TEST(LldbDapRelay, ThePacketLogIsKeptOnlyWhenAskedAndNoLineOfAnyShapeCarriesTheEnvironment)
{
    const auto output = [](const std::string &text) {
        return json{{"seq", 8}, {"type", "event"}, {"event", "output"}, {"body", {{"category", "console"}, {"output", text}}}};
    };
    const std::vector<std::string> log = {
        "1798490465.261803627 intern-state     GDBRemoteClientBase::Lock::Lock sent packet: \\x03\n",
        "1798490465.26 b-remote.async>  <  20> send packet: $vCont;c:p6b52.-1#d2\n",
        "1798490465.27 lldb-vscode-16   history[3] tid=0x6b52 <  33> send packet: $QEnvironment:API_TOKEN=s3cr3t#95\n",
        "1798490465.28 lldb-vscode-16   <  20> read packet: $X09;process:1f2e#5c\n",
    };
    for (const std::string &line : log) EXPECT_TRUE(standin::isPacketLog(line)) << line;

    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not asked for");
        DapRelay relay(false);
        relay.watchExitPackets(true);
        relay.keepPacketLog(kept);
        DapRelayOutput launched;
        relay.fromClient(bytesOf(request(1, "launch", {{"program", "/bin/true"}})), launched);
        QByteArray diagnostics;
        for (const std::string &line : log) {
            DapRelayOutput out;
            relay.fromAdapter(bytesOf(output(line)), out);
            EXPECT_TRUE(out.toClient.empty()) << line;
            for (const QByteArray &lines : out.toDiagnostics) diagnostics += lines;
        }
        EXPECT_EQ(diagnostics.contains("Lock::Lock sent packet: \\x03"), kept);
        EXPECT_EQ(diagnostics.contains("$QEnvironment:API_TOKEN=<redacted>#95"), kept);
        EXPECT_FALSE(diagnostics.contains("s3cr3t"));
        // Read all the same: the exit tells its signal.
        DapRelayOutput out;
        relay.fromAdapter(bytesOf({{"seq", 9}, {"type", "event"}, {"event", "exited"}, {"body", {{"exitCode", 9}}}}), out);
        ASSERT_EQ(out.toClient.size(), 1u);
        EXPECT_EQ(json::parse(out.toClient[0].toStdString()).at("body"), json({{"exitCode", 9}, {"exitSignal", 9}}));
    }

    // Packets a user's own log command prints in another shape still reach the client without values.
    DapRelay relay(true);
    relay.watchExitPackets(true);
    DapRelayOutput out;
    relay.fromAdapter(bytesOf(output("packet $QEnvironment:API_TOKEN=s3cr3t#95 and $QEnvironmentHexEncoded:544f4b454e3d6120622363#1f\n")), out);
    ASSERT_EQ(out.toClient.size(), 1u);
    EXPECT_EQ(json::parse(out.toClient[0].toStdString()).at("body").at("output"),
              "packet $QEnvironment:API_TOKEN=<redacted>#95 and $QEnvironment:TOKEN=<redacted>#1f\n");
}

// LLVM 16 formats the first value of a session wrongly: the relay asks for the first variables once
// more before the client's request and drops that answer, until one answer held a value. The client's
// requests and their answers pass as they are.
TEST(LldbDapRelay, TheFirstVariablesAreReadOnceBeforeTheClientsRead)
{
    DapRelay relay(true);
    const auto variables = [](int seq, int reference) { return request(seq, "variables", {{"variablesReference", reference}, {"start", 0}, {"count", 129}}); };
    const auto answer = [](std::int64_t requestSeq, const json &list) {
        json message = response(0, "variables");
        message["request_seq"] = requestSeq;
        message["body"] = {{"variables", list}};
        return message;
    };
    const auto send = [&relay](const json &message) {
        DapRelayOutput out;
        relay.fromClient(bytesOf(message), out);
        std::vector<json> sent;
        for (const QByteArray &body : out.toAdapter) sent.push_back(json::parse(body.toStdString()));
        return sent;
    };
    const auto receive = [&relay](const json &message) {
        DapRelayOutput out;
        relay.fromAdapter(bytesOf(message), out);
        return out.toClient.size();
    };

    // The first read names no value (the globals of a C program): the next one is read twice too.
    std::vector<json> sent = send(variables(4, 3));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], variables(4, 3));
    json first = sent[0];
    const std::int64_t firstSeq = first.at("seq").get<std::int64_t>();
    first.erase("seq");
    json asked = variables(4, 3);
    asked.erase("seq");
    EXPECT_EQ(first, asked);
    EXPECT_EQ(receive(answer(firstSeq, json::array())), 0u);
    EXPECT_EQ(receive(answer(4, json::array())), 1u);

    sent = send(variables(5, 1));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(receive(answer(sent[0].at("seq").get<std::int64_t>(), {{{"name", "argc"}, {"value", "\\x00"}}})), 0u);
    EXPECT_EQ(receive(answer(5, {{{"name", "argc"}, {"value", "2"}}})), 1u);

    // From then on each request goes once.
    EXPECT_EQ(send(variables(6, 2)), std::vector<json>{variables(6, 2)});
    EXPECT_EQ(send(request(7, "scopes", {{"frameId", 1}})).size(), 1u);
}

// What lldb-vscode-16 sent, in order, for a program that greets, ticks once and is killed: its packet
// log (one console output per message, the register description and library lists spanning lines,
// the threads "lldb-vscode-16", "b-remote.async>" and "intern-state", history lines) around the
// program's own output.
TEST(LldbDapRelay, TheDebuggersPacketLogNeverReachesTheClientWhateverItsLineShape)
{
    QFile recorded(QStringLiteral(ORVANE_TESTS_DIR "/devtools/Fixtures/lldb-vscode-16-packet-log.jsonl"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    DapRelay relay(true);
    relay.watchExitPackets(true);
    relay.keepPacketLog(true);
    DapRelayOutput launched;
    relay.fromClient(bytesOf(request(1, "launch", {{"program", "/tmp/Sample"}})), launched);

    std::string console;
    std::string program;
    QByteArray diagnostics;
    json exited;
    int multiLineMessages = 0;
    while (!recorded.atEnd()) {
        const QByteArray line = recorded.readLine().trimmed();
        if (line.isEmpty()) continue;
        const json message = json::parse(line.toStdString());
        const std::string text = message.at("body").value("output", "");
        if (std::count(text.begin(), text.end(), '\n') > 1) ++multiLineMessages;
        DapRelayOutput out;
        relay.fromAdapter(line, out);
        for (const QByteArray &lines : out.toDiagnostics) diagnostics += lines;
        for (const QByteArray &body : out.toClient) {
            const json relayed = json::parse(body.toStdString());
            if (relayed.value("event", "") == "exited") exited = relayed.at("body");
            if (relayed.value("event", "") != "output") continue;
            (relayed.at("body").value("category", "") == "stdout" ? program : console) += relayed.at("body").value("output", "");
        }
    }
    ASSERT_GE(multiLineMessages, 2) << "the recording holds packets over several lines";
    EXPECT_EQ(program, "Hello from Sample!\r\ntick 1\r\n");
    // Of the debugger's console only what Apple's adapter says too is left, the header of the commands it
    // ran, the shim's own command gone; the client files that with the debugger's words, apart from the run.
    EXPECT_EQ(console, "Running initCommands:\n");
    // The whole packet log went with the adapter's diagnostics, the environment's values left out.
    for (const char *logged : {"intern-state", "b-remote.async>", "history[", "<reg name=", "</target>", "library-list-svr4",
                               "read packet: $X09", "$QEnvironment:PATH=<redacted>"})
        EXPECT_TRUE(diagnostics.contains(logged)) << logged;
    for (const char *value : {"/usr/bin:/bin", "/nonexistent", "C.UTF-8", "Hello from Sample!", "Running initCommands:"})
        EXPECT_FALSE(diagnostics.contains(value)) << value;
    EXPECT_EQ(exited, json({{"exitCode", 9}, {"exitSignal", 9}}));

    // The program's own output passes whatever it prints, a line shaped like the log included.
    DapRelayOutput out;
    const json shaped = {{"seq", 3}, {"type", "event"}, {"event", "output"},
                         {"body", {{"category", "stdout"}, {"output", "1797556191.2 lldb-vscode-16   <   1> send packet: +\n"}}}};
    relay.fromAdapter(bytesOf(shaped), out);
    EXPECT_EQ(out.toClient.size(), 1u);
}
