#pragma once
#include <functional>

namespace orvane {

// The one thread every child process of the application is started from. A child asks the kernel to
// end it when the thread that started it ends (the parent-death signal follows that thread, not the
// process), so this thread lives as long as the application: started on first use, never stopped. A pool
// thread that idles out would take its children with it.
class SpawnThread {
public:
    // Runs `start` on the spawn thread and returns once it has run, with what it threw. In a process
    // forked from the application, which has no spawn thread, it runs here.
    static void run(const std::function<void()> &start);
};

} // namespace orvane
