#pragma once
#include "OrvaneHarnessCore/Projects/ProjectIcon.h"

#include <QtCore/QDateTime>
#include <QtGui/QImage>

#include <optional>

namespace orvane {

// A project's loaded icon: the decoded image, what the service returned, and the icon file's
// modification date when it was loaded. The image takes no part in equality.
struct ProjectIconImage {
    QImage image;
    ProjectIcon icon;
    std::optional<QDateTime> modified;

    bool shaped() const { return icon.shaped; }
    double bodyWidth() const { return icon.bodyWidth; }
    bool operator==(const ProjectIconImage &other) const { return icon == other.icon && modified == other.modified; }
};

} // namespace orvane
