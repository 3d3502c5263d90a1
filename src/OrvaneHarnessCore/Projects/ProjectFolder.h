#pragma once
#include <QtCore/QUrl>

namespace orvane {

// The folder that holds a project container: its parent, climbing on while that parent is itself an
// ".xcodeproj" or ".xcworkspace" bundle. Pure.
QUrl projectFolderURL(const QUrl &container);

} // namespace orvane
