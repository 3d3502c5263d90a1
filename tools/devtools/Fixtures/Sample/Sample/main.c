/* The sample application the stand-in builds: it greets, then does what its arguments ask.
 *   --exit N      exit with status N (default 0)
 *   --stdout T    print T on standard output;  --stderr T  print T on standard error
 *   --env NAME    print NAME=<value> (or NAME unset)
 *   --loop        keep running, printing a tick every 100 ms
 *   --every-second  keep running, printing a tick every second (the "Sample Until Stopped" scheme)
 *   --crash       write through a null pointer in sampleCrash()
 *   --recurse N   make N nested calls of sampleRecurse(), each holding a local array of 100 ints,
 *                 then keep running in the innermost one, printing a tick every 100 ms
 *   --child       start a child in this process group that waits until it is ended; print "child PID"
 *   --stubborn-child  the same with a child that ignores SIGTERM
 *   --detached-grandchild  start a child that starts a grandchild, which calls setsid and waits until it is
 *                 ended, then exits: the grandchild leads a session of its own and has no parent here;
 *                 print "grandchild PID"
 */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Started suspended by the device launcher: run nothing until a debugger traces this process. */
static void waitForDebugger(void)
{
    if (!getenv("ORVANE_STANDIN_WAIT_FOR_DEBUGGER")) return;
#ifdef PR_SET_PTRACER
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (;;) {
        FILE *status = fopen("/proc/self/status", "r");
        char line[256];
        long tracer = 0;
        while (status && fgets(line, sizeof line, status)) {
            if (strncmp(line, "TracerPid:", 10) == 0) tracer = strtol(line + 10, NULL, 10);
        }
        if (status) fclose(status);
        if (tracer != 0) return;
        nanosleep(&pause, NULL);
    }
}

__attribute__((noinline)) void sampleCrash(volatile int *target)
{
    *target = 42;
}

__attribute__((noinline)) void sampleTick(unsigned long count)
{
    printf("tick %lu\n", count);
    fflush(stdout);
}

static void sampleLoop(void)
{
    const struct timespec pause = {0, 100 * 1000 * 1000};
    for (unsigned long count = 1;; ++count) {
        sampleTick(count);
        nanosleep(&pause, NULL);
    }
}

/* A deep stack for debuggers to page through: every level keeps an array its caller can inspect. */
__attribute__((noinline)) int sampleRecurse(int depth)
{
    int values[100];
    for (int i = 0; i < 100; ++i) values[i] = depth * 100 + i;
    if (depth > 1) return sampleRecurse(depth - 1) + values[depth % 100];
    sampleLoop();
    return values[0];
}

/* The way a daemon leaves its parent: a child starts a grandchild in a session of its own and exits. */
static void startDetachedGrandchild(void)
{
    int report[2];
    if (pipe(report) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            const pid_t session = setsid();
            (void)!write(report[1], &session, sizeof session);
            close(report[1]);
            for (;;) sleep(1000);
        }
        _exit(grandchild > 0 ? 0 : 1);
    }
    close(report[1]);
    pid_t session = -1;
    const ssize_t got = child > 0 ? read(report[0], &session, sizeof session) : -1;
    close(report[0]);
    if (child > 0) waitpid(child, NULL, 0);
    if (got == sizeof session && session > 0) printf("grandchild %d\n", (int)session);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    waitForDebugger();
    printf("Hello from Sample!\n");
    fflush(stdout);
    int status = 0;
    int loop = 0;
    struct timespec pause = {0, 100 * 1000 * 1000};
    int crash = 0;
    int recurse = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(arg, "--exit") == 0 && value) { status = atoi(value); ++i; }
        else if (strcmp(arg, "--stdout") == 0 && value) { printf("%s\n", value); fflush(stdout); ++i; }
        else if (strcmp(arg, "--stderr") == 0 && value) { fprintf(stderr, "%s\n", value); ++i; }
        else if (strcmp(arg, "--env") == 0 && value) {
            const char *found = getenv(value);
            if (found) printf("%s=%s\n", value, found); else printf("%s unset\n", value);
            fflush(stdout);
            ++i;
        }
        else if (strcmp(arg, "--loop") == 0) loop = 1;
        else if (strcmp(arg, "--every-second") == 0) { loop = 1; pause.tv_sec = 1; pause.tv_nsec = 0; }
        else if (strcmp(arg, "--crash") == 0) crash = 1;
        else if (strcmp(arg, "--recurse") == 0 && value) { recurse = atoi(value); ++i; }
        else if (strcmp(arg, "--child") == 0 || strcmp(arg, "--stubborn-child") == 0) {
            const int stubborn = strcmp(arg, "--stubborn-child") == 0;
            const pid_t child = fork();
            if (child == 0) {
                if (stubborn) signal(SIGTERM, SIG_IGN);
                for (;;) sleep(1000);
            }
            printf("child %d\n", (int)child);
            fflush(stdout);
        }
        else if (strcmp(arg, "--detached-grandchild") == 0) startDetachedGrandchild();
    }
    if (crash) sampleCrash(NULL);
    if (recurse > 0) sampleRecurse(recurse);
    for (unsigned long count = 1; loop; ++count) {
        sampleTick(count);
        nanosleep(&pause, NULL);
    }
    return status;
}
