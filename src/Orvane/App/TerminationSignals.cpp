/*
 * A signal's number travels as one byte from the handler through a non-blocking pipe to a
 * QSocketNotifier, which re-emits it as received() on the event loop. File-wide atomics hold the
 * pipe's ends, since the handler can reach no object. The pipe and the handlers belong either to
 * the instance that install() makes or, after holdUntilExit(), to the process, and the held flag
 * tells the destructor which. In both cases g_installed admits one instance at a time.
 */
#include "Orvane/App/TerminationSignals.h"

#include <QtCore/QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Read by the handler, so plain atomics; the write end stays open for the instance's life, or for the
// process's once held.
std::atomic<int> g_writeEnd{-1};
std::atomic<bool> g_installed{false};
// The read end of the pipe held until exit, or -1.
std::atomic<int> g_heldReadEnd{-1};
constexpr int largestSignal = 64;
// Indexed by signal number: 65 slots cover 1 to 64, and slot 0 stays unused.
std::array<struct sigaction, largestSignal + 1> g_previous{};

extern "C" void forwardSignal(int signalNumber)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds enough requests to quit; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr std::array<int, 3> standardNumbers{SIGTERM, SIGINT, SIGHUP};

template <typename Numbers>
void installHandlers(const Numbers &signalNumbers)
{
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : signalNumbers) {
        if (number <= 0 || number > largestSignal) continue;
        ::sigaction(number, &action, &g_previous[static_cast<std::size_t>(number)]);
    }
}

} // namespace

QList<int> TerminationSignals::standardSignals() { return QList<int>(standardNumbers.begin(), standardNumbers.end()); }

void TerminationSignals::holdUntilExit()
{
    if (g_heldReadEnd >= 0 || g_installed) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_heldReadEnd = ends[0];
    g_writeEnd = ends[1];
    // Both ends are published first, so the first signal handled already finds the pipe.
    installHandlers(standardNumbers);
}

void TerminationSignals::releaseHold()
{
    const int readEnd = g_heldReadEnd.load();
    if (readEnd < 0 || g_installed) return;
    // The old handlers return before the write end closes, so a late signal cannot write to a
    // closed descriptor.
    for (int number : standardNumbers) ::sigaction(number, &g_previous[static_cast<std::size_t>(number)], nullptr);
    ::close(g_writeEnd.exchange(-1));
    unsigned char bytes[64];
    const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
    ::close(readEnd);
    g_heldReadEnd = -1;
    // Each waiting number now meets the restored handler: a byte of 15 raises SIGTERM again, which
    // ends the process if the default action was in force.
    for (ssize_t i = 0; i < count; ++i) ::raise(bytes[i]);
}

std::unique_ptr<TerminationSignals> TerminationSignals::install(const QList<int> &signalNumbers)
{
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true)) return nullptr;
    // Under a hold the handlers already stand, so signalNumbers installs nothing here; bytes
    // waiting in the pipe wake the new notifier.
    if (g_heldReadEnd >= 0) return std::unique_ptr<TerminationSignals>(new TerminationSignals(g_heldReadEnd, signalNumbers, true));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_installed = false;
        return nullptr;
    }
    g_writeEnd = ends[1];
    std::unique_ptr<TerminationSignals> result(new TerminationSignals(ends[0], signalNumbers, false));
    installHandlers(signalNumbers);
    return result;
}

TerminationSignals::TerminationSignals(int readEnd, const QList<int> &signalNumbers, bool held)
    : m_readEnd(readEnd), m_signals(signalNumbers), m_held(held)
{
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals()
{
    delete m_notifier;
    // A held pipe and its handlers outlive this instance, ready for the next install().
    if (!m_held) {
        for (int number : m_signals) {
            if (number <= 0 || number > largestSignal) continue;
            ::sigaction(number, &g_previous[static_cast<std::size_t>(number)], nullptr);
        }
        const int writeEnd = g_writeEnd.exchange(-1);
        if (writeEnd >= 0) ::close(writeEnd);
        ::close(m_readEnd);
    }
    g_installed = false;
}

void TerminationSignals::drain()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, bytes, sizeof bytes);
        // The pipe does not block, so a read of an empty one returns -1 and ends the loop.
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) Q_EMIT received(bytes[i]);
    }
}

} // namespace orvane
