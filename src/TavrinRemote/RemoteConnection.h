#pragma once
// The byte-stream layer of remote access: a use-counted socket descriptor whose readiness waits are
// watched by the waiting thread's own event loop, the connection built on it, the listener of a tailnet port,
// and the one canonical text form of network addresses.
//
// What every reader and writer of a connection relies on:
// - `receive(maximum)` makes one read of at most max(1, maximum) bytes; EMPTY BYTES MEAN END OF STREAM
//   (also after a reset by the peer), and every later receive gives empty bytes again.
// - `receiveInto(first, second)` is the same one read, written straight into the caller's storage:
//   `first` fills before `second`, and the count written comes back; 0 means end of stream. The two
//   hold room for at least one byte together.
// - `receiveExactly(count)` gives exactly `count` bytes, or fails with `RemoteError::connectionClosed`
//   when the stream ends first; a count below 1 gives empty bytes without touching the socket.
// - `send(bytes)` writes every byte or fails. Sends on one connection are serialised: concurrent
//   sends go out whole, one after the other, in call order. An empty send returns at once.
// - `send(head, body)` is one send of `head` followed by `body`, gathered from where they lie: their
//   bytes are the caller's and stay in place until the send has ended.
// - `close()` is idempotent; a receive or send waiting on the socket then fails with
//   `RemoteError::connectionClosed`.
// - The only errors are `RemoteError::connectionClosed` and `RemoteError::tailnet` ("receive" or
//   "send" with the errno value).
// - A receive and a send may run at the same time. The tasks run on any thread with a Qt event loop;
//   each resumes on its own thread.
#include "TavrinRemote/RemoteError.h"

#include "Platform/Cancellation.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace tavrin {

class TailnetListenerHandle;

enum class Readiness { readable, writable };

class SocketDescriptor : public std::enable_shared_from_this<SocketDescriptor> {
public:
    // Takes over `fd`. Connection descriptors become non-blocking; with `keepMode` (an engine's
    // listening descriptor) the blocking mode stays.
    static std::shared_ptr<SocketDescriptor> make(int fd, bool keepMode);
    ~SocketDescriptor();
    SocketDescriptor(const SocketDescriptor &) = delete;
    SocketDescriptor &operator=(const SocketDescriptor &) = delete;

    // The descriptor for one system call, or nothing once closed; every value given is paired with
    // one endUse().
    std::optional<int> beginUse();
    void endUse();

    class WaitAwaiter {
    public:
        WaitAwaiter(std::shared_ptr<SocketDescriptor> socket, Readiness readiness) : m_socket(std::move(socket)), m_readiness(readiness) {}
        bool await_ready() const { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const;

    private:
        std::shared_ptr<SocketDescriptor> m_socket;
        Readiness m_readiness;
        bool m_closed = false;
        std::optional<int> m_failure; // errno of a watch that could not be made
    };
    // Until the descriptor is ready or closed (then `RemoteError::connectionClosed`). Nothing else ends
    // a wait, cancellation included. The waiter's own thread watches the descriptor and resumes it
    // there, so readiness wakes that thread alone.
    WaitAwaiter wait(Readiness readiness) { return WaitAwaiter(shared_from_this(), readiness); }

    void close();
    bool isClosed() const;
    // For tests: uses in progress and pending waits.
    std::int64_t inFlight() const;

private:
    struct Wait;
    explicit SocketDescriptor(int fd) : m_fd(fd) {}
    void waitEnded(std::uint64_t token, const std::function<void(bool closed)> &resume);

    mutable std::mutex m_lock;
    int m_fd;
    bool m_closed = false;
    std::int64_t m_inFlight = 0;
    std::map<std::uint64_t, std::function<void()>> m_waits; // wait token -> ends it on its thread
    std::uint64_t m_nextWait = 0;
};

class RemoteConnection {
public:
    // A connected stream descriptor (made non-blocking) and the address of its remote end.
    static std::shared_ptr<RemoteConnection> make(int fd, const QString &peerAddress);
    RemoteConnection(int fd, const QString &peerAddress);

    const QString &peerAddress() const { return m_peerAddress; }
    const std::shared_ptr<SocketDescriptor> &socket() const { return m_socket; }

    QCoro::Task<QByteArray> receive(qint64 maximum);
    QCoro::Task<qint64> receiveInto(std::span<char> first, std::span<char> second);
    QCoro::Task<QByteArray> receiveExactly(qint64 count);
    QCoro::Task<> send(QByteArray bytes);
    QCoro::Task<> send(QByteArrayView head, QByteArrayView body);
    void close();
    // Whether the far end has sent anything: a byte received already, or one waiting to be read.
    bool hasSpoken() const;
    // Whether this end has sent it anything yet, so that it had something to answer.
    bool hasBeenSentTo() const { return m_firstSent.load(std::memory_order_relaxed) != 0; }
    // When this end first sent it something, on the steady clock; none before that.
    std::optional<std::chrono::steady_clock::time_point> firstSentAt() const
    {
        const qint64 at = m_firstSent.load(std::memory_order_relaxed);
        if (at == 0) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
    }

private:
    struct SendTurns;
    QByteArray takeReceiveBuffer(qint64 size);
    QString m_peerAddress;
    std::shared_ptr<SocketDescriptor> m_socket;
    std::shared_ptr<SendTurns> m_sendTurns;
    // The storage of the last chunk received, read into again once its receiver has let go of it.
    std::mutex m_receiveLock;
    QByteArray m_receiveBuffer;
    std::atomic<bool> m_received{false};
    // The steady clock's count at the first send; 0 until then.
    std::atomic<qint64> m_firstSent{0};
};

class RemoteListener {
public:
    RemoteListener(quint16 port, std::shared_ptr<TailnetListenerHandle> handle, std::function<void()> onClose = {});

    quint16 port() const { return m_port; }
    // The handle's connection; when the handle reports the listener closed, closes this listener (its
    // onClose runs) and fails with `RemoteError::connectionClosed`.
    QCoro::Task<std::shared_ptr<RemoteConnection>> accept();
    // Closes the handle on every call; onClose runs once.
    void close();
    // accept() after accept(): a closed listener ends the sequence, any other failure ends it with that
    // failure; cancelling closes the listener. Nothing iterates it yet; the owners call accept().
    QCoro::AsyncGenerator<std::shared_ptr<RemoteConnection>> connections(platform::Cancellation cancellation);

private:
    quint16 m_port;
    std::shared_ptr<TailnetListenerHandle> m_handle;
    std::mutex m_lock;
    std::function<void()> m_onClose;
};

// The canonical host text every address comparison uses: blanks trimmed, brackets, port, zone and
// prefix length dropped, IPv6 in its shortest lower-case form, anything else lower-cased.
QString normalizedAddress(const QString &address);
// Host and port joined by a colon, an IPv6 host in brackets.
QString addressText(const QString &host, quint16 port);

namespace RemoteReactor {
// One-shot readiness watches on the process-wide epoll thread. A watch owns a duplicate of the
// descriptor (so one descriptor can be watched for reading and writing at once); `ended(fired)` runs
// exactly once, on the epoll thread when the descriptor became ready (true) or on the cancelling
// thread (false), after the duplicate was closed. `create` gives 0 and sets `failure` when no watch
// could be made; a created watch waits for nothing until armed.
std::uint64_t create(int fd, std::function<void(bool fired)> ended, int *failure);
void arm(std::uint64_t watch, Readiness readiness);
void cancel(std::uint64_t watch);
} // namespace RemoteReactor

} // namespace tavrin
