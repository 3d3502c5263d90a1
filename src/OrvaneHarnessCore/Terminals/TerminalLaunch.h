#pragma once
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// The request to start one terminal.
struct TerminalLaunch {
    QUuid id;
    QUuid projectID;
    TerminalProfile profile;
    QUrl directory; // the working folder, a file URL
    int columns = 80;
    int rows = 24;
    std::optional<TerminalConversation> conversation; // to resume
    std::optional<ClaudeLaunchSetup> claudeSetup;

    // Checks, in order, the Claude setup against the command, the command, folder and size, that the
    // folder is a folder and that the executable may be run; throws HarnessError with the first
    // failure's message. Reads the file system, changes nothing.
    void validate() const;

    bool operator==(const TerminalLaunch &) const = default;
};

} // namespace orvane
