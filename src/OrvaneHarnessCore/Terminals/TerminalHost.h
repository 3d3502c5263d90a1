#pragma once
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"
#include "OrvaneHarnessCore/Terminals/TerminalSession.h"
#include "OrvaneHarnessCore/Terminals/TerminalState.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <memory>

namespace orvane {

class TerminalDiscovery;

// The one owner of the running project terminals (at most 64, with the final states of at most 64 ended
// ones). One mutex guards the bookkeeping and is never held while a session or an observer is called.
class TerminalHost {
public:
    // Receives a chunk and the acknowledgement to call once it has been consumed.
    using OutputObserver = std::function<void(const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge)>;
    using StateObserver = std::function<void(const TerminalState &state)>;
    using SessionFactory = std::function<std::shared_ptr<TerminalSession>(
        const TerminalLaunch &launch, const QMap<QString, QString> &environment, const QString &bootstrap,
        TerminalSession::Output output, TerminalSession::StateReport state)>;

    static constexpr int activeLimit = 64;
    static constexpr int resultLimit = 64;

    // Interactive terminal sessions with these periods.
    static SessionFactory liveSessions(TerminalSessionTiming timing = TerminalSessionTiming());
    // The process-wide host; its bootstrap is this program (readlink of /proc/self/exe).
    static TerminalHost &shared();

    explicit TerminalHost(QString bootstrap, SessionFactory factory = liveSessions(),
                          std::shared_ptr<TerminalDiscovery> discovery = nullptr);
    ~TerminalHost();
    TerminalHost(const TerminalHost &) = delete;
    TerminalHost &operator=(const TerminalHost &) = delete;

    const QString &bootstrap() const { return m_bootstrap; }
    TerminalDiscovery &discovery() const { return *m_discovery; }

    // The login-shell environment for terminals and the tools run for a project.
    QCoro::Task<QMap<QString, QString>> environment();
    QCoro::Task<QList<AgentInstallation>> discover();
    QCoro::Task<TerminalState> start(TerminalLaunch launch);
    QCoro::Task<> send(QUuid id, QByteArray bytes);
    // As send(), but waits while the terminal's input queue has no room instead of failing.
    QCoro::Task<> sendWhenRoom(QUuid id, QByteArray bytes);
    QCoro::Task<> resize(QUuid id, int columns, int rows);
    // Never fails: the final state, a kept result, or a plain exited state for an unknown id.
    QCoro::Task<TerminalState> stop(QUuid id);
    QCoro::Task<> stopAll();
    // May be called before the terminal starts; replaces an earlier observer of the id.
    void observe(const QUuid &id, OutputObserver output, StateObserver state);
    void forget(const QUuid &id);

private:
    struct Shared;
    std::shared_ptr<TerminalSession> runningSession(const QUuid &id) const;

    const std::shared_ptr<TerminalDiscovery> m_discovery;
    const QString m_bootstrap;
    const SessionFactory m_factory;
    const std::shared_ptr<Shared> d;
};

} // namespace orvane
