#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace orvane {

// The newest output of each local terminal, kept for a controlling window, and the chunks queued for
// it while it is subscribed to a tab. Callable from any thread; its own lock is never held while the
// waiter is called.
class TerminalOutputRelay {
public:
    static constexpr qsizetype ringCapacity = 512 * 1024;

    struct Chunk {
        QUuid tab;
        QByteArray bytes; // empty: the tab's output starts over
    };

    // Appends to the tab's ring and, when the tab is subscribed, queues the chunk.
    void record(const QByteArray &bytes, const QUuid &tab);
    // Empties the tab's ring; a subscribed tab gets an empty chunk.
    void reset(const QUuid &tab);
    // Drops the tab's ring, subscription and pending chunks.
    void forget(const QUuid &tab);
    // Host side: marks the tab subscribed and queues its kept output.
    void subscribe(const QUuid &tab);
    void unsubscribe(const QUuid &tab);

    // The consumer's side: what is queued, oldest first, and the function called when more arrives.
    std::vector<Chunk> takePending();
    void setWaiter(std::function<void()> waiter);

    // The tab's kept output, oldest byte first.
    QByteArray kept(const QUuid &tab) const;

private:
    struct Ring {
        QByteArray storage; // ringCapacity bytes once used
        qsizetype start = 0;
        qsizetype size = 0;
        void append(const char *data, qsizetype length);
        QByteArray contents() const;
    };

    void queue(std::unique_lock<std::mutex> &guard, Chunk chunk);

    mutable std::mutex m_lock;
    std::map<QUuid, Ring> m_rings;
    std::set<QUuid> m_subscribed;
    std::vector<Chunk> m_pending;
    std::function<void()> m_waiter;
};

} // namespace orvane
