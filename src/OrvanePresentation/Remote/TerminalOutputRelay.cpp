#include "OrvanePresentation/Remote/TerminalOutputRelay.h"

#include <algorithm>
#include <cstring>

namespace orvane {

void TerminalOutputRelay::Ring::append(const char *data, qsizetype length)
{
    if (length <= 0) return;
    if (storage.isEmpty()) storage.resize(ringCapacity);
    if (length >= ringCapacity) {
        std::memcpy(storage.data(), data + (length - ringCapacity), size_t(ringCapacity));
        start = 0;
        size = ringCapacity;
        return;
    }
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

void TerminalOutputRelay::queue(std::unique_lock<std::mutex> &guard, Chunk chunk)
{
    m_pending.push_back(std::move(chunk));
    const std::function<void()> waiter = m_waiter;
    guard.unlock();
    if (waiter) waiter();
}

void TerminalOutputRelay::record(const QByteArray &bytes, const QUuid &tab)
{
    std::unique_lock guard(m_lock);
    m_rings[tab].append(bytes.constData(), bytes.size());
    if (m_subscribed.contains(tab)) queue(guard, Chunk{tab, bytes});
}

void TerminalOutputRelay::reset(const QUuid &tab)
{
    std::unique_lock guard(m_lock);
    if (const auto found = m_rings.find(tab); found != m_rings.end()) {
        found->second.start = 0;
        found->second.size = 0;
    }
    if (m_subscribed.contains(tab)) queue(guard, Chunk{tab, QByteArray()});
}

void TerminalOutputRelay::forget(const QUuid &tab)
{
    std::lock_guard guard(m_lock);
    m_rings.erase(tab);
    m_subscribed.erase(tab);
    std::erase_if(m_pending, [&](const Chunk &chunk) { return chunk.tab == tab; });
}

void TerminalOutputRelay::subscribe(const QUuid &tab)
{
    std::unique_lock guard(m_lock);
    m_subscribed.insert(tab);
    const auto found = m_rings.find(tab);
    queue(guard, Chunk{tab, found == m_rings.end() ? QByteArray() : found->second.contents()});
}

void TerminalOutputRelay::unsubscribe(const QUuid &tab)
{
    std::lock_guard guard(m_lock);
    m_subscribed.erase(tab);
    std::erase_if(m_pending, [&](const Chunk &chunk) { return chunk.tab == tab; });
}

std::vector<TerminalOutputRelay::Chunk> TerminalOutputRelay::takePending()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_pending, {});
}

void TerminalOutputRelay::setWaiter(std::function<void()> waiter)
{
    std::lock_guard guard(m_lock);
    m_waiter = std::move(waiter);
}

QByteArray TerminalOutputRelay::kept(const QUuid &tab) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_rings.find(tab);
    return found == m_rings.end() ? QByteArray() : found->second.contents();
}

} // namespace orvane
