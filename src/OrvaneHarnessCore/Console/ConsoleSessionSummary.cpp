/*
 * Builds a run summary from loose values instead of from a folder on disk, filling only the fields
 * those values cover and leaving the others at their defaults.
 */
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

ConsoleSessionSummary ConsoleSessionSummary::remote(const QString &remoteSessionID, const QString &projectName,
                                                    const std::optional<QString> &targetName,
                                                    const std::optional<QString> &status,
                                                    const std::optional<QString> &createdAt, const std::optional<QString> &finishedAt,
                                                    std::optional<qint64> exitCode, const std::optional<QString> &outcome,
                                                    std::optional<qint64> exitSignal, const std::optional<QString> &deviceName,
                                                    const std::optional<QString> &configuration)
{
    ConsoleSessionSummary summary;
    summary.id = remoteSessionID;
    // The location is a fixed placeholder, the same for each remote run, so the directory cannot
    // tell two of them apart; the id does.
    summary.directory = fileLocation(QStringLiteral("/remote"), true);
    // The container path is made up from the name: "Demo" gives "/remote/Demo.xcodeproj". An empty
    // name leaves the container absent.
    if (!projectName.isEmpty()) summary.container = QStringLiteral("/remote/") + projectName + QStringLiteral(".xcodeproj");
    summary.targetName = targetName;
    summary.deviceName = deviceName;
    summary.configuration = configuration;
    summary.status = status;
    summary.createdAt = createdAt;
    summary.finishedAt = finishedAt;
    summary.coverage.sessionID = remoteSessionID;
    summary.coverage.sourceMissing = true;
    // What the run rows read of a finish, in the form the console index keeps it.
    nlohmann::json metadata = nlohmann::json::object();
    // The tests ask whether a value is present, not whether it is non-zero, so exit code 0 is
    // kept: alone it gives {"exitCode":0}. With all three absent the text is {}.
    if (exitCode) metadata["exitCode"] = *exitCode;
    if (outcome) metadata["outcome"] = outcome->toStdString();
    if (exitSignal) metadata["exitSignal"] = *exitSignal;
    summary.metadataJSON = QString::fromStdString(metadata.dump());
    return summary;
}

} // namespace orvane
