// Jobs side by side: never more than the limit at once, every job run, and the caller waits for all.
#include "Platform/SideBySide.h"

#include "Platform/Sleep.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

struct Tally {
    int running = 0;
    int most = 0;
    QList<int> ended;
};

QCoro::Task<void> pausedJob(Tally *tally, int index, std::chrono::milliseconds pause, bool fails)
{
    ++tally->running;
    tally->most = std::max(tally->most, tally->running);
    co_await platform::sleepFor(pause);
    --tally->running;
    tally->ended.append(index);
    if (fails) throw std::runtime_error("a job's own failure");
}

} // namespace

TEST(SideBySide, AtMostTheLimitRunAtOnceAndEveryJobEndsBeforeTheCallerGoesOn)
{
    struct Case {
        int count;
        int limit;
        int most;
    };
    for (const Case &c : {Case{5, 2, 2}, Case{3, 8, 3}, Case{4, 0, 1}, Case{0, 3, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " jobs, limit " + std::to_string(c.limit));
        Tally tally;
        // The third job fails: the others still run and the caller still waits for all.
        testing_support::waitFor(platform::sideBySide(c.count, c.limit, [&tally](int index) {
            return pausedJob(&tally, index, std::chrono::milliseconds(5 * (index % 3 + 1)), index == 2);
        }));
        EXPECT_EQ(tally.most, c.most);
        EXPECT_EQ(tally.running, 0);
        QList<int> ended = tally.ended;
        std::sort(ended.begin(), ended.end());
        QList<int> all;
        for (int index = 0; index < c.count; ++index) all.append(index);
        EXPECT_EQ(ended, all);
    }
}
