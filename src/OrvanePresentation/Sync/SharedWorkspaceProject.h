#pragma once
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// A project shared through workspace sync.
struct SharedWorkspaceProject {
    QUuid id;
    QString name;
    // The catalog entry on this machine it is bound to, when it is.
    std::optional<QUuid> localProjectID;

    bool operator==(const SharedWorkspaceProject &) const = default;
};

} // namespace orvane
