#pragma once
// Runs in the application model: a copy of the stand-in's Sample project with a looping and a crashing
// scheme, a model opened on it with the real services, the run log, and a scripted run session for the
// paths the real one cannot be driven into.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "DevTools.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FutureAwait.h"
#include "PatientRuns.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <thread>

namespace orvane {
// Reaches the run registry for the tests.
struct RunsModelProbe {
    // The functions that return references show the registry as it is now and change with it; copy
    // an identifier out before starting another run. run() gives a null pointer for an identifier
    // that is not registered.
    const OrvaneAppModel &model;
    const QStringList &runOrder() const { return model.m_runOrder; }
    QStringList runIDs() const { return model.m_runs.keys(); }
    const QMap<AppRunKey, QString> &runIDsByKey() const { return model.m_runIDsByKey; }
    std::shared_ptr<AppRunSession> run(const QString &id) const { return model.m_runs.value(id); }
    const QSet<QString> &pendingRunControls() const { return model.m_pendingRunControls; }
    const QSet<AppRunKey> &startingRunKeys() const { return model.m_startingRunKeys; }
    const std::shared_ptr<AppRunSession> &activeRun() const { return model.m_activeRun; }
};
} // namespace orvane

namespace runs_fixture {

using namespace orvane;
using namespace std::chrono_literals;

using testing_support::spinUntil;

using testing_support::copyFolder;

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT leaves just this function, so after a failure the caller runs on. Truncating an
    // existing file keeps its permissions, which the test of the private data folder relies on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The run log's lines while a test runs.
class RunLogCapture {
public:
    RunLogCapture()
    {
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            std::lock_guard lock(lines->lock);
            lines->entries.push_back({level, category, line});
        });
    }
    ~RunLogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }

    // Whether a line of the run log ends with "function → message" at that level.
    bool has(tavrin::LogLevel level, const QString &function, const QString &message) const
    {
        return find(level, function, message).has_value();
    }
    // Returns the oldest fitting line of the category tavrin.run. The text is searched anywhere in
    // the line, so a message's beginning is enough: stopRun() and "Stop requested" look for "
    // stopRun() → Stop requested". The space in front keeps a longer name with the same ending
    // from matching.
    std::optional<QString> find(tavrin::LogLevel level, const QString &function, const QString &messageStart) const
    {
        // Without a function, any function.
        const QString marker = function.isEmpty() ? QStringLiteral(" \u2192 ") + messageStart
                                                  : QLatin1Char(' ') + function + QStringLiteral(" \u2192 ") + messageStart;
        std::lock_guard lock(m_lines->lock);
        for (const Entry &entry : m_lines->entries) {
            if (entry.level == level && entry.category == QLatin1String("tavrin.run") && entry.line.contains(marker)) return entry.line;
        }
        return std::nullopt;
    }
    QString all() const
    {
        std::lock_guard lock(m_lines->lock);
        QStringList text;
        for (const Entry &entry : m_lines->entries) text.push_back(entry.category + QLatin1Char(' ') + entry.line);
        return text.join(QLatin1Char('\n'));
    }

private:
    struct Entry {
        tavrin::LogLevel level;
        QString category;
        QString line;
    };
    struct Lines {
        std::mutex lock;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

// A run session that does what its test tells it. Its updates and state change only when the test (or
// its stop script) says so.
class ScriptedRun final : public AppRunSession {
public:
    // How the session answers stop(). The first three finish it within the call; with never, the
    // run stays unfinished until the test calls end(), and a stopAndWait() on it waits as long.
    enum class StopEnds {
        exited,           // reports stopping, then exited
        failed,           // reports stopping, then failed
        unreported,       // finishes exited without reporting it
        never,            // ignores the request
    };
    struct Script {
        StopEnds stopEnds = StopEnds::exited;
        std::optional<QString> startError;
        std::optional<QString> controlError;
        bool holdControls = false; // pause and continue end only when the test releases them

        static Script ending(StopEnds ends)
        {
            Script script;
            script.stopEnds = ends;
            return script;
        }
        // Works on a copy, so the calls can be chained and the script they start from stays as it
        // was: Script::ending(StopEnds::never).holdingControls() ignores stops and holds controls.
        Script failingStart(QString sentence) const
        {
            Script script = *this;
            script.startError = std::move(sentence);
            return script;
        }
        Script holdingControls() const
        {
            Script script = *this;
            script.holdControls = true;
            return script;
        }
    };

    // The members are built in the order of their declaration, which the folder's URL depends on:
    // it needs the stored request and the identifier. The argument itself has been moved from by
    // then.
    ScriptedRun(AppRunRequest request, Script script)
        : m_request(std::move(request)),
          m_script(std::move(script)),
          m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_directory(appendingDirectory(appendingDirectory(m_request.storageRoot, QStringLiteral("sessions")), m_id)),
          m_updates(makeUpdateStream())
    {
        m_finished.start();
        m_updates.yield(RunSessionUpdate{AppRunState::idle, m_id, m_directory, std::nullopt, std::nullopt});
    }
    ~ScriptedRun() override
    {
        // A started QPromise that is destroyed unfinished cancels its future. Finishing it lets
        // those who still wait see a normal end.
        if (!m_finished.future().isFinished()) m_finished.finish();
    }

    const AppRunRequest &request() const override { return m_request; }
    QString id() const override { return m_id; }
    QUrl directory() const override { return m_directory; }
    RunSessionUpdateStream updates() const override { return m_updates.subscribe(); }
    AppRunState state() const override
    {
        std::lock_guard lock(m_lock);
        return m_state;
    }
    std::optional<std::int32_t> macProcessID() const override
    {
        std::lock_guard lock(m_lock);
        return m_processID;
    }
    SessionArtifacts artifacts() const override { return SessionArtifacts(m_directory); }
    ConsoleTranscriptStatus transcriptStatus() const override { return {}; }

    void start() override
    {
        // Counted before the error, so a start that fails is counted too. Success changes no
        // state: the test reports building, running and the rest itself.
        ++starts;
        if (m_script.startError) throw platform::HarnessError(*m_script.startError);
    }
    void stop() override
    {
        ++stops;
        if (m_finished.future().isFinished()) return;
        switch (m_script.stopEnds) {
        case StopEnds::exited:
            report(AppRunState::stopping);
            end(AppRunState::exited, true);
            break;
        case StopEnds::failed:
            report(AppRunState::stopping);
            end(AppRunState::failed, true);
            break;
        // The state changes and the update stream closes without an exited update, so a reader of
        // the updates learns of the end just from the stream closing and has to ask state() how
        // the run ended.
        case StopEnds::unreported: end(AppRunState::exited, false); break;
        case StopEnds::never: break;
        }
    }
    QCoro::Task<> stopAndWait() override
    {
        stop();
        co_await waitUntilFinished();
    }
    QCoro::Task<> waitUntilFinished() override { co_await platform::awaitFuture(m_finished.future()); }
    QCoro::Task<> pause() override
    {
        // A pause that succeeds does not make the run paused; the test has to report that state.
        ++pauses;
        co_await control();
    }
    QCoro::Task<> continueExecution() override
    {
        ++continues;
        co_await control();
    }
    QCoro::Task<QList<DebugThread>> threads() override
    {
        // detached() throws, yet the co_return has to stay: it makes this function a coroutine, so
        // the error reaches the caller when the task is awaited and not at the call. The debugger
        // requests below work the same way.
        detached();
        co_return {};
    }
    QCoro::Task<QList<DebugFrame>> stackTrace(std::int64_t, std::int64_t, std::int64_t) override
    {
        detached();
        co_return {};
    }
    QCoro::Task<QList<DebugScope>> scopes(std::int64_t) override
    {
        detached();
        co_return {};
    }
    QCoro::Task<QList<DebugVariable>> variables(std::int64_t, std::int64_t, std::int64_t) override
    {
        detached();
        co_return {};
    }
    QCoro::Task<QString> evaluate(QString, std::optional<std::int64_t>) override
    {
        detached();
        co_return {};
    }

    // The test's side.
    void report(AppRunState state, std::optional<DebugStop> stop = std::nullopt, std::optional<QString> message = std::nullopt)
    {
        {
            // The lock is released before the update goes out, so a reader that calls state() in
            // answer does not block on it and finds the new state already there.
            std::lock_guard lock(m_lock);
            m_state = state;
        }
        m_updates.yield(RunSessionUpdate{state, m_id, m_directory, std::move(stop), std::move(message)});
    }
    void end(AppRunState state, bool reported)
    {
        // Ends the run once; later calls do nothing, so a test may end a run that its stop script
        // has ended.
        if (m_finished.future().isFinished()) return;
        if (reported) {
            report(state);
        } else {
            std::lock_guard lock(m_lock);
            m_state = state;
        }
        // A reported state goes out first, then the stream closes, and last of all the waiters are
        // released, so by then all updates have been issued.
        m_updates.finish();
        m_finished.finish();
    }
    void setProcessID(std::optional<std::int32_t> processID)
    {
        std::lock_guard lock(m_lock);
        m_processID = processID;
    }
    void releaseControls()
    {
        // The gate stays open once released: later pauses and continues pass through even with
        // holdControls set.
        if (!m_controlGate.future().isFinished()) m_controlGate.finish();
    }
    // Read after the gate, so an error set while a control is held still fails that control.
    void setControlError(std::optional<QString> error) { m_script.controlError = std::move(error); }
    bool controlWaiting() const { return m_waitingControls > 0; }

    int starts = 0;
    int stops = 0;
    int pauses = 0;
    int continues = 0;

private:
    [[noreturn]] static void detached() { throw platform::HarnessError(QStringLiteral("Debugger is not attached")); }
    QCoro::Task<> control()
    {
        if (m_script.holdControls) {
            ++m_waitingControls;
            // Counted around the wait, so controlWaiting() tells a test that a control has reached
            // the gate and may be released.
            co_await platform::awaitFuture(m_controlGate.future());
            --m_waitingControls;
        }
        if (m_script.controlError) throw platform::HarnessError(*m_script.controlError);
    }

    AppRunRequest m_request;
    Script m_script;
    QString m_id;
    QUrl m_directory;
    RunSessionUpdates m_updates;
    mutable std::mutex m_lock;
    AppRunState m_state = AppRunState::idle;
    std::optional<std::int32_t> m_processID;
    QPromise<void> m_finished;
    QPromise<void> m_controlGate = [] {
        QPromise<void> gate;
        gate.start();
        return gate;
    }();
    int m_waitingControls = 0;
};

// Makes scripted sessions in the order of their scripts (the default script when none is queued), or
// fails with the queued sentence; called off the GUI thread, like the real factory.
class ScriptedRuns {
public:
    void queue(ScriptedRun::Script script)
    {
        std::lock_guard lock(m_state->lock);
        m_state->scripts.push_back(std::move(script));
    }
    // Applies to one call of the factory and leaves queued scripts alone. With one script queued,
    // the first call throws and the second takes it: two calls, one session made.
    void failNext(QString sentence)
    {
        std::lock_guard lock(m_state->lock);
        m_state->makeError = std::move(sentence);
    }
    std::vector<std::shared_ptr<ScriptedRun>> made() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->made;
    }
    int calls() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->calls;
    }
    std::function<std::shared_ptr<AppRunSession>(const AppRunRequest &)> factory() const
    {
        // The function shares the state, so it goes on working in a model that outlives this
        // object; the lock held throughout keeps made() in the order of the calls.
        return [state = m_state](const AppRunRequest &request) -> std::shared_ptr<AppRunSession> {
            std::lock_guard lock(state->lock);
            ++state->calls;
            if (state->makeError) throw platform::HarnessError(*std::exchange(state->makeError, std::nullopt));
            ScriptedRun::Script script;
            if (!state->scripts.empty()) {
                script = state->scripts.front();
                state->scripts.pop_front();
            }
            auto run = std::make_shared<ScriptedRun>(request, script);
            // Kept here as well, so a test can look at a session the model has already let go.
            state->made.push_back(run);
            return run;
        };
    }

private:
    struct State {
        std::mutex lock;
        std::deque<ScriptedRun::Script> scripts;
        std::optional<QString> makeError;
        std::vector<std::shared_ptr<ScriptedRun>> made;
        int calls = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class RunsModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // Resolves links, since a temporary folder may be reached through one (as on macOS), and the
    // paths built from it are compared with resolved ones.
    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    QString root() const { return base() + QStringLiteral("/data"); }

    static OrvaneAppModel::Timing shortTiming()
    {
        OrvaneAppModel::Timing timing;
        timing.consoleRefreshInterval = 20ms;
        timing.historyRefreshInterval = 50ms;
        timing.quitRunDeadline = 120s;
        // A page load reads the run's whole newest output (up to one ingest call), so a page's records
        // do not depend on how fast this machine ingests.
        timing.consolePageIngestWait = 1h;
        return timing;
    }

    // A copy of the Sample whose scheme "Sample" passes "--loop" and whose scheme "Crash" passes "--crash".
    QString sampleCopy() const
    {
        const QString folder = base() + QStringLiteral("/Sample");
        const QString schemes = folder + QStringLiteral("/Sample.xcodeproj/xcshareddata/xcschemes/");
        // Made by the first call and reused by later ones, so projectPath() can be called
        // repeatedly, and nothing the test changed in the copy is put back.
        if (!QFileInfo::exists(folder)) {
            EXPECT_TRUE(copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), folder));
            QFile original(schemes + QStringLiteral("Sample.xcscheme"));
            EXPECT_TRUE(original.open(QIODevice::ReadOnly));
            // Read before either scheme is written, as Sample.xcscheme is overwritten below: Crash
            // built from the new text would carry --loop as well as --crash.
            const QByteArray scheme = original.readAll();
            original.close();
            const auto withArgument = [&](const char *argument) {
                QByteArray text = scheme;
                text.replace("</LaunchAction>", QByteArray("   <CommandLineArguments>\n         <CommandLineArgument argument = \"") + argument
                                                    + "\" isEnabled = \"YES\">\n         </CommandLineArgument>\n      </CommandLineArguments>\n   </LaunchAction>");
                return text;
            };
            writeFile(schemes + QStringLiteral("Sample.xcscheme"), withArgument("--loop"));
            writeFile(schemes + QStringLiteral("Crash.xcscheme"), withArgument("--crash"));
        }
        return folder + QStringLiteral("/Sample.xcodeproj");
    }
    QString projectPath() const { return standardizedResolvedPath(sampleCopy()); }

    void writePreferences() const
    {
        const nlohmann::json j = {{"developerDirectory", m_developer.path().toStdString()},
                                  {"derivedDataLocation", (base() + QStringLiteral("/DerivedData")).toStdString()}};
        writeFile(root() + QStringLiteral("/preferences.json"), QByteArray::fromStdString(j.dump()));
    }

    // A model opened with "--open-project" on the Sample copy, ready to Build and Run on "My Mac".
    std::unique_ptr<OrvaneAppModel> openedModel(AppServices services, OrvaneAppModel::Timing timing = shortTiming())
    {
        QDir().mkpath(root());
        writePreferences();
        auto model = std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{}, std::move(services), timing);
        testing_support::waitFor(model->open({QStringLiteral("orvane"), QStringLiteral("--open-project"), sampleCopy()}));
        EXPECT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }))
            << model->discoveryIssue().value_or(QString()).toStdString() << model->destinationIssue().value_or(QString()).toStdString();
        return model;
    }

    static AppServices liveServices() { return testing_support::patientServices(AppServices::live(BringForwardTiming{5, 1ms})); }

    static std::optional<QString> schemeID(const OrvaneAppModel &model, const QString &name)
    {
        for (const AppScheme &scheme : model.schemesForSelectedTarget()) {
            if (scheme.name == name) return scheme.id;
        }
        return std::nullopt;
    }
    static std::optional<QString> destinationID(const OrvaneAppModel &model, const QString &name)
    {
        for (const AppDestination &destination : model.destinations()) {
            if (destination.name == name) return destination.id;
        }
        return std::nullopt;
    }

    static void quit(OrvaneAppModel &model) { testing_support::waitFor(model.finishOwnedTasks()); }

    // Members are destroyed in reverse order: the log capture, declared last, goes first and takes
    // its sink away before the folders are removed.
    QTemporaryDir m_temp;
    testing_support::DeveloperFolder m_developer;
    RunLogCapture m_log;
};

} // namespace runs_fixture
