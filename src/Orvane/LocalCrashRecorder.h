#pragma once
#include "Orvane/CrashReportClient.h"

#include <QtCore/QMap>
#include <QtCore/QString>

namespace orvane {

// Records the process's crashes on this machine. Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT
// (on an alternate stack) and for uncaught exceptions write, with async-signal-safe calls only, one
// "crash-<seconds>-<pid>.txt" (0600) into the report folder (0700): the signal, the fault address, the
// environment, the tags, the user and the stack frames. The process then dies by the signal's default
// action, as it would have without the recorder. One recorder per process is active.
class LocalCrashRecorder : public CrashReportClient {
public:
    // "$XDG_STATE_HOME/Orvane/crash-reports", else "~/.local/state/Orvane/crash-reports".
    static QString standardDirectory();

    explicit LocalCrashRecorder(QString directory = standardDirectory());

    const QString &directory() const { return m_directory; }

    // Creates the folder and installs the handlers. The endpoint is ignored: reports stay local.
    void start(const std::function<void(CrashReportOptions &)> &configure) override;
    void setTag(const QString &name, const QString &value) override;
    void setUser(const std::optional<QString> &userID) override;

private:
    void publishContext();

    QString m_directory;
    QString m_environment;
    QMap<QString, QString> m_tags;
    std::optional<QString> m_user;
};

} // namespace orvane
