#pragma once
#include <QtCore/QtGlobal>

namespace orvane {

// The most that is read of a file that comes from a user's project: more is that file's read failure.
inline constexpr qint64 projectFileReadLimit = qint64(256) * 1024 * 1024;    // "project.pbxproj"
inline constexpr qint64 projectMetadataReadLimit = qint64(16) * 1024 * 1024; // every other file

} // namespace orvane
