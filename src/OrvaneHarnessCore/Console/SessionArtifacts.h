#pragma once
#include <QtCore/QUrl>

namespace orvane {

// The locator of one run's evidence folder; the locations of the folder's files derive from it.
struct SessionArtifacts {
    QUrl directory; // its path standardized

    SessionArtifacts() = default;
    explicit SessionArtifacts(const QUrl &directory);

    bool operator==(const SessionArtifacts &) const = default;
};

} // namespace orvane
