#pragma once
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace orvane {

// Learns the environment the user's login shell sets up, and which agent tools are installed. The
// blocking work (child processes, one at a time) runs through coreWork; a mutex guards only the cache.
class TerminalDiscovery {
public:
    // What the discovery reads of the system; tests give scratch homes, fake shells and a scratch bin.
    struct System {
        QString home;                        // $HOME when absolute, else the password entry's
        QString shell;                       // the login shell, as TerminalProfile::shell() has it
        QString executable;                  // this program, which implements "terminal-environment"
        QMap<QString, QString> environment;  // the process environment
        QStringList pathFolders;             // appended to PATH when missing
        QStringList searchFolders;           // searched after PATH for the agent tools
        std::function<bool(const QString &locale)> localeAvailable;
        std::function<double()> uptime;

        static System live();
    };

    static const QString environmentIssueText;

    explicit TerminalDiscovery(System system = System::live(), double commandTimeout = 5.0);

    // The cached login-shell environment, read on first use; the normalized process environment when the
    // shell cannot deliver it. Fails only with "Operation cancelled".
    QCoro::Task<QMap<QString, QString>> environment(platform::Cancellation cancellation);
    // The five agents in order and Shell last, after a fresh environment read.
    QCoro::Task<QList<AgentInstallation>> discover(platform::Cancellation cancellation);

    QMap<QString, QString> normalizedEnvironment(const QMap<QString, QString> &environment) const;
    // ["--standalone"] when the first dotted number's major part is 2 or more.
    static QStringList openCodeArguments(const QString &version);

    std::optional<QString> environmentIssue() const;
    const System &system() const { return m_system; }

    // Blocking: the shell's standard output; throws when it cannot start, times out, is cancelled or
    // exits with another status than 0.
    QString runLoginShell(const QString &shell, const QString &executable, const QString &marker,
                          const QMap<QString, QString> &environment, const platform::Cancellation &cancellation) const;

private:
    QList<AgentInstallation> examine(const QMap<QString, QString> &environment, const std::optional<QString> &issue,
                                     const platform::Cancellation &cancellation) const;
    QString runTool(const QString &path, const QString &argument, const QMap<QString, QString> &environment,
                    const platform::Cancellation &cancellation) const;

    const System m_system;
    const double m_commandTimeout;
    mutable std::mutex m_lock;
    std::optional<QMap<QString, QString>> m_cached;
    std::optional<QString> m_environmentIssue;
};

// This program's file (the link /proc/self/exe names); empty when it cannot be read.
QString currentExecutablePath();

} // namespace orvane
