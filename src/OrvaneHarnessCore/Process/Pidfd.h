#pragma once
// Process file descriptors through the system calls: this C library's <sys/pidfd.h> lacks C++ linkage.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvane {

inline int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

inline int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace orvane
