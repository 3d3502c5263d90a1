#pragma once
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class QSocketNotifier;

namespace orvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread. The handler only writes the
// signal's number into a pipe (the one thing a handler may safely do); a socket notifier reads it on the
// event loop. One instance at a time; destroying it restores the handlers it replaced.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static QList<int> standardSignals();

    // None when another instance is installed or the pipe cannot be made.
    static std::unique_ptr<TerminationSignals> install(const QList<int> &signalNumbers = standardSignals());
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    TerminationSignals(int readEnd, const QList<int> &signalNumbers);
    void drain();

    int m_readEnd = -1;
    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orvane
