// A small program the process tests start as their child. It runs its arguments as a list of steps:
//   print TEXT       write TEXT and a newline to stdout
//   eprint TEXT      write TEXT as it is (no newline added) to stderr
//   bytes N / ebytes N   write N bytes (a repeating pattern) to stdout / stderr
//   env              print the environment, one NAME=VALUE per line
//   fds              print the open descriptor numbers, one per line
//   cat              copy stdin to stdout until end of file
//   ignore SIG       ignore TERM, INT or HUP
//   fork-sleep       fork a child in this group that sleeps; print "child PID"
//   fork-chain N     fork a chain of N sleeping descendants; print "chain PID" for each
//   orphan-chain     fork a child that forks a sleeping grandchild and exits; print "grandchild PID"
//   setsid-sleep     fork a child that leaves the group (new session) and sleeps; print "child PID"
//   many-children N  start N sleeping children that share this program's memory (so they cost little);
//                    print "children N"; a TERM then kills and reaps them all before this program ends
//   escape-until SIG fork a child that leaves the group (new session) keeping stdout and stderr; on SIG
//                    it prints "late" and exits; print "child PID"
//   await-full-stdin wait, never reading stdin, until its pipe is full; print "full"
//   refork MS        forever: after MS fork a successor, print "successor PID" and exit, the successor
//                    going on the same way (no process of it lives longer than MS)
//   sleep MS         sleep
//   wait-forever     sleep until killed
//   exit N           exit with N
//   raise SIG        raise TERM, INT, KILL or HUP
//   report SIG       on each TERM, INT or HUP print "signal N" and carry on
//   hold SIG         block SIG: one sent meanwhile waits, ending nothing, until it is awaited or released
//   await SIG        wait until a held SIG comes; print "signal N"
//   release SIG      unblock SIG: one that waits acts now
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

int signalNamed(const char *name)
{
    if (!std::strcmp(name, "TERM")) return SIGTERM;
    if (!std::strcmp(name, "INT")) return SIGINT;
    if (!std::strcmp(name, "HUP")) return SIGHUP;
    if (!std::strcmp(name, "KILL")) return SIGKILL;
    std::fprintf(stderr, "unknown signal %s\n", name);
    std::exit(90);
}

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(91);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void printLine(const std::string &line)
{
    std::string text = line + "\n";
    writeAll(1, text.data(), text.size());
}

void writeBytes(int fd, long count)
{
    std::string block(65536, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    while (count > 0) {
        const long n = count < static_cast<long>(block.size()) ? count : static_cast<long>(block.size());
        writeAll(fd, block.data(), static_cast<size_t>(n));
        count -= n;
    }
}

void reportSignal(int sig)
{
    char text[32];
    int length = 0;
    const char prefix[] = "signal ";
    for (const char *p = prefix; *p; ++p) text[length++] = *p;
    if (sig >= 10) text[length++] = static_cast<char>('0' + sig / 10);
    text[length++] = static_cast<char>('0' + sig % 10);
    text[length++] = '\n';
    (void)!::write(1, text, static_cast<size_t>(length));
}

[[noreturn]] void sleepForever()
{
    for (;;) pause();
}

// A child of many-children: raw system calls only, on its small stack of the shared memory.
int sleepingChild(void *)
{
    for (;;) syscall(SYS_pause);
}

pid_t *crowd = nullptr;
long crowdSize = 0;

// Ends the crowd and reaps it, so no child is left for another process to reap.
void endCrowd(int)
{
    for (long n = 0; n < crowdSize; ++n) ::kill(crowd[n], SIGKILL);
    for (long n = 0; n < crowdSize; ++n) {
        while (::waitpid(crowd[n], nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    _exit(0);
}

void sayLateAndExit(int)
{
    static const char text[] = "late\n";
    (void)!::write(1, text, sizeof text - 1);
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value after %s\n", step.c_str());
                std::exit(92);
            }
            return argv[++i];
        };
        if (step == "eprint") {
            const std::string text = next();
            writeAll(2, text.data(), text.size());
        } else if (step == "print") {
            printLine(next());
        } else if (step == "bytes") {
            writeBytes(1, std::atol(next()));
        } else if (step == "ebytes") {
            writeBytes(2, std::atol(next()));
        } else if (step == "env") {
            for (char **e = environ; *e; ++e) printLine(*e);
        } else if (step == "fds") {
            DIR *dir = opendir("/proc/self/fd");
            const int own = dirfd(dir);
            while (dirent *entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                if (std::atoi(entry->d_name) == own) continue;
                printLine(entry->d_name);
            }
            closedir(dir);
        } else if (step == "cat") {
            char buffer[65536];
            for (;;) {
                ssize_t n = ::read(0, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                writeAll(1, buffer, static_cast<size_t>(n));
            }
        } else if (step == "ignore") {
            std::signal(signalNamed(next()), SIG_IGN);
        } else if (step == "fork-sleep") {
            pid_t child = fork();
            if (child == 0) sleepForever();
            printLine("child " + std::to_string(child));
        } else if (step == "fork-chain") {
            const int depth = std::atoi(next());
            const pid_t top = getpid();
            for (int level = 0; level < depth; ++level) {
                const pid_t child = fork();
                if (child != 0) {
                    printLine("chain " + std::to_string(child));
                    if (getpid() == top) break;
                    sleepForever(); // a link in the middle keeps the chain a chain
                }
                if (level == depth - 1) sleepForever();
            }
        } else if (step == "orphan-chain") {
            int ready[2];
            if (pipe(ready) != 0) return 93;
            pid_t child = fork();
            if (child == 0) {
                pid_t grandchild = fork();
                if (grandchild == 0) sleepForever();
                std::string text = std::to_string(grandchild);
                writeAll(ready[1], text.data(), text.size());
                _exit(0);
            }
            close(ready[1]);
            char buffer[32] = {};
            ssize_t n = read(ready[0], buffer, sizeof buffer - 1);
            close(ready[0]);
            waitpid(child, nullptr, 0);
            if (n <= 0) return 94;
            printLine(std::string("grandchild ") + buffer);
        } else if (step == "setsid-sleep") {
            pid_t child = fork();
            if (child == 0) {
                setsid();
                sleepForever();
            }
            printLine("child " + std::to_string(child));
        } else if (step == "many-children") {
            const long count = std::atol(next());
            constexpr size_t stackSize = 16384;
            char *stacks = static_cast<char *>(mmap(nullptr, stackSize * static_cast<size_t>(count), PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            crowd = static_cast<pid_t *>(mmap(nullptr, sizeof(pid_t) * static_cast<size_t>(count), PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (stacks == MAP_FAILED || crowd == MAP_FAILED) return 96;
            struct sigaction action {};
            action.sa_handler = endCrowd;
            sigfillset(&action.sa_mask);
            sigaction(SIGTERM, &action, nullptr);
            for (long n = 0; n < count; ++n) {
                const pid_t child = clone(sleepingChild, stacks + stackSize * static_cast<size_t>(n + 1), CLONE_VM | SIGCHLD, nullptr);
                if (child < 0) endCrowd(0);
                crowd[crowdSize++] = child;
            }
            printLine("children " + std::to_string(count));
        } else if (step == "escape-until") {
            const int sig = signalNamed(next());
            int ready[2];
            if (pipe(ready) != 0) return 93;
            pid_t child = fork();
            if (child == 0) {
                setsid();
                struct sigaction action {};
                action.sa_handler = sayLateAndExit;
                sigaction(sig, &action, nullptr);
                close(ready[0]);
                close(ready[1]); // told the parent it has left the group and listens
                sleepForever();
            }
            close(ready[1]);
            char byte;
            while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
            }
            close(ready[0]);
            printLine("child " + std::to_string(child));
        } else if (step == "await-full-stdin") {
            const int capacity = fcntl(0, F_GETPIPE_SZ);
            if (capacity <= 0) return 96;
            for (int queued = 0; queued < capacity;) {
                if (ioctl(0, FIONREAD, &queued) != 0) return 97;
                if (queued < capacity) usleep(1000);
            }
            printLine("full");
        } else if (step == "refork") {
            const useconds_t pause = static_cast<useconds_t>(std::atol(next()) * 1000);
            for (;;) {
                usleep(pause);
                const pid_t successor = fork();
                if (successor > 0) {
                    printLine("successor " + std::to_string(successor));
                    _exit(0);
                }
            }
        } else if (step == "sleep") {
            usleep(static_cast<useconds_t>(std::atol(next()) * 1000));
        } else if (step == "wait-forever") {
            sleepForever();
        } else if (step == "exit") {
            return std::atoi(next());
        } else if (step == "report") {
            struct sigaction action {};
            action.sa_handler = reportSignal;
            sigaction(signalNamed(next()), &action, nullptr);
        } else if (step == "hold" || step == "release") {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signalNamed(next()));
            sigprocmask(step == "hold" ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
        } else if (step == "await") {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signalNamed(next()));
            int sig = 0;
            while (sigwait(&set, &sig) != 0) {
            }
            reportSignal(sig);
        } else if (step == "raise") {
            const int sig = signalNamed(next());
            std::signal(sig, SIG_DFL);
            raise(sig);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 95;
        }
    }
    return 0;
}
