#pragma once
// The notes model on a data folder of the test's own, with keys in memory and a clock the test moves.
#include "OrvanePresentation/Content/AppProjectContent.h"

#include "ContentVaultSupport.h"
#include "TestSupport.h"

#include "Platform/HarnessError.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>
#include <gtest/gtest.h>

#include <coroutine>
#include <list>
#include <memory>

namespace content_testing {

// A monotonic clock that moves only when told: its sleeps end when `advance` passes their deadline, or,
// on a later turn of the event loop, when they are cancelled.
class ManualClock {
public:
    std::chrono::milliseconds now() const { return d->now; }
    // The sleeps under way.
    int sleeping() const { return int(d->sleepers.size()); }
    // When the last of them ends.
    std::optional<std::chrono::milliseconds> latestDeadline() const
    {
        std::optional<std::chrono::milliseconds> latest;
        for (const auto &sleeper : d->sleepers) latest = std::max(latest.value_or(sleeper->deadline), sleeper->deadline);
        return latest;
    }

    // Moves the clock on; every sleep now due ends, the earliest first.
    void advance(std::chrono::milliseconds by)
    {
        d->now += by;
        for (;;) {
            auto due = d->sleepers.end();
            for (auto it = d->sleepers.begin(); it != d->sleepers.end(); ++it) {
                if ((*it)->deadline <= d->now && (due == d->sleepers.end() || (*it)->deadline < (*due)->deadline)) due = it;
            }
            if (due == d->sleepers.end()) break;
            const std::shared_ptr<Sleeper> sleeper = *due;
            d->sleepers.erase(due);
            sleeper->handle.resume();
        }
    }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation)
    {
        // Named first: g++ 12 destroys a braced temporary inside a co_await expression twice, and a
        // second ~Awaiter left a freed sleeper in the list.
        Awaiter awaiter{d, std::make_shared<Sleeper>(Sleeper{d->now + duration, {}}), std::move(cancellation)};
        co_await awaiter;
    }

    // The model's timing on this clock, with the production waits.
    orvane::AppProjectContentTiming timing() const
    {
        orvane::AppProjectContentTiming timing;
        timing.sleep = [clock = *this](std::chrono::milliseconds duration, platform::Cancellation cancellation) mutable {
            return clock.sleep(duration, std::move(cancellation));
        };
        return timing;
    }

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        std::coroutine_handle<> handle;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::list<std::shared_ptr<Sleeper>> sleepers;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<Sleeper> sleeper;
        platform::Cancellation cancellation;
        platform::Cancellation::HandlerId handler = 0;

        bool await_ready() const { return cancellation.isCancelled() || state->now >= sleeper->deadline; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            sleeper->handle = handle;
            state->sleepers.push_back(sleeper);
            // Ends the sleep on a later turn, never inside the call that cancelled it.
            handler = cancellation.onCancel([state = std::weak_ptr(state), sleeper = std::weak_ptr(sleeper)] {
                QMetaObject::invokeMethod(
                    qApp,
                    [state, sleeper] {
                        const auto clock = state.lock();
                        const auto waiting = sleeper.lock();
                        if (!clock || !waiting) return;
                        const auto found = std::find(clock->sleepers.begin(), clock->sleepers.end(), waiting);
                        if (found == clock->sleepers.end()) return;
                        clock->sleepers.erase(found);
                        waiting->handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        }
        void await_resume()
        {
            if (handler) cancellation.removeHandler(handler);
            if (state->now < sleeper->deadline) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        }
        ~Awaiter()
        {
            // A frame destroyed while asleep leaves nothing behind to resume.
            state->sleepers.remove(sleeper);
        }
    };

    std::shared_ptr<State> d = std::make_shared<State>();
};

class ContentModelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto &model : m_models) testing_support::waitFor(model->shutdown());
    }

    QString root() const { return QDir(m_temp.path()).filePath(QStringLiteral("data")); }
    QString vaultPath() const { return root() + QStringLiteral("/project-content/vault.orvanecontent"); }

    // A model on the test's folder and keys, on the manual clock unless told otherwise.
    orvane::AppProjectContent &makeModel(std::optional<orvane::AppProjectContentTiming> timing = std::nullopt)
    {
        m_models.push_back(std::make_unique<orvane::AppProjectContent>(QUrl::fromLocalFile(root()), m_keys.store, timing.value_or(m_clock.timing())));
        return *m_models.back();
    }
    // A model that has opened the vault and holds content for `catalogID`.
    orvane::AppProjectContent &openModel(const QUuid &catalogID)
    {
        orvane::AppProjectContent &model = makeModel();
        testing_support::waitFor(model.load());
        EXPECT_TRUE(model.ready());
        model.ensureContent(entryFor(catalogID));
        settle(model);
        return model;
    }
    static orvane::CatalogEntry entryFor(const QUuid &catalogID, const QString &path = QStringLiteral("/work/App/App.xcodeproj"))
    {
        return orvane::CatalogEntry(catalogID, orvane::ProjectContainer(QUrl::fromLocalFile(path)), orvane::CatalogSelection());
    }
    // Waits until the save the last change scheduled now sleeps (a task's body starts on a later turn).
    void saveAsleep(const orvane::AppProjectContent &model)
    {
        EXPECT_TRUE(testing_support::spinUntil([&] { return m_clock.latestDeadline() == m_clock.now() + model.timing().saveDelay; }));
    }
    // Lets the model's pending save run to its end.
    void settle(orvane::AppProjectContent &model)
    {
        if (!model.saving()) return;
        saveAsleep(model);
        m_clock.advance(model.timing().saveDelay);
        EXPECT_TRUE(testing_support::spinUntil([&] { return !model.saving(); }));
    }
    // The vault on disk, opened with the model's key.
    orvane::ProjectContentVault vaultOnDisk() const
    {
        const orvane::SealedEnvelope envelope = orvane::SealedEnvelope::read(fileBytes(vaultPath()));
        return envelope.openVault(*m_keys.store.read(envelope.id));
    }

    QTemporaryDir m_temp;
    CountingKeys m_keys;
    ManualClock m_clock;
    std::vector<std::unique_ptr<orvane::AppProjectContent>> m_models;
};

} // namespace content_testing
