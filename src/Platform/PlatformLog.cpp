/*
 * Routes platform reports to an installable hook, or to the system log when none is set.
 * setLogHook swaps a shared pointer under a mutex; logWarning and logError both go through report,
 * which copies that pointer under the same mutex before using it. Exceptions from either
 * destination are swallowed, so a failed report is lost silently.
 */
#include "Platform/PlatformLog.h"

#include "Platform/SystemLog.h"
#include "Platform/UserError.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {

struct HookBox {
    std::mutex lock;
    std::shared_ptr<const LogHook> hook;
};

HookBox &hookBox()
{
    static auto *box = new HookBox; // lives for the process: warnings may come during static destruction
    return *box;
}

} // namespace

void setLogHook(LogHook hook)
{
    // An empty function becomes a null pointer, which is what report tests before falling back to
    // the system log.
    auto installed = hook ? std::make_shared<const LogHook>(std::move(hook)) : nullptr;
    HookBox &box = hookBox();
    std::lock_guard lock(box.lock);
    box.hook = std::move(installed);
}

namespace {

void report(LogSeverity severity, const QString &category, const QString &message, const std::exception_ptr &error,
            const std::source_location &site) noexcept
{
    try {
        std::shared_ptr<const LogHook> hook;
        {
            HookBox &box = hookBox();
            std::lock_guard lock(box.lock);
            // The copy shares ownership, so a hook that another thread replaces through setLogHook
            // meanwhile stays alive until this call returns.
            hook = box.hook;
        }
        // Called outside the lock: the hook may log, and logging may warn again.
        if (hook) {
            (*hook)(severity, category, message, error, site);
            return;
        }
        SystemLog(QStringLiteral("com.zembra.Tavrin"), QStringLiteral("tavrin.") + category)
            .write(SystemLog::Type::error, error ? message + QLatin1Char(' ') + errorDescription(error) : message);
    } catch (...) {
        // Reporting never fails its caller.
    }
}

} // namespace

void logWarning(const QString &category, const QString &message, const std::source_location &site) noexcept
{
    report(LogSeverity::warning, category, message, nullptr, site);
}

void logError(const QString &category, const QString &message, const std::exception_ptr &error, const std::source_location &site) noexcept
{
    report(LogSeverity::error, category, message, error, site);
}

} // namespace platform
