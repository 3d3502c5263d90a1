/*
 * Checks the values a run session reports and the contract of its update stream. A small session
 * class implements the interface without building or launching anything: it publishes an idle
 * update on construction, and stop() publishes the last one and ends the stream. Coroutine helpers
 * read such streams, and testing_support::waitFor runs them from the plain test bodies. The
 * remaining tests cover state names and predicates, JSON reading and writing, and the session
 * folder.
 */
#include "OrvaneHarnessCore/Projects/AppRunSession.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace {

// Collects messages until the stream ends, with "-" for an update without one. It returns only
// after finish() has been called on the sending side, so a test must finish the stream before
// waiting for this. The stream is taken by value so that the coroutine frame holds its own copy
// while suspended.
QCoro::Task<QStringList> readMessages(RunSessionUpdateStream stream)
{
    QStringList messages;
    while (const std::optional<RunSessionUpdate> update = co_await stream.next()) messages << update->message.value_or(QStringLiteral("-"));
    // Once ended, the stream stays ended.
    if (co_await stream.next()) messages << QStringLiteral("after the end");
    co_return messages;
}

// Takes a single update and leaves the rest. The copy shares its reading position with the
// caller's stream, so a later read continues after this update.
QCoro::Task<std::optional<RunSessionUpdate>> nextUpdate(RunSessionUpdateStream stream)
{
    co_return co_await stream.next();
}

RunSessionUpdate update(AppRunState state, std::optional<QString> message = std::nullopt)
{
    return RunSessionUpdate{state, QStringLiteral("20240101-abc"), QUrl::fromLocalFile(QStringLiteral("/data/sessions/20240101-abc/")),
                            std::nullopt, std::move(message)};
}

// The smallest implementation of the interface: no work, finished by stop().
class FinishedOnStop final : public AppRunSession {
public:
    // The idle update is sent before anyone can subscribe. It is kept for the first reader, which
    // is how a session can be created first and observed afterwards.
    explicit FinishedOnStop(AppRunRequest request) : m_request(std::move(request)), m_updates(makeUpdateStream())
    {
        m_updates.yield(update(AppRunState::idle));
    }

    const AppRunRequest &request() const override { return m_request; }
    QString id() const override { return QStringLiteral("20240101-abc"); }
    QUrl directory() const override { return QUrl::fromLocalFile(QStringLiteral("/data/sessions/20240101-abc/")); }
    RunSessionUpdateStream updates() const override { return m_updates.subscribe(); }
    AppRunState state() const override { return m_state; }
    std::optional<std::int32_t> macProcessID() const override { return std::nullopt; }
    SessionArtifacts artifacts() const override { return SessionArtifacts(directory()); }
    ConsoleTranscriptStatus transcriptStatus() const override { return {}; }
    // Refuses on the first call too, since this session has nothing to start. The test uses it to
    // see the error come through the interface.
    void start() override { throw platform::HarnessError(QStringLiteral("This run session has already started")); }
    void stop() override
    {
        // The state is set before the update goes out, so a reader that reacts to the update finds
        // state() already at exited. finish() has to come last, because a yield after it is
        // refused.
        m_state = AppRunState::exited;
        m_updates.yield(update(m_state, QStringLiteral("Stopped")));
        m_updates.finish();
    }
    QCoro::Task<> stopAndWait() override
    {
        stop();
        co_await waitUntilFinished();
    }
    // Can return at once, because stop() has done all its work by the time stopAndWait() gets
    // here.
    QCoro::Task<> waitUntilFinished() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> continueExecution() override { co_return; }
    // Without co_await or co_return this is an ordinary function, so the error is thrown by the
    // call itself, before a task exists. The overrides with co_return are coroutines and hand back
    // a task.
    QCoro::Task<QList<DebugThread>> threads() override { throw platform::HarnessError(QStringLiteral("The run is not paused.")); }
    QCoro::Task<QList<DebugFrame>> stackTrace(std::int64_t, std::int64_t, std::int64_t) override { co_return {}; }
    QCoro::Task<QList<DebugScope>> scopes(std::int64_t) override { co_return {}; }
    QCoro::Task<QList<DebugVariable>> variables(std::int64_t, std::int64_t, std::int64_t) override { co_return {}; }
    QCoro::Task<QString> evaluate(QString expression, std::optional<std::int64_t>) override { co_return expression; }

private:
    AppRunRequest m_request;
    RunSessionUpdates m_updates;
    AppRunState m_state = AppRunState::idle;
};

// Filled with empty values where the tests don't look. The /data/ folder matters: the request
// derives its cacheRoot, /data/caches/, from it.
AppRunRequest someRequest()
{
    return AppRunRequest(ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/nowhere/App.xcodeproj"))), AppTarget(), AppScheme(),
                         QStringLiteral("Debug"), AppDevice(), Toolchain(), QUrl::fromLocalFile(QStringLiteral("/data/")), std::nullopt, {},
                         {}, {}, false, false, 600);
}

} // namespace

TEST(AppRunState, RawValuesAndPredicates)
{
    struct Case {
        AppRunState state;
        const char *raw;
        bool finished, active, running, paused;
    };
    // Active covers building through paused. Stopping is neither active nor finished, so
    // !isActive() must not be read as the end of a run. A paused run is still active but does not
    // count as running.
    const Case cases[] = {
        {AppRunState::idle, "idle", false, false, false, false},
        {AppRunState::building, "building", false, true, false, false},
        {AppRunState::installing, "installing", false, true, false, false},
        {AppRunState::attaching, "attaching", false, true, false, false},
        {AppRunState::running, "running", false, true, true, false},
        {AppRunState::paused, "paused", false, true, false, true},
        {AppRunState::stopping, "stopping", false, false, false, false},
        {AppRunState::exited, "exited", true, false, false, false},
        {AppRunState::failed, "failed", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(toString(c.state), QString::fromLatin1(c.raw));
        EXPECT_EQ(appRunStateFromString(QString::fromLatin1(c.raw)), c.state);
        EXPECT_EQ(isFinished(c.state), c.finished);
        EXPECT_EQ(isActive(c.state), c.active);
        EXPECT_EQ(isRunning(c.state), c.running);
        EXPECT_EQ(isPaused(c.state), c.paused);
        EXPECT_EQ(json(c.state), json(c.raw));
        EXPECT_EQ(json(c.raw).get<AppRunState>(), c.state);
    }
    // Names must match exactly, including case. The plain conversion reports an unknown name with
    // nullopt, while the JSON reader throws for the same text.
    for (const char *text : {"Running", "RUNNING", "", "done"}) {
        EXPECT_EQ(appRunStateFromString(QString::fromLatin1(text)), std::nullopt) << text;
        EXPECT_THROW(json(text).get<AppRunState>(), json::exception) << text;
    }
    // States travel as names, so a number is refused even where it could be an enumerator's
    // position.
    EXPECT_THROW(json(4).get<AppRunState>(), json::exception);
}

TEST(RunSessionUpdate, Json)
{
    RunSessionUpdate paused = update(AppRunState::paused, QStringLiteral("Paused at a breakpoint"));
    paused.stop = DebugStop{QStringLiteral("breakpoint"), QStringLiteral("Breakpoint 1.1"), 1, false,
                            QUrl::fromLocalFile(QStringLiteral("/data/sessions/20240101-abc/stops/1.json"))};
    const json written = paused;
    // All five keys appear because both optional fields, stop and message, are set.
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written.at("state"), "paused");
    EXPECT_EQ(written.at("directory"), "file:///data/sessions/20240101-abc/");
    const RunSessionUpdate read = written.get<RunSessionUpdate>();
    EXPECT_EQ(read.state, paused.state);
    EXPECT_EQ(read.sessionID, paused.sessionID);
    EXPECT_EQ(read.directory, paused.directory);
    EXPECT_EQ(read.stop, paused.stop);
    EXPECT_EQ(read.message, paused.message);

    const json bare = json::parse(R"({"state":"idle","sessionID":"s","directory":"file:///d/"})");
    const RunSessionUpdate first = bare.get<RunSessionUpdate>();
    EXPECT_FALSE(first.stop.has_value());
    EXPECT_FALSE(first.message.has_value());
    // Writing the value back gives the same three keys, so absent fields are not added as null.
    EXPECT_EQ(json(first), bare);

    json nulls = bare;
    // An explicit null reads like a missing key, although the writer does not produce it.
    nulls["stop"] = nullptr;
    nulls["message"] = nullptr;
    EXPECT_FALSE(nulls.get<RunSessionUpdate>().stop.has_value());

    for (const char *key : {"state", "sessionID", "directory"}) {
        json missing = bare;
        missing.erase(key);
        EXPECT_THROW(missing.get<RunSessionUpdate>(), json::exception) << key;
    }
    json wrongCase = bare;
    wrongCase["state"] = "Idle";
    EXPECT_THROW(wrongCase.get<RunSessionUpdate>(), json::exception);
}

TEST(DebugValues, Json)
{
    const DebugFrame minimalFrame{7, QStringLiteral("main"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(platform::writeJson(json(minimalFrame)), QByteArray(R"({"id":7,"name":"main"})"));
    const DebugFrame fullFrame{8, QStringLiteral("run()"), QStringLiteral("/src/main.c"), 42, QStringLiteral("0x100003f40")};
    EXPECT_EQ(json(fullFrame).get<DebugFrame>(), fullFrame);
    EXPECT_EQ(json(minimalFrame).get<DebugFrame>(), minimalFrame);
    EXPECT_NE(qHash(fullFrame), qHash(minimalFrame));

    const DebugScope locals{QStringLiteral("Locals"), 1001, false};
    EXPECT_EQ(json(locals), json({{"name", "Locals"}, {"variablesReference", 1001}, {"expensive", false}}));
    EXPECT_EQ(json(locals).get<DebugScope>(), locals);
    // Both scopes use the reference 1001 and so share an id, yet name and expensive differ.
    // Equality compares the whole value, so equal ids don't mean equal scopes.
    const DebugScope registers{QStringLiteral("Registers"), 1001, true};
    EXPECT_EQ(registers.id(), locals.id());
    EXPECT_NE(registers, locals);

    const DebugThread thread{1, QStringLiteral("com.apple.main-thread")};
    EXPECT_EQ(json(thread).get<DebugThread>(), thread);

    // The missing type is left out, but a variablesReference of 0 is written: zero is a value
    // here, not an absence.
    const DebugVariable variable{QStringLiteral("count"), QStringLiteral("3"), std::nullopt, 0};
    EXPECT_EQ(json(variable), json({{"name", "count"}, {"value", "3"}, {"variablesReference", 0}}));
    EXPECT_EQ(json(variable).get<DebugVariable>(), variable);
    const DebugVariable typed{QStringLiteral("point"), QStringLiteral("{...}"), QStringLiteral("Point"), 12};
    EXPECT_EQ(json(typed).get<DebugVariable>(), typed);

    const DebugStop fault{QStringLiteral("exception"), QStringLiteral("EXC_BAD_ACCESS"), std::nullopt, true, std::nullopt};
    EXPECT_EQ(json(fault), json({{"reason", "exception"}, {"description", "EXC_BAD_ACCESS"}, {"isFault", true}}));
    EXPECT_EQ(json(fault).get<DebugStop>(), fault);

    // Whole numbers must be JSON integers within 64 bits.
    for (const char *text : {R"({"id":1.5,"name":"t"})", R"({"id":true,"name":"t"})", R"({"id":"1","name":"t"})",
                             R"({"id":18446744073709551615,"name":"t"})", R"({"name":"t"})"}) {
        EXPECT_THROW(json::parse(text).get<DebugThread>(), json::exception) << text;
    }
    // The lowest 64-bit value is still inside the range, so the check must include its limit.
    EXPECT_EQ(json::parse(R"({"id":-9223372036854775808,"name":"t"})").get<DebugThread>().id, std::numeric_limits<std::int64_t>::min());
    // An optional field may be missing but not mistyped: "12" as text throws and is not treated as
    // no line.
    EXPECT_THROW(json::parse(R"({"id":1,"name":"f","line":"12"})").get<DebugFrame>(), json::exception);
}

TEST(RunSessionUpdateStream, KeepsTheNewest64UnreadUpdatesAndEndsAfterTheLast)
{
    const RunSessionUpdates updates = AppRunSession::makeUpdateStream();
    // Subscribes before anything is sent but reads nothing until the end, so the limit applies to
    // it as a slow reader.
    const RunSessionUpdateStream early = updates.subscribe();
    for (int i = 0; i < 100; ++i) updates.yield(update(AppRunState::running, QString::number(i)));
    updates.finish();
    // After finish() the update is dropped and yield() returns false. "late" must not appear in
    // the lists below.
    EXPECT_FALSE(updates.yield(update(AppRunState::failed, QStringLiteral("late"))));

    QStringList expected;
    // Of the 100 updates 0 to 99, the newest 64 remain: 100 - 64 = 36, so the first one kept is 36
    // and the last is 99.
    for (int i = 36; i < 100; ++i) expected << QString::number(i);
    EXPECT_EQ(testing_support::waitFor(readMessages(early)), expected);
    // A subscriber that arrives after the end still gets the same 64 updates and then the end.
    EXPECT_EQ(testing_support::waitFor(readMessages(updates.subscribe())), expected);
}

TEST(AppRunSession, AnImplementationStreamsFromIdleToItsFinish)
{
    FinishedOnStop session(someRequest());
    EXPECT_THROW(session.start(), platform::HarnessError);
    EXPECT_EQ(session.request().cacheRoot, QUrl::fromLocalFile(QStringLiteral("/data/caches/")));
    EXPECT_EQ(session.artifacts().directory, session.directory());

    const RunSessionUpdateStream updates = session.updates();
    const auto first = testing_support::waitFor(nextUpdate(updates));
    // ASSERT stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->state, AppRunState::idle);
    EXPECT_FALSE(first->message.has_value());

    // Must come before readMessages(), which waits for the end of the stream. Only "Stopped" is
    // left to read, because nextUpdate() has already taken the idle update.
    testing_support::waitFor(session.stopAndWait());
    EXPECT_EQ(testing_support::waitFor(readMessages(updates)), QStringList{QStringLiteral("Stopped")});
    EXPECT_EQ(testing_support::waitFor(session.evaluate(QStringLiteral("bt"), std::nullopt)), QStringLiteral("bt"));
    try {
        // Both the call and the wait stand inside the try, so the error is caught whether it comes
        // from threads() directly or from its task. ADD_FAILURE is reached only if neither throws.
        testing_support::waitFor(session.threads());
        ADD_FAILURE() << "threads() did not fail";
    } catch (const platform::HarnessError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The run is not paused."));
    }
}

TEST(SessionArtifacts, StandardizesTheFolder)
{
    // "." is dropped and "x/.." cancels out, with no such folder needed on disk. A trailing slash
    // is kept here, and the next check shows that none is added.
    EXPECT_EQ(SessionArtifacts(QUrl::fromLocalFile(QStringLiteral("/data/sessions/./x/../abc/"))).directory,
              QUrl::fromLocalFile(QStringLiteral("/data/sessions/abc/")));
    EXPECT_EQ(SessionArtifacts(QUrl::fromLocalFile(QStringLiteral("/data/sessions/abc"))).directory,
              QUrl::fromLocalFile(QStringLiteral("/data/sessions/abc")));
}

TEST(ConsoleTranscriptStatus, StateRawValues)
{
    const std::pair<ConsoleTranscriptState, const char *> cases[] = {{ConsoleTranscriptState::capturing, "capturing"},
                                                                     {ConsoleTranscriptState::complete, "complete"},
                                                                     {ConsoleTranscriptState::incomplete, "incomplete"},
                                                                     {ConsoleTranscriptState::failed, "failed"},
                                                                     {ConsoleTranscriptState::existing, "existing"}};
    for (const auto &[state, raw] : cases) {
        EXPECT_EQ(toString(state), QString::fromLatin1(raw));
        EXPECT_EQ(consoleTranscriptStateFromString(QString::fromLatin1(raw)), state);
    }
    EXPECT_EQ(consoleTranscriptStateFromString(QStringLiteral("Complete")), std::nullopt);

    ConsoleTranscriptStatus status{1, ConsoleTranscriptState::failed, false, std::nullopt, std::nullopt, {QStringLiteral("The transcript could not be created.")}};
    ConsoleTranscriptStatus same = status;
    EXPECT_EQ(status, same);
    // Changing one field is enough to make the statuses unequal, so the comparison must take
    // journalBytes into account.
    same.journalBytes = 0;
    EXPECT_NE(status, same);
}
