#include "OrvaneHarnessCore/Process/OutputTerminal.h"

#include "OrvaneHarnessCore/CoreConstants.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;
using platform::systemErrorText;

namespace {

void closeOnce(int &fd)
{
    if (fd < 0) return;
    ::close(fd); // never retried: on Linux the descriptor is gone even after EINTR
    fd = -1;
}

} // namespace

OutputTerminal::OutputTerminal(Output output, std::chrono::milliseconds quietWindow,
                               std::chrono::milliseconds finishLimit)
    : m_output(std::move(output)),
      m_quietWindow(quietWindow),
      m_finishLimit(finishLimit),
      m_queue(core::makeQueue(core::outputTerminalQueue)),
      m_buffer(chunkBytes)
{
    const auto openFailure = [](int error) {
        return HarnessError(QStringLiteral("Cannot open an output terminal: ") + systemErrorText(error));
    };

    // Opened first so that every later failure has only terminal descriptors to account for.
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) throw openFailure(errno);

    int primary = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (primary < 0) {
        const int error = errno;
        closeOnce(m_wake);
        throw openFailure(error);
    }

    char name[128] = {};
    int error = 0;
    if (::grantpt(primary) != 0 || ::unlockpt(primary) != 0) {
        error = errno;
    } else {
        error = ::ptsname_r(primary, name, sizeof name);
    }
    if (error != 0) {
        closeOnce(primary);
        closeOnce(m_wake);
        throw HarnessError(QStringLiteral("Cannot prepare an output terminal: ") + systemErrorText(error));
    }
    m_path = QFile::decodeName(name);

    int secondary;
    do {
        secondary = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (secondary < 0 && errno == EINTR);
    termios attributes{};
    if (secondary < 0 || ::tcgetattr(secondary, &attributes) != 0) {
        closeOnce(primary);
        closeOnce(secondary);
        closeOnce(m_wake);
        throw HarnessError(QStringLiteral("Cannot open output terminal ") + m_path);
    }

    ::cfmakeraw(&attributes);
    int flags = -1;
    if (::tcsetattr(secondary, TCSANOW, &attributes) != 0 || (flags = ::fcntl(primary, F_GETFL)) < 0
        || ::fcntl(primary, F_SETFL, flags | O_NONBLOCK) != 0) {
        closeOnce(primary);
        closeOnce(secondary);
        closeOnce(m_wake);
        throw HarnessError(QStringLiteral("Cannot configure output terminal ") + m_path);
    }

    ::fcntl(primary, F_SETFD, FD_CLOEXEC);
    ::fcntl(secondary, F_SETFD, FD_CLOEXEC);
    m_primary = primary;
    m_secondary = secondary;

    try {
        m_watcher = std::thread([this] { watch(); });
    } catch (const std::system_error &failure) {
        closeOnce(m_primary);
        closeOnce(m_secondary);
        closeOnce(m_wake);
        throw openFailure(failure.code().value());
    }
    pthread_setname_np(m_watcher.native_handle(), "terminal-watch");
}

OutputTerminal::~OutputTerminal()
{
    requestStop();
    if (m_watcher.joinable()) m_watcher.join();
    closeOnce(m_wake);
}

void OutputTerminal::finish()
{
    m_queue->sync([this] { finishOnQueue(); });
}

void OutputTerminal::finishOnQueue()
{
    if (m_finished) return;
    m_finished = true;

    const Clock::time_point deadline = Clock::now() + m_finishLimit;
    for (;;) {
        // A program that goes on writing keeps the primary readable: only the deadline ends this.
        drain(std::numeric_limits<int>::max(), deadline);
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) break;
        pollfd readable{m_primary, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min(remaining, m_quietWindow).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(readable.revents & POLLIN)) break; // quiet for the whole window, or nothing to read
    }
    // The watcher closes both sides once it has stopped polling the primary.
    requestStop();
}

void OutputTerminal::drain(int chunkLimit, Clock::time_point deadline)
{
    for (int chunks = 0; chunks < chunkLimit && Clock::now() < deadline;) {
        const ssize_t count = ::read(m_primary, m_buffer.data(), m_buffer.size());
        if (count > 0) {
            if (m_output) m_output(QByteArray(m_buffer.data(), static_cast<qsizetype>(count)));
            ++chunks;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return; // end of file, would block or an error: the next readiness starts a new drain
    }
}

void OutputTerminal::watch()
{
    pollfd watched[2] = {{m_wake, POLLIN, 0}, {m_primary, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) break;
        if (watched[1].revents & POLLIN) {
            // Waiting for the drain keeps the still-readable primary from waking this loop again.
            m_queue->sync([this] {
                if (!m_finished) drain(drainChunkLimit);
            });
        } else if (watched[1].revents != 0) {
            watched[1].fd = -1; // hang-up or error without input would wake every poll; nothing more to read
        }
    }
    while (!m_stopping.load()) {
        std::uint64_t count = 0;
        if (::read(m_wake, &count, sizeof count) < 0 && errno != EINTR) break;
    }
    // Closed here, after the last poll on them, so no poll ever sees a closed or reused descriptor.
    closeOnce(m_primary);
    closeOnce(m_secondary);
}

void OutputTerminal::requestStop()
{
    if (m_stopping.exchange(true)) return;
    const std::uint64_t one = 1;
    while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace orvane
