#include "TavrinRemote/RemoteConnection.h"

#include "Platform/TaskContext.h"
#include "TavrinRemote/TailnetEngine.h"

#include <QtCore/QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace tavrin {

namespace {

// The process-wide epoll thread. Whoever takes a watch out of the table (the thread on a readiness
// event, or a cancel) ends it; the other finds nothing, so each watch ends exactly once.
class Reactor {
public:
    static Reactor &shared()
    {
        // Never destroyed: its thread runs until the process ends.
        static Reactor *reactor = new Reactor;
        return *reactor;
    }

    std::uint64_t create(int fd, std::function<void(bool)> ended, int *failure)
    {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            if (failure) *failure = errno;
            return 0;
        }
        std::lock_guard guard(m_lock);
        const std::uint64_t id = ++m_next;
        m_watches.emplace(id, std::make_shared<Watch>(Watch{copy, std::move(ended)}));
        return id;
    }

    void arm(std::uint64_t id, Readiness readiness)
    {
        int fd = -1;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_watches.find(id);
            if (found == m_watches.end()) return;
            fd = found->second->fd;
        }
        epoll_event event{};
        event.events = EPOLLONESHOT | (readiness == Readiness::readable ? (EPOLLIN | EPOLLRDHUP) : EPOLLOUT);
        event.data.u64 = id;
        // The duplicate stays open until the watch ends, so `fd` is still this watch's.
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) end(id, true); // the caller retries its call and learns why
    }

    void end(std::uint64_t id, bool fired)
    {
        std::shared_ptr<Watch> watch;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_watches.find(id);
            if (found == m_watches.end()) return;
            watch = std::move(found->second);
            m_watches.erase(found);
        }
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, watch->fd, nullptr);
        ::close(watch->fd);
        watch->ended(fired);
    }

private:
    struct Watch {
        int fd;
        std::function<void(bool)> ended;
    };

    Reactor() : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (m_epoll < 0) std::abort(); // no connection could ever wait
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        epoll_event events[64];
        for (;;) {
            const int count = ::epoll_wait(m_epoll, events, 64, -1);
            for (int i = 0; i < count; ++i) end(events[i].data.u64, true);
        }
    }

    int m_epoll;
    std::mutex m_lock;
    std::uint64_t m_next = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> m_watches;
};

RemoteError connectionClosedError()
{
    return RemoteError(RemoteError::Case::connectionClosed);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

std::uint64_t RemoteReactor::create(int fd, std::function<void(bool fired)> ended, int *failure)
{
    return Reactor::shared().create(fd, std::move(ended), failure);
}

void RemoteReactor::arm(std::uint64_t watch, Readiness readiness)
{
    Reactor::shared().arm(watch, readiness);
}

void RemoteReactor::cancel(std::uint64_t watch)
{
    Reactor::shared().end(watch, false);
}

// --- SocketDescriptor

std::shared_ptr<SocketDescriptor> SocketDescriptor::make(int fd, bool keepMode)
{
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    if (!keepMode) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return std::shared_ptr<SocketDescriptor>(new SocketDescriptor(fd));
}

SocketDescriptor::~SocketDescriptor()
{
    close();
}

std::optional<int> SocketDescriptor::beginUse()
{
    std::lock_guard guard(m_lock);
    if (m_closed) return std::nullopt;
    ++m_inFlight;
    return m_fd;
}

void SocketDescriptor::endUse()
{
    int toClose = -1;
    {
        std::lock_guard guard(m_lock);
        --m_inFlight;
        if (m_inFlight == 0 && m_closed && m_fd >= 0) toClose = std::exchange(m_fd, -1);
    }
    if (toClose >= 0) ::close(toClose);
}

bool SocketDescriptor::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

std::int64_t SocketDescriptor::inFlight() const
{
    std::lock_guard guard(m_lock);
    return m_inFlight;
}

void SocketDescriptor::close()
{
    int fd = -1;
    std::int64_t inFlight = 0;
    std::vector<std::function<void()>> waits;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        m_closed = true;
        fd = m_fd;
        inFlight = m_inFlight;
        for (const auto &[token, end] : m_waits) waits.push_back(end);
    }
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    for (const std::function<void()> &end : waits) end();
    if (inFlight != 0) return; // the last endUse closes it
    {
        std::lock_guard guard(m_lock);
        if (m_fd != fd) return;
        m_fd = -1;
    }
    ::close(fd);
}

void SocketDescriptor::waitEnded(std::uint64_t token, const std::function<void(bool)> &resume)
{
    bool closed = false;
    {
        std::lock_guard guard(m_lock);
        m_waits.erase(token);
        closed = m_closed;
    }
    endUse();
    resume(closed);
}

// One wait, watched on the waiting thread by a notifier of its event loop. The notifier watches a
// duplicate of the descriptor, so that one descriptor can be waited on for reading and writing at once.
struct SocketDescriptor::Wait {
    std::shared_ptr<SocketDescriptor> socket; // alive until the wait ended
    std::uint64_t token;
    platform::Resumption resumption;
    bool *closedFlag; // in the awaiter, which lives in the suspended frame until the resumption
    int fd;
    QSocketNotifier *notifier = nullptr;
    bool ended = false;

    // On the waiting thread: the first call stops watching and resumes the waiter, here and now.
    static void end(const std::shared_ptr<Wait> wait)
    {
        if (wait->ended) return;
        wait->ended = true;
        // This may run inside the notifier's own activation: it goes once the event loop has it back.
        wait->notifier->setEnabled(false);
        wait->notifier->deleteLater();
        ::close(wait->fd);
        wait->socket->waitEnded(wait->token, [&](bool closed) {
            *wait->closedFlag = closed;
            wait->resumption.resumeHere();
        });
    }
};

bool SocketDescriptor::WaitAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // First, as it throws on a thread without an event loop, where nothing could watch the descriptor.
    const platform::Resumption resumption(handle);
    SocketDescriptor &socket = *m_socket;
    std::shared_ptr<Wait> wait;
    {
        std::lock_guard guard(socket.m_lock);
        if (socket.m_closed) {
            m_closed = true;
            return false;
        }
        const int copy = ::fcntl(socket.m_fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            m_failure = errno;
            return false;
        }
        ++socket.m_inFlight;
        const std::uint64_t token = socket.m_nextWait++;
        wait = std::make_shared<Wait>(Wait{m_socket, token, resumption, &m_closed, copy});
        // A close from any thread ends the wait on the waiting thread; a wait that already ended is gone.
        socket.m_waits.emplace(token, [thread = resumption.thread(), weak = std::weak_ptr<Wait>(wait)] {
            thread.post([weak] {
                if (const std::shared_ptr<Wait> pending = weak.lock()) Wait::end(pending);
            });
        });
    }
    // Made after the registration: a close in between is posted to this thread, which runs it only
    // once this has returned.
    wait->notifier = new QSocketNotifier(wait->fd, m_readiness == Readiness::readable ? QSocketNotifier::Read : QSocketNotifier::Write);
    QObject::connect(wait->notifier, &QSocketNotifier::activated, wait->notifier, [wait] { Wait::end(wait); });
    return true;
}

void SocketDescriptor::WaitAwaiter::await_resume() const
{
    if (m_closed) throw connectionClosedError();
    if (m_failure) throw RemoteError::tailnet(QStringLiteral("wait"), *m_failure);
}

// --- RemoteConnection

// Whose turn it is to send: one sender at a time, the others queued in call order.
struct RemoteConnection::SendTurns {
    std::mutex lock;
    bool busy = false;
    std::deque<platform::Resumption> waiting;

    struct Awaiter {
        std::shared_ptr<SendTurns> turns;
        bool await_ready()
        {
            std::lock_guard guard(turns->lock);
            if (turns->busy) return false;
            turns->busy = true;
            return true;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            platform::Resumption resumption(handle);
            std::lock_guard guard(turns->lock);
            if (!turns->busy) {
                turns->busy = true;
                return false;
            }
            turns->waiting.push_back(std::move(resumption));
            return true;
        }
        void await_resume() const {}
    };

    // Hands the turn to the next waiting sender, if any.
    void pass()
    {
        std::optional<platform::Resumption> next;
        {
            std::lock_guard guard(lock);
            if (waiting.empty()) {
                busy = false;
                return;
            }
            next = std::move(waiting.front());
            waiting.pop_front();
        }
        next->post();
    }
};

std::shared_ptr<RemoteConnection> RemoteConnection::make(int fd, const QString &peerAddress)
{
    return std::make_shared<RemoteConnection>(fd, peerAddress);
}

RemoteConnection::RemoteConnection(int fd, const QString &peerAddress)
    : m_peerAddress(normalizedAddress(peerAddress)), m_socket(SocketDescriptor::make(fd, false)), m_sendTurns(std::make_shared<SendTurns>())
{
}

QCoro::Task<QByteArray> RemoteConnection::receive(qint64 maximum)
{
    const qint64 limit = maximum >= 2 ? maximum : 1;
    QByteArray buffer = takeReceiveBuffer(limit);
    auto receiving = receiveInto(std::span<char>(buffer.data(), size_t(limit)), {});
    const qint64 count = co_await receiving;
    if (count == 0) co_return QByteArray();
    buffer.truncate(count);
    {
        std::lock_guard guard(m_receiveLock);
        m_receiveBuffer = buffer;
    }
    co_return buffer;
}

QCoro::Task<qint64> RemoteConnection::receiveInto(std::span<char> first, std::span<char> second)
{
    const std::shared_ptr<SocketDescriptor> socket = m_socket;
    // Empty parts are left out: the read then fills whatever part has room.
    iovec parts[2];
    int partCount = 0;
    for (const std::span<char> part : {first, second})
        if (!part.empty()) parts[partCount++] = iovec{part.data(), part.size()};
    for (;;) {
        const std::optional<int> fd = socket->beginUse();
        if (!fd) throw connectionClosedError();
        ssize_t count = 0;
        do {
            count = ::readv(*fd, parts, partCount);
        } while (count < 0 && errno == EINTR);
        const int error = count < 0 ? errno : 0;
        socket->endUse();
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            co_await socket->wait(Readiness::readable);
            continue;
        }
        if (count > 0) {
            m_received.store(true, std::memory_order_relaxed);
            co_return qint64(count);
        }
        if (socket->isClosed()) throw connectionClosedError();
        if (count == 0 || error == ECONNRESET || error == ENOTCONN) co_return 0;
        throw RemoteError::tailnet(QStringLiteral("receive"), error);
    }
}

QByteArray RemoteConnection::takeReceiveBuffer(qint64 size)
{
    // A read loop that lets go of each chunk before the next receive allocates nothing per chunk: fresh
    // allocations of this size, freed at once, make the heap grow and shrink on every read.
    QByteArray buffer;
    {
        std::lock_guard guard(m_receiveLock);
        buffer = std::exchange(m_receiveBuffer, QByteArray());
    }
    if (buffer.isDetached() && buffer.capacity() >= size) {
        buffer.resize(size);
        return buffer;
    }
    return QByteArray(size, Qt::Uninitialized);
}

QCoro::Task<QByteArray> RemoteConnection::receiveExactly(qint64 count)
{
    QByteArray collected;
    if (count < 1) co_return collected;
    while (collected.size() < count) {
        const QByteArray chunk = co_await receive(count - collected.size());
        if (chunk.isEmpty()) throw connectionClosedError();
        collected.append(chunk);
    }
    co_return collected;
}

QCoro::Task<> RemoteConnection::send(QByteArray bytes)
{
    // The bytes live in this task while they are sent.
    auto sending = send(QByteArrayView(bytes), QByteArrayView());
    co_await sending;
}

QCoro::Task<> RemoteConnection::send(QByteArrayView head, QByteArrayView body)
{
    const qsizetype total = head.size() + body.size();
    if (total == 0) co_return;
    const std::shared_ptr<SocketDescriptor> socket = m_socket;
    const std::shared_ptr<SendTurns> turns = m_sendTurns;
    // Named first: g++ 12 destroys a braced temporary inside co_await twice, and with it a reference of the turns.
    SendTurns::Awaiter turn{turns};
    co_await turn;
    struct PassOn {
        std::shared_ptr<SendTurns> turns;
        ~PassOn() { turns->pass(); }
    } passOn{turns};

    qsizetype offset = 0;
    while (offset < total) {
        // What is left of the head, then what is left of the body.
        iovec parts[2];
        int partCount = 0;
        if (offset < head.size()) parts[partCount++] = iovec{const_cast<char *>(head.data()) + offset, size_t(head.size() - offset)};
        const qsizetype bodyAt = std::max<qsizetype>(offset - head.size(), 0);
        if (bodyAt < body.size()) parts[partCount++] = iovec{const_cast<char *>(body.data()) + bodyAt, size_t(body.size() - bodyAt)};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(partCount);
        const std::optional<int> fd = socket->beginUse();
        if (!fd) throw connectionClosedError();
        ssize_t count = 0;
        do {
            count = ::sendmsg(*fd, &message, MSG_NOSIGNAL);
        } while (count < 0 && errno == EINTR);
        int error = count < 0 ? errno : 0;
        socket->endUse();
        if (count == 0) error = EPIPE;
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            co_await socket->wait(Readiness::writable);
            continue;
        }
        if (error != 0) {
            if (error == EPIPE || error == ENOTCONN || socket->isClosed()) throw connectionClosedError();
            throw RemoteError::tailnet(QStringLiteral("send"), error);
        }
        if (m_firstSent.load(std::memory_order_relaxed) == 0) {
            qint64 unsent = 0;
            m_firstSent.compare_exchange_strong(unsent, qint64(std::max<std::chrono::steady_clock::rep>(1, std::chrono::steady_clock::now().time_since_epoch().count())),
                                                std::memory_order_relaxed);
        }
        offset += count;
    }
}

void RemoteConnection::close()
{
    m_socket->close();
}

bool RemoteConnection::hasSpoken() const
{
    if (m_received.load(std::memory_order_relaxed)) return true;
    const std::optional<int> fd = m_socket->beginUse();
    if (!fd) return false;
    char byte = 0;
    const ssize_t count = ::recv(*fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    m_socket->endUse();
    return count > 0;
}

// --- RemoteListener

RemoteListener::RemoteListener(quint16 port, std::shared_ptr<TailnetListenerHandle> handle, std::function<void()> onClose)
    : m_port(port), m_handle(std::move(handle)), m_onClose(std::move(onClose))
{
}

QCoro::Task<std::shared_ptr<RemoteConnection>> RemoteListener::accept()
{
    try {
        co_return co_await m_handle->accept();
    } catch (const RemoteError &error) {
        if (error.value() != RemoteError::Case::connectionClosed) throw;
    }
    close();
    throw connectionClosedError();
}

QCoro::AsyncGenerator<std::shared_ptr<RemoteConnection>> RemoteListener::connections(platform::Cancellation cancellation)
{
    // Removed with the generator's frame, however the iteration ends.
    struct Handler {
        platform::Cancellation cancellation;
        platform::Cancellation::HandlerId id;
        ~Handler() { cancellation.removeHandler(id); }
    } const handler{cancellation, cancellation.onCancel([this] { close(); })};
    for (;;) {
        std::shared_ptr<RemoteConnection> connection;
        try {
            connection = co_await accept();
        } catch (const RemoteError &error) {
            if (error.value() != RemoteError::Case::connectionClosed) throw;
        }
        if (!connection) co_return;
        co_yield connection;
    }
}

void RemoteListener::close()
{
    m_handle->close();
    std::function<void()> onClose;
    {
        std::lock_guard guard(m_lock);
        onClose = std::exchange(m_onClose, nullptr);
    }
    if (onClose) onClose();
}

// --- Addresses

QString normalizedAddress(const QString &address)
{
    qsizetype start = 0;
    qsizetype end = address.size();
    while (start < end && isBlank(address[start])) ++start;
    while (end > start && isBlank(address[end - 1])) --end;
    const QString text = address.mid(start, end - start);

    QString host = text;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (text.startsWith(QLatin1Char('[')) && close >= 0) host = text.mid(1, close - 1);
    else if (text.count(QLatin1Char(':')) == 1) host = text.left(text.indexOf(QLatin1Char(':')));

    if (const qsizetype zone = host.indexOf(QLatin1Char('%')); zone >= 0) host.truncate(zone);
    if (const qsizetype prefix = host.indexOf(QLatin1Char('/')); prefix >= 0) host.truncate(prefix);

    if (host.contains(QLatin1Char(':'))) {
        in6_addr parsed{};
        const QByteArray latin = host.toLatin1();
        if (::inet_pton(AF_INET6, latin.constData(), &parsed) == 1) {
            char formatted[INET6_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET6, &parsed, formatted, sizeof formatted)) return QString::fromLatin1(formatted);
        }
    }
    return host.toLower();
}

QString addressText(const QString &host, quint16 port)
{
    QString normal = normalizedAddress(host);
    if (normal.contains(QLatin1Char(':'))) normal = QLatin1Char('[') + normal + QLatin1Char(']');
    return normal + QLatin1Char(':') + QString::number(port);
}

} // namespace tavrin
