/*
 * Runs one thread that waits in epoll and calls the handler of each descriptor that becomes ready.
 * Each watch is known by a token, which epoll returns with the event and which run() looks up in
 * the map under the lock. A write to the eventfd ends the thread.
 */
#include "OrvaneHarnessCore/Terminals/TerminalReadiness.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvane {

namespace {
// Watch tokens count up from 1, so none of them can be mistaken for the wake event.
constexpr std::uint64_t wakeToken = 0;
constexpr int batch = 64;
std::uint32_t eventsOf(TerminalReadiness::Interest interest)
{
    return (interest == TerminalReadiness::Interest::input ? EPOLLIN : EPOLLOUT) | EPOLLONESHOT;
}
} // namespace

TerminalReadiness &TerminalReadiness::shared()
{
    static TerminalReadiness readiness;
    return readiness;
}

TerminalReadiness::TerminalReadiness()
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = wakeToken;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    // Started last, because run() uses the epoll descriptor at once.
    m_thread = std::thread([this] { run(); });
}

TerminalReadiness::~TerminalReadiness()
{
    const std::uint64_t one = 1;
    while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
    // Handlers still registered (a terminal whose child never ended) are released while this object
    // still works, since what they hold may call remove().
    std::map<std::uint64_t, Watch> watches;
    {
        // The swap empties the map under the lock and leaves the handlers to be destroyed after it
        // is released; a remove() they cause can then take the lock and finds nothing.
        std::lock_guard lock(m_lock);
        watches.swap(m_watches);
    }
    watches.clear();
    ::close(m_wake);
    ::close(m_epoll);
}

int TerminalReadiness::add(int fd, bool armed, Handler handler, std::uint64_t *token, Interest interest)
{
    // Held until the token is stored: run() needs the same lock to find the handler, so a
    // descriptor that is ready at once cannot fire before the caller's token is set.
    std::lock_guard lock(m_lock);
    const std::uint64_t next = m_next++;
    m_watches[next] = Watch{fd, std::move(handler), eventsOf(interest)};
    epoll_event event{};
    // With no interest set, epoll still reports a hang-up or error, so even an unarmed watch can
    // fire once for those.
    event.events = armed ? eventsOf(interest) : EPOLLONESHOT;
    event.data.u64 = next;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        // Saved first, since erasing the entry may change errno.
        const int error = errno;
        m_watches.erase(next);
        return error;
    }
    *token = next;
    return 0;
}

void TerminalReadiness::arm(std::uint64_t token)
{
    std::lock_guard lock(m_lock);
    const auto found = m_watches.find(token);
    if (found == m_watches.end()) return;
    epoll_event event{};
    event.events = found->second.events;
    event.data.u64 = token;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, found->second.fd, &event);
}

void TerminalReadiness::remove(std::uint64_t token)
{
    Handler released;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_watches.find(token);
        if (found == m_watches.end()) return;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, found->second.fd, nullptr);
        released = std::move(found->second.handler);
        m_watches.erase(found);
    }
    // The handler (and what it holds) ends outside the lock.
}

void TerminalReadiness::run()
{
    epoll_event events[batch];
    for (;;) {
        const int count = ::epoll_wait(m_epoll, events, batch, -1);
        if (count < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == wakeToken) return;
            Handler handler;
            {
                std::lock_guard lock(m_lock);
                const auto found = m_watches.find(events[i].data.u64);
                // The watch may have been removed after epoll_wait returned this event; tokens are
                // not reused, so a stale one finds nothing.
                if (found == m_watches.end()) continue;
                // Copied so that the call runs without the lock: the handler may call arm() or
                // remove(), and stays alive even if its entry is erased meanwhile.
                handler = found->second.handler;
            }
            if (handler) handler();
        }
    }
}

} // namespace orvane
