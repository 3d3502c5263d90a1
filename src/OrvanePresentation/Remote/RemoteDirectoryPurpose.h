#pragma once
#include <QtCore/QString>

#include <optional>

namespace orvane {

// Why a folder on the host is being browsed.
enum class RemoteDirectoryPurpose { addProject, toolchain, derivedData, terminalDirectory, claudeFolder, connectProject };

// The case name ("addProject", …).
QString toString(RemoteDirectoryPurpose purpose);
// None for any text that is not a case name (compared exactly).
std::optional<RemoteDirectoryPurpose> remoteDirectoryPurposeFromString(const QString &text);

} // namespace orvane
