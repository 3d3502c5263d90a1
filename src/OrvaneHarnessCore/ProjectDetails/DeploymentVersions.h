#pragma once
#include "OrvaneHarnessCore/Projects/Toolchain.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// The deployment versions the installed platform SDKs of a developer folder accept, per platform
// name ("macOS", "iOS", …), newest first. A platform without a usable SDK has no entry; nothing fails.
class DeploymentVersions {
public:
    // Runs the reading as core work; any failure gives an empty map.
    static QCoro::Task<QMap<QString, QStringList>> available(Toolchain toolchain);
    static QMap<QString, QStringList> versions(const QString &developerDirectory);
    // The "ValidDeploymentTargets" of one settings key in an "SDKSettings.json", newest first.
    static QStringList versions(const QByteArray &settings, const QString &key);
};

} // namespace orvane
