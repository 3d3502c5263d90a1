/*
 * Drives a SnapshotCollector against a scripted debug adapter and a fake clock, then compares the
 * JSON it returns with the JSON file it leaves in the session folder. The fixture wires the
 * collector's request and clock callbacks to one shared FakeAdapter, so a test scripts answers,
 * runs one collection, and then reads both the result and the recorded calls. Several answers read
 * the snapshot file while the collection is still running, which is how the versions written
 * between queries become visible. The expected call order is part of the checks: threads, stacks,
 * exception details, modules, then scopes and variables from the top frame down to the selected
 * one. Tests that loop over cases clear the recorded calls first, because adapter and clock carry
 * over from case to case.
 */
#include "OrvaneHarnessCore/Runs/SnapshotCollector.h"

#include "../Console/EvidenceTestSupport.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// One query as the collector sent it. The timeout is kept because the budget tests check how it
// shrinks as the deadline comes closer.
struct Call {
    std::string command;
    json arguments;
    double timeout = 0;
};

// A debug adapter driven by a script. Each answered query moves the fake clock by `answerSeconds`;
// a command without an answer behaves like an adapter that stopped answering: it takes its whole
// timeout and fails the way the protocol client reports it.
struct FakeAdapter {
    // Seconds on the fake clock. The start value is arbitrary, since the tests look at differences
    // from it, such as `adapter.now - 1000`.
    double now = 1000;
    // A quarter of a second has an exact binary form, so summing it over several queries adds no
    // rounding error.
    double answerSeconds = 0.25;
    // Looked up by command name at the time of each query, so a test can replace or remove an
    // answer between two collections.
    std::map<std::string, std::function<json(const json &)>> answers;
    std::vector<Call> calls;

    // Serves as the collector's request callback. There are three outcomes: the scripted body,
    // whatever exception the script throws, or a timeout when the command has no script.
    json request(const QString &command, const json &arguments, double timeout)
    {
        // Recorded before the lookup, so queries that fail or time out also show up in the call
        // list.
        calls.push_back(Call{command.toStdString(), arguments, timeout});
        const auto answer = answers.find(command.toStdString());
        if (answer == answers.end()) {
            // The whole timeout passes on the fake clock without any real waiting, which lets a
            // test use up a 30 second budget at once.
            now += timeout;
            // This text reaches the snapshot's error list behind a prefix, as in "Threads: DAP
            // threads timed out", so changing it breaks the expected errors below.
            throw platform::HarnessError(QStringLiteral("DAP ") + command + QStringLiteral(" timed out"));
        }
        // The clock moves before the script runs, so a scripted failure costs the same time as a
        // good answer.
        now += answerSeconds;
        return answer->second(arguments);
    }

    // Gives the names in the order sent. Comparing the whole list proves both the order and that
    // nothing else was asked.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> names;
        for (const Call &call : calls) names.push_back(call.command);
        return names;
    }

    // Returns copies in sending order, so the result stays valid after the call list is cleared.
    std::vector<Call> callsOf(const std::string &command) const
    {
        std::vector<Call> found;
        for (const Call &call : calls)
            if (call.command == command) found.push_back(call);
        return found;
    }
};

// Builds a `threads` answer with consecutive identifiers: threadList(2) lists 1 and 2 as "thread
// 1" and "thread 2". A count of zero gives an empty list, not a missing one.
json threadList(int count, int firstID = 1)
{
    json threads = json::array();
    for (int id = firstID; id < firstID + count; ++id) threads.push_back({{"id", id}, {"name", "thread " + std::to_string(id)}});
    return json{{"threads", threads}};
}

// Frames of a thread with identifiers unique across threads.
json frames(std::int64_t threadID, int count)
{
    json list = json::array();
    // Thread 2, index 1 becomes id 2001 and name "t2f1". A frame's content does not depend on
    // `count`, so tests can compare frames(1, 1)[0] with the top of a longer stack. Identifiers
    // stay unique while a stack has at most 1000 frames.
    for (int index = 0; index < count; ++index)
        list.push_back({{"id", threadID * 1000 + index},
                        {"name", "t" + std::to_string(threadID) + "f" + std::to_string(index)},
                        {"line", index + 1},
                        {"column", 0}});
    return list;
}

// Answers with exactly `frameCount` frames whatever `levels` asks for, and reports the same number
// as the total, so the stack looks complete.
std::function<json(const json &)> stackOf(int frameCount)
{
    // Captured by value because the returned function is stored in the adapter and runs after this
    // call has ended.
    return [frameCount](const json &arguments) {
        return json{{"stackFrames", frames(arguments.at("threadId").get<std::int64_t>(), frameCount)}, {"totalFrames", frameCount}};
    };
}

// With the default reference every variable is a leaf. Any other value numbers them upwards, so
// variableList(3, "group", 100) gives children behind 100, 101 and 102.
json variableList(int count, const std::string &prefix, int firstReference = 0)
{
    json list = json::array();
    for (int index = 0; index < count; ++index)
        list.push_back({{"name", prefix + std::to_string(index)},
                        {"value", std::to_string(index)},
                        {"variablesReference", firstReference == 0 ? 0 : firstReference + index}});
    return list;
}

// Comparing whole key sets makes a test fail on an extra key as well as on a missing one.
std::set<std::string> keysOf(const json &object)
{
    std::set<std::string> keys;
    for (const auto &[key, value] : object.items()) keys.insert(key);
    return keys;
}

// Turns the outcome into text so that one comparison covers it. Text with the "unexpected: "
// prefix means an exception of another type than UserError, and "nothing thrown" means the body
// returned.
template <typename Body>
QString thrownText(Body body)
{
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    } catch (const std::exception &error) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("nothing thrown");
}

// What the first written version holds, exactly. The second version is expected to have these keys
// plus those of the thread step.
const std::set<std::string> openingKeys = {"capturedAt", "classification", "frameLimitPerThread", "partial",
                                           "snapshotTimeoutSeconds", "stop", "threadLimit"};

// GoogleTest creates a new fixture for each test, so scripts and cancellation do not leak from one
// test to another. Inside a test they persist across loop cases. Collectors made here hold a
// pointer to the fixture and must not outlive it.
class SnapshotCollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends the setup and keeps the test body from running, so the body
        // can rely on `store` being set.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/sessions")));
        store = std::make_unique<SessionStore>(folderURL(root.path() + QStringLiteral("/sessions")), json::object(), false);
        // The collector is expected to fail on a missing folder, so the parent folder of
        // `stops/stop-1.json` has to exist before any collection.
        ASSERT_TRUE(QDir().mkpath(store->artifacts().directoryPath() + QStringLiteral("/stops")));
        // The default script is one thread with three frames and no scopes. It is enough for a
        // complete snapshot, so a test that sees `partial` true got it from what it changed
        // itself.
        adapter.answers["threads"] = [](const json &) { return threadList(1); };
        adapter.answers["stackTrace"] = stackOf(3);
        adapter.answers["scopes"] = [](const json &) { return json{{"scopes", json::array()}}; };
    }

    // Without an argument the adapter claims no optional capabilities, so neither exception
    // details nor modules are asked for.
    SnapshotCollector collector(json capabilities = json::object())
    {
        SnapshotCollector made;
        made.capabilities = std::move(capabilities);
        // Tests cancel the fixture's object after this assignment and expect the collector to
        // notice, so both must refer to the same cancellation state.
        made.cancellation = cancellation;
        // Goes through `this` and not through a copy of the adapter, so scripts changed later take
        // effect and the calls are recorded where the tests look.
        made.request = [this](const QString &command, const json &arguments, double timeout) {
            return adapter.request(command, arguments, timeout);
        };
        // The same clock that the adapter moves, so the collector's deadline depends on scripted
        // time and not on how fast the machine is.
        made.clock = [this] { return adapter.now; };
        return made;
    }

    json collect(const SnapshotCollector &made, const json &stop = json{{"reason", "breakpoint"}, {"threadId", 1}},
                 StopClassification classification = StopClassification::breakpoint)
    {
        return made.collect(stop, classification, *store, path);
    }

    // Reads what is on disk at this moment. Called from inside an answer, it shows the version
    // written before that query. No bytes give a null value, which fails a comparison instead of
    // throwing in the parser.
    json file() const
    {
        const QByteArray bytes = readAll(store->artifacts().directoryPath() + QStringLiteral("/") + path);
        return bytes.isEmpty() ? json() : json::parse(bytes.toStdString());
    }

    // Declared before `store`, so it is destroyed after it: the temporary folder still exists
    // while the store is torn down.
    QTemporaryDir root;
    std::unique_ptr<SessionStore> store;
    FakeAdapter adapter;
    platform::Cancellation cancellation;
    // Relative to the artifacts folder, as both `collect` and `file` use it.
    const QString path = QStringLiteral("stops/stop-1.json");
};

const json bothCapabilities = {{"supportsExceptionInfoRequest", true}, {"supportsModulesRequest", true}};

} // namespace

// Follows one fault through all three written versions. The modules query fails on purpose, so the
// last version is partial while the one before it is not.
TEST_F(SnapshotCollectorTest, WritesTheOpeningTheThreadAndTheFinalVersion)
{
    json opening;
    json second;
    // The thread list is the first query, so the file read here holds what was written before
    // anything was asked.
    adapter.answers["threads"] = [&](const json &) {
        opening = file();
        return threadList(2);
    };
    adapter.answers["stackTrace"] = stackOf(2);
    // With both stacks fetched, this is the next query, so the file now holds the result of the
    // thread step.
    adapter.answers["exceptionInfo"] = [&](const json &) {
        second = file();
        return json{{"exceptionId", "EXC_BAD_ACCESS"}, {"breakMode", "always"}};
    };
    // The return type is spelled out because a lambda that only throws would otherwise deduce void
    // and not fit the answer type.
    adapter.answers["modules"] = [](const json &) -> json { throw platform::HarnessError(QStringLiteral("DAP modules failed")); };
    adapter.answers["scopes"] = [](const json &) { return json{{"scopes", {{{"name", "Locals"}, {"variablesReference", 7}}}}}; };
    adapter.answers["variables"] = [](const json &) { return json{{"variables", variableList(2, "local")}}; };
    const json stop = {{"reason", "exception"}, {"threadId", 1}, {"description", "EXC_BAD_ACCESS"}};

    // The timestamp has whole seconds, so it can lie up to a second before the real time. At
    // 12:00:00.900 it reads 12:00:00, which still passes against a lower bound of 11:59:59.900.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    json result = collect(collector(bothCapabilities), stop, StopClassification::fault);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    // Opening version: the identity of the stop and the limits only.
    EXPECT_EQ(keysOf(opening), openingKeys);
    EXPECT_EQ(opening["stop"], stop);
    EXPECT_EQ(opening["classification"], "fault");
    EXPECT_EQ(opening["threadLimit"], 128);
    EXPECT_EQ(opening["frameLimitPerThread"], 128);
    EXPECT_EQ(opening["snapshotTimeoutSeconds"], 30);
    // Nothing has been collected yet, so the opening counts as partial. If the process ended here,
    // the file would say so itself.
    EXPECT_EQ(opening["partial"], true);
    const QString capturedAt = QString::fromStdString(opening["capturedAt"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(capturedAt).hasMatch()) << capturedAt.toStdString();
    const QDateTime captured = QDateTime::fromString(capturedAt, Qt::ISODate);
    EXPECT_LE(before, captured);
    EXPECT_LE(captured, after);

    // Second version: the thread step, which lost nothing.
    std::set<std::string> secondKeys = openingKeys;
    secondKeys.insert({"threads", "threadsAvailable", "threadsTruncated", "frameNames", "errors"});
    EXPECT_EQ(keysOf(second), secondKeys);
    // Goes back to false because the thread step was complete. The flag describes what was lost up
    // to that version and turns true again when modules fail.
    EXPECT_EQ(second["partial"], false);
    EXPECT_EQ(second["errors"], json::array());
    EXPECT_EQ(second["threadsAvailable"], 2);
    EXPECT_EQ(second["threadsTruncated"], false);
    // One flat list in thread order, then frame order.
    EXPECT_EQ(second["frameNames"], json({"t1f0", "t1f1", "t2f0", "t2f1"}));
    ASSERT_EQ(second["threads"].size(), 2u);
    EXPECT_EQ(second["threads"][1], json({{"thread", {{"id", 2}, {"name", "thread 2"}}},
                                          {"stack", {{"stackFrames", frames(2, 2)}, {"totalFrames", 2}}},
                                          {"framesTruncated", false}}));
    EXPECT_EQ(second["capturedAt"], opening["capturedAt"]);

    // Final version: what the collector returns is what the file holds.
    EXPECT_EQ(file(), result);
    EXPECT_EQ(result["partial"], true);
    EXPECT_EQ(result["errors"], json({"Modules: DAP modules failed"}));
    EXPECT_EQ(result["deadlineExceeded"], false);
    // Seven queries at 0.25 seconds give 1.75 seconds. The failed modules query counts too,
    // because the clock moves before its script throws.
    EXPECT_DOUBLE_EQ(result["durationSeconds"].get<double>(), adapter.now - 1000);
    EXPECT_EQ(result["threads"], second["threads"]);
    EXPECT_EQ(result["exceptionInfo"], json({{"exceptionId", "EXC_BAD_ACCESS"}, {"breakMode", "always"}}));
    // A failed query leaves no key, so a missing `modules` together with an entry in `errors`
    // differs from an empty module list.
    EXPECT_FALSE(result.contains("modules"));
    EXPECT_EQ(result["selectedFrame"], frames(1, 2)[0]);
    // json::array states that the outer level is a list. With plain braces, nlohmann::json decides
    // between list and object from the shape of the content.
    EXPECT_EQ(result["selectedFrameScopes"], json::array({{{"scope", {{"name", "Locals"}, {"variablesReference", 7}}},
                                                           {"variables", variableList(2, "local")},
                                                           {"variablesTruncated", false},
                                                           {"childValuesCaptured", false}}}));
    EXPECT_EQ(result["scopesTruncated"], false);

    // The queries, their arguments and their timeouts.
    EXPECT_EQ(adapter.commands(),
              std::vector<std::string>({"threads", "stackTrace", "stackTrace", "exceptionInfo", "modules", "scopes", "variables"}));
    // The counts ask for one item more than is kept: 129 for a limit of 128, and 4097 for 4096.
    // The extra item reveals a cut even when the adapter reports no total.
    const std::vector<json> arguments = {
        json::object(),
        {{"threadId", 1}, {"startFrame", 0}, {"levels", 129}},
        {{"threadId", 2}, {"startFrame", 0}, {"levels", 129}},
        {{"threadId", 1}},
        {{"startModule", 0}, {"moduleCount", 4097}},
        {{"frameId", 1000}},
        {{"variablesReference", 7}, {"start", 0}, {"count", 129}},
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        EXPECT_EQ(adapter.calls[index].arguments, arguments[index]) << adapter.calls[index].command;
        // The last query starts after 1.5 of 30 seconds, so 28.5 are left and the cap of ten
        // seconds per query applies to each of the seven.
        EXPECT_EQ(adapter.calls[index].timeout, 10) << adapter.calls[index].command;
    }
}

TEST_F(SnapshotCollectorTest, FetchesStacksOfTheFirst128Of200Threads)
{
    // The run makes 130 queries: the list, 128 stacks and one for scopes. At 0.01 seconds they
    // take 1.3 seconds. At the default 0.25 they would take 32.5 and exceed the budget, which
    // would hide the thread limit under the deadline.
    adapter.answerSeconds = 0.01;
    adapter.answers["threads"] = [&](const json &) { return threadList(200); };
    adapter.answers["stackTrace"] = stackOf(2);
    json second;
    // No optional capability is set, so scopes is the first query after the thread step and sees
    // the second version.
    adapter.answers["scopes"] = [&](const json &) {
        second = file();
        return json{{"scopes", json::array()}};
    };

    json result = collect(collector());

    ASSERT_EQ(result["threads"].size(), 128u);
    for (int index = 0; index < 128; ++index) EXPECT_EQ(result["threads"][index]["thread"]["id"], index + 1);
    EXPECT_EQ(result["threadsAvailable"], 200);
    EXPECT_EQ(result["threadsTruncated"], true);
    // 128 stacks of two frames each.
    EXPECT_EQ(result["frameNames"].size(), 256u);
    EXPECT_EQ(result["partial"], true);
    EXPECT_EQ(second["partial"], true);
    // Reaching a limit makes the snapshot partial but is not an error, so the two are checked
    // separately.
    EXPECT_EQ(result["errors"], json::array());
    EXPECT_EQ(result["deadlineExceeded"], false);
    const std::vector<Call> stacks = adapter.callsOf("stackTrace");
    // Stacks beyond the limit are not even asked for. Fetching all 200 and dropping the rest would
    // cost budget.
    ASSERT_EQ(stacks.size(), 128u);
    EXPECT_EQ(stacks.back().arguments["threadId"], 128);
}

TEST_F(SnapshotCollectorTest, CutsStacksAt128Frames)
{
    struct Case {
        const char *name;
        int returned;
        // Without a value the answer has no `totalFrames` key, so the number of returned frames is
        // the only sign of a cut.
        std::optional<int> totalFrames;
        bool truncated;
    };
    // A cut shows in either of two ways: more than 128 frames came back, or the reported total is
    // larger than the number returned. 128 of 129 has no surplus frame and is recognised by the
    // total alone, while 129 without a total is recognised by the surplus frame.
    const Case cases[] = {
        {"128 frames of 128", 128, 128, false},
        {"129 frames returned", 129, std::nullopt, true},
        {"128 frames of 129", 128, 129, true},
        {"5 frames without a total", 5, std::nullopt, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The script refers to the current case and is replaced on each pass, so it does not
        // outlive the case it refers to while in use.
        adapter.answers["stackTrace"] = [&](const json &arguments) {
            json body = {{"stackFrames", frames(arguments.at("threadId").get<std::int64_t>(), testCase.returned)}};
            if (testCase.totalFrames) body["totalFrames"] = *testCase.totalFrames;
            return body;
        };
        json second;
        adapter.answers["scopes"] = [&](const json &) {
            second = file();
            return json{{"scopes", json::array()}};
        };

        json result = collect(collector());

        json &entry = result["threads"][0];
        // 129 returned frames give 128, and 5 stay 5. The stack and the list of frame names are
        // expected to be cut at the same place.
        const std::size_t kept = std::min(testCase.returned, 128);
        EXPECT_EQ(entry["framesTruncated"], testCase.truncated);
        EXPECT_EQ(entry["stack"]["stackFrames"], frames(1, static_cast<int>(kept)));
        // The total is passed on when the adapter gave one and is not made up otherwise.
        EXPECT_EQ(entry["stack"].contains("totalFrames"), testCase.totalFrames.has_value());
        EXPECT_EQ(result["frameNames"].size(), kept);
        EXPECT_EQ(second["partial"], testCase.truncated);
        EXPECT_EQ(result["partial"], testCase.truncated);
    }
}

TEST_F(SnapshotCollectorTest, StoppedThreadIsTheStopsThreadOrElseTheFirstListed)
{
    struct Case {
        const char *name;
        json stop;
        int stoppedThread;
    };
    // A thread identifier must be an integer to count. The text "9" is ignored even though a
    // thread 9 exists, so the first listed thread, 5, is used instead.
    const Case cases[] = {
        {"stop names thread 9", {{"reason", "exception"}, {"threadId", 9}}, 9},
        {"stop without threadId", {{"reason", "exception"}}, 5},
        {"stop with a text threadId", {{"reason", "exception"}, {"threadId", "9"}}, 5},
    };
    // The list starts at 5, so an implementation that mixed up positions and identifiers would
    // fail here.
    adapter.answers["threads"] = [](const json &) { return json{{"threads", {{{"id", 5}}, {{"id", 9}}}}}; };
    adapter.answers["exceptionInfo"] = [](const json &) { return json{{"exceptionId", "signal"}}; };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();

        json result = collect(collector({{"supportsExceptionInfoRequest", true}}), testCase.stop, StopClassification::fault);

        // For thread 9 this is the frame with id 9000. The selected frame, the exception query and
        // the scopes query must agree on the same thread.
        EXPECT_EQ(result["selectedFrame"], frames(testCase.stoppedThread, 1)[0]);
        ASSERT_EQ(adapter.callsOf("exceptionInfo").size(), 1u);
        EXPECT_EQ(adapter.callsOf("exceptionInfo")[0].arguments, json({{"threadId", testCase.stoppedThread}}));
        EXPECT_EQ(adapter.callsOf("scopes")[0].arguments, json({{"frameId", testCase.stoppedThread * 1000}}));
    }
}

// Three conditions have to hold together: the stop is a fault, the capability is the boolean true,
// and a stopped thread is known. Each refused case breaks one of them.
TEST_F(SnapshotCollectorTest, AsksForExceptionDetailsOnlyForFaultsTheAdapterCanExplain)
{
    struct Case {
        const char *name;
        StopClassification classification;
        json capabilities;
        json threads;
        bool asked;
    };
    const json supported = {{"supportsExceptionInfoRequest", true}};
    const Case cases[] = {
        {"fault, supported", StopClassification::fault, supported, threadList(1), true},
        {"breakpoint, supported", StopClassification::breakpoint, supported, threadList(1), false},
        {"pause, supported", StopClassification::pause, supported, threadList(1), false},
        {"other, supported", StopClassification::other, supported, threadList(1), false},
        {"fault, unsupported", StopClassification::fault, {{"supportsExceptionInfoRequest", false}}, threadList(1), false},
        {"fault, capability as text", StopClassification::fault, {{"supportsExceptionInfoRequest", "true"}}, threadList(1), false},
        {"fault without a known thread", StopClassification::fault, supported, json{{"threads", json::array()}}, false},
    };
    adapter.answers["exceptionInfo"] = [](const json &) { return json{{"exceptionId", "signal"}, {"description", "SIGSEGV"}}; };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        adapter.answers["threads"] = [&](const json &) { return testCase.threads; };

        // The stop names no thread, so the stopped thread comes from the list, and an empty list
        // leaves none to ask about.
        json result = collect(collector(testCase.capabilities), {{"reason", "signal"}}, testCase.classification);

        EXPECT_EQ(adapter.callsOf("exceptionInfo").size(), testCase.asked ? 1u : 0u);
        EXPECT_EQ(result.contains("exceptionInfo"), testCase.asked);
        EXPECT_EQ(result["classification"], toString(testCase.classification).toStdString());
        // A query left out because it does not apply is no loss, so the snapshot stays complete.
        EXPECT_EQ(result["partial"], false);
    }
}

TEST_F(SnapshotCollectorTest, KeepsAtMost4096Modules)
{
    struct Case {
        const char *name;
        json capabilities;
        json body;
        bool queried;
        std::size_t kept;
        bool truncated;
    };
    json many = json::array();
    // One module more than the limit. The shorter lists are its first 4096 and first 10 entries,
    // which lets the last kept module be looked up by position.
    for (int index = 0; index < 4097; ++index) many.push_back({{"id", index}, {"name", "module" + std::to_string(index)}});
    json exactly = json::array();
    for (int index = 0; index < 4096; ++index) exactly.push_back(many[index]);
    json ten = json::array();
    for (int index = 0; index < 10; ++index) ten.push_back(many[index]);
    const json supported = {{"supportsModulesRequest", true}};
    // As with frames, a cut is seen from a surplus entry or from a larger total: 4097 returned, or
    // 10 of 5000. Without a total, 10 modules count as complete. An answer without a list is kept
    // as an empty one.
    const Case cases[] = {
        {"not supported", json::object(), json::object(), false, 0, false},
        {"4,097 returned", supported, {{"modules", many}}, true, 4096, true},
        {"4,096 of 4,096", supported, {{"modules", exactly}, {"totalModules", 4096}}, true, 4096, false},
        {"10 of 5,000", supported, {{"modules", ten}, {"totalModules", 5000}}, true, 10, true},
        {"10 without a total", supported, {{"modules", ten}}, true, 10, false},
        {"no list", supported, {{"totalModules", 3}}, true, 0, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        adapter.answers["modules"] = [&](const json &) { return testCase.body; };

        json result = collect(collector(testCase.capabilities));

        EXPECT_EQ(adapter.callsOf("modules").size(), testCase.queried ? 1u : 0u);
        ASSERT_EQ(result.contains("modules"), testCase.queried);
        EXPECT_EQ(result["partial"], testCase.truncated);
        // Stops before the lookup below, because operator[] on a non-const json adds a null entry
        // for a missing key.
        if (!testCase.queried) continue;
        json &modules = result["modules"];
        EXPECT_EQ(modules["truncated"], testCase.truncated);
        ASSERT_EQ(modules["modules"].size(), testCase.kept);
        // With zero kept modules the index would wrap around, since it is unsigned, and the list
        // would have no last element.
        if (testCase.kept > 0) {
            EXPECT_EQ(modules["modules"].back(), many[testCase.kept - 1]);
        }
        EXPECT_EQ(modules.contains("totalModules"), testCase.body.contains("totalModules"));
    }
}

TEST_F(SnapshotCollectorTest, SelectsThePreferredFrameOfTheStoppedThread)
{
    auto frame = [](int id, const std::string &name, const std::string &path) {
        return json{{"id", id}, {"name", name}, {"source", {{"path", path}}}};
    };
    // Starts with the characters of "/work/App" but lies in another folder, so a plain text prefix
    // check would choose it wrongly.
    const json topInSibling = frame(1, "main", "/work/AppKitExtras/main.swift");
    const json fixtureFrame = frame(2, "fixtureStep", "/usr/lib/libfixture.dylib");
    const json inRoot = frame(3, "handler", "/work/App/Sources/handler.swift");
    // A second match further down the stack: the match nearest to the top has to win.
    const json inRootToo = frame(4, "caller", "/work/App/Sources/caller.swift");
    struct Case {
        const char *name;
        std::optional<QString> root;
        json frames;
        json selected; // null: none
    };
    // With a root, a frame whose source lies inside that folder is chosen. The word "fixture" in a
    // name counts just when there is no root, and in lower case only. If nothing matches, the top
    // frame is taken. A root equal to a file's full path does not contain that file.
    const Case cases[] = {
        {"inside the root, not the sibling folder", QStringLiteral("/work/App"), {topInSibling, fixtureFrame, inRoot, inRootToo}, inRoot},
        {"a name with fixture without a root", std::nullopt, {topInSibling, fixtureFrame, inRoot}, fixtureFrame},
        {"Fixture in another case is no preference", std::nullopt, {topInSibling, frame(5, "FixtureStep", "/x")}, topInSibling},
        {"nothing inside the root", QStringLiteral("/elsewhere"), {topInSibling, fixtureFrame, inRoot}, topInSibling},
        {"the root itself is no folder prefix", QStringLiteral("/work/App/Sources/handler.swift"), {topInSibling, inRoot}, topInSibling},
        {"a chosen frame without an integer id", std::nullopt, {{{"id", "1"}, {"name", "main"}}}, json()},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        adapter.answers["stackTrace"] = [&](const json &) { return json{{"stackFrames", testCase.frames}}; };
        SnapshotCollector made = collector();
        made.preferredSourceRoot = testCase.root;

        json result = collect(made);

        // The chosen frame has the text "1" as its id, so no scopes query can be made for it, and
        // it is not reported as selected either.
        if (testCase.selected.is_null()) {
            EXPECT_FALSE(result.contains("selectedFrame"));
            EXPECT_TRUE(adapter.callsOf("scopes").empty());
            EXPECT_FALSE(result.contains("selectedFrameScopes"));
            continue;
        }
        EXPECT_EQ(result["selectedFrame"], testCase.selected);
        // The frames above the selected one are read first, from the top of the stack, and kept.
        json asked = json::array();
        // In the first case the frames 1, 2 and 3 are asked for, and 1 and 2 end up here because 3
        // is the selected one.
        json upper = json::array();
        for (const json &frame : testCase.frames) {
            asked.push_back({{"frameId", frame["id"]}});
            if (frame == testCase.selected) break;
            upper.push_back({{"frame", frame}, {"scopes", json::array()}, {"scopesTruncated", false}});
        }
        json calls = json::array();
        for (const Call &call : adapter.callsOf("scopes")) calls.push_back(call.arguments);
        EXPECT_EQ(calls, asked);
        // When the top frame is selected there is nothing above it, and the key is absent rather
        // than an empty list.
        if (upper.empty()) EXPECT_FALSE(result.contains("upperFrameScopes"));
        else EXPECT_EQ(result["upperFrameScopes"], upper);
    }
}

TEST_F(SnapshotCollectorTest, RegisterScopesHoldUpToEightGroups)
{
    struct Case {
        const char *name;
        std::string scopeName;
        int groupCount;
        std::size_t groupsKept;
        bool truncated;
    };
    // A scope is treated as registers when its name contains "registers" in any mix of upper and
    // lower case, also within a longer name. Of ten groups eight are kept, and the flag reports
    // the rest.
    const Case cases[] = {
        {"three groups", "Registers", 3, 3, false},
        {"ten groups", "REGISTERS", 10, 8, true},
        {"mixed case inside a longer name", "General Purpose RegisTers", 3, 3, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        adapter.answers["scopes"] = [&](const json &) {
            return json{{"scopes", {{{"name", testCase.scopeName}, {"variablesReference", 50}}}}};
        };
        // Reference 50 is the scope itself, and the groups start at 100. The first group answers
        // with 129 registers, one over the limit, and the others with two.
        adapter.answers["variables"] = [&](const json &arguments) {
            const int reference = arguments.at("variablesReference").get<int>();
            if (reference == 50) {
                json list = variableList(testCase.groupCount, "group", 100);
                list.push_back({{"name", "flags"}, {"value", "0"}, {"variablesReference", 0}}); // no children: no group
                return json{{"variables", list}};
            }
            return json{{"variables", variableList(reference == 100 ? 129 : 2, "r" + std::to_string(reference) + "_")}};
        };

        json result = collect(collector());

        ASSERT_EQ(result["selectedFrameScopes"].size(), 1u);
        json &entry = result["selectedFrameScopes"][0];
        // The leaf "flags" stays among the variables although it forms no group: three groups give
        // four variables.
        EXPECT_EQ(entry["variables"].size(), static_cast<std::size_t>(testCase.groupCount) + 1);
        // The scope's own list is complete. A cut inside a group is reported on that group and
        // does not change this flag.
        EXPECT_EQ(entry["variablesTruncated"], false);
        EXPECT_EQ(entry["childValuesCaptured"], false);
        ASSERT_EQ(entry["registerGroups"].size(), testCase.groupsKept);
        EXPECT_EQ(entry["registerGroupsTruncated"], testCase.truncated);
        json &first = entry["registerGroups"][0];
        // An entry's content depends on its position and not on the list's length, so a list of
        // one is enough to get the first group.
        EXPECT_EQ(first["group"], variableList(1, "group", 100)[0]);
        EXPECT_EQ(first["registers"], variableList(128, "r100_"));
        EXPECT_EQ(first["truncated"], true);
        json &second = entry["registerGroups"][1];
        EXPECT_EQ(second["registers"], variableList(2, "r101_"));
        EXPECT_EQ(second["truncated"], false);
        // One query for the scope and one for each kept group. Ten groups mean nine queries, the
        // last one for reference 107, so the groups beyond the limit cost no time.
        EXPECT_EQ(adapter.callsOf("variables").size(), 1 + testCase.groupsKept);
        EXPECT_EQ(adapter.callsOf("variables").back().arguments,
                  json({{"variablesReference", 100 + testCase.groupsKept - 1}, {"start", 0}, {"count", 129}}));
        EXPECT_EQ(result["partial"], true); // the first group is cut
        EXPECT_EQ(result["errors"], json::array());
    }

    // Variables with children in a scope that is not about registers are no groups.
    adapter.calls.clear();
    adapter.answers["scopes"] = [](const json &) { return json{{"scopes", {{{"name", "Locals"}, {"variablesReference", 50}}}}}; };
    adapter.answers["variables"] = [](const json &) { return json{{"variables", variableList(3, "local", 100)}}; };
    json result = collect(collector());
    // The variables have children here as well, so it is the scope's name that decides. With no
    // groups to open, a single variables query remains.
    EXPECT_FALSE(result["selectedFrameScopes"][0].contains("registerGroups"));
    EXPECT_EQ(adapter.callsOf("variables").size(), 1u);
}

TEST_F(SnapshotCollectorTest, CutsVariablesAt128AndScopesAt16)
{
    struct Case {
        const char *name;
        int variables;
        int scopes; // beyond the first, which has the variables, all without a reference
        bool variablesTruncated;
        bool scopesTruncated;
    };
    const Case cases[] = {
        {"128 variables, 2 scopes", 128, 2, false, false},
        {"129 variables, 2 scopes", 129, 2, true, false},
        {"16 scopes", 1, 16, false, false},
        {"20 scopes", 1, 20, false, true},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        adapter.answers["scopes"] = [&](const json &) {
            json scopes = {{{"name", "Locals"}, {"variablesReference", 1}}};
            // The first scope counts towards the number, so 20 means one with variables and 19
            // without. The added ones alternate between reference 0 and no reference key, and both
            // must be treated as having nothing to fetch.
            for (int index = 1; index < testCase.scopes; ++index)
                scopes.push_back(index % 2 ? json{{"name", "Static"}, {"variablesReference", 0}} : json{{"name", "Globals"}});
            return json{{"scopes", scopes}};
        };
        adapter.answers["variables"] = [&](const json &) { return json{{"variables", variableList(testCase.variables, "v")}}; };

        json result = collect(collector());

        json &entries = result["selectedFrameScopes"];
        // Exactly 16 scopes are kept whole, while 20 are cut to 16 and reported as truncated.
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(std::min(testCase.scopes, 16)));
        EXPECT_EQ(entries[0]["variables"], variableList(std::min(testCase.variables, 128), "v"));
        EXPECT_EQ(entries[0]["variablesTruncated"], testCase.variablesTruncated);
        // A scope without a usable reference is still listed, but with no variables key and no
        // error, and it costs no query.
        EXPECT_EQ(keysOf(entries[1]), std::set<std::string>({"scope"}));
        EXPECT_EQ(result["scopesTruncated"], testCase.scopesTruncated);
        EXPECT_EQ(result["partial"], testCase.variablesTruncated || testCase.scopesTruncated);
        EXPECT_EQ(adapter.callsOf("variables").size(), 1u);
    }
}

// The stop does not name a thread, and the list that could supply one fails. The later steps must
// cope with having no thread and still run where they can.
TEST_F(SnapshotCollectorTest, FailedThreadListIsRecorded)
{
    adapter.answers["threads"] = [](const json &) -> json { throw platform::HarnessError(QStringLiteral("DAP threads failed")); };
    adapter.answers["modules"] = [](const json &) { return json{{"modules", json::array()}}; };

    json result = collect(collector(bothCapabilities), {{"reason", "exception"}}, StopClassification::fault);

    EXPECT_EQ(result["errors"], json({"Threads: DAP threads failed"}));
    // The keys of the thread step exist even after the failure, with an empty list and a count of
    // zero, so a reader of the file need not test for them.
    EXPECT_EQ(result["threads"], json::array());
    EXPECT_EQ(result["threadsAvailable"], 0);
    EXPECT_EQ(result["threadsTruncated"], false);
    EXPECT_EQ(result["partial"], true);
    EXPECT_FALSE(result.contains("selectedFrame"));
    // Nothing names the stopped thread, so there are no exception details; modules are still asked for.
    EXPECT_EQ(adapter.commands(), std::vector<std::string>({"threads", "modules"}));
    EXPECT_EQ(result["modules"], json({{"modules", json::array()}, {"truncated", false}}));
}

// Breaks one query of nearly every kind in a single run. The remaining parts must be collected as
// usual and each loss must be recorded once.
TEST_F(SnapshotCollectorTest, FailedQueriesCostOnlyTheirOwnPart)
{
    // The middle entry cannot be asked about because it has no identifier. The thread after it
    // must still be fetched.
    adapter.answers["threads"] = [](const json &) { return json{{"threads", {{{"id", 1}}, {{"name", "no id"}}, {{"id", 7}}}}}; };
    adapter.answers["stackTrace"] = [](const json &arguments) -> json {
        // A plain standard exception instead of the protocol client's error type: it has to be
        // recorded in the same way and must not end the collection.
        if (arguments["threadId"] == 7) throw std::runtime_error("socket closed");
        return json{{"stackFrames", frames(1, 2)}};
    };
    adapter.answers["exceptionInfo"] = [](const json &) -> json { throw platform::HarnessError(QStringLiteral("DAP exceptionInfo failed")); };
    adapter.answers["modules"] = [](const json &) -> json { throw platform::HarnessError(QStringLiteral("DAP modules failed")); };
    adapter.answers["scopes"] = [](const json &) {
        return json{{"scopes", {{{"name", "Locals"}, {"variablesReference", 1}}, {{"name", "Registers"}, {"variablesReference", 2}}}}};
    };
    // Reference 1 is the locals scope and fails. Reference 2 gives the groups 10, 11 and 12, of
    // which 10 answers and 11 fails.
    adapter.answers["variables"] = [](const json &arguments) -> json {
        const int reference = arguments["variablesReference"].get<int>();
        if (reference == 1) throw platform::HarnessError(QStringLiteral("locals unavailable"));
        if (reference == 2) return json{{"variables", variableList(3, "group", 10)}};
        if (reference == 11) throw platform::HarnessError(QStringLiteral("group unavailable"));
        return json{{"variables", variableList(2, "r")}};
    };

    json result = collect(collector(bothCapabilities), {{"reason", "exception"}, {"threadId", 1}}, StopClassification::fault);

    // The errors stand in the order in which the steps ran, so this list also fixes the order of
    // processing.
    EXPECT_EQ(result["errors"], json({"Thread has no identifier", "Thread 7: socket closed", "Exception details: DAP exceptionInfo failed",
                                      "Modules: DAP modules failed", "Variables: locals unavailable", "Variables: group unavailable"}));
    EXPECT_EQ(result["partial"], true);
    // The thread without an identifier gets no entry, only an error. Thread 7 keeps one that
    // carries its error in place of a stack.
    ASSERT_EQ(result["threads"].size(), 2u);
    EXPECT_EQ(result["threads"][1], json({{"thread", {{"id", 7}}}, {"error", "socket closed"}, {"framesTruncated", true}}));
    // Three threads were listed and two have an entry, so the list counts as cut although it is
    // far below the limit of 128.
    EXPECT_EQ(result["threadsTruncated"], true);
    EXPECT_EQ(result["frameNames"], json({"t1f0", "t1f1"}));
    EXPECT_FALSE(result.contains("exceptionInfo"));
    EXPECT_FALSE(result.contains("modules"));
    json &scopes = result["selectedFrameScopes"];
    ASSERT_EQ(scopes.size(), 2u);
    EXPECT_EQ(scopes[0], json({{"scope", {{"name", "Locals"}, {"variablesReference", 1}}}, {"error", "locals unavailable"}}));
    EXPECT_EQ(scopes[1]["error"], "group unavailable");
    EXPECT_EQ(scopes[1]["variables"], variableList(3, "group", 10));
    // Group 10 had already been read, but one failed group drops the scope's whole group list. The
    // variables of the scope, read before, stay.
    EXPECT_FALSE(scopes[1].contains("registerGroups"));
    EXPECT_FALSE(scopes[1].contains("registerGroupsTruncated"));
    // Locals, the register scope, the first group and the failed one; the group after it is not asked for.
    EXPECT_EQ(adapter.callsOf("variables").size(), 4u);
}

// A stop inside a library: the frames from the top down to the project's frame are read in that order,
// each with its scopes, variables and register groups, and kept; a frame whose scopes fail costs only
// its own entry. A value the adapter marks as an error is kept as unavailable, never as a value.
TEST_F(SnapshotCollectorTest, FramesAboveTheSelectedOneAreReadFirstAndErrorValuesAreKeptUnavailable)
{
    // The frame "main" is the first one inside the project folder. The frame below it, 13, must
    // not be asked for scopes.
    const json stack = {{{"id", 10}, {"name", "clock_nanosleep"}, {"source", {{"path", "/usr/src/libc/clock_nanosleep.c"}}}},
                        {{"id", 11}, {"name", "nanosleep"}},
                        {{"id", 12}, {"name", "main"}, {"source", {{"path", "/work/App/main.c"}}}},
                        {{"id", 13}, {"name", "__libc_start_main"}}};
    adapter.answers["stackTrace"] = [&](const json &) { return json{{"stackFrames", stack}}; };
    adapter.answers["scopes"] = [](const json &arguments) -> json {
        // References are built from the frame: for frame 10, 1001 is the locals scope, 1002 the
        // register scope and 1003 the group inside it. The remainder by 100 tells the variables
        // script which of the three is meant.
        const int frame = arguments["frameId"].get<int>();
        if (frame == 11) throw platform::HarnessError(QStringLiteral("DAP scopes failed"));
        return json{{"scopes", {{{"name", "Locals"}, {"variablesReference", frame * 100 + 1}}, {{"name", "Registers"}, {"variablesReference", frame * 100 + 2}}}}};
    };
    const auto value = [](const std::string &name, const std::string &text) { return json{{"name", name}, {"value", text}, {"variablesReference", 0}}; };
    adapter.answers["variables"] = [&](const json &arguments) -> json {
        const int reference = arguments["variablesReference"].get<int>();
        if (reference % 100 == 1) return json{{"variables", {value("local", std::to_string(reference)), value("gone", "<error: variable not available>")}}};
        if (reference % 100 == 2) return json{{"variables", {{{"name", "General Purpose Registers"}, {"value", ""}, {"variablesReference", reference + 1}}}}};
        // Only text that runs from "<error: " to a closing ">" at its very end is an error mark.
        // "<error" and "<error: >x" look similar but have to be kept as ordinary values.
        return json{{"variables", {value("rbx", "0x1"), value("rax", "<error: unknown error>"), value("text", "<error"), value("odd", "<error: >x")}}};
    };
    SnapshotCollector made = collector();
    made.preferredSourceRoot = QStringLiteral("/work/App");

    const json result = collect(made);

    json asked = json::array();
    for (const Call &call : adapter.callsOf("scopes")) asked.push_back(call.arguments["frameId"]);
    EXPECT_EQ(asked, json({10, 11, 12}));
    EXPECT_EQ(result["selectedFrame"], stack[2]);
    // For a frame above the selected one the message names the frame. For the selected frame
    // itself the prefix is just "Scopes", as another test expects.
    EXPECT_EQ(result["errors"], json({"Scopes of frame 11: DAP scopes failed"}));
    EXPECT_EQ(result["partial"], true);
    // Builds what a fully read frame should look like. An unavailable variable loses its `value`
    // key and gets `valueError` with the text between the marks, so a reader cannot mistake the
    // message for data.
    const auto keptScopes = [&](int frame) {
        json group = {{"name", "General Purpose Registers"}, {"value", ""}, {"variablesReference", frame * 100 + 3}};
        return json::array(
            {{{"scope", {{"name", "Locals"}, {"variablesReference", frame * 100 + 1}}},
              {"variables", {value("local", std::to_string(frame * 100 + 1)), {{"name", "gone"}, {"valueError", "variable not available"}, {"variablesReference", 0}}}},
              {"variablesTruncated", false},
              {"childValuesCaptured", false}},
             {{"scope", {{"name", "Registers"}, {"variablesReference", frame * 100 + 2}}},
              {"variables", {group}},
              {"variablesTruncated", false},
              {"childValuesCaptured", false},
              {"registerGroups",
               {{{"group", group},
                 {"registers",
                  {value("rbx", "0x1"), {{"name", "rax"}, {"valueError", "unknown error"}, {"variablesReference", 0}}, value("text", "<error"),
                   value("odd", "<error: >x")}},
                 {"truncated", false}}}},
              {"registerGroupsTruncated", false}}});
    };
    // The failed frame keeps its place in the list with an error instead of scopes, so the order
    // from the top of the stack stays readable.
    EXPECT_EQ(result["upperFrameScopes"], json({{{"frame", stack[0]}, {"scopes", keptScopes(10)}, {"scopesTruncated", false}},
                                               {{"frame", stack[1]}, {"error", "DAP scopes failed"}}}));
    EXPECT_EQ(result["selectedFrameScopes"], keptScopes(12));
    EXPECT_EQ(file(), result);
}

// A recursion in a header outside the project folder above the project's frame: the scopes of the first
// frames from the top are kept, and those past them make the stop partial with their count.
TEST_F(SnapshotCollectorTest, FramesPastTheKeptUpperFramesAreCountedAndMakeTheStopPartial)
{
    struct Case {
        int selectedAt;
        std::optional<int> notKept; // none: the key is absent
    };
    // The cases sit around a limit of 16 upper frames. A selected frame at index 33 has 33 frames
    // above it, so 33 - 16 = 17 are not kept. Index 17 leaves out one, and index 16 just fits, so
    // the key is absent instead of zero.
    const Case cases[] = {{33, 17}, {17, 1}, {16, std::nullopt}, {3, std::nullopt}};
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.selectedAt);
        adapter.calls.clear();
        json stack = json::array();
        for (int index = 0; index < 37; ++index)
            stack.push_back({{"id", 100 + index},
                             {"name", index == testCase.selectedAt ? "main" : "recurse"},
                             {"source", {{"path", index == testCase.selectedAt ? "/work/App/main.c" : "/usr/include/recurse.h"}}}});
        adapter.answers["stackTrace"] = [&](const json &) { return json{{"stackFrames", stack}, {"totalFrames", 37}}; };
        SnapshotCollector made = collector();
        made.preferredSourceRoot = QStringLiteral("/work/App");

        const json result = collect(made);

        EXPECT_EQ(result["selectedFrame"], stack[std::size_t(testCase.selectedAt)]);
        const int kept = std::min<int>(testCase.selectedAt, int(SnapshotCollector::upperFrameLimit));
        json asked = json::array();
        for (const Call &call : adapter.callsOf("scopes")) asked.push_back(call.arguments["frameId"]);
        json expected = json::array();
        for (int index = 0; index < kept; ++index) expected.push_back(100 + index);
        // The selected frame is still read after the upper frames that were left out. For index 33
        // the queries go from 100 to 115 and then jump to 133.
        expected.push_back(100 + testCase.selectedAt);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(result["upperFrameScopes"].size(), std::size_t(kept));
        if (testCase.notKept) {
            // value() returns the null default when the key is missing, which fails the comparison
            // cleanly. On a const json, operator[] must not be used with a missing key.
            EXPECT_EQ(result.value("upperFramesNotKept", json()), *testCase.notKept);
        } else {
            EXPECT_FALSE(result.contains("upperFramesNotKept"));
        }
        EXPECT_EQ(result["partial"], testCase.notKept.has_value()) << "a cut of frames makes the stop partial, and only a cut";
        EXPECT_EQ(result["errors"], json::array());
        EXPECT_EQ(file(), result);
    }
}

TEST_F(SnapshotCollectorTest, FailedScopesLeaveTheSelectedFrameOnly)
{
    adapter.answers["scopes"] = [](const json &) -> json { throw platform::HarnessError(QStringLiteral("DAP scopes failed")); };

    json result = collect(collector());

    EXPECT_EQ(result["errors"], json({"Scopes: DAP scopes failed"}));
    EXPECT_EQ(result["selectedFrame"], frames(1, 3)[0]);
    // Leaving the keys out tells a failed query apart from a frame that has no scopes, which would
    // give an empty list.
    EXPECT_FALSE(result.contains("selectedFrameScopes"));
    EXPECT_FALSE(result.contains("scopesTruncated"));
    EXPECT_EQ(result["partial"], true);
}

TEST_F(SnapshotCollectorTest, AdapterThatStopsAnsweringEndsWithinTheBudget)
{
    // With no scripts left, each query takes its full timeout and fails.
    adapter.answers.clear();

    // The stop names its thread, so exception details are asked for even though the thread list
    // failed.
    json result = collect(collector(bothCapabilities), {{"reason", "exception"}, {"threadId", 1}}, StopClassification::fault);

    EXPECT_EQ(result["errors"], json({"Threads: DAP threads timed out", "Exception details: DAP exceptionInfo timed out",
                                      "Modules: DAP modules timed out", "Snapshot deadline exceeded; remaining queries were skipped"}));
    EXPECT_EQ(result["threads"], json::array());
    EXPECT_EQ(result["deadlineExceeded"], true);
    EXPECT_EQ(result["partial"], true);
    EXPECT_LE(result["durationSeconds"].get<double>(), SnapshotCollector::defaultBudget);
    // Three queries of ten seconds use up the budget exactly. The bound above holds because no
    // query may run past the time that is left.
    EXPECT_EQ(result["durationSeconds"], 30);
    EXPECT_EQ(file(), result);
    for (const Call &call : adapter.calls) EXPECT_EQ(call.timeout, 10) << call.command;
}

TEST_F(SnapshotCollectorTest, QueryTimeoutIsTheTimeLeftAtMostTenSeconds)
{
    adapter.answerSeconds = 4;
    // Replaces the whole script, including the stack answer from the setup, so the stack queries
    // time out.
    adapter.answers = {{"threads", [](const json &) { return threadList(5); }}};

    json result = collect(collector(bothCapabilities), {{"reason", "exception"}, {"threadId", 1}}, StopClassification::fault);

    // threads at 0 s answers at 4 s; three stacks take 10, 10 and the last 6 s; then the budget is spent.
    EXPECT_EQ(adapter.commands(), std::vector<std::string>({"threads", "stackTrace", "stackTrace", "stackTrace"}));
    std::vector<double> timeouts;
    for (const Call &call : adapter.calls) timeouts.push_back(call.timeout);
    EXPECT_EQ(timeouts, std::vector<double>({10, 10, 10, 6}));
    EXPECT_EQ(result["errors"], json({"Thread 1: DAP stackTrace timed out", "Thread 2: DAP stackTrace timed out",
                                      "Thread 3: DAP stackTrace timed out", "Snapshot deadline exceeded; remaining queries were skipped"}));
    // The three timed-out threads have entries with their errors. Threads 4 and 5 were not reached
    // and show only in the difference to `threadsAvailable`.
    EXPECT_EQ(result["threads"].size(), 3u);
    EXPECT_EQ(result["threadsAvailable"], 5);
    EXPECT_EQ(result["threadsTruncated"], true);
    EXPECT_EQ(result["deadlineExceeded"], true);
    EXPECT_EQ(result["durationSeconds"], 30);
    EXPECT_EQ(result["partial"], true);

    // A shorter budget bounds the first query too.
    adapter.calls.clear();
    SnapshotCollector brief = collector();
    // Three seconds is less than the cap of ten, so the budget sets the timeout. The scripted
    // answer takes four seconds, so the deadline has passed as soon as the first query returns.
    brief.budget = 3;
    json shortResult = collect(brief);
    ASSERT_FALSE(adapter.calls.empty());
    EXPECT_EQ(adapter.calls[0].timeout, 3);
    // Reports the budget in use and not the default of 30.
    EXPECT_EQ(shortResult["snapshotTimeoutSeconds"], 3);
    EXPECT_EQ(shortResult["deadlineExceeded"], true);
}

TEST_F(SnapshotCollectorTest, CancellationInTheThreadLoopLeavesTheOpeningVersion)
{
    adapter.answers["threads"] = [](const json &) { return threadList(3); };
    adapter.answers["stackTrace"] = [&](const json &arguments) {
        // Cancels while the second stack is being fetched and still returns a valid answer. The
        // collector has to notice by itself and stop before the third thread.
        if (arguments["threadId"] == 2) cancellation.cancel();
        return json{{"stackFrames", frames(arguments["threadId"].get<int>(), 1)}};
    };

    SnapshotCollector made = collector(bothCapabilities);
    EXPECT_EQ(thrownText([&] { collect(made); }), QStringLiteral("Operation cancelled"));

    // The second version is written after the thread step is complete, so the opening is still in
    // the file, and its `partial` flag is still true.
    EXPECT_EQ(keysOf(file()), openingKeys);
    EXPECT_EQ(file()["partial"], true);
    EXPECT_EQ(adapter.callsOf("stackTrace").size(), 2u);
}

TEST_F(SnapshotCollectorTest, CancellationAfterTheThreadStepLeavesTheSecondVersion)
{
    // Modules are asked for after the second version has been written, so cancelling here must
    // leave that version in place.
    adapter.answers["modules"] = [&](const json &) {
        cancellation.cancel();
        return json{{"modules", json::array()}};
    };

    SnapshotCollector made = collector(bothCapabilities);
    EXPECT_EQ(thrownText([&] { collect(made); }), QStringLiteral("Operation cancelled"));

    const json written = file();
    EXPECT_TRUE(written.contains("threads"));
    EXPECT_FALSE(written.contains("modules"));
    // The duration belongs to the final version, so its absence shows that the last write did not
    // happen.
    EXPECT_FALSE(written.contains("durationSeconds"));
    // The selected frame's scopes are refused without being sent.
    EXPECT_EQ(adapter.commands(), std::vector<std::string>({"threads", "stackTrace", "modules"}));
}

// The opening version is written before the first query, so a path that cannot be written must end
// the collection without the adapter being asked anything.
TEST_F(SnapshotCollectorTest, FailedWriteEndsTheCollection)
{
    struct Case {
        const char *name;
        QString path;
        // Without a value the exact text is left open, and the test asks just for a failure
        // reported as a UserError.
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"a path into a missing folder", QStringLiteral("missing/stop-1.json"), std::nullopt},
        {"a path out of the session folder", QStringLiteral("../stop-1.json"), QStringLiteral("Invalid session path")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        adapter.calls.clear();
        SnapshotCollector made = collector();
        // Calls the collector directly because the fixture's helper is tied to its own path.
        const QString thrown = thrownText([&] { made.collect({{"reason", "pause"}}, StopClassification::pause, *store, testCase.path); });
        if (testCase.message) {
            EXPECT_EQ(thrown, *testCase.message);
        } else {
            EXPECT_NE(thrown, QStringLiteral("nothing thrown"));
        }
        EXPECT_FALSE(thrown.startsWith(QStringLiteral("unexpected: "))) << thrown.toStdString();
        EXPECT_TRUE(adapter.calls.empty());
    }
}
