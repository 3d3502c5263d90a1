#pragma once
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class QSocketNotifier;

namespace orvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread. The handler only writes the
// signal's number into a pipe (the one thing a handler may safely do); a socket notifier reads it on the
// event loop. One instance at a time; destroying it restores the handlers it replaced, unless they are
// held until exit.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static QList<int> standardSignals();

    // Installs the handlers of the standard signals for the rest of the process's life, before anything
    // else of the program runs: a signal that comes before an instance exists waits in the pipe for the
    // first one, and one that comes after the last is dropped, never ending the process by the default
    // action while it starts or quits. Later instances read that pipe and leave the handlers in place.
    // It needs nothing initialised, so the program's entry calls it before the libraries' initialisers.
    static void holdUntilExit();
    // Ends the hold before any instance, for a process that is no application after all: the handlers
    // it replaced are back, and a signal that came meanwhile acts as it would have without the hold.
    static void releaseHold();

    // None when another instance is installed or the pipe cannot be made.
    static std::unique_ptr<TerminationSignals> install(const QList<int> &signalNumbers = standardSignals());
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    TerminationSignals(int readEnd, const QList<int> &signalNumbers, bool held);
    void drain();

    int m_readEnd = -1;
    QList<int> m_signals;
    bool m_held = false;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orvane
