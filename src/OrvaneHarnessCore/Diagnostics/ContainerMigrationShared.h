#pragma once
// Pieces the data-folder migration's source files share.
#include <QtCore/QDir>
#include <QtCore/QString>

namespace orvane::migration {

// The folder that holds a path; "/" for an entry at the top.
inline QString parentOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

inline QString anotherCopyMoving()
{
    return QStringLiteral(
        "Another copy of Orvane is moving your projects and saved runs from the previous version. Choose Try Again when it has finished.");
}

} // namespace orvane::migration
