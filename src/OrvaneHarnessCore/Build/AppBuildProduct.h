#pragma once
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// A built application as stored under "builds/<buildID>": runs and launches use only this copy.
struct AppBuildProduct {
    QUrl applicationURL;              // "builds/<buildID>/Application.app"
    QUrl executableURL;               // inside the stored bundle
    std::optional<QUrl> symbolsURL;   // "Application.app.dSYM" beside it, when the build made symbols
    QString bundleIdentifier;
    QString executableName;
    QString buildID;                  // 64 lower-case hexadecimal characters
    QUrl buildRecordURL;              // the attempt's "build.json"
    QString version;                  // CFBundleShortVersionString, or empty
    QString buildNumber;              // CFBundleVersion, or empty
    QStringList arguments;            // launch arguments, expanded
    QMap<QString, QString> environment; // launch environment, expanded and merged

    bool operator==(const AppBuildProduct &) const = default;
};

} // namespace orvane
