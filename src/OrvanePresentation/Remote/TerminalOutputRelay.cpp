/*
 * Keeps a bounded history of each terminal's output and streams new output to one coroutine that
 * awaits batches. Output goes into the tab's ring first and then, for a subscribed tab, into a
 * shared queue; a parked consumer takes the whole queue at once. Methods that may wake the
 * consumer take the waiter and its batch out under the lock as a Handoff and resume it once the
 * lock is released, because the resumed coroutine may call straight back into the relay. Whenever
 * the lock is free, a waiter and a non-empty queue do not coexist.
 */
#include "OrvanePresentation/Remote/TerminalOutputRelay.h"

#include <algorithm>
#include <cstring>

namespace orvane {

void TerminalOutputRelay::Ring::append(const char *data, qsizetype length)
{
    if (length <= 0) return;
    if (storage.isEmpty()) storage.resize(ringCapacity);
    // No more than the last ringCapacity bytes of such a chunk can be kept, so the old content is
    // dropped and the ring restarts at offset 0.
    if (length >= ringCapacity) {
        std::memcpy(storage.data(), data + (length - ringCapacity), size_t(ringCapacity));
        start = 0;
        size = ringCapacity;
        return;
    }
    // With start 0 and size 524280, for example, 20 more bytes put 8 at offset 524280 and 12 at
    // offset 0; grown is 524300, so start moves to 12 and size becomes 524288.
    qsizetype end = (start + size) % ringCapacity;
    const qsizetype first = std::min(length, ringCapacity - end);
    std::memcpy(storage.data() + end, data, size_t(first));
    std::memcpy(storage.data(), data + first, size_t(length - first));
    const qsizetype grown = size + length;
    if (grown > ringCapacity) {
        start = (start + (grown - ringCapacity)) % ringCapacity;
        size = ringCapacity;
    } else {
        size = grown;
    }
}

QByteArray TerminalOutputRelay::Ring::contents() const
{
    QByteArray result;
    result.reserve(size);
    const qsizetype first = std::min(size, ringCapacity - start);
    result.append(storage.constData() + start, first);
    result.append(storage.constData(), size - first);
    return result;
}

TerminalOutputRelay::Handoff TerminalOutputRelay::queue(Chunk chunk)
{
    m_pendingBytes += chunk.bytes.size();
    m_pending.push_back(std::move(chunk));
    if (m_pendingBytes > pendingLimit) {
        // Start every watched tab over from its newest output, sharing half the bound between them so
        // that the queue does not overflow again at the next chunk.
        m_pending.clear();
        m_pendingBytes = 0;
        // Half the limit is 8 MiB and a ring holds at most 512 KiB, so the share starts to trim
        // full rings at 17 watched tabs: 8388608 / 17 gives 493447 bytes each.
        const qsizetype share = (pendingLimit / 2) / qsizetype(std::max<std::size_t>(m_subscribed.size(), 1));
        for (const QUuid &tab : m_subscribed) {
            const auto found = m_rings.find(tab);
            // The ring already holds the chunk that caused the overflow, since record() appends to
            // it before queueing.
            QByteArray backlog = found == m_rings.end() ? QByteArray() : found->second.contents();
            if (backlog.size() > share) backlog = backlog.right(share);
            m_pendingBytes += backlog.size();
            m_pending.push_back(Chunk{tab, std::move(backlog)});
        }
    }
    if (!m_waiter || m_pending.empty()) return std::nullopt;
    Handoff handoff = std::make_pair(*m_waiter, std::exchange(m_pending, {}));
    m_pendingBytes = 0;
    m_waiter.reset();
    return handoff;
}

void TerminalOutputRelay::resume(Handoff handoff)
{
    if (!handoff) return;
    // The awaiter lives in the suspended coroutine's frame, so the batch has to be stored before
    // resume(); afterwards that frame may be gone.
    handoff->first.awaiter->m_batch = std::move(handoff->second);
    handoff->first.handle.resume();
}

void TerminalOutputRelay::removePending(const QUuid &tab)
{
    // The predicate also keeps m_pendingBytes in step, subtracting each chunk as it is dropped.
    std::erase_if(m_pending, [&](const Chunk &chunk) {
        if (chunk.tab != tab) return false;
        m_pendingBytes -= chunk.bytes.size();
        return true;
    });
}

void TerminalOutputRelay::record(const QByteArray &bytes, const QUuid &tab)
{
    if (bytes.isEmpty()) return;
    Handoff handoff;
    {
        std::lock_guard guard(m_lock);
        m_rings[tab].append(bytes.constData(), bytes.size());
        if (m_subscribed.contains(tab)) handoff = queue(Chunk{tab, bytes});
    }
    resume(std::move(handoff));
}

void TerminalOutputRelay::reset(const QUuid &tab)
{
    Handoff handoff;
    {
        std::lock_guard guard(m_lock);
        Ring &ring = m_rings[tab];
        ring.start = 0;
        ring.size = 0;
        if (m_subscribed.contains(tab)) handoff = queue(Chunk{tab, QByteArray()});
    }
    resume(std::move(handoff));
}

void TerminalOutputRelay::forget(const QUuid &tab)
{
    std::lock_guard guard(m_lock);
    m_rings.erase(tab);
    m_subscribed.erase(tab);
    removePending(tab);
}

void TerminalOutputRelay::subscribe(const QUuid &tab)
{
    Handoff handoff;
    {
        std::lock_guard guard(m_lock);
        m_subscribed.insert(tab);
        const auto found = m_rings.find(tab);
        handoff = queue(Chunk{tab, found == m_rings.end() ? QByteArray() : found->second.contents()});
    }
    resume(std::move(handoff));
}

void TerminalOutputRelay::unsubscribe(const QUuid &tab)
{
    std::lock_guard guard(m_lock);
    m_subscribed.erase(tab);
    removePending(tab);
}

void TerminalOutputRelay::unsubscribeAll()
{
    std::lock_guard guard(m_lock);
    m_subscribed.clear();
    m_pending.clear();
    m_pendingBytes = 0;
}

bool TerminalOutputRelay::isSubscribed(const QUuid &tab) const
{
    std::lock_guard guard(m_lock);
    return m_subscribed.contains(tab);
}

QByteArray TerminalOutputRelay::output(const QUuid &tab) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_rings.find(tab);
    return found == m_rings.end() ? QByteArray() : found->second.contents();
}

qsizetype TerminalOutputRelay::pendingBytes() const
{
    std::lock_guard guard(m_lock);
    return m_pendingBytes;
}

QUuid TerminalOutputRelay::beginConsumer()
{
    std::lock_guard guard(m_lock);
    m_consumer = QUuid::createUuid();
    return *m_consumer;
}

void TerminalOutputRelay::stop()
{
    std::optional<Waiter> waiter;
    {
        std::lock_guard guard(m_lock);
        m_consumer.reset();
        m_subscribed.clear();
        m_pending.clear();
        m_pendingBytes = 0;
        waiter = std::exchange(m_waiter, std::nullopt);
    }
    if (waiter) resume(std::make_pair(*waiter, Batch()));
}

bool TerminalOutputRelay::NextAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::optional<Waiter> displaced;
    {
        std::lock_guard guard(m_relay.m_lock);
        if (!m_relay.m_consumer || *m_relay.m_consumer != m_consumer) return false; // an empty batch at once
        if (!m_relay.m_pending.empty()) {
            m_batch = std::exchange(m_relay.m_pending, {});
            m_relay.m_pendingBytes = 0;
            return false;
        }
        displaced = std::exchange(m_relay.m_waiter, Waiter{handle, this});
    }
    // Once the lock is released, another thread may resume this coroutine and destroy the awaiter,
    // so from here on the code uses locals and no members.
    if (displaced) resume(std::make_pair(*displaced, Batch()));
    return true;
}

} // namespace orvane
