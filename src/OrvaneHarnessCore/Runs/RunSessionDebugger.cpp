// Debugger operations of a run: queued by any caller, carried out on the session's queue between two
// passes of the wait loop, so they never overlap the run's own use of the adapter.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroFuture>

namespace orvane {

using platform::HarnessError;
using platform::optionalMember;

namespace {

constexpr qsizetype maximumScopes = 32;

// The response's list of objects under `key`; empty when it is missing or holds anything else.
std::vector<nlohmann::json> objects(const nlohmann::json &body, const char *key)
{
    // The list is taken whole or not at all. With `[{"id":1}, 5]` the second item is not an
    // object, so the result is empty rather than one entry, and callers see an empty list instead
    // of an error.
    const auto it = body.is_object() ? body.find(key) : body.end();
    if (!body.is_object() || it == body.end() || !it->is_array()) return {};
    for (const auto &item : *it) {
        if (!item.is_object()) return {};
    }
    return std::vector<nlohmann::json>(it->begin(), it->end());
}

// Fills the gaps in an incomplete item instead of dropping it, so positions used for paging stay
// in step with the adapter's list. A missing reference becomes 0, which in the debug adapter
// protocol means that there are no children to ask for.
DebugVariable variableFrom(const nlohmann::json &item)
{
    DebugVariable variable;
    variable.name = optionalMember<QString>(item, "name").value_or(QString());
    variable.value = optionalMember<QString>(item, "value").value_or(QStringLiteral("Unavailable"));
    variable.type = optionalMember<QString>(item, "type");
    variable.variablesReference = optionalMember<std::int64_t>(item, "variablesReference").value_or(0);
    return variable;
}

} // namespace

// Turns body into a queued operation and suspends the caller until its future is finished. body
// runs later than the call, so it has to check state and arguments itself when it runs. A refusal
// comes out of the returned task when it is awaited, not from the call that made it.
template <typename T>
QCoro::Task<T> RunSession::enqueue(std::function<T()> body)
{
    // Shared because QPromise can only be moved, while std::function needs closures that can be
    // copied; the execute and fail closures also have to reach the same promise.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    bool accepted = false;
    {
        // The flags and the queue length are tested in the same hold of m_lock that adds the
        // operation. The scope closes before the co_await below, so the lock is not held while the
        // coroutine is suspended.
        std::lock_guard lock(m_lock);
        if (m_started && !m_finished && !m_stopRequested && m_operations.size() < maximumPendingDebuggerOperations) {
            m_operations.push_back(Operation{[promise, body] {
                                                 // Exceptions are stored in the promise, so a failing
                                                 // operation ends its own caller's request and does
                                                 // not escape into the code that runs the queue.
                                                 // finish() follows in both outcomes, because the
                                                 // caller resumes on a finished future.
                                                 try {
                                                     if constexpr (std::is_void_v<T>) body();
                                                     else promise->addResult(body());
                                                 } catch (...) {
                                                     promise->setException(std::current_exception());
                                                 }
                                                 promise->finish();
                                             },
                                             [promise](std::exception_ptr error) {
                                                 promise->setException(error);
                                                 promise->finish();
                                             }});
            accepted = true;
        }
    }
    if (!accepted) throw HarnessError(QStringLiteral("The debugger session is not accepting commands"));
    if constexpr (std::is_void_v<T>) {
        co_await platform::awaitFuture(future);
    } else {
        co_return co_await platform::awaitFuture(future);
    }
}

// Called inside queued operations, so it judges the state at the moment of execution. A request
// made while paused is refused if an earlier operation in the queue, such as a continue, has
// resumed the application by then.
void RunSession::requireState(AppRunState required, const char *message) const
{
    if (state() != required) throw HarnessError(QString::fromUtf8(message));
}

// Only asks for the stop: the operation ends when the adapter has accepted the request, and the
// state is not changed here. A Pause while already paused, or while an earlier one is still within
// its wait, succeeds without a new request. With pauseStopWait at 5 and acceptance at uptime 100,
// a Pause at 103 returns at once and one at 105 asks again.
QCoro::Task<> RunSession::pause()
{
    return enqueue<void>([this] {
        // A pause the adapter accepted stops the application soon after; one whose stop has not come
        // by then was never carried out, and the run (or a later Pause) asks again (its stop, whenever
        // it comes, is still taken for a requested pause).
        if (m_pauseRequested && !(m_pauseAcceptedAt && systemUptime() - *m_pauseAcceptedAt >= m_dependencies.timings.pauseStopWait))
            return;
        const AppRunState current = state();
        if (current == AppRunState::paused) return;
        if (current != AppRunState::running) throw HarnessError(QStringLiteral("Pause requires a running application"));
        if (!m_initialThreadID) throw HarnessError(QStringLiteral("No known application thread is available to pause"));
        // Set before the request goes out, with the old acceptance time cleared so that it is not
        // measured against this request. Failures from here on have to clear the flag again: left
        // set without an acceptance time, it would make the first check return early for later
        // Pauses.
        m_pauseRequested = true;
        m_pauseAcceptedAt.reset();
        if (!m_adapter) {
            m_pauseRequested = false;
            throw HarnessError(QStringLiteral("Debugger is not attached"));
        }
        try {
            m_adapter->request(QStringLiteral("pause"), {{"threadId", *m_initialThreadID}}, requestTimeout);
        } catch (...) {
            m_pauseRequested = false;
            throw;
        }
        m_pauseAcceptedAt = systemUptime();
    });
}

// Uses the adapter and the pause fields directly, without enqueue, so it must be called on the
// session's queue.
void RunSession::repeatUnansweredPause()
{
    // The adapter may accept a pause and never carry it out (lldb takes one that comes while the
    // application is still resuming as done): the run asks again, so that one Pause pauses it.
    if (!m_pauseRequested || !m_pauseAcceptedAt || !m_adapter || !m_initialThreadID || state() != AppRunState::running) return;
    if (systemUptime() - *m_pauseAcceptedAt < m_dependencies.timings.pauseStopWait) return;
    try {
        m_adapter->request(QStringLiteral("pause"), {{"threadId", *m_initialThreadID}}, requestTimeout);
        // A repeated request starts a new wait. With a wait of 5 seconds, an acceptance at uptime
        // 100 allows a repeat from 105 on, and the one after that 5 seconds after the repeat was
        // accepted.
        m_pauseAcceptedAt = systemUptime();
    } catch (const HarnessError &) {
        // Not answered this time (the run's journal holds the request): the pause is given up, and a
        // later Pause asks anew.
        m_pauseRequested = false;
        m_pauseAcceptedAt.reset();
    }
}

QCoro::Task<> RunSession::continueExecution()
{
    return enqueue<void>([this] {
        const AppRunState current = state();
        if (current == AppRunState::running) return;
        if (current != AppRunState::paused) throw HarnessError(QStringLiteral("This operation requires a stopped application"));
        const std::optional<std::int64_t> thread = m_stoppedThreadID ? m_stoppedThreadID : m_initialThreadID;
        if (!thread) throw HarnessError(QStringLiteral("No stopped thread is available"));
        if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
        m_adapter->request(QStringLiteral("continue"), {{"threadId", *thread}}, requestTimeout);
        // Cleared only after the adapter has accepted. If the request throws, the state stays
        // paused and the stopped thread is kept, so Continue can be tried again.
        m_stoppedThreadID.reset();
        publish(AppRunState::running);
    });
}

QCoro::Task<QList<DebugThread>> RunSession::threads()
{
    return enqueue<QList<DebugThread>>([this] {
        requireState(AppRunState::paused, "This operation requires a stopped application");
        if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
        const nlohmann::json body = m_adapter->request(QStringLiteral("threads"), nlohmann::json::object(), requestTimeout);
        QList<DebugThread> result;
        for (const nlohmann::json &item : objects(body, "threads")) {
            const auto id = optionalMember<std::int64_t>(item, "id");
            if (!id) continue;
            result.push_back({*id, optionalMember<QString>(item, "name").value_or(QStringLiteral("Thread ") + QString::number(*id))});
        }
        return result;
    });
}

QCoro::Task<QList<DebugFrame>> RunSession::stackTrace(std::int64_t threadID, std::int64_t startFrame, std::int64_t levels)
{
    return enqueue<QList<DebugFrame>>([this, threadID, startFrame, levels] {
        requireState(AppRunState::paused, "This operation requires a stopped application");
        // levels must be at least 1 because the protocol reads 0 as a request for all frames,
        // which would defeat the page limit.
        if (startFrame < 0 || levels < 1 || levels > maximumPageSize) throw HarnessError(QStringLiteral("Invalid debugger page range"));
        if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
        const nlohmann::json body = m_adapter->request(QStringLiteral("stackTrace"),
                                                       {{"threadId", threadID}, {"startFrame", startFrame}, {"levels", levels}}, requestTimeout);
        QList<DebugFrame> result;
        std::int64_t taken = 0;
        for (const nlohmann::json &item : objects(body, "stackFrames")) {
            // Counts entries looked at, not frames kept, in case the adapter sends more than was
            // asked for. With levels 2 and three entries of which the second has no id, the result
            // is the first frame alone and the third entry is not used.
            if (taken++ >= levels) break;
            const auto id = optionalMember<std::int64_t>(item, "id");
            if (!id) continue;
            DebugFrame frame;
            frame.id = *id;
            frame.name = optionalMember<QString>(item, "name").value_or(QStringLiteral("Unknown frame"));
            frame.sourcePath = optionalMember<QString>(item, {"source", "path"});
            frame.line = optionalMember<std::int64_t>(item, "line");
            frame.instructionPointer = optionalMember<QString>(item, "instructionPointerReference");
            result.push_back(frame);
        }
        return result;
    });
}

QCoro::Task<QList<DebugScope>> RunSession::scopes(std::int64_t frameID)
{
    return enqueue<QList<DebugScope>>([this, frameID] {
        requireState(AppRunState::paused, "This operation requires a stopped application");
        if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
        const nlohmann::json body = m_adapter->request(QStringLiteral("scopes"), {{"frameId", frameID}}, requestTimeout);
        QList<DebugScope> result;
        qsizetype taken = 0;
        for (const nlohmann::json &item : objects(body, "scopes")) {
            if (taken++ >= maximumScopes) break;
            const auto reference = optionalMember<std::int64_t>(item, "variablesReference");
            // The reference is what a later variables request needs, so a scope without one is
            // dropped, though it still counts towards the limit above.
            if (!reference) continue;
            result.push_back({optionalMember<QString>(item, "name").value_or(QStringLiteral("Scope")), *reference,
                              optionalMember<bool>(item, "expensive").value_or(false)});
        }
        return result;
    });
}

QCoro::Task<QList<DebugVariable>> RunSession::variables(std::int64_t reference, std::int64_t start, std::int64_t count)
{
    return enqueue<QList<DebugVariable>>([this, reference, start, count] {
        requireState(AppRunState::paused, "This operation requires a stopped application");
        if (start < 0 || count < 1 || count > maximumPageSize) throw HarnessError(QStringLiteral("Invalid debugger page range"));
        if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
        // A capability that was not announced is treated as no paging. In the protocol a count of
        // 0 means all variables, so that is what such an adapter is sent.
        const bool pages = optionalMember<bool>(m_capabilities, "supportsVariablePaging").value_or(false);
        const nlohmann::json body = m_adapter->request(
            QStringLiteral("variables"),
            {{"variablesReference", reference}, {"start", pages ? start : 0}, {"count", pages ? count : 0}}, requestTimeout);
        const std::vector<nlohmann::json> items = objects(body, "variables");
        // Without paging the adapter sends the whole list and the page is cut here.
        const std::size_t first = pages ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(start, static_cast<std::int64_t>(items.size())));
        QList<DebugVariable> result;
        // The count is enforced here for both kinds of adapter. Without paging, start 10 and count
        // 5 on 12 items return items 10 and 11, while start 50 is cut to 12 and gives an empty
        // page. With paging the loop starts at 0, as the adapter has already skipped the earlier
        // items.
        for (std::size_t i = first; i < items.size() && result.size() < count; ++i) {
            result.push_back(variableFrom(items[i]));
        }
        return result;
    });
}

QCoro::Task<QString> RunSession::evaluate(QString expression, std::optional<std::int64_t> frameID)
{
    return enqueue<QString>([this, expression, frameID] {
        requireState(AppRunState::paused, "This operation requires a stopped application");
        const QByteArray utf8 = expression.toUtf8();
        if (utf8.isEmpty() || static_cast<std::size_t>(utf8.size()) > maximumExpressionBytes || utf8.contains('\0'))
            throw HarnessError(QStringLiteral("Invalid LLDB command"));
        const QString stream = QStringLiteral("debugger.command");
        // Recorded before the adapter is tried, so a command that fails still stands above its
        // error in the stream. Commands refused by the checks above leave no entry.
        m_session->appendStream(stream, "(lldb) " + utf8 + "\n");
        try {
            if (!m_adapter) throw HarnessError(QStringLiteral("Debugger is not attached"));
            nlohmann::json arguments = {{"expression", utf8.toStdString()}, {"context", "repl"}};
            if (frameID) arguments["frameId"] = *frameID;
            const nlohmann::json body = m_adapter->request(QStringLiteral("evaluate"), arguments, requestTimeout);
            const std::optional<QString> result = optionalMember<QString>(body, "result");
            if (!result) throw HarnessError(QStringLiteral("The debugger returned no result for this command"));
            QByteArray recorded = result->toUtf8();
            // The line break goes into the recorded copy only, so that the next entry starts on
            // its own line; the caller gets the adapter's text unchanged.
            if (!recorded.isEmpty() && !recorded.endsWith('\n')) recorded += '\n';
            m_session->appendStream(stream, recorded);
            return *result;
        } catch (...) {
            m_session->appendStream(stream, "error: " + platform::errorDescription(std::current_exception()).toUtf8() + "\n");
            throw;
        }
    });
}

} // namespace orvane
