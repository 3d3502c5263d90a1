/*
 * Every load, look-up, update and setting change a model asks of the ScriptedDetails client is
 * recorded in a HeldCalls, and its coroutine waits on a QPromise until a test answers or fails it
 * by index. The closures given to the model copy each HeldCalls, and the copies share one State,
 * which is how the test sees what the model asked. Indexes follow the order of arrival and stay
 * valid after an answer. ProjectLog takes over the logger's one sink while it lives. The free
 * functions build test data whose ids follow from the names, such as spm:kit and T-App.
 */
#pragma once
// The project details model on a scripted client whose calls a test answers in any order, with the
// model's log lines captured.
#include "../../OrvaneHarnessCore/ProjectDetails/ProjectDetailsTestSupport.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Platform/CoreWork.h"
#include "TavrinCore/TavrinLogger.h"
#include "TestSupport.h"

#include <QtCore/QPromise>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace project_details_model_testing {

using namespace orvane;
using project_details_testing::V;
using testing_support::spinUntil;

// Calls of one kind, each held until the test answers it; cancelling a call does not end it. Counts
// how many were unanswered at once.
template <typename Result, typename Argument>
class HeldCalls {
public:
    // One recorded call. References to it point into a vector, so a later call may move it: copy
    // what has to outlive the next step of the model.
    struct Call {
        Argument argument;
        // Empty for loads, whose client function takes none. For the other kinds it lets a test
        // check that the model asked the call to stop.
        std::optional<platform::Cancellation> cancellation;
        // Shared by this record and the waiting coroutine, since a QPromise cannot be copied, and
        // one destroyed unfinished would cancel its future.
        std::shared_ptr<QPromise<Result>> promise;
        bool answered = false;
    };

    QCoro::Task<Result> call(Argument argument, std::optional<platform::Cancellation> cancellation = std::nullopt)
    {
        // A QCoro task starts at once, so the call is already recorded when this returns. The
        // static coroutine gets the state as an argument and so does not depend on this object
        // staying alive.
        return run(m_state, std::move(argument), std::move(cancellation));
    }

    std::size_t count() const { return m_state->calls.size(); }
    std::size_t unanswered() const { return m_state->unanswered; }
    std::size_t mostAtOnce() const { return m_state->most; }
    Call &at(std::size_t index) { return m_state->calls.at(index); }
    // Waits for the call with that index to arrive.
    Call &await(std::size_t index)
    {
        // A timeout is reported without ending the test. With two calls recorded and index 5 asked
        // for, the line below then returns call 1; with none recorded, the size minus one wraps
        // round and at() throws.
        EXPECT_TRUE(spinUntil([&] { return m_state->calls.size() > index; })) << "no call " << index;
        return m_state->calls.at(std::min(index, m_state->calls.size() - 1));
    }
    // Waits for the call first, so a test may answer an index the model has not reached yet.
    void answer(std::size_t index, const Result &result)
    {
        Call &c = settle(index);
        c.promise->addResult(result);
        c.promise->finish();
    }
    void fail(std::size_t index, const QString &sentence)
    {
        // The exception is stored in the future and thrown where the model awaits the call, as a
        // HarnessError carrying this sentence.
        Call &c = settle(index);
        c.promise->setException(std::make_exception_ptr(platform::HarnessError(sentence)));
        c.promise->finish();
    }
    void answerRest(const Result &result = Result())
    {
        // Goes by index and reads the size anew each round, so a call recorded during the loop is
        // reached too and a growing vector does no harm.
        for (std::size_t i = 0; i < m_state->calls.size(); ++i)
            if (!m_state->calls.at(i).answered) answer(i, result);
    }

private:
    struct State {
        std::vector<Call> calls;
        std::size_t unanswered = 0;
        std::size_t most = 0;
    };

    Call &settle(std::size_t index)
    {
        Call &c = await(index);
        EXPECT_FALSE(c.answered) << "call " << index << " answered twice";
        c.answered = true;
        // Lowered before the promise finishes, so a call that starts because of this answer is not
        // counted as running beside it.
        --m_state->unanswered;
        return c;
    }

    static QCoro::Task<Result> run(std::shared_ptr<State> state, Argument argument, std::optional<platform::Cancellation> cancellation)
    {
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        // Recorded before the coroutine suspends, and the increment below comes before the
        // comparison, so the peak includes this call: a fourth open call makes it 4.
        state->calls.push_back(Call{std::move(argument), std::move(cancellation), promise});
        state->most = std::max(state->most, ++state->unanswered);
        co_return co_await platform::awaitFuture(promise->future());
    }

    // Copies of a HeldCalls share this pointer and with it the calls and the counts.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The client of the scripted tests: loads, look-ups, updates and setting changes wait for the test;
// deployment versions and the environment answer at once.
class ScriptedDetails {
public:
    HeldCalls<ProjectDetailsSnapshot, ProjectContainer> loads;
    HeldCalls<RemoteReleases, ProjectDependency> lookups;
    HeldCalls<PackageUpdateResult, PackageUpdatePlan> applies;
    HeldCalls<ProjectDetailsSnapshot, BuildSettingPlan> settings;
    // The client's closure holds the same pointer and reads the map at each call, so a change made
    // by a test after client() still counts.
    std::shared_ptr<QMap<QString, QStringList>> versions =
        std::make_shared<QMap<QString, QStringList>>(QMap<QString, QStringList>{{QStringLiteral("iOS"), {QStringLiteral("18.0")}}});

    ProjectDetailsClient client()
    {
        ProjectDetailsClient c;
        // The closure is mutable because call() is not const. It is a plain function that returns
        // a task, so no coroutine depends on its captures.
        c.load = [loads = loads](ProjectContainer container) mutable { return loads.call(std::move(container)); };
        c.releases = [lookups = lookups](ProjectDependency dependency, ProjectDetailsClient::Environment, platform::Cancellation cancellation) mutable {
            return lookups.call(std::move(dependency), std::move(cancellation));
        };
        c.apply = [applies = applies](PackageUpdatePlan plan, Toolchain, ProjectDetailsClient::Environment, platform::Cancellation cancellation) mutable {
            return applies.call(std::move(plan), std::move(cancellation));
        };
        c.applySettings = [settings = settings](BuildSettingPlan plan, platform::Cancellation cancellation) mutable {
            return settings.call(std::move(plan), std::move(cancellation));
        };
        c.deploymentVersions = [versions = versions](Toolchain) { return answerVersions(*versions); };
        return c;
    }

    void answerRest()
    {
        loads.answerRest();
        lookups.answerRest();
        applies.answerRest();
        settings.answerRest();
    }

private:
    // Takes the map by value, so the coroutine owns its copy.
    static QCoro::Task<QMap<QString, QStringList>> answerVersions(QMap<QString, QStringList> versions) { co_return versions; }
};

inline QCoro::Task<QMap<QString, QString>> noVariables()
{
    co_return QMap<QString, QString>();
}

// The model's log lines of category "project" (the logger names it "tavrin.project").
class ProjectLog {
public:
    ProjectLog()
    {
        // The sink is global to the process and may be called from other threads, hence the lock.
        // It holds the line store itself, not this object.
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.project")) return;
            std::lock_guard lock(lines->lock);
            lines->entries.push_back({level, line});
        });
    }
    ~ProjectLog() { tavrin::TavrinLogger::setSink(std::nullopt); }

    // The message of every line at that level, in order.
    QStringList messages(tavrin::LogLevel level) const
    {
        QStringList found;
        std::lock_guard lock(m_lines->lock);
        for (const auto &[at, line] : m_lines->entries) {
            // Cuts at the first arrow only, with the space on either side, three characters in
            // all. A line "head → Kit 1.0.0 → 1.3.0" gives "Kit 1.0.0 → 1.3.0"; one without an
            // arrow is kept whole.
            const qsizetype arrow = line.indexOf(QStringLiteral(" \u2192 "));
            if (at == level) found.push_back(arrow < 0 ? line : line.mid(arrow + 3));
        }
        return found;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_lines->lock);
        return m_lines->entries.size();
    }

private:
    struct Lines {
        std::mutex lock;
        std::vector<std::pair<tavrin::LogLevel, QString>> entries;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

inline CatalogEntry projectAt(const QString &containerPath)
{
    // The id is new at each call, and the model keeps its states by id, so two entries for one
    // path are two projects.
    return CatalogEntry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(containerPath)), {});
}

// A Swift package on the current major line 1.0.0 of a remote address, unless told otherwise.
inline ProjectDependency dependency(const QString &name, PackageRule rule = PackageRule::upToNextMajor(V("1.0.0")),
                                    std::optional<QString> location = QString(), DependencyManager manager = DependencyManager::swiftPackage)
{
    ProjectDependency d;
    // Tests select by this id: Kit gives spm:kit, and a CocoaPods dependency named Pod gives
    // pod:pod.
    d.id = (manager == DependencyManager::cocoaPods ? QStringLiteral("pod:") : QStringLiteral("spm:")) + name.toLower();
    d.manager = manager;
    d.name = name;
    d.identity = name.toLower();
    d.rule = std::move(rule);
    d.currentVersion = QStringLiteral("1.0.0");
    d.current = V("1.0.0");
    // A blank location, the default, becomes an address made from the name. With nullopt the
    // dependency has no location at all, and other text is taken as given.
    d.location = location && location->isEmpty() ? QStringLiteral("https://example.com/") + name + QStringLiteral(".git") : location;
    return d;
}

// A target whose one configuration declares the version settings.
inline TargetDetails target(const QString &name, const QString &marketingVersion = QStringLiteral("1.0"))
{
    TargetDetails t;
    t.id = QStringLiteral("T-") + name;
    t.name = name;
    t.projectName = QStringLiteral("App");
    t.product = QStringLiteral("Application");
    t.marketingVersion = marketingVersion;
    t.buildNumber = QStringLiteral("1");
    const QSet<QString> declared{QStringLiteral("MARKETING_VERSION"), QStringLiteral("CURRENT_PROJECT_VERSION")};
    // One configuration per target, all in the same project file, so a change of two settings in
    // two targets plans four values in one file.
    t.configurations = {BuildConfigurationReference{QStringLiteral("C-") + name, QStringLiteral("/work/App/App.xcodeproj/project.pbxproj"),
                                                    QStringLiteral("Debug"), declared, {}}};
    return t;
}

inline ProjectDetailsSnapshot snapshot(QList<ProjectDependency> dependencies = {}, QList<TargetDetails> targets = {target(QStringLiteral("App"))},
                                       const QString &name = QStringLiteral("App"))
{
    // The container path is the one the tests pass to projectAt, and the name is the one the
    // expected log lines carry.
    ProjectDetailsSnapshot s;
    s.name = name;
    s.containerPath = QStringLiteral("/work/App/App.xcodeproj");
    s.kind = QStringLiteral("Project");
    s.targets = std::move(targets);
    s.dependencies = std::move(dependencies);
    return s;
}

inline RemoteReleases releasesOf(std::initializer_list<const char *> versions)
{
    RemoteReleases r;
    for (const char *v : versions) r.versions.push_back(V(v));
    return r;
}

} // namespace project_details_model_testing
