#pragma once
// Decides when a sync attempt runs: folds requests into attempts that never overlap, waits out a retry
// deadline after a failure and works out the next wait from the error. The attempt, the failure report,
// the keeping of the deadline, the clock and the sleep are given by the creator, so tests drive it with
// a clock of their own. Used on the GUI thread only.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "Platform/Cancellation.h"
#include "Platform/ModelTask.h"
#include "Platform/OwnedTasks.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <optional>

namespace orvane {

class WorkspaceSyncDriver {
public:
    // Every function gets the loop's cancellation; sleep throws when it is cancelled.
    struct Functions {
        std::function<QCoro::Task<>(platform::Cancellation)> operation;
        std::function<void(std::exception_ptr)> failed;
        std::function<QCoro::Task<>(std::optional<ContentDate>)> deadlineChanged;
        std::function<ContentDate()> now;
        std::function<QCoro::Task<>(double seconds, platform::Cancellation)> sleep;
    };

    static constexpr int maximumFailures = 16;
    // The longest wait of the back-off, in seconds; a deadline given at creation waits no longer than it.
    static constexpr double longestBackoff = 60.0;

    WorkspaceSyncDriver(Functions functions, std::optional<ContentDate> notBefore);
    ~WorkspaceSyncDriver();
    WorkspaceSyncDriver(const WorkspaceSyncDriver &) = delete;
    WorkspaceSyncDriver &operator=(const WorkspaceSyncDriver &) = delete;

    // Asks for an attempt; requests made while one runs give exactly one more.
    void request();
    // Ends the loop and waits for it; a later request() starts again, still honouring the deadline.
    QCoro::Task<> cancel();
    // As cancel(), for good: request() does nothing afterwards.
    QCoro::Task<> stop();

    bool running() const { return m_running; }
    bool requested() const { return m_requested; }
    bool stopped() const { return m_stopped; }
    int failures() const { return m_failures; }
    const std::optional<ContentDate> &notBefore() const { return m_notBefore; }

    // Seconds to wait before retrying after `failures` failures in a row, or nothing when the error is not
    // retried by itself.
    static std::optional<double> retryDelay(const std::exception_ptr &error, int failures);
    // The sentence the user sees for the error.
    static QString userText(const std::exception_ptr &error);
    // One log line for the error.
    static QString logDescription(const std::exception_ptr &error);
    // The store's refusal of a running copy that was rebuilt or replaced.
    static bool isStaleRunningCopyError(const std::exception_ptr &error);

private:
    platform::ModelTask<> loop(platform::Cancellation cancellation, quint64 generation);

    Functions m_functions;
    std::optional<platform::OwnedTasks::Handle> m_task;
    // A loop may finish before launch() returns; the generation tells a finished loop from the current one.
    bool m_running = false;
    quint64 m_generation = 0;
    bool m_requested = false;
    bool m_stopped = false;
    int m_failures = 0;
    std::optional<ContentDate> m_notBefore;
    // Last: its tasks end before the fields they use.
    platform::OwnedTasks m_tasks;
};

} // namespace orvane
