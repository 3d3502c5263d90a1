#pragma once
// The debugger inspector's tests: runs registered in the model's registry the way Build and Run
// registers them, a scripted session for what a real debugger cannot be driven into, and stop files.
#include "ConsoleModelFixture.h"

#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "Platform/FutureAwait.h"
#include "Platform/Sleep.h"

#include <QtCore/QPromise>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace orvane {
struct DebuggerModelProbe {
    OrvaneAppModel &model;

    // What the registry holds for a run once Build and Run registered it and its updates arrived.
    void registerRun(const std::shared_ptr<AppRunSession> &session, AppRunState state, const std::optional<DebugStop> &stop = std::nullopt) const
    {
        AppRunStatus status;
        status.id = session->id();
        status.containerID = filePath(session->request().container.url);
        status.projectName = QStringLiteral("Sample");
        status.label = QStringLiteral("Sample \u2022 My Mac");
        status.state = state;
        status.stop = stop;
        model.m_runs.insert(status.id, session);
        if (!model.m_runOrder.contains(status.id)) model.m_runOrder.push_back(status.id);
        model.m_runStatuses.insert(status.id, status);
    }
    void setRunState(const QString &id, AppRunState state, const std::optional<DebugStop> &stop = std::nullopt) const
    {
        model.m_runStatuses[id].state = state;
        model.m_runStatuses[id].stop = stop;
    }
    const std::optional<SavedStop> &savedSnapshot() const { return model.m_savedSnapshot; }
    qsizetype variableLevels() const { return model.m_variableReferences.size(); }
    std::int64_t debuggerGate() const { return model.m_debuggerGate.revision; }
};
} // namespace orvane

namespace debugger_fixture {

using namespace console_fixture;
using nlohmann::json;

// A session whose debugger answers as the test scripts it. Frame pages of a thread can be held back
// until the test releases them, so they arrive late.
class ScriptedRunSession final : public AppRunSession {
public:
    ScriptedRunSession(const QUrl &storageRoot, const QString &id)
        : m_request(ProjectContainer(fileLocation(QStringLiteral("/tmp/orvane-tests/Sample.xcodeproj"))),
                    AppTarget(QStringLiteral("T1"), fileLocation(QStringLiteral("/tmp/orvane-tests/Sample.xcodeproj")), QStringLiteral("Sample"),
                              QStringLiteral("com.apple.product-type.application"), {QStringLiteral("Debug")}),
                    AppScheme(), QStringLiteral("Debug"), AppDevice(), Toolchain(fileLocation(QStringLiteral("/tmp"), true)), storageRoot,
                    std::nullopt, {}, {}, {}, false, false, 60),
          m_id(id),
          m_storageRoot(storageRoot)
    {
    }

    AppRunState runState = AppRunState::paused;
    QList<DebugThread> threadList;
    std::function<QList<DebugFrame>(std::int64_t thread, std::int64_t start, std::int64_t levels)> frames;
    std::function<QList<DebugScope>(std::int64_t frame)> scopeList;
    std::function<QList<DebugVariable>(std::int64_t reference, std::int64_t start, std::int64_t count)> variableList;
    std::function<QString(const QString &, std::optional<std::int64_t>)> respond;
    std::optional<QString> refuseStackTrace; // the session's refusal, as its error text
    QSet<std::int64_t> heldThreads;          // stack traces of these wait for release()
    QStringList evaluated;
    QList<std::int64_t> stackTraceThreads;

    void release()
    {
        for (const auto &gate : m_gates) gate->finish();
        m_gates.clear();
    }
    qsizetype heldRequests() const { return m_gates.size(); }

    const AppRunRequest &request() const override { return m_request; }
    QString id() const override { return m_id; }
    QUrl directory() const override { return artifacts().directory; }
    RunSessionUpdateStream updates() const override { return m_updates.subscribe(); }
    AppRunState state() const override { return runState; }
    std::optional<std::int32_t> macProcessID() const override { return std::nullopt; }
    SessionArtifacts artifacts() const override { return SessionArtifacts(m_storageRoot, m_id); }
    ConsoleTranscriptStatus transcriptStatus() const override { return ConsoleTranscriptStatus(); }
    void start() override {}
    void stop() override {}
    QCoro::Task<> stopAndWait() override { co_return; }
    QCoro::Task<> waitUntilFinished() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> continueExecution() override { co_return; }

    QCoro::Task<QList<DebugThread>> threads() override
    {
        QList<DebugThread> answer = threadList; // co_return would move from a member
        co_return answer;
    }
    QCoro::Task<QList<DebugFrame>> stackTrace(std::int64_t threadID, std::int64_t startFrame, std::int64_t levels) override
    {
        stackTraceThreads.push_back(threadID);
        if (heldThreads.contains(threadID)) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            m_gates.push_back(gate);
            co_await platform::awaitFuture(gate->future());
        }
        if (refuseStackTrace) throw platform::HarnessError(*refuseStackTrace);
        co_return frames ? frames(threadID, startFrame, levels) : QList<DebugFrame>();
    }
    QCoro::Task<QList<DebugScope>> scopes(std::int64_t frameID) override { co_return scopeList ? scopeList(frameID) : QList<DebugScope>(); }
    QCoro::Task<QList<DebugVariable>> variables(std::int64_t reference, std::int64_t start, std::int64_t count) override
    {
        co_return variableList ? variableList(reference, start, count) : QList<DebugVariable>();
    }
    QCoro::Task<QString> evaluate(QString expression, std::optional<std::int64_t> frameID) override
    {
        evaluated.push_back(expression);
        // Answered on a later turn, as a real session answers from its queue.
        co_await platform::sleepFor(std::chrono::milliseconds(1), platform::Cancellation());
        co_return respond ? respond(expression, frameID) : QString();
    }

private:
    AppRunRequest m_request;
    QString m_id;
    QUrl m_storageRoot;
    RunSessionUpdates m_updates = AppRunSession::makeUpdateStream();
    std::vector<std::shared_ptr<QPromise<void>>> m_gates;
};

// `count` frames of a thread from `start`, named "<thread>:<position>", with ids 1000 * thread + position.
inline QList<DebugFrame> numberedFrames(std::int64_t thread, std::int64_t start, std::int64_t count)
{
    QList<DebugFrame> list;
    for (std::int64_t i = start; i < start + count; ++i)
        list.push_back(DebugFrame{1000 * thread + i, QString::number(thread) + QLatin1Char(':') + QString::number(i),
                                  QStringLiteral("/src/main.c"), i + 1, std::nullopt});
    return list;
}

class DebuggerModelTest : public ConsoleModelTest {
protected:
    static OrvaneAppModel::Timing debuggerTiming()
    {
        OrvaneAppModel::Timing timing = shortTiming();
        timing.debuggerSelectionWait = 1ms;
        return timing;
    }

    std::unique_ptr<OrvaneAppModel> makeDebuggerModel() { return makeModel(debuggerTiming()); }

    QUrl storageRootURL() const { return fileLocation(root(), true); }

    // A saved run (its evidence folder) with the given stop files, by name.
    QString savedRunWithStops(const QMap<QString, QByteArray> &files)
    {
        const QString run = writeRun(projectA, 0);
        const QString stops = stopsFolder(run);
        QDir().mkpath(stops);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile file(stops + QLatin1Char('/') + it.key());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        return run;
    }

    QString stopsFolder(const QString &run) const { return filePath(SessionArtifacts(storageRootURL(), run).stopsURL()); }

    // Selects the run and waits until the inspector settled.
    static void show(OrvaneAppModel &model, const QString &run)
    {
        model.selectSession(run);
        waitIdle(model);
    }
};

} // namespace debugger_fixture
