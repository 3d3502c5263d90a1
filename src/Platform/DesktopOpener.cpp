#include "Platform/DesktopOpener.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <memory>

namespace platform {

void AddressOpener::operator()(const QUrl &url, Outcome outcome) const
{
    if (m_open) m_open(url, std::move(outcome));
    else if (outcome) outcome(false);
}

namespace {

// Where an address leads, for the log: its query may carry a sign-in's secrets.
QString destination(const QUrl &url) { return url.scheme() + QStringLiteral("://") + url.host(); }

void openWithXdgOpen(const QUrl &url, const AddressOpener::Outcome &outcome)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        logWarning(QStringLiteral("desktop"), QStringLiteral("No xdg-open to open an address at ") + destination(url));
        if (outcome) outcome(false);
        return;
    }
    // Owned by the application: a handler still running when it quits ends with it, as a window would.
    QCoreApplication *application = QCoreApplication::instance();
    auto *process = new QProcess(application && application->thread() == QThread::currentThread() ? application : nullptr);
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // The browser it starts may outlive it and write for hours: nothing of theirs is kept here.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const auto told = std::make_shared<bool>(false);
    const auto tell = [process, outcome, told, url](bool opened, const QString &why) {
        if (std::exchange(*told, true)) return;
        if (!opened)
            logWarning(QStringLiteral("desktop"), QStringLiteral("xdg-open did not open an address at ") + destination(url) + QStringLiteral(": ") + why);
        process->deleteLater();
        if (outcome) outcome(opened);
    };
    QObject::connect(process, &QProcess::finished, process, [tell](int status, QProcess::ExitStatus exit) {
        const bool normal = exit == QProcess::NormalExit;
        tell(normal && status == 0, normal ? QStringLiteral("it ended with %1").arg(status) : QStringLiteral("it crashed"));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [tell, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) tell(false, process->errorString());
    });
    process->start();
}

} // namespace

AddressOpener desktopOpener() { return AddressOpener(&openWithXdgOpen); }

} // namespace platform
