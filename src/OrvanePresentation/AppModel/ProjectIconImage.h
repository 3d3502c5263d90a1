#pragma once
#include "OrvaneHarnessCore/Projects/ProjectIcon.h"

#include <QtGui/QImage>

#include <chrono>
#include <optional>

namespace orvane {

// A project's loaded icon: the decoded image, what the service returned, and the icon file's
// modification time when it was loaded, to the file system's full precision. The image takes no part
// in equality.
struct ProjectIconImage {
    using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;
    QImage image;
    ProjectIcon icon;
    std::optional<FileTime> modified;

    // The content modification time of a file; nothing when it cannot be read.
    static std::optional<FileTime> modificationTime(const QString &path);

    bool shaped() const { return icon.shaped; }
    double bodyWidth() const { return icon.bodyWidth; }
    bool operator==(const ProjectIconImage &other) const { return icon == other.icon && modified == other.modified; }
};

} // namespace orvane
