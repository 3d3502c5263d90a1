#include "OrvanePresentation/Terminals/LoginEnvironment.h"

#include "OrvaneHarnessCore/Terminals/TerminalHost.h"

#include <QtCore/QProcessEnvironment>

namespace orvane {

QCoro::Task<QMap<QString, QString>> loginEnvironment()
{
    try {
        co_return co_await TerminalHost::shared().environment();
    } catch (const std::exception &) {
        // Only a cancelled read fails; the tool then runs with what this process has.
    }
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) environment.insert(name, system.value(name));
    co_return environment;
}

} // namespace orvane
