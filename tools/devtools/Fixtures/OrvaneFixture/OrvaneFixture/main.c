/* The self-test fixture: prints numbered markers on its four output channels and then does what its
 * scenario prescribes (idle until paused, crash in a named function, or exit).
 *   --fixture-run-id ID  --fixture-scenario NAME  --fixture-count N  --fixture-delay-ms MS
 * Scenarios: logging, burst, handled-error, startup-crash, background-crash, objc-exception, normal-exit.
 * The channels "nslog" and "logger" are the system log's; they reach the console only when the
 * launcher mirrors them (OS_ACTIVITY_DT_MODE), here as lines on standard error.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static const char *runID = "unset";
static const char *scenario = "logging";
static long count = 1;
static long delayMs = 0;
static int mirrorLog = 0;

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

static void sleepMs(long ms)
{
    if (ms <= 0) return;
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

/* One whole line per write, so a marker never shares a line with another channel's output. */
static void writeLine(int fd, const char *line)
{
    size_t left = strlen(line);
    while (left > 0) {
        const ssize_t written = write(fd, line, left);
        if (written <= 0) return;
        line += written;
        left -= (size_t)written;
    }
}

static void marker(long sequence, const char *event)
{
    static const char *channels[] = {"stdout", "stderr", "nslog", "logger"};
    for (int i = 0; i < 4; ++i) {
        if (i >= 2 && !mirrorLog) continue;
        char line[512];
        const char *prefix = i == 2 ? "OrvaneFixture NSLog: " : i == 3 ? "OrvaneFixture Logger: " : "";
        snprintf(line, sizeof line, "%s[ORVANE_FIXTURE run=%s scenario=%s sequence=%ld channel=%s event=%s]\n", prefix, runID,
                 scenario, sequence, channels[i], event);
        writeLine(i == 0 ? STDOUT_FILENO : STDERR_FILENO, line);
    }
}

__attribute__((noinline)) void fixtureStartupCrash(void)
{
    volatile int *target = NULL;
    *target = 1;
}

__attribute__((noinline)) static void *fixtureBackgroundCrashThread(void *unused)
{
    (void)unused;
    volatile int *target = NULL;
    *target = 2;
    return NULL;
}

__attribute__((noinline)) void fixtureBackgroundCrash(void)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, fixtureBackgroundCrashThread, NULL) == 0) pthread_join(thread, NULL);
}

/* No Objective-C runtime here: an uncaught exception ends the same way, in abort(). */
__attribute__((noinline)) void fixtureRaiseObjectiveCException(void)
{
    writeLine(STDERR_FILENO, "*** Terminating app due to uncaught exception 'OrvaneFixtureException'\n");
    abort();
}

static void idle(void)
{
    for (;;) sleepMs(100);
}

int main(int argc, char **argv)
{
    waitForDebugger();
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *name = argv[i];
        const char *value = argv[i + 1];
        if (strcmp(name, "--fixture-run-id") == 0) runID = value;
        else if (strcmp(name, "--fixture-scenario") == 0) scenario = value;
        else if (strcmp(name, "--fixture-count") == 0) count = strtol(value, NULL, 10);
        else if (strcmp(name, "--fixture-delay-ms") == 0) delayMs = strtol(value, NULL, 10);
    }
    const char *mode = getenv("OS_ACTIVITY_DT_MODE");
    mirrorLog = mode && (strcmp(mode, "enable") == 0 || strcmp(mode, "YES") == 0 || strcmp(mode, "1") == 0);

    marker(0, "BEGIN");
    if (strcmp(scenario, "logging") == 0 || strcmp(scenario, "burst") == 0) {
        const int burst = strcmp(scenario, "burst") == 0;
        for (long i = 1; i <= count; ++i) {
            if (!burst) sleepMs(delayMs);
            marker(i, "MESSAGE");
        }
        marker(count + 1, "COMPLETE");
        idle();
    } else if (strcmp(scenario, "handled-error") == 0) {
        sleepMs(delayMs);
        writeLine(STDERR_FILENO, "OrvaneFixture: recovered from a simulated error\n");
        marker(1, "HANDLED_ERROR");
        marker(2, "COMPLETE");
        idle();
    } else if (strcmp(scenario, "startup-crash") == 0) {
        marker(1, "WILL_CRASH");
        fixtureStartupCrash();
    } else if (strcmp(scenario, "background-crash") == 0) {
        sleepMs(delayMs);
        marker(1, "WILL_CRASH");
        fixtureBackgroundCrash();
    } else if (strcmp(scenario, "objc-exception") == 0) {
        sleepMs(delayMs);
        marker(1, "WILL_CRASH");
        fixtureRaiseObjectiveCException();
    } else if (strcmp(scenario, "normal-exit") == 0) {
        sleepMs(delayMs);
        marker(1, "WILL_EXIT");
        return 0;
    } else {
        writeLine(STDERR_FILENO, "OrvaneFixture: unknown scenario\n");
        return 2;
    }
    return 0;
}
