#pragma once
// Runs jobs side by side on the calling thread's event loop, a few at a time.
#include <QCoro/QCoroTask>

#include <functional>

namespace platform {

// Runs job(0) … job(count - 1), at most `limit` at once, and ends once every one has ended, also when
// the caller is cancelled meanwhile (the jobs see their own cancellation), so what the jobs use outlives
// them. A job that throws counts as ended: jobs keep their own failures.
QCoro::Task<void> sideBySide(int count, int limit, std::function<QCoro::Task<void>(int index)> job);

} // namespace platform
