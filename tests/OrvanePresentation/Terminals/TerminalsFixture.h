/*
 * Backs an AppTerminals with lambdas that log into one shared ScriptedHost and answer from its
 * fields, so a test sets the answers first, drives the model, then reads the log. Observers the
 * model registers are kept by id, and report pushes a state back through them. A held call is a
 * coroutine suspended on a promise, which release or fail completes from the test body.
 * TerminalsModelTest wires model, host and scratch folder together; makeModel has to run before
 * anything touches the model, and settle lets queued work catch up before a check.
 */
#pragma once
// A terminals model over scripted services: every call is recorded, and creations, writes and
// resizes can be held until the test lets them go.
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace terminalsmodel {

using namespace orvane;

// One held call: the test fulfils or fails it.
template <typename T>
struct Held {
    // QPromise cannot be copied. Through the shared pointer a Held can be copied, or moved as its
    // vector grows, and still complete the same call.
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    // Started before any future is handed out, because QFuture's methods rely on the promise
    // having been started.
    Held() { promise->start(); }
    QFuture<T> future() const { return promise->future(); }
};

class ScriptedHost {
public:
    struct Observer {
        TerminalServices::Output output;
        TerminalServices::StateReport state;
    };

    std::vector<QString> calls;             // "observe", "create", "resize", "stop", "forget", "input", "stopAll", "discover"
    std::vector<TerminalLaunch> launches;
    // Keyed by terminal id: observing an id again replaces its callbacks, and forget erases them.
    std::map<QUuid, Observer> observers;
    std::vector<QByteArray> written;
    std::vector<std::pair<int, int>> sizes;
    std::vector<QUuid> stopped;
    std::vector<QUuid> forgotten;

    // While set, a create that is not held throws this message; it stays in force until the test
    // resets it.
    std::optional<QString> createFailure;
    bool holdCreates = false;
    // Paired with the launch id, so a test can complete a chosen creation, also out of order.
    std::vector<std::pair<QUuid, Held<TerminalState>>> heldCreates;
    std::optional<QString> inputFailure;
    bool holdInputs = false;
    std::vector<Held<void>> heldInputs;
    bool holdResizes = false;
    std::vector<Held<void>> heldResizes;
    QList<AgentInstallation> installations;
    std::optional<QString> discoverFailure;
    int discoveries = 0;
    // The final state `stop` reports, by default exited without code.
    std::function<TerminalState(const QUuid &)> finalState = [](const QUuid &id) {
        TerminalState state;
        state.id = id;
        state.phase = TerminalState::Phase::exited;
        return state;
    };

    // The phase keeps its default; the id alone ties the state to its launch.
    static TerminalState running(const QUuid &id)
    {
        TerminalState state;
        state.id = id;
        return state;
    }

    // Hands the report to the observer of its id, as the host's threads would.
    void report(const TerminalState &state)
    {
        // A report for an id never observed, or already forgotten, fails the test. ASSERT_NE
        // returns from this helper only, so the test body runs on after it.
        const auto found = observers.find(state.id);
        ASSERT_NE(found, observers.end());
        found->second.state(state);
    }

    int count(const QString &call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    // `self` has to be the shared pointer that owns this object: each lambda captures it, which
    // keeps the host alive as long as the services. The captures live in the lambda and not in the
    // coroutine frame, so the TerminalServices must outlive a call that is still held.
    TerminalServices services(const std::shared_ptr<ScriptedHost> &self)
    {
        TerminalServices s;
        s.discover = [self]() -> QCoro::Task<QList<AgentInstallation>> {
            self->calls.push_back(QStringLiteral("discover"));
            // Counted before the failure check, so a discovery that throws counts too.
            ++self->discoveries;
            if (self->discoverFailure) throw platform::HarnessError(*self->discoverFailure);
            QList<AgentInstallation> found = self->installations; // co_return moves from what it is given
            co_return found;
        };
        s.create = [self](TerminalLaunch launch) -> QCoro::Task<TerminalState> {
            self->calls.push_back(QStringLiteral("create"));
            self->launches.push_back(launch);
            // This branch returns before createFailure is read, so a held creation ends solely as
            // release or fail decides.
            if (self->holdCreates) {
                self->heldCreates.emplace_back(launch.id, Held<TerminalState>());
                // The future is a local of the coroutine frame, so it stays valid when a later
                // creation makes heldCreates reallocate.
                const QFuture<TerminalState> held = self->heldCreates.back().second.future();
                co_return co_await platform::awaitFuture(held);
            }
            if (self->createFailure) throw platform::HarnessError(*self->createFailure);
            co_return running(launch.id);
        };
        s.stop = [self](QUuid id) -> QCoro::Task<TerminalState> {
            self->calls.push_back(QStringLiteral("stop"));
            self->stopped.push_back(id);
            co_return self->finalState(id);
        };
        s.input = [self](QUuid, QByteArray bytes) -> QCoro::Task<> {
            self->calls.push_back(QStringLiteral("input"));
            // Recorded before the hold, so a test sees the bytes of a write that has not completed
            // yet.
            self->written.push_back(bytes);
            if (self->holdInputs) {
                self->heldInputs.emplace_back();
                const QFuture<void> held = self->heldInputs.back().future();
                co_await platform::awaitFuture(held);
            }
            // Read after the hold, unlike createFailure: a test can set it while a write is held
            // and then release that write into the failure.
            if (self->inputFailure) throw platform::HarnessError(*self->inputFailure);
        };
        s.resize = [self](QUuid, int columns, int rows) -> QCoro::Task<> {
            self->calls.push_back(QStringLiteral("resize"));
            self->sizes.emplace_back(columns, rows);
            if (self->holdResizes) {
                self->heldResizes.emplace_back();
                const QFuture<void> held = self->heldResizes.back().future();
                co_await platform::awaitFuture(held);
            }
        };
        s.observe = [self](QUuid id, TerminalServices::Output output, TerminalServices::StateReport state) {
            self->calls.push_back(QStringLiteral("observe"));
            self->observers[id] = Observer{std::move(output), std::move(state)};
        };
        s.forget = [self](QUuid id) {
            self->calls.push_back(QStringLiteral("forget"));
            self->forgotten.push_back(id);
            // From here on, report for this id fails the test.
            self->observers.erase(id);
        };
        s.stopAll = [self]() -> QCoro::Task<> {
            self->calls.push_back(QStringLiteral("stopAll"));
            co_return;
        };
        return s;
    }
};

inline void release(Held<void> &held)
{
    held.promise->finish();
}

inline void release(Held<TerminalState> &held, const TerminalState &state)
{
    // The result goes in before finish, since a finished future takes no more results.
    held.promise->addResult(state);
    held.promise->finish();
}

inline void fail(Held<TerminalState> &held, const QString &message)
{
    // make_exception_ptr keeps the HarnessError type, so the awaiting code can catch it as if the
    // service itself had thrown.
    held.promise->setException(std::make_exception_ptr(platform::HarnessError(message)));
    held.promise->finish();
}

// For example, agent "codex" gives the executable /usr/bin/codex and no arguments. The path need
// not exist, as the scripted host starts no process.
inline TerminalProfile agentProfile(const QString &agent, const QString &name)
{
    return TerminalProfile{agent, name, QStringLiteral("/usr/bin/") + agent, {}};
}

inline TerminalProfile claudeProfile() { return agentProfile(QStringLiteral("claude"), QStringLiteral("Claude")); }
inline TerminalProfile codexProfile() { return agentProfile(QStringLiteral("codex"), QStringLiteral("Codex")); }
inline TerminalProfile shellProfile() { return TerminalProfile{QStringLiteral("shell"), QStringLiteral("Shell"), QStringLiteral("/bin/bash"), {QStringLiteral("-l")}}; }

// A fresh id on each call: two projects made from the same path are still different projects.
inline CatalogEntry project(const QString &container)
{
    return CatalogEntry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(container)), CatalogSelection{});
}

inline QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A model on a scratch data folder with scripted services and an installed output hook.
class TerminalsModelTest : public ::testing::Test {
protected:
    // Declared ahead of the model, so that it is destroyed after it and the folder outlasts the
    // model's last write.
    QTemporaryDir folder;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::unique_ptr<AppTerminals> model;
    std::vector<QUuid> ended;    // endOutput calls
    std::vector<QUuid> released; // releaseView calls
    CatalogEntry app = project(QStringLiteral("/work/App/App.xcodeproj"));

    QString dataFolder() const { return folder.path(); }
    QString filePath() const { return folder.path() + QStringLiteral("/terminals.json"); }

    // With `restore` false the model stays as it is before restoreTabs; with `installViews` false
    // prepareOutput stays unset. A second call builds the new model before the old one is
    // destroyed, so wait for the old one's shutdown first if both use the same file.
    void makeModel(bool restore = true, bool installViews = true)
    {
        model = std::make_unique<AppTerminals>(QUrl::fromLocalFile(dataFolder()), false, host->services(host));
        if (installViews) {
            model->prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink {
                // Completes each chunk at once, so no output waits for a view.
                return [](const QByteArray &, std::function<void()> completion) { completion(); };
            };
        }
        model->endOutput = [this](const QUuid &tab) { ended.push_back(tab); };
        model->releaseView = [this](const QUuid &tab) { released.push_back(tab); };
        if (restore) model->restoreTabs();
    }

    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void TearDown() override
    {
        // Waits for the shutdown while the host and the folder still exist; skipped for a test
        // that made no model or already shut it down.
        if (model && !model->quitting()) testing_support::waitFor(model->shutdown());
    }

    // Runs queued work (task bodies, state reports) until nothing is left to do right now.
    void settle()
    {
        // One pass can queue work for the next, hence the repetition. processEvents returns once
        // nothing is pending, so the loop cannot hang, but it does not wait for another thread or
        // for a timer that is not yet due.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Empty both when the file cannot be opened and when it has no content.
    QByteArray fileBytes() const
    {
        QFile file(filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    const ProjectTerminal &tab(const QUuid &id) const
    {
        for (const ProjectTerminal &t : model->allTabs())
            if (t.id == id) return t;
        // A reference must be returned even on failure. ASSERT macros cannot be used in a function
        // that returns a value, so the failure is added and an empty tab handed back.
        static ProjectTerminal none;
        ADD_FAILURE() << "no tab " << id.toString().toStdString();
        return none;
    }
};

} // namespace terminalsmodel
