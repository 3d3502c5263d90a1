/*
 * Keeps a window of eagerly started coroutines full, starting the next index whenever a shared
 * stream reports that one ended, in whichever order they end.
 */
#include "Platform/SideBySide.h"

#include "Platform/AsyncStream.h"

#include <algorithm>

namespace platform {

namespace {

QCoro::Task<void> runJob(std::function<QCoro::Task<void>(int)> job, int index, AsyncStream<int> ended)
{
    try {
        co_await job(index);
    } catch (...) {
    }
    // Reached after a throw too; without it the loop would wait for ever on that job.
    ended.yield(index);
}

} // namespace

QCoro::Task<void> sideBySide(int count, int limit, std::function<QCoro::Task<void>(int index)> job)
{
    const AsyncStream<int> ended;
    const Cancellation never;
    const int width = std::max(1, limit);
    int next = 0;
    int running = 0;
    while (next < count || running > 0) {
        while (next < count && running < width) {
            // Runs on by itself; the stream says when it ends.
            const QCoro::Task<void> started = runJob(job, next++, ended);
            ++running;
        }
        co_await ended.next(never);
        --running;
    }
}

} // namespace platform
