#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include "OrvaneHarnessCore/Process/Pidfd.h"
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int maximumSeeds = 4096;
constexpr int maximumPasses = 64;

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    uid_t effectiveUid = 0;
    bool zombie = false;
    uint64_t startSeconds = 0;
    uint64_t startMicroseconds = 0;
};

int readSmallFile(const char *path, char *buffer, size_t size, size_t *length)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    size_t used = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            close(fd);
            return e;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (used == size - 1) break;
    }
    close(fd);
    buffer[used] = '\0';
    *length = used;
    return 0;
}

// Reads state, parent, start time and effective user of a process; 0 or an errno (ESRCH when gone).
int queryProcess(pid_t pid, ProcessInfo *info)
{
    if (pid <= 0) return ESRCH;
    char path[64];
    char buffer[4096];
    size_t length = 0;
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int e = readSmallFile(path, buffer, sizeof buffer, &length);
    if (e != 0) return e == ENOENT ? ESRCH : e;
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    char *close = std::strrchr(buffer, ')');
    if (!close) return EIO;
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    unsigned long long startTicks = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    // priority nice threads itrealvalue starttime
    if (std::sscanf(close + 1,
                    " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                    &parent, &group, &session, &startTicks)
        != 5)
        return EIO;

    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    e = readSmallFile(path, buffer, sizeof buffer, &length);
    if (e != 0) return e == ENOENT ? ESRCH : e;
    const char *uidLine = std::strstr(buffer, "\nUid:");
    unsigned real = 0, effective = 0;
    if (!uidLine || std::sscanf(uidLine + 5, " %u %u", &real, &effective) != 2) return EIO;

    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const auto ticks = static_cast<uint64_t>(ticksPerSecond > 0 ? ticksPerSecond : 100);
    info->pid = pid;
    info->parent = parent;
    info->group = group;
    info->session = session;
    info->effectiveUid = effective;
    info->zombie = state == 'Z' || state == 'X';
    info->startSeconds = startTicks / ticks;
    info->startMicroseconds = (startTicks % ticks) * 1000000u / ticks;
    return 0;
}

bool sameStart(const ProcessInfo &info, const orvane_process_identity &identity)
{
    return info.startSeconds == identity.start_seconds && info.startMicroseconds == identity.start_microseconds;
}

// Whether a failed pidfd_open says that pidfds cannot be had here at all: the kernel lacks the call, or
// a seccomp profile refuses it.
bool pidfdsRefused(int error)
{
    return error == ENOSYS || error == EPERM || error == EACCES;
}

void closeIfOpen(int fd)
{
    if (fd >= 0) close(fd);
}

// Spawn attributes of a terminal's child: default dispositions for every signal, an empty mask.
int prepareAttributes(posix_spawnattr_t *attributes)
{
    int e = posix_spawnattr_init(attributes);
    if (e != 0) return e;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if ((e = posix_spawnattr_setsigdefault(attributes, &all)) != 0 || (e = posix_spawnattr_setsigmask(attributes, &none)) != 0
        || (e = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) != 0) {
        posix_spawnattr_destroy(attributes);
        return e;
    }
    return 0;
}

void killAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Calls `visit` with every live process of this user but this one, until it returns false. False when
// /proc cannot be read.
template <typename Visit>
bool forEachUserProcess(Visit visit)
{
    DIR *proc = opendir("/proc");
    if (!proc) return false;
    const pid_t self = getpid();
    const uid_t uid = geteuid();
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        ProcessInfo info;
        if (queryProcess(static_cast<pid_t>(pid), &info) != 0) continue;
        if (info.effectiveUid != uid || info.zombie) continue;
        if (!visit(info)) break;
    }
    closedir(proc);
    return true;
}

// What a child started by orvane_spawn needs before it runs its program.
struct TiedChild {
    const char *executable;
    char *const *argv;
    char *const *envp;
    const char *directory;
    int streams[3]; // become 0, 1 and 2
    pid_t parent;
    int report = -1; // write end of a close-on-exec pipe: an errno when the child cannot run its program
};

[[noreturn]] void failTiedChild(const TiedChild &child, int e)
{
    const int32_t value = e != 0 ? e : EIO;
    while (write(child.report, &value, sizeof value) < 0 && errno == EINTR) {
    }
    _exit(127);
}

[[noreturn]] void runTiedChild(const TiedChild &child)
{
    const auto fail = [&child](int e) { failTiedChild(child, e); };
    // Asked to end with the thread that started it: the application, when that thread is its spawn
    // thread. A parent already gone by now would never send the signal.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    if (getppid() != child.parent) fail(ESRCH);
    if (setpgid(0, 0) != 0) fail(errno);
    for (int target = 0; target < 3; ++target) {
        const int source = child.streams[target];
        // dup2 onto itself keeps close-on-exec.
        if (source == target ? fcntl(target, F_SETFD, 0) != 0 : dup2(source, target) < 0) fail(errno);
    }
    if (chdir(child.directory) != 0) fail(errno);
    // Nothing but 0-2 reaches the program; the report pipe closes with the exec.
    const unsigned report = unsigned(child.report);
    if ((report > 3 && syscall(SYS_close_range, 3U, report - 1, 0U) != 0) || syscall(SYS_close_range, report + 1, ~0U, 0U) != 0) fail(errno);
    // Handlers end with the exec by themselves; ignored signals would not.
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current{};
        if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(child.executable, child.argv, child.envp);
    failTiedChild(child, errno);
}

// vfork: the child borrows this thread's memory until its exec, so starting one costs no copy of the
// application's pages, and this thread waits until it has exec'd or failed. Every signal stays blocked
// meanwhile, so no handler of the application runs in the child. (Where vfork is a fork, under a
// thread sanitizer, the report pipe still tells the outcome.)
int startTiedChild(TiedChild child, pid_t *pid)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    // Out of the way of 0-2, which the child fills.
    if (report[1] < 3) {
        const int moved = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        const int e = errno;
        close(report[1]);
        if (moved < 0) {
            close(report[0]);
            return e;
        }
        report[1] = moved;
    }
    child.report = report[1];
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t started = vfork();
    if (started == 0) runTiedChild(child);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (started < 0) {
        close(report[0]);
        return forkError;
    }
    int32_t failure = 0;
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        while (waitpid(started, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failure != 0 ? failure : EIO;
    }
    *pid = started;
    return 0;
}

} // namespace

extern "C" {

int orvane_process_identify(pid_t pid, orvane_process_identity *identity)
{
    ProcessInfo info;
    const int e = queryProcess(pid, &info);
    if (e != 0) return e;
    if (info.effectiveUid != geteuid()) return EPERM;
    identity->pid = pid;
    identity->start_seconds = info.startSeconds;
    identity->start_microseconds = info.startMicroseconds;
    return 0;
}

int orvane_process_matches(orvane_process_identity identity)
{
    ProcessInfo info;
    const int e = queryProcess(identity.pid, &info);
    if (e == ESRCH || e == ENOENT) return 0;
    if (e != 0) return -e;
    return !info.zombie && sameStart(info, identity) ? 1 : 0;
}

int orvane_process_signal(int signal_number, orvane_process_identity identity)
{
    if (identity.pid <= 0) return 0;
    // Hold the process through a pidfd first, so the pid cannot be handed to another process between the
    // identity check and the signal.
    const int pidfd = orvane::pidfdOpen(identity.pid);
    if (pidfd < 0 && errno == ESRCH) return 0;
    if (pidfd < 0 && !pidfdsRefused(errno)) return errno;
    const int matched = orvane_process_matches(identity);
    int result = 0;
    if (matched < 0) {
        result = -matched;
    } else if (matched == 1) {
        const int sent = pidfd >= 0 ? orvane::pidfdSendSignal(pidfd, signal_number) : kill(identity.pid, signal_number);
        if (sent != 0 && errno != ESRCH) result = errno;
    }
    if (pidfd >= 0) close(pidfd);
    return result;
}

int orvane_process_group_signal(int signal_number, orvane_process_identity identity)
{
    if (identity.pid <= 0) return 0;
    const int pidfd = orvane::pidfdOpen(identity.pid);
    if (pidfd < 0 && errno == ESRCH) return 0;
    if (pidfd < 0 && !pidfdsRefused(errno)) return errno;
    ProcessInfo info;
    const int e = queryProcess(identity.pid, &info);
    int result = 0;
    if (e != 0) {
        result = e == ESRCH ? 0 : e;
    } else if (sameStart(info, identity)) {
        // A leader that has ended but is not yet reaped still holds its number, and its group may still
        // have members.
        if (info.group == identity.pid && info.group != getpgrp()) {
            if (kill(-identity.pid, signal_number) != 0 && errno != ESRCH) result = errno;
        } else if (!info.zombie) {
            const int sent = pidfd >= 0 ? orvane::pidfdSendSignal(pidfd, signal_number) : kill(identity.pid, signal_number);
            if (sent != 0 && errno != ESRCH) result = errno;
        }
    }
    if (pidfd >= 0) close(pidfd);
    return result;
}

int orvane_list_user_processes(const orvane_process_identity *seeds, int seed_count, orvane_process_identity *output,
                               int capacity)
{
    if (seed_count <= 0) return 0;
    if (seed_count > maximumSeeds) return -EOVERFLOW;

    std::vector<ProcessInfo> processes;
    try {
        // Sized to what /proc holds, however many processes the user has.
        if (!forEachUserProcess([&](const ProcessInfo &info) {
                processes.push_back(info);
                return true;
            }))
            return -EOVERFLOW;
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    }

    std::vector<char> marked(processes.size(), 0);
    std::vector<size_t> work;
    for (size_t i = 0; i < processes.size(); ++i) {
        for (int s = 0; s < seed_count; ++s) {
            if (processes[i].pid == seeds[s].pid && sameStart(processes[i], seeds[s])) {
                marked[i] = 1;
                work.push_back(i);
                break;
            }
        }
    }
    for (int pass = 0; pass < maximumPasses; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < processes.size(); ++i) {
            if (marked[i]) continue;
            for (size_t w = 0; w < work.size(); ++w) {
                const ProcessInfo &parent = processes[work[w]];
                if (processes[i].parent != parent.pid) continue;
                // A reused parent pid is not followed: the parent must still have its recorded start.
                ProcessInfo current;
                if (queryProcess(parent.pid, &current) != 0 || current.startSeconds != parent.startSeconds
                    || current.startMicroseconds != parent.startMicroseconds)
                    continue;
                marked[i] = 1;
                work.push_back(i);
                changed = true;
                break;
            }
        }
        if (!changed) break;
    }

    int written = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (!marked[i]) continue;
        if (written >= capacity) return -EOVERFLOW;
        output[written++] = {processes[i].pid, processes[i].startSeconds, processes[i].startMicroseconds};
    }
    return written;
}

int orvane_list_process_table(orvane_process_entry *output, int capacity)
{
    int written = 0;
    if (!forEachUserProcess([&](const ProcessInfo &info) {
            if (written >= capacity) {
                written = -EOVERFLOW;
                return false;
            }
            output[written++] = {{info.pid, info.startSeconds, info.startMicroseconds}, info.parent, info.session};
            return true;
        }))
        return -ENOENT;
    return written;
}

int orvane_list_marked_processes(const char *entry, size_t length, orvane_process_identity *output, int capacity)
{
    DIR *proc = opendir("/proc");
    if (!proc) return 0;
    int written = 0;
    try {
        const pid_t self = getpid();
        const uid_t uid = geteuid();
        std::vector<char> environment;
        while (dirent *item = readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(item->d_name, &end, 10);
            if (*end != '\0' || pid <= 0 || pid == self) continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
            // Another user's processes, and those that forbid it, cannot be read: they are not ours.
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            environment.clear();
            char chunk[16384];
            for (;;) {
                const ssize_t n = read(fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                environment.insert(environment.end(), chunk, chunk + n);
            }
            close(fd);
            bool marked = false;
            for (size_t at = 0; at < environment.size() && !marked;) {
                const void *nul = std::memchr(environment.data() + at, '\0', environment.size() - at);
                const size_t stop = nul ? size_t(static_cast<const char *>(nul) - environment.data()) : environment.size();
                marked = stop - at == length && std::memcmp(environment.data() + at, entry, length) == 0;
                at = stop + 1;
            }
            if (!marked) continue;
            ProcessInfo info;
            if (queryProcess(static_cast<pid_t>(pid), &info) != 0 || info.effectiveUid != uid || info.zombie) continue;
            if (written >= capacity) {
                written = -EOVERFLOW;
                break;
            }
            output[written++] = {info.pid, info.startSeconds, info.startMicroseconds};
        }
    } catch (const std::bad_alloc &) {
        written = -ENOMEM;
    }
    closedir(proc);
    return written;
}

int orvane_list_session_processes(orvane_process_identity leader, orvane_process_identity *output, int capacity)
{
    if (leader.pid <= 0) return 0;
    // While any process of the session lives, the kernel keeps its leader's pid from being reused: a
    // process that holds the pid now with another start time means the session is gone, and what carries
    // its number belongs to a newer one.
    ProcessInfo holder;
    const int held = queryProcess(leader.pid, &holder);
    if (held == 0 && !sameStart(holder, leader)) return 0;
    if (held != 0 && held != ESRCH) return -held;

    int written = 0;
    if (!forEachUserProcess([&](const ProcessInfo &info) {
            if (info.session != leader.pid) return true;
            if (written >= capacity) {
                written = -EOVERFLOW;
                return false;
            }
            output[written++] = {info.pid, info.startSeconds, info.startMicroseconds};
            return true;
        }))
        return -ENOENT;
    return written;
}

int orvane_spawn(const char *executable, char *const argv[], char *const envp[], const char *directory, pid_t *pid,
                 int *stdin_fd, int *stdout_fd, int *stderr_fd)
{
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]}) closeIfOpen(fd);
        return e;
    }
    const int e = startTiedChild(TiedChild{executable, argv, envp, directory, {input[0], output[1], error[1]}, getpid()}, pid);
    if (e != 0) {
        for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]}) closeIfOpen(fd);
        return e;
    }
    close(input[0]);
    close(output[1]);
    close(error[1]);
    *stdin_fd = input[1];
    *stdout_fd = output[0];
    *stderr_fd = error[0];
    return 0;
}

int orvane_wait_exit(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) return -errno;
    }
    if (WIFSTOPPED(status)) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int orvane_await_exit(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno != EINTR) return -errno;
    }
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128 + info.si_status;
    return info.si_status & 0xFF;
}

int orvane_spawn_pty(const char *executable, char *const argv[], char *const envp[], const char *directory,
                     uint16_t columns, uint16_t rows, pid_t *pid, int *primary_fd)
{
    return orvane_spawn_pty_within(executable, argv, envp, directory, columns, rows, 10000, pid, primary_fd);
}

int orvane_spawn_pty_within(const char *executable, char *const argv[], char *const envp[], const char *directory,
                            uint16_t columns, uint16_t rows, int report_limit_ms, pid_t *pid, int *primary_fd)
{
    int primary = -1, secondary = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (openpty(&primary, &secondary, nullptr, nullptr, &size) != 0) return errno;

    int status[2] = {-1, -1};
    int statusWrite = -1;
    auto closeAll = [&] {
        for (int fd : {primary, secondary, status[0], status[1], statusWrite}) closeIfOpen(fd);
    };
    if (pipe2(status, O_CLOEXEC) != 0 || fcntl(primary, F_SETFD, FD_CLOEXEC) != 0 || fcntl(secondary, F_SETFD, FD_CLOEXEC) != 0) {
        const int e = errno;
        closeAll();
        return e;
    }
    // Out of the way of 0-3, which the file actions fill.
    statusWrite = fcntl(status[1], F_DUPFD_CLOEXEC, 10);
    if (statusWrite < 0) {
        const int e = errno;
        closeAll();
        return e;
    }
    close(status[1]);
    status[1] = -1;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int e = posix_spawn_file_actions_init(&actions);
    if (e == 0) {
        if ((e = posix_spawn_file_actions_adddup2(&actions, secondary, 0)) == 0
            && (e = posix_spawn_file_actions_adddup2(&actions, secondary, 1)) == 0
            && (e = posix_spawn_file_actions_adddup2(&actions, secondary, 2)) == 0
            && (e = posix_spawn_file_actions_adddup2(&actions, statusWrite, 3)) == 0
            && (e = posix_spawn_file_actions_addchdir_np(&actions, directory)) == 0
            && (e = posix_spawn_file_actions_addclosefrom_np(&actions, 4)) == 0
            && (e = prepareAttributes(&attributes)) == 0) {
            e = posix_spawn(pid, executable, &actions, &attributes, argv, envp);
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    if (e != 0) {
        closeAll();
        return e;
    }
    close(secondary);
    secondary = -1;
    close(statusWrite);
    statusWrite = -1;

    int result = 0;
    pollfd watch{status[0], POLLIN | POLLHUP, 0};
    int polled;
    while ((polled = poll(&watch, 1, report_limit_ms)) < 0 && errno == EINTR) {
    }
    if (polled == 0) {
        result = ETIMEDOUT;
    } else if (polled < 0) {
        result = errno;
    } else {
        int32_t reported = 0;
        ssize_t n;
        while ((n = read(status[0], &reported, sizeof reported)) < 0 && errno == EINTR) {
        }
        if (n == 0) {
            result = 0;
        } else if (n == static_cast<ssize_t>(sizeof reported)) {
            result = reported != 0 ? reported : EIO;
        } else {
            result = EIO;
        }
    }
    if (result == 0) {
        const int flags = fcntl(primary, F_GETFL);
        if (flags < 0 || fcntl(primary, F_SETFL, flags | O_NONBLOCK) != 0) result = errno;
    }
    if (result != 0) {
        killAndReap(*pid);
        closeAll();
        return result;
    }
    close(status[0]);
    *primary_fd = primary;
    return 0;
}

int orvane_pty_child_exec(const char *executable, char *const argv[])
{
    auto report = [](int e) {
        int32_t value = e;
        ssize_t n;
        while ((n = write(3, &value, sizeof value)) < 0 && errno == EINTR) {
        }
        return e;
    };
    // Without close-on-exec the command would inherit the status pipe and its parent would wait for it.
    if (fcntl(3, F_SETFD, FD_CLOEXEC) != 0 || setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0
        || tcsetpgrp(0, getpgrp()) != 0) {
        if (errno != 0) return report(errno);
    }
    execv(executable, argv);
    return report(errno);
}

} // extern "C"
