#pragma once
// Flat process primitives over Linux: integers, NUL-terminated paths and NULL-terminated vectors in,
// integer status results out. They keep no state and may run on any thread.
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// A process survives pid reuse only together with its start time: the kernel's start time since boot
// (`starttime` of /proc/<pid>/stat) split into seconds and microseconds. Compared only for equality.
typedef struct orvane_process_identity {
    int32_t pid;
    uint64_t start_seconds;
    uint64_t start_microseconds;
} orvane_process_identity;

// 0 and the identity filled; EPERM when the process belongs to another user; else an errno (ESRCH).
int orvane_process_identify(pid_t pid, orvane_process_identity *identity);

// 1 when the process runs (not a zombie) with that start time; 0 when gone or reused; -errno on failure.
int orvane_process_matches(orvane_process_identity identity);

// Sends the signal only to the identified process, through a pidfd so the pid cannot be reused between
// the check and the signal. Where pidfds are refused (ENOSYS: a kernel before 5.3, valgrind; EPERM or
// EACCES: a seccomp profile) the start time is checked right before a plain kill instead, which leaves
// a reused pid only the moment between the two. 0 when sent, gone or reused; a positive errno otherwise.
int orvane_process_signal(int signal_number, orvane_process_identity identity);

// The same for the process group the identified process leads (its group id is its own pid): every
// process of the group gets the signal. A process that leads no group of its own, or leads this
// process's group, gets it alone. 0 when sent, gone or reused; a positive errno otherwise.
int orvane_process_group_signal(int signal_number, orvane_process_identity identity);

// The seeds that still run under this user and all their descendants, never this process itself.
// Returns the count written, -EOVERFLOW (more than 4,096 seeds or more results than the capacity)
// or -ENOMEM.
int orvane_list_user_processes(const orvane_process_identity *seeds, int seed_count, orvane_process_identity *output,
                               int capacity);

// One running process of this user with its parent and session, as /proc listed it.
typedef struct orvane_process_entry {
    orvane_process_identity identity;
    int32_t parent;
    int32_t session;
} orvane_process_entry;

// Every running process of this user, never this process itself. Returns the count written, -EOVERFLOW
// when more than the capacity, -ENOENT when /proc cannot be read, or -ENOMEM.
int orvane_list_process_table(orvane_process_entry *output, int capacity);

// The running processes of this user whose environment holds exactly `entry` ("NAME=value", `length`
// bytes), never this process itself. Returns the count written, -EOVERFLOW when more than the capacity
// match, or -ENOMEM.
int orvane_list_marked_processes(const char *entry, size_t length, orvane_process_identity *output, int capacity);

// The processes of this user that still run in the session the identified process leads (its session id
// is the leader's pid), the leader included, never this process. Only while the leader's pid names the
// leader or no process at all: a pid taken by another process says the session has ended. Returns the
// count written, -EOVERFLOW when more than the capacity, or -errno.
int orvane_list_session_processes(orvane_process_identity leader, orvane_process_identity *output, int capacity);

// Spawns a child in its own process group with pipes on fds 0-2, exactly the given environment, default
// signal dispositions, an empty signal mask and no other descriptor. 0 or a positive errno.
// The child gets SIGTERM when the calling thread ends (PR_SET_PDEATHSIG follows the thread, not the
// process), so a child of the application ends with it: call it from a thread that lives as long as the
// process, as the spawn thread does.
int orvane_spawn(const char *executable, char *const argv[], char *const envp[], const char *directory, pid_t *pid,
                 int *stdin_fd, int *stdout_fd, int *stderr_fd);

// Waits for the child: its exit code, 128 + signal, -1 when stopped, or -errno.
int orvane_wait_exit(pid_t pid);

// Waits for the child to end without reaping it: it stays a zombie, so neither its pid nor its process
// group id can be taken by another process until orvane_wait_exit reaps it. Its exit code, 128 +
// signal, or -errno.
int orvane_await_exit(pid_t pid);

// Spawns a child on a new pseudo-terminal (fds 0-2) with a status pipe on fd 3; returns 0 once the
// child's final program started, ETIMEDOUT when it did not report within 10 s, or its errno.
int orvane_spawn_pty(const char *executable, char *const argv[], char *const envp[], const char *directory,
                     uint16_t columns, uint16_t rows, pid_t *pid, int *primary_fd);
// The same with the time the child has to report, in milliseconds, in place of 10 s.
int orvane_spawn_pty_within(const char *executable, char *const argv[], char *const envp[], const char *directory,
                            uint16_t columns, uint16_t rows, int report_limit_ms, pid_t *pid, int *primary_fd);

// Child side of orvane_spawn_pty: new session, controlling terminal, foreground group, then exec.
// Returns only on failure, with the errno (also written to fd 3).
int orvane_pty_child_exec(const char *executable, char *const argv[]);

#ifdef __cplusplus
}
#endif
