/*
 * Works on the decoded text of the container's path, first dropping trailing slashes so that the
 * last component is a name.
 */
#include "OrvaneHarnessCore/Projects/ProjectFolder.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

QUrl projectFolderURL(const QUrl &container)
{
    QString path = container.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    auto parentOf = [](const QString &p) {
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : p.left(slash);
    };
    // "/a/App.xcodeproj/project.xcworkspace" first gives "/a/App.xcodeproj", so the loop climbs
    // once more to "/a".
    QString folder = parentOf(path);
    while (folder != QLatin1String("/")
           && (folder.endsWith(QLatin1String(".xcodeproj")) || folder.endsWith(QLatin1String(".xcworkspace"))))
        folder = parentOf(folder);
    return fileLocation(folder, true);
}

} // namespace orvane
