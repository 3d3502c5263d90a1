#include "TavrinRemote/EmbeddedTailnetEngine.h"

#include "Platform/CoreWork.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrin {

namespace {

const TavrinLogger &engineLog()
{
    static const TavrinLogger logger(QStringLiteral("remote.") + QLatin1String(EmbeddedTailnetEngine::engineWord));
    return logger;
}

QString lastErrorText(const orvane_tailnet_calls *calls, int handle)
{
    char buffer[512] = {};
    calls->last_error(handle, buffer, sizeof buffer);
    return RemoteRedaction::redact(QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof buffer))));
}

// The first `limit` characters (grapheme clusters) of the text.
QString firstCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count == limit) return text.left(finder.position());
    }
    return text;
}

// The engine's log: a socket pair whose far end the engine writes lines into (a socket, so the
// engine's writes can pass MSG_NOSIGNAL once we are gone), read on the epoll thread.
class TailnetLogPipe : public std::enable_shared_from_this<TailnetLogPipe> {
public:
    static constexpr int readSize = 16384;
    static constexpr qsizetype heldLimit = 65536;
    static constexpr int shownLength = 400;

    static std::shared_ptr<TailnetLogPipe> make(std::function<void(const QString &)> onPanic)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        auto pipe = std::shared_ptr<TailnetLogPipe>(new TailnetLogPipe(ends[0], ends[1], std::move(onPanic)));
        std::lock_guard guard(pipe->m_lock);
        pipe->rearm();
        return pipe;
    }

    int logFileHandle() const { return m_writeFD; }

    void cancel()
    {
        std::uint64_t watch = 0;
        {
            std::lock_guard guard(m_lock);
            if (m_cancelled) return;
            m_cancelled = true;
            watch = m_watch;
            ::close(m_readFD);
        }
        if (watch) RemoteReactor::cancel(watch);
    }

    // One line of the engine's log, from the pipe or handed over directly.
    void line(const QString &raw) const
    {
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty()) return;
        const QString shown = firstCharacters(RemoteRedaction::redact(trimmed), shownLength);
        if (EmbeddedTailnetEngine::isPanicLine(trimmed)) {
            engineLog().error(QStringLiteral("Tailnet engine: ") + shown);
            m_onPanic(shown);
        } else if (EmbeddedTailnetEngine::isNotableLine(trimmed)) {
            engineLog().notice(QStringLiteral("Tailnet: ") + shown);
        } else {
            engineLog().debug(shown);
        }
    }

private:
    TailnetLogPipe(int readFD, int writeFD, std::function<void(const QString &)> onPanic)
        : m_readFD(readFD), m_writeFD(writeFD), m_onPanic(std::move(onPanic))
    {
    }

    // m_lock held.
    void rearm()
    {
        std::weak_ptr<TailnetLogPipe> weak = weak_from_this();
        m_watch = RemoteReactor::create(m_readFD, [weak](bool fired) {
            if (const auto pipe = weak.lock(); pipe && fired) pipe->drain();
        }, nullptr);
        if (m_watch) RemoteReactor::arm(m_watch, Readiness::readable);
    }

    void drain()
    {
        QStringList lines;
        {
            std::lock_guard guard(m_lock);
            if (m_cancelled) return;
            m_watch = 0;
            QByteArray chunk(readSize, '\0');
            ssize_t count = 0;
            while ((count = ::read(m_readFD, chunk.data(), readSize)) > 0) lines += takeLines(chunk.left(count));
            if (count == 0) { // the engine closed its end
                m_cancelled = true;
                ::close(m_readFD);
            } else {
                rearm();
            }
        }
        for (const QString &one : lines) line(one);
    }

    // m_lock held.
    QStringList takeLines(const QByteArray &bytes)
    {
        m_buffer.append(bytes);
        QStringList lines;
        qsizetype newline = 0;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(m_buffer.left(newline)));
            m_buffer.remove(0, newline + 1);
        }
        if (m_buffer.size() > heldLimit) m_buffer.clear(); // never logged
        return lines;
    }

    std::mutex m_lock;
    int m_readFD;
    int m_writeFD;
    std::function<void(const QString &)> m_onPanic;
    QByteArray m_buffer;
    std::uint64_t m_watch = 0;
    bool m_cancelled = false;
};

class EngineListener : public TailnetListenerHandle {
public:
    EngineListener(const orvane_tailnet_calls *calls, int handle) : m_calls(calls), m_handle(handle), m_socket(SocketDescriptor::make(handle, true)) {}

    QCoro::Task<std::shared_ptr<RemoteConnection>> accept() override
    {
        for (;;) {
            co_await m_socket->wait(Readiness::readable);
            const std::optional<int> fd = m_socket->beginUse();
            if (!fd) throw RemoteError(RemoteError::Case::connectionClosed);
            bool attempted = false;
            int result = 0;
            int connection = -1;
            QString remote;
            {
                std::lock_guard accepting(m_accepting);
                pollfd ready{*fd, POLLIN, 0};
                if (::poll(&ready, 1, 0) > 0) {
                    attempted = true;
                    result = m_calls->accept(m_handle, &connection);
                    if (result == 0 && connection >= 0) {
                        char buffer[128] = {};
                        if (m_calls->remote_address(m_handle, connection, buffer, sizeof buffer) == 0)
                            remote = QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof buffer)));
                    }
                }
            }
            m_socket->endUse();
            if (!attempted) continue;
            if (result == EAGAIN && !m_socket->isClosed()) continue; // the engine turned that one away
            if (result == 0 && connection >= 0) co_return RemoteConnection::make(connection, remote);
            if (m_socket->isClosed() || result == 0 || result == EBADF) throw RemoteError(RemoteError::Case::connectionClosed);
            if (result == -1 && lastErrorText(m_calls, m_handle).contains(QLatin1String("listener closed")))
                throw RemoteError(RemoteError::Case::connectionClosed);
            throw RemoteError::tailnet(QStringLiteral("accept"), result);
        }
    }

    void close() override { m_socket->close(); }

private:
    const orvane_tailnet_calls *m_calls;
    int m_handle;
    std::shared_ptr<SocketDescriptor> m_socket;
    std::mutex m_accepting;
};

class EngineNode : public TailnetNodeHandle, public std::enable_shared_from_this<EngineNode> {
public:
    EngineNode(const orvane_tailnet_calls *calls, int handle, std::shared_ptr<TailnetLogPipe> logs, platform::AsyncStream<TailnetEngineEvent> stream,
               std::chrono::milliseconds rewatchDelay)
        : m_calls(calls), m_handle(handle), m_logs(std::move(logs)), m_stream(std::move(stream)), m_rewatchDelay(rewatchDelay)
    {
    }
    ~EngineNode() override
    {
        std::lock_guard guard(m_bus);
        if (m_watch) m_calls->unwatch(m_watch->id);
    }

    QCoro::Task<> up() override
    {
        const orvane_tailnet_calls *calls = m_calls;
        const int handle = m_handle;
        auto body = [calls, handle] { return calls->up(handle); };
        const int result = co_await platform::coreWork(platform::Cancellation(), body);
        if (result != 0) throw TailnetEngineError(QStringLiteral("up"), lastErrorText(calls, handle));
        subscribe();
    }

    QCoro::Task<> close() override
    {
        {
            std::lock_guard guard(m_bus);
            m_closed = true;
            if (m_watch) m_calls->unwatch(m_watch->id);
            m_watch.reset();
        }
        const orvane_tailnet_calls *calls = m_calls;
        const int handle = m_handle;
        auto body = [calls, handle] { return calls->close(handle); };
        const int result = co_await platform::coreWork(platform::Cancellation(), body);
        m_stream.finish();
        if (m_logs) m_logs->cancel();
        if (result != 0) throw TailnetEngineError(QStringLiteral("close"), lastErrorText(calls, handle));
    }

    QCoro::Task<Addresses> addresses() override
    {
        char ipv4[64] = {};
        char ipv6[64] = {};
        if (m_calls->addresses(m_handle, ipv4, sizeof ipv4, ipv6, sizeof ipv6) != 0) throw TailnetEngineError(QStringLiteral("addresses"), lastErrorText(m_calls, m_handle));
        const auto text = [](const char *value) { return *value ? std::optional<QString>(QString::fromLatin1(value)) : std::nullopt; };
        co_return Addresses{text(ipv4), text(ipv6)};
    }

    QCoro::Task<TailnetStatus> status() override
    {
        const orvane_tailnet_calls *calls = m_calls;
        const int handle = m_handle;
        auto body = [calls, handle]() -> std::optional<QByteArray> {
            char *json = nullptr;
            size_t length = 0;
            if (calls->status(handle, &json, &length) != 0) return std::nullopt;
            QByteArray bytes(json, qsizetype(std::min<size_t>(length, size_t(EmbeddedTailnetEngine::statusLimit) + 1)));
            calls->release(json);
            return bytes;
        };
        const std::optional<QByteArray> bytes = co_await platform::coreWork(platform::Cancellation(), body);
        if (!bytes) throw TailnetEngineError(QStringLiteral("status"), lastErrorText(calls, handle));
        co_return decodeStatus(*bytes);
    }

    platform::AsyncStream<TailnetEngineEvent> events() override { return m_stream; }

    QCoro::Task<std::shared_ptr<RemoteConnection>> dial(QString network, QString address, QString peerAddress) override
    {
        const orvane_tailnet_calls *calls = m_calls;
        const int handle = m_handle;
        auto body = [calls, handle, network, address] {
            int connection = -1;
            const int result = calls->dial(handle, network.toUtf8().constData(), address.toUtf8().constData(), &connection);
            return std::pair(result, connection);
        };
        const auto [result, connection] = co_await platform::coreWork(platform::Cancellation(), body);
        if (result != 0 || connection < 0) throw TailnetEngineError(QStringLiteral("dial"), lastErrorText(calls, handle));
        co_return RemoteConnection::make(connection, peerAddress);
    }

    QCoro::Task<std::shared_ptr<TailnetListenerHandle>> listen(QString network, quint16 port) override
    {
        int listener = -1;
        const int result = m_calls->listen(m_handle, network.toUtf8().constData(), (QStringLiteral(":") + QString::number(port)).toUtf8().constData(), &listener);
        if (result != 0 || listener < 0) throw TailnetEngineError(QStringLiteral("listen"), lastErrorText(m_calls, m_handle));
        co_return std::make_shared<EngineListener>(m_calls, listener);
    }

    QCoro::Task<TailnetLoopback> loopback() override
    {
        char address[128] = {};
        char credential[256] = {};
        int port = -1;
        if (m_calls->loopback(m_handle, address, sizeof address, &port, credential, sizeof credential) != 0)
            throw TailnetEngineError(QStringLiteral("loopback"), lastErrorText(m_calls, m_handle));
        if (!*address || port < 0 || port > 65535) throw TailnetEngineError(QStringLiteral("loopback"), QStringLiteral("invalid address"));
        co_return TailnetLoopback{QString::fromUtf8(address), quint16(port), QString::fromUtf8(credential)};
    }

    static TailnetStatus decodeStatus(const QByteArray &bytes)
    {
        if (bytes.size() > EmbeddedTailnetEngine::statusLimit) throw TailnetEngineError(QStringLiteral("status"), QStringLiteral("status document too large"));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) throw platform::dataFormatError();
        const QJsonObject object = document.object();
        const auto texts = [](const QJsonValue &value) {
            QStringList list;
            for (const QJsonValue &item : value.toArray()) list.append(item.toString());
            return list;
        };
        const auto optionalText = [](const QJsonObject &peer, const char *key) {
            const QJsonValue value = peer.value(QLatin1String(key));
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        TailnetStatus status;
        status.backendState = object.value(QStringLiteral("backendState")).toString();
        status.authURL = object.value(QStringLiteral("authURL")).toString();
        for (const QString &warning : texts(object.value(QStringLiteral("health")))) status.health.append(RemoteRedaction::redact(warning));
        status.addresses = texts(object.value(QStringLiteral("addresses")));
        const QJsonObject peers = object.value(QStringLiteral("peers")).toObject();
        for (auto peer = peers.begin(); peer != peers.end(); ++peer) {
            const QJsonObject value = peer.value().toObject();
            status.peers.append({value.value(QStringLiteral("hostName")).toString(), texts(value.value(QStringLiteral("addresses"))),
                                 value.value(QStringLiteral("online")).toBool(), optionalText(value, "currentAddress"), optionalText(value, "relay"),
                                 optionalText(value, "peerRelay")});
        }
        std::stable_sort(status.peers.begin(), status.peers.end(), [](const auto &a, const auto &b) { return a.hostName < b.hostName; });
        return status;
    }

private:
    // What the engine's bus calls carry back to us: the node, held weakly.
    struct Observer {
        std::weak_ptr<EngineNode> node;
        long long id = 0;
    };

    static void busMessage(void *context, const char *state, const char *browseURL, const char *errorMessage)
    {
        const auto node = static_cast<Observer *>(context)->node.lock();
        if (!node) return;
        if (state) node->m_stream.yield(TailnetEngineEvent::state(QString::fromUtf8(state)));
        if (browseURL && *browseURL) node->m_stream.yield(TailnetEngineEvent::browseToURL());
        if (errorMessage && *errorMessage) node->m_stream.yield(TailnetEngineEvent::errorMessage(RemoteRedaction::redact(QString::fromUtf8(errorMessage))));
    }

    static void busEnded(void *context)
    {
        const auto node = static_cast<Observer *>(context)->node.lock();
        if (!node) return;
        // A new watch a moment later, off the engine's thread, until the node is closed.
        std::thread([node] {
            {
                std::lock_guard guard(node->m_bus);
                node->m_watch.reset();
                if (node->m_closed) return;
            }
            std::this_thread::sleep_for(node->m_rewatchDelay);
            node->subscribe();
        }).detach();
    }

    void subscribe()
    {
        auto observer = std::make_shared<Observer>();
        observer->node = weak_from_this();
        {
            std::lock_guard guard(m_bus);
            if (m_closed) return;
        }
        const long long id = m_calls->watch(m_handle, &EngineNode::busMessage, &EngineNode::busEnded, observer.get());
        if (id <= 0) {
            remoteLog().warning(QStringLiteral("The tailnet state bus could not be watched (") + lastErrorText(m_calls, m_handle) +
                                QStringLiteral("); status polls still run"));
            return;
        }
        observer->id = id;
        std::lock_guard guard(m_bus);
        if (m_closed) {
            m_calls->unwatch(id);
            return;
        }
        if (m_watch) m_calls->unwatch(m_watch->id);
        m_watch = observer;
        m_observers.push_back(observer); // kept while the node lives: an ended watch may still be on the engine's stack
    }

    const orvane_tailnet_calls *m_calls;
    const int m_handle;
    const std::shared_ptr<TailnetLogPipe> m_logs;
    platform::AsyncStream<TailnetEngineEvent> m_stream;
    const std::chrono::milliseconds m_rewatchDelay;
    std::mutex m_bus;
    std::shared_ptr<Observer> m_watch;
    std::vector<std::shared_ptr<Observer>> m_observers;
    bool m_closed = false;
};

} // namespace

EmbeddedTailnetEngine::EmbeddedTailnetEngine(const orvane_tailnet_calls *calls, std::chrono::milliseconds rewatchDelay)
    : m_calls(calls), m_rewatchDelay(rewatchDelay)
{
}

EmbeddedTailnetEngine::Library EmbeddedTailnetEngine::load(const QString &path)
{
    const auto failed = [&](const QString &why) {
        const QString text = QStringLiteral("The tailnet engine library %1 %2").arg(path, why);
        remoteLog().error(text);
        return Library{nullptr, text};
    };
    // One file, one copy: a process that links the library already gets the copy it has.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (path.isEmpty() || file.isEmpty()) return failed(QStringLiteral("does not exist."));
    void *library = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return failed(QStringLiteral("could not be loaded: ") + QString::fromLocal8Bit(::dlerror()));
    const auto entry = reinterpret_cast<orvane_tailnet_engine_entry>(::dlsym(library, ORVANE_TAILNET_ENGINE_ENTRY));
    if (!entry) {
        ::dlclose(library);
        return failed(QStringLiteral("has no entry point ") + QLatin1String(ORVANE_TAILNET_ENGINE_ENTRY) + QLatin1Char('.'));
    }
    const orvane_tailnet_calls *calls = entry();
    if (!calls) return failed(QStringLiteral("gave no call table."));
    remoteLog().info(QStringLiteral("Tailnet engine: loaded ") + file);
    return Library{calls, {}};
}

QString EmbeddedTailnetEngine::selectedLibrary(const QString &standIn, const QString &configured)
{
    const QUrl services(qEnvironmentVariable("ORVANE_SERVICES_STANDIN"));
    const QString host = services.host();
    const bool loopback = host == QLatin1String("localhost") || host.startsWith(QLatin1String("127."));
    return services.isValid() && loopback ? standIn : configured;
}

const orvane_tailnet_calls *EmbeddedTailnetEngine::selectedCalls(const QString &standIn, const QString &configured)
{
    const QString library = selectedLibrary(standIn, configured);
    return library.isEmpty() ? nullptr : load(library).calls;
}

bool EmbeddedTailnetEngine::isPanicLine(const QString &line)
{
    for (const char *marker : {"panic:", "fatal error:", "runtime error: invalid memory address", "runtime error: slice bounds out of range"})
        if (line.contains(QLatin1String(marker))) return true;
    if (line.contains(QLatin1String("loopnet/logbuf.(*Reader).Line"))) return true;
    static const QRegularExpression running(QStringLiteral("task \\d+ \\[running\\]"));
    return running.match(line).hasMatch();
}

bool EmbeddedTailnetEngine::isNotableLine(const QString &line)
{
    const QString lower = line.toLower();
    for (const char *marker : {"control: ", "health: ", "authkey", "registerrequest", "login-required", "approval-required", "loopnet-control-v1"})
        if (lower.contains(QLatin1String(marker))) return true;
    return false;
}

QCoro::Task<std::shared_ptr<TailnetNodeHandle>> EmbeddedTailnetEngine::start(TailnetNodeConfiguration configuration)
{
    if (!m_calls) throw TailnetEngineError(QStringLiteral("start"), QStringLiteral("No tailnet engine is available in this build."));
    platform::AsyncStream<TailnetEngineEvent> stream(TailnetNodeHandle::eventBuffer);
    const std::shared_ptr<TailnetLogPipe> logs = TailnetLogPipe::make([stream](const QString &line) { stream.yield(TailnetEngineEvent::panic(line)); });
    const int handle = m_calls->node();
    const auto failed = [&](const QString &message) {
        if (logs) logs->cancel();
        return TailnetEngineError(QStringLiteral("start"), message);
    };
    if (handle < 0) throw failed(QStringLiteral("no handle"));
    m_calls->set_option(handle, "hostname", configuration.hostName.toUtf8().constData());
    m_calls->set_option(handle, "directory", configuration.directory.toUtf8().constData());
    if (configuration.authKey) m_calls->set_option(handle, "authkey", configuration.authKey->toUtf8().constData());
    m_calls->set_option(handle, "control-url", configuration.controlURL.toUtf8().constData());
    m_calls->set_option(handle, "ephemeral", configuration.ephemeral ? "1" : "0");
    if (logs) m_calls->set_log_fd(handle, logs->logFileHandle());
    if (m_calls->start(handle) != 0) throw failed(lastErrorText(m_calls, handle));
    co_return std::make_shared<EngineNode>(m_calls, handle, logs, stream, m_rewatchDelay);
}

} // namespace tavrin
