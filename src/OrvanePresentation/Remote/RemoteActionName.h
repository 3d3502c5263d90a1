/*
 * Defines the texts that identify an action, one constant for each, and a function that lists
 * them. Each text is spelled exactly like its constant, so a name read in code is also the text to
 * look for in a message. The constants are inline, so every source file that includes the header
 * shares one object for each name. The list is written out by hand beside the constants, and the
 * two have to be changed together.
 */
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// The action names a host understands, compared exactly.
namespace RemoteActionName {
// Changing a text, even only its case, makes it a different action: a message that still carries
// the old text no longer compares equal.
inline const QString selectProject = QStringLiteral("selectProject");
inline const QString selectTarget = QStringLiteral("selectTarget");
inline const QString selectScheme = QStringLiteral("selectScheme");
inline const QString selectConfiguration = QStringLiteral("selectConfiguration");
inline const QString selectDestination = QStringLiteral("selectDestination");
inline const QString refreshProject = QStringLiteral("refreshProject");
inline const QString buildAndRun = QStringLiteral("buildAndRun");
inline const QString stopRun = QStringLiteral("stopRun");
inline const QString pauseOrContinue = QStringLiteral("pauseOrContinue");
// The comparison takes the whole text, so "git" does not match a longer text that merely begins
// with it.
inline const QString git = QStringLiteral("git");
inline const QString editContent = QStringLiteral("editContent");
inline const QString addProject = QStringLiteral("addProject");
inline const QString chooseToolchain = QStringLiteral("chooseToolchain");
inline const QString setDerivedData = QStringLiteral("setDerivedData");
// launchTerminal and startTerminal are two separate names, and neither stands in for the other.
inline const QString launchTerminal = QStringLiteral("launchTerminal");
inline const QString startTerminal = QStringLiteral("startTerminal");
inline const QString stopTerminal = QStringLiteral("stopTerminal");
inline const QString closeTerminal = QStringLiteral("closeTerminal");
inline const QString renameTerminal = QStringLiteral("renameTerminal");
inline const QString resizeTerminal = QStringLiteral("resizeTerminal");
inline const QString viewTerminal = QStringLiteral("viewTerminal");
inline const QString configureTerminal = QStringLiteral("configureTerminal");
inline const QString claudeSetup = QStringLiteral("claudeSetup");
inline const QString listDirectory = QStringLiteral("listDirectory");
inline const QString discoverTerminals = QStringLiteral("discoverTerminals");
inline const QString setProvisioning = QStringLiteral("setProvisioning");
inline const QString setWorkbench = QStringLiteral("setWorkbench");
// Not interchangeable with RemoteArtifactPaste::copyPath, whose text is "copyPath":
// RemoteArtifactPaste::decide given "copyLogPath" takes its last branch and returns no text to
// copy.
inline const QString copyLogPath = QStringLiteral("copyLogPath");
// Read by the host from the body's value and the message's arguments ("text", "stream", "case").
inline const QString consolePage = QStringLiteral("consolePage");
// Read by the host from the body's value and the message's arguments ("thread", "frame").
inline const QString debuggerReport = QStringLiteral("debuggerReport");
inline const QString copyRunContext = QStringLiteral("copyRunContext");
inline const QString revealLog = QStringLiteral("revealLog");
inline const QString revealStorage = QStringLiteral("revealStorage");
inline const QString disconnectSentry = QStringLiteral("disconnectSentry");
inline const QString setWorkspaceSync = QStringLiteral("setWorkspaceSync");
inline const QString syncWorkspace = QStringLiteral("syncWorkspace");
inline const QString reviewWorkspaceConflicts = QStringLiteral("reviewWorkspaceConflicts");
inline const QString connectWorkspace = QStringLiteral("connectWorkspace");

// The 38 names in their declared order.
inline QStringList all()
{
    // A constant added above is missing here until it is entered by hand. Each call builds a new
    // list, so a caller that looks up many names does better to keep the result.
    return {selectProject,    selectTarget,      selectScheme,     selectConfiguration, selectDestination, refreshProject, buildAndRun,
            stopRun,          pauseOrContinue,   git,              editContent,         addProject,        chooseToolchain, setDerivedData,
            launchTerminal,   startTerminal,     stopTerminal,     closeTerminal,       renameTerminal,    resizeTerminal, viewTerminal,
            configureTerminal, claudeSetup,      listDirectory,    discoverTerminals,   setProvisioning,   setWorkbench,   copyLogPath,
            consolePage,      debuggerReport,    copyRunContext,   revealLog,           revealStorage,     disconnectSentry, setWorkspaceSync,
            syncWorkspace,    reviewWorkspaceConflicts, connectWorkspace};
}
} // namespace RemoteActionName

} // namespace orvane
