#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <coroutine>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace orvane {

// The newest output of each local terminal, kept for a controlling window, and the chunks queued for
// its one consumer while it watches a tab. Callable from any thread; its own lock is never held while a
// waiting consumer is resumed.
class TerminalOutputRelay {
public:
    static constexpr qsizetype ringCapacity = 512 * 1024;
    // A consumer that stops taking output must not grow the host without end: past this many queued
    // bytes the queue is dropped and every watched tab starts over from its ring.
    static constexpr qsizetype pendingLimit = 16 * 1024 * 1024;

    struct Chunk {
        QUuid tab;
        QByteArray bytes; // empty: the tab's output starts over
        bool operator==(const Chunk &) const = default;
    };
    using Batch = std::vector<Chunk>;

    // Appends to the tab's ring and, when the tab is subscribed, queues the whole chunk.
    void record(const QByteArray &bytes, const QUuid &tab);
    // Empties the tab's ring; a subscribed tab gets an empty chunk.
    void reset(const QUuid &tab);
    // Drops the tab's ring, subscription and queued chunks.
    void forget(const QUuid &tab);
    // Marks the tab subscribed and queues a copy of its ring (empty bytes when it has none), also when
    // it was subscribed already.
    void subscribe(const QUuid &tab);
    // Drops the subscription and the queued chunks; the ring stays.
    void unsubscribe(const QUuid &tab);
    void unsubscribeAll();
    bool isSubscribed(const QUuid &tab) const;
    // The tab's kept output, oldest byte first.
    QByteArray output(const QUuid &tab) const;
    // Bytes queued and not yet handed out.
    qsizetype pendingBytes() const;

    // A new consumer identity; an earlier one gets only empty batches from then on.
    QUuid beginConsumer();
    // No consumer, no subscriptions, nothing queued; a parked consumer gets an empty batch. Rings stay.
    void stop();

    class NextAwaiter {
    public:
        NextAwaiter(TerminalOutputRelay &relay, QUuid consumer) : m_relay(relay), m_consumer(consumer) {}
        NextAwaiter(const NextAwaiter &) = delete;
        // g++ 12 moves an awaiter that a QCoro task awaits as a temporary before awaiting it (and fails
        // to compile without this); the relay learns the awaiter's address only in await_suspend.
        NextAwaiter(NextAwaiter &&) = default;
        NextAwaiter &operator=(const NextAwaiter &) = delete;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        Batch await_resume() { return std::move(m_batch); }

    private:
        friend class TerminalOutputRelay;
        TerminalOutputRelay &m_relay;
        QUuid m_consumer;
        Batch m_batch;
    };
    // The queued batch, or a wait until one is queued. A consumer that is not the current one gets an
    // empty batch at once; a second call of the current one resumes the first with an empty batch. The
    // caller resumes on the thread that queued the batch.
    NextAwaiter next(const QUuid &consumer) { return NextAwaiter(*this, consumer); }

private:
    struct Ring {
        QByteArray storage; // ringCapacity bytes once used
        qsizetype start = 0;
        qsizetype size = 0;
        void append(const char *data, qsizetype length);
        QByteArray contents() const;
    };
    struct Waiter {
        std::coroutine_handle<> handle;
        NextAwaiter *awaiter = nullptr;
    };
    using Handoff = std::optional<std::pair<Waiter, Batch>>;

    // Under the lock: appends to the queue, bounds it, and takes a parked waiter with the whole queue.
    Handoff queue(Chunk chunk);
    static void resume(Handoff handoff);
    void removePending(const QUuid &tab);

    mutable std::mutex m_lock;
    std::map<QUuid, Ring> m_rings;
    std::set<QUuid> m_subscribed;
    Batch m_pending;
    qsizetype m_pendingBytes = 0;
    std::optional<Waiter> m_waiter;
    std::optional<QUuid> m_consumer;
};

} // namespace orvane
