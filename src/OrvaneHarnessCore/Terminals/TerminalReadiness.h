#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace orvane {

// One process-wide epoll thread that watches the descriptors of every terminal (pseudo-terminals and
// pidfds). A watched descriptor fires once and then stays disarmed until it is armed again, so a
// suspended reader costs nothing and no thread blocks per terminal. Handlers run on the watch thread and
// must only hand the event on (post to a queue).
class TerminalReadiness {
public:
    using Handler = std::function<void()>;
    // What a watch waits for: data to read (or a hang-up), or room to write.
    enum class Interest { input, output };

    static TerminalReadiness &shared();

    TerminalReadiness();
    ~TerminalReadiness();
    TerminalReadiness(const TerminalReadiness &) = delete;
    TerminalReadiness &operator=(const TerminalReadiness &) = delete;

    // Watches the descriptor for its interest or a hang-up, armed or not; 0 and the token, or an errno.
    // One descriptor takes one watch: a second interest in the same file needs a dup of it.
    int add(int fd, bool armed, Handler handler, std::uint64_t *token, Interest interest = Interest::input);
    // Fires the handler once at the next readiness.
    void arm(std::uint64_t token);
    // Stops watching before the descriptor is closed; a handler already running may still finish.
    void remove(std::uint64_t token);

private:
    struct Watch {
        int fd = -1;
        Handler handler;
        std::uint32_t events = 0;
    };
    void run();

    int m_epoll = -1;
    int m_wake = -1;
    std::mutex m_lock;
    std::map<std::uint64_t, Watch> m_watches;
    std::uint64_t m_next = 1;
    std::thread m_thread;
};

} // namespace orvane
