#pragma once
#include "Platform/CoreWork.h"
#include "Platform/SerialQueue.h"

namespace platform {

// Runs a body on a serial queue for an asynchronous caller: awaited like coreWork, in the queue's order.
// The body's own exception reaches the awaiting coroutine unchanged.
template <typename Body>
auto queueWork(SerialQueue &queue, Body body) -> CoreWork<std::invoke_result_t<Body &>>
{
    using Result = std::invoke_result_t<Body &>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    CoreWork<Result> work(promise->future());
    queue.async([promise, body = std::move(body)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                body();
            } else {
                promise->addResult(body());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return work;
}

} // namespace platform
