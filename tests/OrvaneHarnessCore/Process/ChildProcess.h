#pragma once
// A child process for tests: runs the process helper (or another program) in a process group of its
// own, with its standard output on a pipe the test reads line by line. At the end it kills and reaps
// itself and kills every descendant it was told about, so no test leaves processes behind.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

class ChildProcess {
    // Direct system calls: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    static int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
    static int pidfdSignal(int pidfd, int signal) { return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

public:
    // Starts `program` (the process helper by default) with the steps as its arguments.
    explicit ChildProcess(const std::vector<std::string> &steps, std::string program = PROCESS_HELPER_PATH)
    {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        std::vector<char *> argv;
        argv.push_back(program.data());
        std::vector<std::string> arguments = steps;
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0) m_pid = pid;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        m_output = output[0];
    }

    ~ChildProcess()
    {
        for (const auto &[pid, pidfd] : m_descendants) {
            pidfdSignal(pidfd, SIGKILL);
            ::close(pidfd);
        }
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL); // not reaped yet, so the pid is still ours
            wait();
        }
        if (m_output >= 0) ::close(m_output);
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }

    // The next line of output without its newline; nothing at end of output or after `limitMs`.
    std::optional<std::string> readLine(int limitMs = 10000)
    {
        for (;;) {
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            pollfd ready{m_output, POLLIN, 0};
            const int polled = ::poll(&ready, 1, limitMs);
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    // Reads the next line "<label> <pid>" and keeps that descendant for cleanup, whatever its label.
    std::optional<std::pair<std::string, pid_t>> readLabelledPid()
    {
        const std::optional<std::string> line = readLine();
        const auto blank = line ? line->find(' ') : std::string::npos;
        if (blank == std::string::npos) return std::nullopt;
        const pid_t pid = static_cast<pid_t>(std::atoi(line->c_str() + blank + 1));
        if (pid <= 0) return std::nullopt;
        adopt(pid);
        return std::make_pair(line->substr(0, blank), pid);
    }

    // The pid of the next line when its label is `label`; -1 otherwise.
    pid_t readPid(const std::string &label)
    {
        const auto labelled = readLabelledPid();
        return labelled && labelled->first == label ? labelled->second : -1;
    }

    // Holds a descendant through a pidfd, so signalling it later can never reach a reused pid.
    void adopt(pid_t pid)
    {
        const int pidfd = pidfdOpen(pid);
        if (pidfd >= 0) m_descendants.emplace(pid, pidfd);
    }

    bool signalDescendant(pid_t pid, int signal)
    {
        const auto found = m_descendants.find(pid);
        return found != m_descendants.end() && pidfdSignal(found->second, signal) == 0;
    }

    // Waits until the adopted descendant has ended (a zombie or gone).
    bool waitForDescendant(pid_t pid, int limitMs = 10000)
    {
        const auto found = m_descendants.find(pid);
        if (found == m_descendants.end()) return false;
        pollfd ended{found->second, POLLIN, 0};
        int polled;
        do {
            polled = ::poll(&ended, 1, limitMs);
        } while (polled < 0 && errno == EINTR);
        return polled == 1;
    }

    bool signal(int signal) { return m_pid > 0 && !m_reaped && ::kill(m_pid, signal) == 0; }

    // Blocks until the child has ended but leaves it a zombie, so its pid stays reserved.
    void waitUntilEnded()
    {
        siginfo_t info{};
        while (m_pid > 0 && !m_reaped && ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }

    // Reaps the child; its wait status, or -1.
    int wait()
    {
        if (m_pid <= 0 || m_reaped) return m_status;
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(m_pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        m_reaped = true;
        m_status = waited == m_pid ? status : -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_reaped = false;
    int m_status = -1;
    std::string m_buffer;
    std::map<pid_t, int> m_descendants;
};
