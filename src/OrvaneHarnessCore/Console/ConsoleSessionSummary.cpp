#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

ConsoleSessionSummary ConsoleSessionSummary::remote(const QString &remoteSessionID, const QString &projectName,
                                                    const std::optional<QString> &targetName,
                                                    const std::optional<QString> &status,
                                                    const std::optional<QString> &createdAt)
{
    ConsoleSessionSummary summary;
    summary.id = remoteSessionID;
    summary.directory = fileLocation(QStringLiteral("/remote"), true);
    if (!projectName.isEmpty()) summary.container = QStringLiteral("/remote/") + projectName + QStringLiteral(".xcodeproj");
    summary.targetName = targetName;
    summary.status = status;
    summary.createdAt = createdAt;
    summary.coverage.sessionID = remoteSessionID;
    summary.coverage.sourceMissing = true;
    summary.metadataJSON = QStringLiteral("{}");
    return summary;
}

} // namespace orvane
