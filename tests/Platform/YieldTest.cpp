/*
 * Checks when a coroutine suspended in yieldToEventLoop() continues: after its caller and after
 * events already queued, not at all once its owner is deleted, and with an error on a thread that
 * has no event loop. The first two tests append to a shared list at each step and turn the event
 * loop by hand, so the list's order is the evidence.
 */
#include "Platform/Yield.h"

#include "Platform/HarnessError.h"
#include "Platform/OwnedTasks.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

namespace {

ModelTask<> yielding(QStringList *order)
{
    order->push_back(QStringLiteral("before the yield"));
    co_await yieldToEventLoop();
    order->push_back(QStringLiteral("after the yield"));
}

} // namespace

TEST(YieldToEventLoop, TheRestRunsAfterTheCallersTurnAndAfterWhatWasQueuedBefore)
{
    QStringList order;
    std::optional<ModelTask<>> task;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // Posted before the task starts, so it is already waiting when the coroutine yields
            // and must run ahead of the rest of it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { order.push_back(QStringLiteral("queued earlier")); },
                                      Qt::QueuedConnection);
            // The body runs up to its yield inside this call, so its first entry comes before
            // "caller goes on".
            task.emplace(yielding(&order));
            order.push_back(QStringLiteral("caller goes on"));
        },
        Qt::QueuedConnection);
    while (!task) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    testing_support::waitFor(std::move(*task));
    EXPECT_EQ(order, (QStringList{QStringLiteral("before the yield"), QStringLiteral("caller goes on"), QStringLiteral("queued earlier"),
                                  QStringLiteral("after the yield")}));
}

TEST(YieldToEventLoop, AnOwnedTaskWhoseOwnerHasGoneIsNeverResumed)
{
    QStringList order;
    auto *tasks = new OwnedTasks;
    tasks->launch([&order](Cancellation) { return yielding(&order); });
    EXPECT_EQ(order, QStringList{QStringLiteral("before the yield")});
    delete tasks;
    bool drained = false;
    // Posted after the yield, so once it has run, a resumption queued earlier would have had its
    // turn too.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
    while (!drained) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(order, QStringList{QStringLiteral("before the yield")});
}

TEST(YieldToEventLoop, AThreadWithoutAnEventLoopFailsAtTheAwait)
{
    QString error;
    std::thread([&error] {
        // The pointer is a parameter, not a capture, so the coroutine frame holds its own copy.
        auto body = [](QString *error) -> QCoro::Task<> {
            try {
                co_await yieldToEventLoop();
            } catch (const HarnessError &e) {
                *error = e.description();
            }
        };
        auto task = body(&error);
    }).join();
    EXPECT_EQ(error, QStringLiteral("Awaiting needs a thread that runs a Qt event loop"));
}
