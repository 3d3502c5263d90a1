/*
 * Exercises DAPClient against a scripted fake adapter that runs as a real child process, and
 * checks both sides of the conversation. A test describes the adapter's behaviour as JSON rules;
 * startAdapter() writes them to a file, starts the child with it and remembers client and log so
 * that TearDown() can stop the child and check that it is gone. Expectations then draw on what
 * request() returns or throws, on the adapter's own log of what it received, and on the journals
 * "dap.jsonl" and "events.jsonl" in the session store. Clients started in one test share its store
 * and cancellation, so their messages land in the same journal. The last test leaves the fixture
 * aside and goes through DAPClient::launch().
 */
#include "OrvaneHarnessCore/Runs/DAPClient.h"

#include "../Console/EvidenceTestSupport.h"
#include "DevTools.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace orvane {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace that
// encloses AppDebugTransport; in the anonymous namespace below it would not be found. It lets a
// failed comparison of drained events show names and bodies instead of raw bytes.
void PrintTo(const AppDebugTransport::ProcessEvent &event, std::ostream *out)
{
    *out << '(' << event.name.toStdString() << ", " << event.body.dump() << ')';
}
} // namespace orvane

namespace {

// Reads a file with one JSON value per line. Splitting "a\nb\n" gives three pieces, the last one
// empty, hence the check for empty lines. A line that is not complete JSON is not skipped:
// json::parse throws and the test fails.
std::vector<json> jsonLines(const QString &path)
{
    std::vector<json> lines;
    for (const QByteArray &line : readAll(path).split('\n')) {
        if (!line.isEmpty()) lines.push_back(json::parse(line.toStdString()));
    }
    return lines;
}

// Text of the error that `body` throws, or "(no error)" when it returns normally, so one EXPECT_EQ
// can cover success and failure alike.
std::string errorText(const std::function<void()> &body) { return anyErrorText(body).toStdString(); }

// One entry for a rule's "events" list, which the adapter sends `repeat` times. A null body leaves
// the key out altogether: event("terminated") becomes {"event":"terminated","repeat":1}, which is
// how the tests produce an event without a body.
json event(const std::string &name, const json &body = nullptr, int repeat = 1)
{
    json result = {{"event", name}, {"repeat", repeat}};
    if (!body.is_null()) result["body"] = body;
    return result;
}

class DAPClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), which
        // then finds no adapters to stop.
        ASSERT_TRUE(root.isValid());
        store = std::make_shared<SessionStore>(folderURL(root.path() + QStringLiteral("/sessions")), json::object(), false);
    }

    // Most tests have already called stop() themselves, so this also relies on a second stop()
    // being harmless. It covers the tests that left early through a failed ASSERT as well.
    void TearDown() override
    {
        for (const Started &started : adapters) {
            started.client->stop();
            // The adapter is gone: stop() returns once the child has been collected.
            const std::vector<json> log = jsonLines(started.log);
            ASSERT_FALSE(log.empty());
            // The first record of an adapter's log carries its process ID under "started". Once
            // the process is gone the /proc link does not resolve and its target is empty.
            // Comparing the target with the adapter's path, rather than testing whether the ID
            // exists, keeps the check right when the system has given the ID to another program.
            const QString exe = QStringLiteral("/proc/%1/exe").arg(log.front().at("started").get<long>());
            EXPECT_NE(QFileInfo(exe).symLinkTarget(), QFileInfo(QStringLiteral(FAKE_DAP_ADAPTER_PATH)).canonicalFilePath());
        }
    }

    // Starts the fake adapter with these rules in the test's folder.
    std::shared_ptr<DAPClient> startAdapter(const json &rules, const QMap<QString, QString> &environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C")}})
    {
        // Numbered by the adapters started so far, so a test that starts several gets "adapter-0",
        // "adapter-1" and so on, each with its own script and log.
        const QString name = QStringLiteral("adapter-%1").arg(adapters.size());
        const QString log = root.filePath(name + QStringLiteral(".log"));
        const json script = {{"log", log.toStdString()}, {"rules", rules}};
        // The script must be on disk before start(), because the child gets its path as its only
        // argument.
        writeAll(root.filePath(name + QStringLiteral(".json")), QByteArray::fromStdString(script.dump()));
        auto client = DAPClient::start(QStringLiteral(FAKE_DAP_ADAPTER_PATH), {root.filePath(name + QStringLiteral(".json"))},
                                       folderURL(root.path()), environment, store, cancellation);
        // Recorded only after start() has returned: if it throws, TearDown() has no client without
        // a process to deal with.
        adapters.push_back({client, log});
        return client;
    }

    // What the last adapter logged: its start, then every request it received.
    std::vector<json> adapterLog() const { return jsonLines(adapters.back().log); }
    // Reads the journal afresh on each call, so it shows what has been written up to now, for
    // every adapter the test has started.
    std::vector<json> protocolRecords() const { return jsonLines(store->artifacts().directoryPath() + QStringLiteral("/dap.jsonl")); }

    // The received message that answers request `sequence`.
    json responseTo(qint64 sequence) const
    {
        // The default json() makes events, which have no "request_seq", compare as null and never
        // match. A text "2" does not equal the number 2 either. Each client numbers its requests
        // from 1, so the lookup is unambiguous only in a test with a single adapter.
        for (const json &record : protocolRecords()) {
            if (record["direction"] == "received" && record["message"].value("request_seq", json()) == sequence) return record["message"];
        }
        // Becomes a JSON null, which callers can tell from a response with is_object().
        return nullptr;
    }

    // The journal's text per stream.
    std::map<std::string, std::string> streams() const
    {
        // Pieces are joined in journal order, so expectations do not depend on how the output was
        // cut into records.
        std::map<std::string, std::string> texts;
        for (const json &record : jsonLines(store->artifacts().directoryPath() + QStringLiteral("/events.jsonl")))
            texts[record.at("stream").get<std::string>()] += record.at("text").get<std::string>();
        return texts;
    }

    // Keeps the log's path beside its client, since each adapter writes a log of its own.
    struct Started {
        std::shared_ptr<DAPClient> client;
        QString log;
    };

    // Declared first and therefore destroyed last: the folder has to outlive the store and the
    // clients that write into it.
    QTemporaryDir root;
    std::shared_ptr<SessionStore> store;
    // Handed to every client of the test. Once cancelled it stays so, and later requests fail
    // unless they ask to ignore it.
    platform::Cancellation cancellation;
    // In the order they were started; adapterLog() looks at the last one.
    std::vector<Started> adapters;
};

} // namespace

// With "echo" the adapter answers with the request as it received it, less its "type". Comparing
// the returned body thus checks the number, the command and the arguments in one go, and a client
// that took the stray message for its answer would return {"stray":1} instead.
TEST_F(DAPClientTest, MatchesResponsesToRequestsNumberedFromOne)
{
    // Before the real answer, a response to a request never sent and one with a text "request_seq".
    const json stray = {{"type", "response"}, {"request_seq", 99}, {"seq", 900}, {"success", true}, {"command", "x"}, {"body", {{"stray", 1}}}};
    json textual = stray;
    textual["request_seq"] = "2";
    // A request is answered by the first rule that fits, so the catch-all "*" has to stand last.
    const json rules = json::array({
        {{"command", "threads"}, {"frame", stray.dump()}, {"echo", true}},
        {{"command", "scopes"}, {"frame", textual.dump()}, {"echo", true}},
        {{"command", "*"}, {"echo", true}},
    });
    const QMap<QString, QString> environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C")}, {QStringLiteral("ORVANE_TEST"), QStringLiteral("a b")}};
    auto client = startAdapter(rules, environment);

    const json arguments = {{"clientID", "orvane"}};
    EXPECT_EQ(client->request(QStringLiteral("initialize"), arguments, 15), (json{{"seq", 1}, {"command", "initialize"}, {"arguments", arguments}}));
    EXPECT_EQ(client->request(QStringLiteral("threads"), json::object(), 15), (json{{"seq", 2}, {"command", "threads"}, {"arguments", json::object()}}));
    EXPECT_EQ(client->request(QStringLiteral("scopes"), {{"frameId", 7}}, 15), (json{{"seq", 3}, {"command", "scopes"}, {"arguments", {{"frameId", 7}}}}));
    client->stop();

    const std::vector<json> log = adapterLog();
    // The start record and three requests.
    ASSERT_EQ(log.size(), 4u);
    // Canonical, because the temporary folder may be reached through a symbolic link while the
    // child reports the resolved path.
    EXPECT_EQ(log[0]["cwd"], QDir(root.path()).canonicalPath().toStdString());
    // The child sees exactly the variables passed to start(); nothing is inherited from the test's
    // own process.
    EXPECT_EQ(log[0]["environment"], (json{{"LC_ALL", "C"}, {"ORVANE_TEST", "a b"}}));
    EXPECT_EQ(log[1], (json{{"seq", 1}, {"type", "request"}, {"command", "initialize"}, {"arguments", arguments}}));
    EXPECT_EQ(log[3]["seq"], 3);

    // Every message in "dap.jsonl": what was sent before it went out, what came back as it arrived.
    std::vector<std::pair<std::string, json>> records;
    for (const json &record : protocolRecords()) {
        EXPECT_TRUE(record.contains("receivedAt"));
        // The adapter counts its messages separately from the client, and the two frames added by
        // the rules keep their number 900, so direction and number together identify each message.
        records.emplace_back(record["direction"], record["message"].value("seq", json()));
    }
    // Both frames with number 900 are journaled although neither answers anything: the first
    // between request 2 and its answer, the second between request 3 and its answer.
    const std::vector<std::pair<std::string, json>> expected = {{"sent", 1}, {"received", 1}, {"sent", 2}, {"received", 900},
                                                                {"received", 2}, {"sent", 3}, {"received", 900}, {"received", 3}};
    EXPECT_EQ(records, expected);
    // The journal holds the request as the adapter got it, "type" included.
    EXPECT_EQ(protocolRecords()[0]["message"], log[1]);
}

// Only a literal true in "success" counts: the text "true" and null both fail the request. The
// error quotes "message" as it is when it is text, as JSON when it is something else, and falls
// back to the whole response when there is none. On success a body that is missing or is no
// object, such as [1,2], comes back as {}.
TEST_F(DAPClientTest, ResponseOutcomes)
{
    struct Case {
        json reply;
        json body;         // when it succeeds
        std::string error; // "*" stands for the whole response
    };
    const std::vector<Case> cases = {
        {{{"success", false}, {"message", "boom"}}, nullptr, "DAP evaluate failed: boom"},
        {{{"success", false}}, nullptr, "DAP evaluate failed: *"},
        {{{"success", false}, {"message", {{"code", 2}}}}, nullptr, R"(DAP evaluate failed: {"code":2})"},
        {{{"success", "true"}, {"body", {{"result", "1"}}}}, nullptr, "DAP evaluate failed: *"},
        {{{"success", nullptr}}, nullptr, "DAP evaluate failed: *"},
        {json::object(), json::object(), ""},
        {{{"body", json::array({1, 2})}}, json::object(), ""},
        {{{"body", {{"result", "42"}, {"path", "a/b"}}}}, {{"result", "42"}, {"path", "a/b"}}, ""},
    };
    json rules = json::array();
    // Each rule serves one request and is then used up, so the n-th request meets the n-th case.
    for (const Case &c : cases) rules.push_back({{"command", "evaluate"}, {"times", 1}, {"reply", c.reply}});
    auto client = startAdapter(rules);

    // Follows the client's own numbering, which starts at 1, so that responseTo() can find the
    // answer just received.
    qint64 sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.dump());
        ++sequence;
        json body;
        const std::string error = errorText([&] { body = client->request(QStringLiteral("evaluate"), {{"expression", "x"}}, 15); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(body, c.body);
        } else if (c.error.ends_with('*')) {
            // The whole response includes fields the adapter filled in, so the expected text is
            // built from the journaled message, written with platform::writeJson: "DAP evaluate
            // failed: " with the star cut off, then the JSON.
            const json response = responseTo(sequence);
            ASSERT_TRUE(response.is_object());
            EXPECT_EQ(error, c.error.substr(0, c.error.size() - 1) + platform::writeJson(response).toStdString());
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // A failed request leaves the client working.
    EXPECT_NO_THROW(client->adapterExited());
    client->stop();
}

// A timeout ends only the one request, not the client. The late answer carries "request_seq" 1
// while request 2 is waiting; taking it would make the second call return {"threads":"late"}.
TEST_F(DAPClientTest, LateResponseIsJournaledAndIgnored)
{
    const json rules = json::array({
        {{"command", "threads"}, {"times", 1}, {"late", true}, {"reply", {{"body", {{"threads", "late"}}}}}},
        {{"command", "threads"}, {"echo", true}},
    });
    auto client = startAdapter(rules);

    // Short on purpose, as this request has to run into its timeout; the 15 seconds used elsewhere
    // are only an upper bound.
    EXPECT_EQ(errorText([&] { client->request(QStringLiteral("threads"), json::object(), 0.2); }), "DAP threads timed out");
    // The adapter sends the held answer to request 1 just before it answers request 2.
    EXPECT_EQ(client->request(QStringLiteral("threads"), json::object(), 15), (json{{"seq", 2}, {"command", "threads"}, {"arguments", json::object()}}));
    EXPECT_EQ(responseTo(1).value("body", json()), (json{{"threads", "late"}}));
    EXPECT_NO_THROW(client->adapterExited());
    client->stop();
}

// Anything wrong in what the adapter sends must end a waiting request at once, with the reason,
// and must stick to the client afterwards.
TEST_F(DAPClientTest, ReceiveSideFailuresFailTheClient)
{
    struct Case {
        const char *name;
        json rule; // applied to "threads", which then never gets an answer
        std::string error;
        bool prefix = false;
    };
    // The two counts are each one past a limit, 128 stops and 256 process events. A stop goes into
    // both queues, so 129 stops exceed the first limit while the second still has room;
    // "continued" is no stop, so 257 of them exceed only the second.
    const Case cases[] = {
        {"reverse request", {{"reverse", {{"command", "runInTerminal"}, {"arguments", {{"args", {"/bin/sh"}}}}}}},
         "Unsupported reverse DAP request: runInTerminal"},
        {"reverse request without command", {{"reverse", json::object()}}, "Unsupported reverse DAP request: unknown"},
        {"129 stops", {{"events", {event("stopped", {{"reason", "pause"}}, 129)}}}, "Unconsumed debugger stops exceed limit"},
        {"257 process events", {{"events", {event("continued", {{"threadId", 1}}, 257)}}}, "Unconsumed debugger process events exceed limit"},
        {"message that is not an object", {{"frame", "[1]"}}, "DAP message must be an object"},
        {"message that is not JSON", {{"frame", "{\"type\":"}}, "The debug adapter sent a message that is not JSON"},
        {"bad header", {{"raw", "Content-Length: 0\r\n\r\n"}}, "Invalid DAP Content-Length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json rule = c.rule;
        rule["command"] = "threads";
        // Without an answer the request can end only through the failure or the timeout, and a
        // timeout would show as "DAP threads timed out".
        rule["noReply"] = true;
        auto client = startAdapter(json::array({rule}));
        const auto check = [&](const std::string &text) {
            if (c.prefix) {
                EXPECT_THAT(text, ::testing::StartsWith(c.error));
            } else {
                EXPECT_EQ(text, c.error);
            }
        };
        // The same text is expected three times: from the request that was waiting, from one made
        // after the failure, and from adapterExited(). The first cause is kept and no later error
        // replaces it.
        check(errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); }));
        check(errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); }));
        check(errorText([&] { client->adapterExited(); }));
        client->stop();
    }
    // No answer went back to the reverse request: the adapter got only the client's requests.
    for (const json &record : protocolRecords()) {
        if (record["direction"] == "sent") {
            EXPECT_EQ(record["message"]["type"], "request");
        }
    }
}

TEST_F(DAPClientTest, OutputThatIsNotUTF8IsKeptWithReplacementsAndNoParserTextReachesTheConsole)
{
    // An output event whose text holds bytes that are no UTF-8 (a lone 0xE9, a cut sequence), then the
    // adapter quits.
    const QByteArray message = QByteArray(R"({"type":"event","event":"output","body":{"category":"stdout","output":"caf)") + '\xE9' +
                               QByteArray(" au lait ") + QByteArray("\xE2\x82") + QByteArray(R"(!\n"}})");
    // Passed as hex because the script is JSON itself, and dump() throws on text that is not valid
    // UTF-8.
    auto client = startAdapter(json::array({{{"command", "threads"}, {"frameHex", message.toHex().toStdString()}, {"noReply", true}, {"exit", 0}}}));
    const std::string failure = errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); });
    // The reason is the adapter's exit, which shows that the odd bytes did not count as a message
    // that is not JSON.
    EXPECT_EQ(failure, "Debug adapter exited before threads completed");
    store->finish(QStringLiteral("exited"));
    EXPECT_EQ(streams()["dap.stdout"], "caf\uFFFD au lait \uFFFD!\n");
    const QByteArray everything = readAll(store->artifacts().directoryPath() + QStringLiteral("/events.jsonl")) +
                                  readAll(store->artifacts().directoryPath() + QStringLiteral("/dap.jsonl")) +
                                  readAll(store->artifacts().directoryPath() + QStringLiteral("/console.txt"));
    // nlohmann's exception texts start with "[json.exception." and name their kind, such as
    // parse_error, so either word would give away parser text that leaked into a journal or the
    // console.
    EXPECT_FALSE(everything.contains("json.exception")) << everything.constData();
    EXPECT_FALSE(everything.contains("parse_error")) << everything.constData();
    client->stop();
}

TEST_F(DAPClientTest, EventQueuesAndDrains)
{
    const json stopped = {{"reason", "breakpoint"}, {"threadId", 1}};
    const json continued = {{"threadId", 1}, {"allThreadsContinued", true}};
    const json events = json::array({
        event("stopped", stopped),
        event("continued", continued),
        event("thread", {{"reason", "started"}, {"threadId", 2}}),
        event("process", {{"name", "App"}, {"systemProcessId", 4242}}),
        event("process", {{"name", "App"}, {"systemProcessId", "12"}}),
        event("stopped", "not an object"),
        event("exited", {{"exitCode", 0}}),
        event("terminated"),
    });
    // The first rule serves two requests, so the same events can be read once through each drain
    // function. The second rule then answers all later requests with exactly as many stops as fit.
    const json rules = json::array({
        {{"command", "threads"}, {"times", 2}, {"events", events}},
        {{"command", "threads"}, {"events", {event("stopped", stopped, 128)}}},
    });
    auto client = startAdapter(rules);
    EXPECT_EQ(client->reportedProcessID(), std::nullopt);
    EXPECT_EQ(client->exited(), std::nullopt);
    EXPECT_FALSE(client->terminated());

    // Events sent before a response are handled before the response is seen.
    client->request(QStringLiteral("threads"), json::object(), 15);
    // The second "process" event gives its ID as the text "12"; it is ignored and the earlier
    // number stays.
    EXPECT_EQ(client->reportedProcessID(), 4242);
    EXPECT_EQ(client->exited(), (json{{"exitCode", 0}}));
    EXPECT_TRUE(client->terminated());
    // A stop whose body is no object is still a stop and is reported as {}.
    EXPECT_EQ(client->drainEvents(), (std::vector<json>{stopped, json::object()}));
    // Either drain empties both queues: the process events of this request were dropped by
    // drainEvents() just above, and below it is the stops that are gone after
    // drainProcessEvents(). A caller has to settle on one of the two for each batch.
    EXPECT_EQ(client->drainProcessEvents(), std::vector<AppDebugTransport::ProcessEvent>{});

    client->request(QStringLiteral("threads"), json::object(), 15);
    // "thread" and "process" events are not queued here; the rest keep the order in which they
    // arrived.
    const std::vector<AppDebugTransport::ProcessEvent> expected = {
        {QStringLiteral("stopped"), stopped}, {QStringLiteral("continued"), continued}, {QStringLiteral("stopped"), json::object()},
        {QStringLiteral("exited"), {{"exitCode", 0}}}, {QStringLiteral("terminated"), json::object()}};
    EXPECT_EQ(client->drainProcessEvents(), expected);
    EXPECT_EQ(client->drainEvents(), std::vector<json>{});

    // 128 stops fit; draining makes room for 128 more.
    client->request(QStringLiteral("threads"), json::object(), 15);
    EXPECT_EQ(client->drainEvents().size(), 128u);
    client->request(QStringLiteral("threads"), json::object(), 15);
    // 128 and not 256, because drainEvents() cleared the previous batch from this queue too.
    EXPECT_EQ(client->drainProcessEvents().size(), 128u);
    EXPECT_NO_THROW(client->adapterExited());
    client->stop();
}

// An adapter may end without complaint once it has sent "exited" or "terminated", whatever exit
// code the event reports; without either, its end is unexpected. That verdict is separate from the
// request's: a request left without an answer fails even when the exit itself was announced.
TEST_F(DAPClientTest, AdapterExit)
{
    struct Case {
        const char *name;
        const char *command;
        json rule;
        std::string requestError; // of the request the rule answers
        std::string healthError;  // of adapterExited() once the adapter has ended
    };
    const Case cases[] = {
        {"disconnect after exited and terminated", "disconnect", {{"events", {event("exited", {{"exitCode", 0}}), event("terminated")}}},
         "(no error)", "(no error)"},
        {"disconnect after terminated", "disconnect", {{"events", {event("terminated")}}}, "(no error)", "(no error)"},
        {"disconnect without events", "disconnect", json::object(), "(no error)", "Debug adapter exited unexpectedly"},
        {"exit after exited, without an answer", "threads", {{"events", {event("exited", {{"exitCode", 3}})}}, {"noReply", true}, {"exit", 0}},
         "Debug adapter exited before threads completed", "(no error)"},
        {"exit without an answer", "threads", {{"noReply", true}, {"exit", 3}}, "Debug adapter exited before threads completed",
         "Debug adapter exited unexpectedly"},
        // The exit may be seen before the answer written just before it is read: the answer still counts.
        {"exit right after the answer", "disconnect", {{"events", {event("terminated")}}, {"exit", 0}}, "(no error)", "(no error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json rule = c.rule;
        rule["command"] = c.command;
        auto client = startAdapter(json::array({rule}));
        const QString command = QString::fromLatin1(c.command);
        // The last argument, which lets a request ignore cancellation, is set for "disconnect" as
        // in a real shutdown.
        EXPECT_EQ(errorText([&] { client->request(command, json::object(), 60, command == QLatin1String("disconnect")); }), c.requestError);
        // Ends the adapter where the script did not, and waits until all its output has been handled.
        client->stop();
        // Has to come after stop(): before that the adapter may still be running or its last
        // events unread.
        EXPECT_EQ(errorText([&] { client->adapterExited(); }), c.healthError);
        // A new request fails when it is sent, so it names the closed input rather than the
        // adapter's exit and does not wait for the 60 seconds.
        EXPECT_EQ(errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); }), "Process input is closed");
    }
}

TEST_F(DAPClientTest, CancellationSparesOnlyRequestsThatIgnoreIt)
{
    auto client = startAdapter(json::array({{{"command", "threads"}, {"noReply", true}}, {{"command", "*"}, {"echo", true}}}));

    // Cancelled while the request waits for its answer.
    std::thread canceller([&] {
        // The request is journaled before it goes out, so a first record means that request() is
        // under way. Cancelling without this wait could hit before the request was made and test
        // the other case.
        testing_support::eventually([&] { return protocolRecords().size() >= 1; });
        cancellation.cancel();
    });
    EXPECT_EQ(errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); }), "Operation cancelled");
    // Joined before going on, as a std::thread destroyed while joinable ends the program. The
    // check above is an EXPECT for that reason: an ASSERT would return past the join.
    canceller.join();

    // Cancelled before: fails at once, even though the answer is on its way.
    EXPECT_EQ(errorText([&] { client->request(QStringLiteral("continue"), {{"threadId", 1}}, 60); }), "Operation cancelled");
    // Number 3 shows that the cancelled "continue" had used up number 2.
    EXPECT_EQ(client->request(QStringLiteral("disconnect"), {{"terminateDebuggee", false}}, 10, true),
              (json{{"seq", 3}, {"command", "disconnect"}, {"arguments", {{"terminateDebuggee", false}}}}));
    client->stop();
}

TEST_F(DAPClientTest, TheProgramsOutputReachesTheSessionStoreTheDebuggersOwnWordsTheDiagnosticLog)
{
    // In place before the adapter starts, so that its first words are caught too.
    testing_support::DebuggerLog diagnostics;
    // Covers the ways an output event is sorted. A category that is missing or is no text counts
    // as the console, output that is not text is dropped, and text of several lines is logged line
    // by line.
    const json events = json::array({
        event("output", {{"category", "stdout"}, {"output", "hello\n"}}),
        event("output", {{"output", "console line\n"}}),
        event("output", {{"category", "stderr"}, {"output", "caf\xC3\xA9\n"}}),
        event("output", {{"category", "important"}, {"output", "note\n"}}),
        event("output", {{"category", "stdout"}, {"output", 5}}),
        event("output", {{"category", 7}, {"output", "numbered category\n"}}),
        event("output", {{"category", "console"}, {"output", "Running initCommands:\n(lldb) settings set a b\n"}}),
    });
    // Standard error comes in pieces that cut a line.
    auto client = startAdapter(json::array({{{"command", "threads"}, {"events", events}, {"stderr", "adapter says hi\nand a cut "}},
                                            {{"command", "pause"}, {"stderr", "line\n"}}}));
    client->request(QStringLiteral("threads"), json::object(), 15);
    client->request(QStringLiteral("pause"), json::object(), 15);
    // Standard error travels on its own stream; wait until its reader has handed it over.
    ASSERT_TRUE(testing_support::eventually([&] { return diagnostics.messages().contains(QStringLiteral("Debug adapter: and a cut line")); }))
        << diagnostics.text().toStdString();
    client->stop();

    // Only the program's output and what the debugger marks as important are the run's.
    const std::map<std::string, std::string> expected = {
        {"dap.important", "note\n"},
        {"dap.stderr", "caf\xC3\xA9\n"},
        {"dap.stdout", "hello\n"},
    };
    EXPECT_EQ(streams(), expected);
    // The two streams are read apart, so only the order within each holds.
    const QStringList logged = diagnostics.messages();
    // Each source has its own prefix, which allows checking the order within one stream without
    // assuming any between the two.
    EXPECT_EQ(logged.filter(QRegularExpression(QStringLiteral("^Debugger console: "))),
              QStringList({QStringLiteral("Debugger console: console line"), QStringLiteral("Debugger console: numbered category"),
                           QStringLiteral("Debugger console: Running initCommands:"), QStringLiteral("Debugger console: (lldb) settings set a b")}));
    EXPECT_EQ(logged.filter(QRegularExpression(QStringLiteral("^Debug adapter: "))),
              QStringList({QStringLiteral("Debug adapter: adapter says hi"), QStringLiteral("Debug adapter: and a cut line")}));
    // Four console lines and two from standard error. The total also proves that the program's
    // output and the "important" note stay out of this log.
    EXPECT_EQ(logged.size(), 6) << diagnostics.text().toStdString();
    store->finish(QStringLiteral("exited"));
    const QByteArray transcript = readAll(store->artifacts().directoryPath() + QStringLiteral("/console.txt"));
    for (const char *debugger : {"console line", "initCommands", "adapter says hi", "cut"}) EXPECT_FALSE(transcript.contains(debugger)) << debugger;
    // The debugger's journal still holds every message it sent.
    EXPECT_TRUE(readAll(store->artifacts().directoryPath() + QStringLiteral("/dap.jsonl")).contains("Running initCommands:"));
}

// However much the debugger says (its packet log asked for, or an adapter that chatters), the diagnostic
// log takes a bounded share of one session, counted in the bytes its lines take in the file, each line's
// time and tags included: past it one notice, then none of the rest, from its standard error or its
// console alike.
TEST_F(DAPClientTest, TheDebuggersWordsOfASessionAreBoundedInTheDiagnosticLog)
{
    testing_support::DebuggerLogFile diagnostics;
    // With its newline 100 bytes, so the loop below ends at the first multiple of 100 that reaches
    // the limit. For 256 KiB, 262144 bytes, that is 2622 lines or 262200 bytes: the messages alone
    // fill the share, before any time or tag is counted.
    const std::string line(99, 'p');
    std::string chatter;
    while (qint64(chatter.size()) < DAPClient::debuggerLogLimit) chatter += line + "\n";
    // Twenty console lines with each request, so the bound is met with both sources writing.
    const json console = json::array({event("output", {{"category", "console"}, {"output", line + "\n"}}, 20)});
    auto client = startAdapter(json::array({{{"command", "threads"}, {"stderr", chatter + "last\n"}, {"events", console}}}));
    client->request(QStringLiteral("threads"), json::object(), 15);
    const QString notice = QStringLiteral("The debugger's lines of this session reached 256 KiB; the rest are left out of the diagnostic log.");
    ASSERT_TRUE(testing_support::eventually([&] { return diagnostics.messages().contains(notice); })) << diagnostics.messages().size();
    // The rule applies again and sends the same flood once more, now past the bound. It must add
    // neither lines nor a second notice.
    client->request(QStringLiteral("threads"), json::object(), 15);
    client->stop();

    const QStringList logged = diagnostics.messages();
    EXPECT_EQ(logged.count(notice), 1);
    const QByteArray added = diagnostics.added();
    EXPECT_LE(added.size(), DAPClient::debuggerLogLimit) << "bytes on disk";
    // Length of the first line in the file, newline included. If there is no newline, indexOf()
    // gives -1 and the sum is 0, which the assertion below catches.
    const qsizetype lineBytes = added.indexOf('\n') + 1;
    ASSERT_GT(lineBytes, qsizetype(line.size())) << "a line takes its time and tags besides the message";
    // Lower bound to go with the upper one: less than one line's room may stay unused. Without it
    // a log that stopped far too early would pass.
    EXPECT_GT(added.size(), DAPClient::debuggerLogLimit - lineBytes) << "everything up to the bound is kept";
    EXPECT_TRUE(added.endsWith(notice.toUtf8() + '\n'));
    EXPECT_EQ(added.count('\n'), logged.size()) << "every line the log was handed is in the file, whole";
    // "last" comes after a flood that already fills the share, so it must be missing.
    EXPECT_FALSE(logged.contains(QStringLiteral("Debug adapter: last")));
}

// In the journal a launch request keeps the names in "env" and loses the values, empty ones
// included. List entries are cut at the first "=", so "EQUALS=a=b" becomes "EQUALS=<redacted>"; an
// entry without "=" is only a name and stays, and one that is no text is replaced whole, as is an
// "env" that is neither object nor list. The "evaluate" case shows that other commands are left as
// they are.
TEST_F(DAPClientTest, LaunchEnvironmentValuesAreRedactedInTheJournal)
{
    struct Case {
        const char *command;
        json env;
        json journaled;
    };
    const Case cases[] = {
        {"launch", {{"API_TOKEN", "s3cr3t-1"}, {"PATH", "/usr/bin"}, {"EMPTY", ""}},
         {{"API_TOKEN", "<redacted>"}, {"PATH", "<redacted>"}, {"EMPTY", "<redacted>"}}},
        {"launch", {"API_TOKEN=s3cr3t-2", "EQUALS=a=b", "EMPTY=", "NAME_ONLY", 5},
         {"API_TOKEN=<redacted>", "EQUALS=<redacted>", "EMPTY=<redacted>", "NAME_ONLY", "<redacted>"}},
        {"launch", "s3cr3t-3", "<redacted>"},
        {"evaluate", {{"SHOWN", "visible"}}, {{"SHOWN", "visible"}}},
    };
    auto client = startAdapter(json::array({{{"command", "*"}}}));
    qint64 sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env.dump());
        ++sequence;
        const json arguments = {{"program", "/bin/true"}, {"args", {"--flag"}}, {"env", c.env}};
        client->request(QString::fromLatin1(c.command), arguments, 15);
        json sent;
        // Looks for this request alone, since the journal also holds the earlier cases and the
        // answers.
        for (const json &record : protocolRecords()) {
            if (record["direction"] == "sent" && record["message"]["seq"] == sequence) sent = record["message"];
        }
        json journaledArguments = arguments;
        journaledArguments["env"] = c.journaled;
        // Compares the complete message, so a change to anything besides "env" would show as well.
        EXPECT_EQ(sent, (json{{"seq", sequence}, {"type", "request"}, {"command", c.command}, {"arguments", journaledArguments}}));
        // The adapter received the values.
        EXPECT_EQ(adapterLog().back()["arguments"], arguments);
    }
    client->stop();
    // The hidden values share the beginning "s3cr3t", so one search covers the object, the list
    // and the plain text.
    EXPECT_FALSE(readAll(store->artifacts().directoryPath() + QStringLiteral("/dap.jsonl")).contains("s3cr3t"));
}

TEST_F(DAPClientTest, CaptureFailureFailsTheWaitingRequest)
{
    // Without its "streams" folder the store cannot keep the program's first output the adapter relays.
    ASSERT_TRUE(QDir(store->artifacts().directoryPath() + QStringLiteral("/streams")).removeRecursively());
    auto client = startAdapter(json::array({{{"command", "threads"},
                                             {"events", json::array({event("output", {{"category", "stdout"}, {"output", "warning\n"}})})},
                                             {"noReply", true}}}));
    const std::string error = errorText([&] { client->request(QStringLiteral("threads"), json::object(), 60); });
    // Needed beside the next check, which would also hold if neither call failed.
    EXPECT_NE(error, "(no error)");
    // The request reports the store's own error, not a timeout or a text of the client's.
    EXPECT_EQ(error, errorText([&] { store->checkCapture(); }));
    client->stop();
}

// Does not use the fixture, because launch() picks the adapter itself; the DeveloperFolder
// supplies the environment and records the call.
TEST(DAPClientLaunch, RunsLldbDapThroughXcrun)
{
    testing_support::DeveloperFolder developer;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto store = std::make_shared<SessionStore>(folderURL(root.path() + QStringLiteral("/sessions")), json::object(), false);
    ASSERT_TRUE(QFileInfo(SystemCoreToolRunner::xcrunPath()).isExecutable()) << SystemCoreToolRunner::xcrunPath().toStdString();

    // Takes no adapter path or arguments; what it runs is checked at the end, from the recorded
    // call.
    auto client = DAPClient::launch(folderURL(root.path()), developer.environment(), store, platform::Cancellation());
    const json capabilities = client->request(QStringLiteral("initialize"),
                                              {{"adapterID", "orvane"}, {"clientID", "orvane"}, {"linesStartAt1", true},
                                               {"columnsStartAt1", true}, {"pathFormat", "path"}},
                                              15);
    // request() returns the response's body, which for "initialize" is the adapter's list of
    // capabilities.
    EXPECT_TRUE(capabilities.contains("supportsConfigurationDoneRequest")) << capabilities.dump();
    EXPECT_NO_THROW(client->request(QStringLiteral("disconnect"), {{"terminateDebuggee", false}}, 10, true));
    client->stop();

    const std::vector<json> calls = developer.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> argv = calls[0]["argv"];
    // The first element, the program's own name, is left out, so only the arguments are compared.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), (std::vector<std::string>{"lldb-dap", "--repl-mode", "command"}));
    EXPECT_EQ(calls[0]["cwd"], QDir(root.path()).canonicalPath().toStdString());
}
