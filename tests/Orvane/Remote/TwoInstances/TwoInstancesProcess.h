#pragma once
// The test's side of a machine of the two-instance tests: a child process on its own data folder, its own
// temporary and XDG folders and, where it can have one, its own host name, which is its letter.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <string_view>
#include <unistd.h>

namespace two_instances {

// Each machine signs in to the one account with a session of its own.
inline QString sessionToken(const QString &name)
{
    return QStringLiteral("two-instances-session-%1-0123456789abcdefghij").arg(name);
}

// The environment of machine `name` under `base`, its services at `services`: the loopback address brings
// the loopback tailnet engine.
inline QProcessEnvironment machineEnvironment(const QString &base, const QString &name, const QString &services)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_SERVICES_STANDIN"), services);
    // A home of its own: the shells a machine starts read no profile of the user running the tests (one
    // that waits on a lock a killed login shell left, say).
    for (const char *variable : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString folder = variable == std::string_view("TMPDIR") ? base + QStringLiteral("/tmp-") + name
                                                                       : base + QLatin1Char('/') + QString::fromLatin1(variable).toLower() + QLatin1Char('-') + name;
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    return environment;
}

// Starts `arguments` (the program first) as machine `name`. The copy names itself by its host name: where
// a host name of its own can be had (a UTS namespace of its own, for root), each machine is called by its
// letter, and the system's pretty name is out of reach.
inline void startMachine(QProcess &process, const QString &name, QProcessEnvironment environment, const QStringList &arguments)
{
    if (::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("hostname \"$0\" && exec \"$@\""), name} + arguments);
    } else {
        process.setProcessEnvironment(environment);
        process.start(arguments.first(), arguments.mid(1));
    }
}

// A machine of the test: this program in its peer mode, answering one line per command.
class PeerProcess {
public:
    PeerProcess(QString name, QString base, QString services) : m_name(std::move(name)), m_base(std::move(base)), m_services(std::move(services)) {}
    ~PeerProcess()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000)) kill();
    }

    QString temporary() const { return m_base + QStringLiteral("/tmp-") + m_name; }
    QString root() const { return m_base + QStringLiteral("/data-") + m_name; }

    void start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startMachine(m_process, m_name, machineEnvironment(m_base, m_name, m_services),
                     {QCoreApplication::applicationFilePath(), QStringLiteral("--peer"), m_name, root(), m_services, sessionToken(m_name)});
        // A start either runs the program or fails: no bound is needed.
        ASSERT_TRUE(m_process.waitForStarted(-1));
    }

    // Sends one command; its answer, "ok …" or "error …". Any other line (a peer's "progress" while it
    // works) starts the bound of the wait again: only a peer that stops saying anything runs it out.
    QString ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line.startsWith(QLatin1String("ok ")) || line.startsWith(QLatin1String("error "))) return line;
            }
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(120'000))
                return QStringLiteral("error ") + m_name + QStringLiteral(" gave no answer to ") + command;
        }
    }

    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10'000);
    }

    QStringList mirrorFolders() const { return QDir(temporary()).entryList({QStringLiteral("Orvane-remote-window-*")}, QDir::Dirs | QDir::Hidden); }

private:
    QString m_name;
    QString m_base;
    QString m_services;
    QProcess m_process;
};

// "ok X" → "X"; anything else fails the test and gives the line.
inline QString okAnswer(const QString &line)
{
    EXPECT_TRUE(line.startsWith(QLatin1String("ok "))) << line.toStdString();
    return line.section(QLatin1Char(' '), 1);
}

} // namespace two_instances
