#pragma once
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// A project as the user's machines share it, apart from any machine's catalog: which local project is
// connected to it is kept per machine in the sync journal.
struct SharedWorkspaceProject {
    QUuid id;
    QString name;          // the container's file name without its extension, when first shared
    QString containerName; // the ".xcodeproj" or ".xcworkspace" file name
    // The project that took this one's place, when the two were merged.
    std::optional<QUuid> redirectTo;
    // The name of the computer that first shared it, when that computer said (JSON "computer").
    std::optional<QString> computer;

    static SharedWorkspaceProject make(const QUuid &id, QString name, QString containerName)
    {
        return SharedWorkspaceProject{id, std::move(name), std::move(containerName), std::nullopt, std::nullopt};
    }

    bool operator==(const SharedWorkspaceProject &other) const;
};

} // namespace orvane
