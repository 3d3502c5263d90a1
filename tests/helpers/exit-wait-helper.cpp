// Starts a child as a managed process while the kernel refuses the wait for it (every waitid and plain
// wait4 of the child fails with ECHILD, through a seccomp filter whose decisions this program makes), and
// checks that the child is not taken as ended while it runs, and that a stop still reaches it.
// Prints "PASS" and exits 0, or prints "FAIL: <why>" and exits 1.
//
//   exit-wait-helper PROCESS-HELPER
#include "OrvaneHarnessCore/Process/ManagedProcess.h"

#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int fail(const char *why)
{
    std::printf("FAIL: %s\n", why);
    std::fflush(stdout);
    return 1;
}

// The filter hands this program every waitid, every wait4 without options (ManagedProcess's waits for
// its child) and every pidfd_open; everything else runs as usual.
int installFilter()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_open, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_wait4, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return static_cast<int>(::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// Answers one notified call: a wait for the child fails with ECHILD, anything else proceeds.
struct Call {
    int number = -1;
    long long firstArgument = 0;
    long long secondArgument = 0;

    bool waitsFor(pid_t child) const
    {
        return (number == __NR_wait4 && firstArgument == child) || (number == __NR_waitid && firstArgument == P_PID && secondArgument == child);
    }
};

bool answerNext(int listener, pid_t child, Call &call)
{
    seccomp_notif request;
    std::memset(&request, 0, sizeof request);
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return false;
    call = {request.data.nr, static_cast<long long>(request.data.args[0]), static_cast<long long>(request.data.args[1])};
    seccomp_notif_resp response;
    std::memset(&response, 0, sizeof response);
    response.id = request.id;
    if (call.waitsFor(child)) {
        response.error = -ECHILD;
    } else {
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    return true;
}

bool running(pid_t pid)
{
    if (::kill(pid, 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

bool readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 10) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) return fail("usage: exit-wait-helper PROCESS-HELPER");
    // Threads made from here on (the process's readers and its exit wait) come under the filter.
    const int listener = installFilter();
    if (listener < 0) return fail("cannot install the seccomp filter");

    const auto process = orvane::ManagedProcess::start(QString::fromLocal8Bit(argv[1]), {QStringLiteral("wait-forever")}, QStringLiteral("/"),
                                                       {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, {});
    const pid_t child = process->pid();

    // Until the exit wait has been refused, and then until it either looks for the child's end by
    // other means or takes the child as ended.
    bool refused = false;
    bool followed = false;
    while (!followed) {
        if (refused && process->exitStatus()) {
            const bool ran = running(child);
            process->stop();
            return fail(ran ? "the child counted as ended while it ran" : "the child ended early");
        }
        if (!readable(listener)) continue;
        Call call;
        if (!answerNext(listener, child, call)) return fail("no notification");
        if (call.waitsFor(child)) refused = true;
        else if (refused && call.number == __NR_pidfd_open && call.firstArgument == child) followed = true;
    }
    if (process->exitStatus() || !running(child)) return fail("the child counted as ended while it ran");

    // Every later call of the filter just proceeds, so the stop below is not held up.
    std::atomic<bool> done{false};
    std::thread answering([&] {
        while (!done) {
            Call call;
            if (readable(listener)) answerNext(listener, child, call);
        }
    });
    process->stop();
    const bool stopped = !running(child) && process->exitStatus().has_value();
    done = true;
    answering.join();
    if (!stopped) return fail("the stop did not reach the child");
    std::printf("PASS\n");
    return 0;
}
