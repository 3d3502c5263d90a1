#pragma once
#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <optional>
#include <type_traits>

namespace platform {

// The core's own pool for blocking work: several bodies run at once, off the caller's thread.
QThreadPool *coreThreadPool();

// Runs a blocking body on the core pool for an asynchronous caller (await the future with QCoro).
// A flag already set when the body is due to start fails the call with "Operation cancelled" without
// running it. `callerCancellation`, the calling task's flag, is linked to `cancellation` for the call only.
// The body's own exception reaches the awaiting coroutine unchanged.
template <typename Body>
auto coreWork(Cancellation cancellation, Body body, std::optional<Cancellation> callerCancellation = std::nullopt)
    -> QFuture<std::invoke_result_t<Body &>>
{
    using Result = std::invoke_result_t<Body &>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();

    Cancellation::HandlerId link = 0;
    if (callerCancellation) link = callerCancellation->onCancel([cancellation] { cancellation.cancel(); });

    coreThreadPool()->start([promise, cancellation, body = std::move(body), callerCancellation, link]() mutable {
        if (cancellation.isCancelled()) {
            promise->setException(std::make_exception_ptr(HarnessError(QStringLiteral("Operation cancelled"))));
        } else {
            try {
                if constexpr (std::is_void_v<Result>) {
                    body();
                } else {
                    promise->addResult(body());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        if (callerCancellation) callerCancellation->removeHandler(link);
        promise->finish();
    });
    return future;
}

} // namespace platform
