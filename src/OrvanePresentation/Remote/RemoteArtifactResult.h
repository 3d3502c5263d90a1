#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// The host's answer to an artifact action of a controlling window.
struct RemoteArtifactResult {
    QString sessionID;
    QString action; // "copyPath", "copyContext" or "reveal"
    std::optional<QString> path; // the log's path on the host
    std::optional<QString> text; // what to put on the clipboard
    QStringList issues;
    QString message; // the confirmation the host chose; may be empty

    bool operator==(const RemoteArtifactResult &) const = default;
};

} // namespace orvane
