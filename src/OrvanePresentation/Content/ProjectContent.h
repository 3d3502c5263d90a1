#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace orvane {

// The notes and task lists of one project.
struct ProjectContent {
    QUuid projectID;
    QString name;
    QString path;
    // The content tab last opened for the project: "Notes" or "Tasks".
    std::optional<QString> lastTab;
    QDateTime modified;

    bool operator==(const ProjectContent &) const = default;
};

} // namespace orvane
