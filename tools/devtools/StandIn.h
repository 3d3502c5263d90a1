#pragma once
// Shared pieces of the stand-in tools: the scenario a test chose, the call log, output helpers.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

#include <sys/types.h>

namespace standin {

struct Call {
    QString tool;          // "xcodebuild", "actool", ...
    QStringList arguments; // after the tool name
    QString developerDir;
};

// The scenario for this tool from "$DEVELOPER_DIR/standin.json": an object keyed by tool name, whose
// value may hold "exitStatus", "stdout", "stdoutBytes", "stderr", "stderrBytes", "sleepMs", "hang",
// "ignoreSignals" (["INT","TERM"]), "grandchild" (a sleeping grandchild that outlives the tool; its
// pid goes to "grandchild.pid" in the developer folder) and tool-specific keys. A key "<tool> <first
// argument>" (such as "devicectl device") or "xcodebuild <action>" (such as "xcodebuild build" or
// "xcodebuild -showBuildSettings") is preferred over the plain tool name.
nlohmann::json scenarioFor(const Call &call);

// Applies the common parts of a scenario before the tool's own work: signals, grandchild, sleep.
void applyPrelude(const Call &call, const nlohmann::json &scenario);
// Writes the scenario's output and returns true when the scenario replaces the tool's own answer.
bool applyCannedOutput(const nlohmann::json &scenario, int *exitStatus);

void appendCallLog(const Call &call, int argc, char **argv);

// For a child of a tool, between its fork and its exec: the child asks to be ended (SIGTERM) when the
// tool ends, as the application's children do when it ends, and ends at once when `tool` (the pid the
// tool had before the fork) is already gone. Only system calls: safe in a forked child.
void endWithTool(pid_t tool);

void writeOut(const QByteArray &bytes);
void writeErr(const QByteArray &bytes);
QString argumentAfter(const QStringList &arguments, const QString &flag);

int xcodebuild(const Call &call, const nlohmann::json &scenario);
int actool(const Call &call, const nlohmann::json &scenario);
int devicectl(const Call &call, const nlohmann::json &scenario);
int dwarfdump(const Call &call, const nlohmann::json &scenario);
int lldbDap(const Call &call, const nlohmann::json &scenario);
int resolvePackages(const Call &call, const nlohmann::json &scenario);

// Set in the environment of an application the console launcher starts suspended: the fixture
// programs then wait until a debugger traces them before they run their first line.
inline constexpr char waitForDebuggerVariable[] = "ORVANE_STANDIN_WAIT_FOR_DEBUGGER";

} // namespace standin
