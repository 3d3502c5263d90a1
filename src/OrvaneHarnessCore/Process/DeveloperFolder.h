#pragma once
#include <QtCore/QString>

namespace orvane::DeveloperFolder {

// Where Xcode keeps its developer tools.
inline constexpr auto xcodeLocation = "/Applications/Xcode.app/Contents/Developer";

// The developer folder used when the user has chosen none: Xcode's when it holds "usr/bin/xcodebuild";
// otherwise the stand-in tools' folder "share/devtools/Developer" beside the executable's folder.
QString defaultLocation();
// The same choice with Xcode's location taken under `root` and the given executable folder.
QString defaultLocation(const QString &root, const QString &executableFolder);

} // namespace orvane::DeveloperFolder
