#pragma once
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// One developer tool run through xcrun: the arguments after xcrun (the first names the tool), the
// working folder, the child's complete environment, a time limit and whether stdout is kept.
struct ToolInvocation {
    QStringList arguments;
    QString directory;
    QMap<QString, QString> environment;
    double timeout = 0;
    bool retainStdout = false;

    bool operator==(const ToolInvocation &) const = default;
};

} // namespace orvane
