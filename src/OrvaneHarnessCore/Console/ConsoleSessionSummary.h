#pragma once
#include "OrvaneHarnessCore/Console/ConsoleCoverage.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// One run as the console index lists it: its metadata fields, its folder and its coverage.
struct ConsoleSessionSummary {
    QString id;
    QUrl directory;
    std::optional<QString> kind;
    std::optional<QString> createdAt;
    std::optional<QString> finishedAt;
    std::optional<QString> status;
    std::optional<QString> container; // project container path
    std::optional<QString> targetID;
    std::optional<QString> targetName;
    std::optional<QString> scheme;
    std::optional<QString> configuration;
    std::optional<QString> deviceName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    std::optional<QUrl> buildAttemptURL;
    std::optional<QString> lastMessage;
    std::optional<QString> captureError;
    std::optional<bool> cleanupVerified;
    ConsoleCoverage coverage;
    QString metadataJSON; // the stored metadata text

    // A stand-in for a run listed by another Mac under remote control, with no evidence folder here.
    // Its finish (the time, the exit code, the outcome, the signal), its device and its build configuration
    // as that Mac recorded them.
    static ConsoleSessionSummary remote(const QString &remoteSessionID, const QString &projectName,
                                        const std::optional<QString> &targetName, const std::optional<QString> &status,
                                        const std::optional<QString> &createdAt, const std::optional<QString> &finishedAt = std::nullopt,
                                        std::optional<qint64> exitCode = std::nullopt, const std::optional<QString> &outcome = std::nullopt,
                                        std::optional<qint64> exitSignal = std::nullopt, const std::optional<QString> &deviceName = std::nullopt,
                                        const std::optional<QString> &configuration = std::nullopt);

    bool operator==(const ConsoleSessionSummary &) const = default;
};

} // namespace orvane
