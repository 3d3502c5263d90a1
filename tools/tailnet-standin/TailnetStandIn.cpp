#include "TailnetStandIn.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtNetwork/QHostAddress>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::tailnet {

namespace {

constexpr int firstNodeHandle = 1'000'000; // apart from descriptors, which name listeners

struct Watch {
    orvane_tailnet_bus_message message;
    orvane_tailnet_bus_ended ended;
    void *context;
};

struct Node {
    QMap<QString, QString> options;
    int logFd = -1;
    bool started = false;
    QString address; // 127.77.R.N
    QString nodeKey;
    bool closing = false;
    bool controlled = false; // registers with the services stand-in's control plane
    QString state = QStringLiteral("stopped");
    QString authURL;
    std::optional<long long> watch;
};

struct Engine {
    std::recursive_mutex lock;
    QMap<int, Node> nodes;
    QMap<long long, std::pair<int, Watch>> watches;
    QMap<int, QString> lastErrors;
    QMap<int, int> listeners; // listener descriptor -> node
    QStringList realms;       // control addresses in order of first use
    QMap<int, int> nodesInRealm;
    int nextNode = firstNodeHandle;
    long long nextWatch = 0;
    StandInFaults faults;
    std::condition_variable_any changed; // a hang released or a node closed
    int hung = 0;
};

Engine &engine()
{
    static Engine *shared = new Engine;
    return *shared;
}

int failWith(int handle, const QString &text, int result = -1)
{
    engine().lastErrors[handle] = text;
    return result;
}

void copyOut(const QByteArray &text, char *buffer, size_t size)
{
    if (!buffer || size == 0) return;
    const size_t count = std::min(size - 1, size_t(text.size()));
    std::memcpy(buffer, text.constData(), count);
    buffer[count] = '\0';
}

bool isLoopbackHost(const QString &host)
{
    QHostAddress address(host);
    return !address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
}

// One log line into the node's descriptor and its folder's log file.
void logLine(Node &node, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (node.logFd >= 0) ::send(node.logFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    QFile file(QDir(node.options.value(QStringLiteral("directory"))).filePath(QStringLiteral("loopnet.log1.txt")));
    if (file.open(QIODevice::Append)) file.write(bytes);
}

void notify(Node &node)
{
    if (!node.watch) return;
    const auto found = engine().watches.find(*node.watch);
    if (found == engine().watches.end()) return;
    const QByteArray state = node.state.toUtf8();
    const QByteArray url = node.authURL.toUtf8();
    found->second.message(found->second.context, state.constData(), url.isEmpty() ? nullptr : url.constData(), nullptr);
}

sockaddr_in socketAddress(const QString &host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    return address;
}

// Blocks a call (the lock held once by `guard`) while its hook is set; false when its node closed meanwhile.
bool hang(std::unique_lock<std::recursive_mutex> &guard, int handle, bool StandInFaults::*hook)
{
    Engine &e = engine();
    ++e.hung;
    e.changed.wait(guard, [&] { return !(e.faults.*hook) || !e.nodes.contains(handle) || e.nodes.value(handle).closing; });
    --e.hung;
    return e.nodes.contains(handle) && !e.nodes.value(handle).closing;
}

QString stateFilePath(const Node &node) { return QDir(node.options.value(QStringLiteral("directory"))).filePath(QStringLiteral("loopback-node.state")); }

void saveState(const Node &node)
{
    QFile file(stateFilePath(node));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("address"), node.address}, {QStringLiteral("nodeKey"), node.nodeKey}}).toJson(QJsonDocument::Compact));
}

// One blocking POST of JSON to a loopback control plane: its status and body, or nothing when unreachable.
std::optional<std::pair<int, QByteArray>> postControl(const QUrl &url, const QByteArray &body)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = socketAddress(url.host(), url.port(80));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray request = "POST " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: " + url.host().toLatin1() +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    QByteArray answer;
    bool sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    char buffer[4096];
    for (ssize_t count; sent && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, count);
    ::close(fd);
    const qsizetype head = answer.indexOf("\r\n\r\n");
    if (!sent || head < 0) return std::nullopt;
    return std::pair(answer.left(head).split(' ').value(1).toInt(), answer.mid(head + 4));
}

int nodeCall()
{
    std::lock_guard guard(engine().lock);
    const int handle = engine().nextNode++;
    engine().nodes.insert(handle, Node{});
    return handle;
}

int setOption(int handle, const char *name, const char *value)
{
    std::lock_guard guard(engine().lock);
    if (!engine().nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    engine().nodes[handle].options.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return 0;
}

int setLogFd(int handle, int fd)
{
    std::lock_guard guard(engine().lock);
    if (!engine().nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    engine().nodes[handle].logFd = fd;
    return 0;
}

int startCall(int handle)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    Node &node = e.nodes[handle];
    const QString control = node.options.value(QStringLiteral("control-url"));
    const QUrl url(control);
    if (!url.isValid() || !isLoopbackHost(url.host())) return failWith(handle, QStringLiteral("control URL is not a loopback address: ") + url.host());
    const QString folder = node.options.value(QStringLiteral("directory"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) return failWith(handle, QStringLiteral("no state folder"));
    QFile stateFile(QDir(folder).filePath(QStringLiteral("loopback-node.state")));
    if (stateFile.open(QIODevice::ReadOnly)) {
        const QJsonObject saved = QJsonDocument::fromJson(stateFile.readAll()).object();
        node.address = saved.value(QStringLiteral("address")).toString();
        node.nodeKey = saved.value(QStringLiteral("nodeKey")).toString();
        stateFile.close();
    }
    node.controlled = url.path().endsWith(QLatin1String("/control"));
    if (node.controlled) {
        // The control plane hands out the address when the node comes up.
        if (node.nodeKey.isEmpty()) {
            node.nodeKey = QStringLiteral("lnodekey:") + QString::number(QRandomGenerator::global()->generate64(), 16);
            saveState(node);
        }
    } else if (node.address.isEmpty()) {
        if (node.options.value(QStringLiteral("authkey")).isEmpty()) node.state = QStringLiteral("login-required");
        int realm = int(e.realms.indexOf(control));
        if (realm < 0) {
            e.realms.append(control);
            realm = int(e.realms.size()) - 1;
        }
        node.address = QStringLiteral("127.77.%1.%2").arg(realm).arg(++e.nodesInRealm[realm]);
        const QByteArray key = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if (stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            stateFile.write(QJsonDocument(QJsonObject{{QStringLiteral("address"), node.address},
                                                      {QStringLiteral("nodeKey"), QStringLiteral("lnodekey:") + QString::fromLatin1(key)}})
                                .toJson(QJsonDocument::Compact));
    }
    node.started = true;
    logLine(node, QStringLiteral("loopnet: starting node %1 for %2").arg(node.options.value(QStringLiteral("hostname")), url.host()));
    return 0;
}

int upCall(int handle)
{
    std::unique_lock guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle) || !e.nodes[handle].started) return failWith(handle, QStringLiteral("node not started"));
    if (e.faults.failUp) return failWith(handle, *e.faults.failUp);
    if (e.faults.hangUp && !hang(guard, handle, &StandInFaults::hangUp)) return failWith(handle, QStringLiteral("node closed"));
    if (e.nodes[handle].controlled) {
        const Node copy = e.nodes[handle];
        guard.unlock(); // the control plane answers on its own thread
        const auto answer = postControl(QUrl(copy.options.value(QStringLiteral("control-url")) + QStringLiteral("/register")),
                                        QJsonDocument(QJsonObject{{QStringLiteral("nodeKey"), copy.nodeKey},
                                                                  {QStringLiteral("authKey"), copy.options.value(QStringLiteral("authkey"))},
                                                                  {QStringLiteral("hostname"), copy.options.value(QStringLiteral("hostname"))}})
                                            .toJson(QJsonDocument::Compact));
        guard.lock();
        if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("node closed"));
        Node &node = e.nodes[handle];
        const QJsonObject reply = answer ? QJsonDocument::fromJson(answer->second).object() : QJsonObject();
        if (!answer) return failWith(handle, QStringLiteral("register: control plane unreachable"));
        if (answer->first == 403 || (answer->first != 200 && answer->first != 401))
            return failWith(handle, QStringLiteral("register: ") + reply.value(QStringLiteral("error")).toString(QString::number(answer->first)));
        if (answer->first == 401) {
            node.state = QStringLiteral("login-required");
            node.authURL = copy.options.value(QStringLiteral("control-url")) + QStringLiteral("/login");
        } else {
            node.address = reply.value(QStringLiteral("address")).toString();
            node.state = reply.value(QStringLiteral("state")).toString();
            node.authURL.clear();
            saveState(node);
        }
        logLine(node, QStringLiteral("control: registerrequest for %1: %2").arg(node.address, node.state));
        notify(node);
        return 0;
    }
    Node &node = e.nodes[handle];
    if (e.faults.loginRequired) {
        node.state = QStringLiteral("login-required");
        node.authURL = QStringLiteral("http://127.0.0.1/login/") + node.address;
    } else {
        node.state = QStringLiteral("running");
        node.authURL.clear();
    }
    logLine(node, QStringLiteral("control: registerrequest for %1: %2").arg(node.address, node.state));
    notify(node);
    return 0;
}

int closeCall(int handle)
{
    std::unique_lock guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    if (e.faults.failClose) return failWith(handle, *e.faults.failClose);
    if (e.faults.hangClose && !hang(guard, handle, &StandInFaults::hangClose)) return failWith(handle, QStringLiteral("no such node"));
    Node &node = e.nodes[handle];
    node.closing = true;
    e.changed.notify_all();
    node.state = QStringLiteral("stopped");
    logLine(node, QStringLiteral("loopnet: node stopped"));
    if (node.logFd >= 0) ::close(std::exchange(node.logFd, -1));
    return 0;
}

long long watchCall(int handle, orvane_tailnet_bus_message message, orvane_tailnet_bus_ended ended, void *context)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle) || e.faults.failWatch) return failWith(handle, QStringLiteral("state bus unavailable"));
    const long long id = ++e.nextWatch;
    e.watches.insert(id, {handle, Watch{message, ended, context}});
    e.nodes[handle].watch = id;
    notify(e.nodes[handle]);
    return id;
}

void unwatchCall(long long id)
{
    std::lock_guard guard(engine().lock);
    engine().watches.remove(id);
}

QJsonArray texts(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list) array.append(text);
    return array;
}

int statusCall(int handle, char **json, size_t *length)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    const Node &node = e.nodes[handle];
    QJsonObject peers;
    const QString realm = node.address.section(QLatin1Char('.'), 0, 2);
    for (auto other = e.nodes.cbegin(); other != e.nodes.cend(); ++other) {
        if (other.key() == handle || !other->started || other->address.section(QLatin1Char('.'), 0, 2) != realm) continue;
        peers.insert(QString::number(other.key()),
                     QJsonObject{{QStringLiteral("hostName"), other->options.value(QStringLiteral("hostname"))},
                                 {QStringLiteral("addresses"), QJsonArray{other->address}},
                                 {QStringLiteral("online"), other->state == QLatin1String("running")},
                                 {QStringLiteral("currentAddress"), other->address + QStringLiteral(":0")}});
    }
    QJsonObject document{{QStringLiteral("backendState"), node.state},
                         {QStringLiteral("authURL"), node.authURL},
                         {QStringLiteral("health"), texts(node.state == QLatin1String("running") ? QStringList() : QStringList{QStringLiteral("not running")})},
                         {QStringLiteral("peers"), peers}};
    if (!e.faults.noAddresses) document.insert(QStringLiteral("addresses"), QJsonArray{node.address});
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
    *json = static_cast<char *>(std::malloc(size_t(bytes.size())));
    std::memcpy(*json, bytes.constData(), size_t(bytes.size()));
    *length = size_t(bytes.size());
    return 0;
}

void releaseCall(char *buffer)
{
    std::free(buffer);
}

int addressesCall(int handle, char *ipv4, size_t ipv4Size, char *ipv6, size_t ipv6Size)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    copyOut(e.faults.noAddresses ? QByteArray() : e.nodes[handle].address.toLatin1(), ipv4, ipv4Size);
    copyOut(QByteArray(), ipv6, ipv6Size);
    return 0;
}

int listenCall(int handle, const char *network, const char *address, int *listener)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle) || !e.nodes[handle].started) return failWith(handle, QStringLiteral("node not started"));
    const QString where = QString::fromUtf8(address);
    if (QByteArray(network) != "tcp" || !where.startsWith(QLatin1Char(':'))) return failWith(handle, QStringLiteral("listen: unsupported address ") + where);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in bound = socketAddress(e.nodes[handle].address, where.mid(1).toInt());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) != 0 || ::listen(fd, 128) != 0) {
        const int error = errno;
        ::close(fd);
        return failWith(handle, QStringLiteral("listen %1%2: %3").arg(e.nodes[handle].address, where, QString::fromUtf8(std::strerror(error))));
    }
    e.listeners.insert(fd, handle);
    *listener = fd;
    return 0;
}

int acceptCall(int listener, int *connection)
{
    {
        std::lock_guard guard(engine().lock);
        Engine &e = engine();
        if (e.faults.acceptResult) return failWith(listener, e.faults.acceptError, *e.faults.acceptResult);
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        std::lock_guard guard(engine().lock);
        if (errno == EBADF || errno == EINVAL) return failWith(listener, QStringLiteral("accept: listener closed"));
        return failWith(listener, QStringLiteral("accept: ") + QString::fromUtf8(std::strerror(errno)));
    }
    *connection = fd;
    return 0;
}

int remoteAddressCall(int, int connection, char *buffer, size_t size)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(connection, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return -1;
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    copyOut(QByteArray(host) + ':' + QByteArray::number(ntohs(peer.sin_port)), buffer, size);
    return 0;
}

int dialCall(int handle, const char *network, const char *address, int *connection)
{
    QString own;
    {
        std::unique_lock guard(engine().lock);
        Engine &e = engine();
        if (!e.nodes.contains(handle) || !e.nodes[handle].started) return failWith(handle, QStringLiteral("node not started"));
        if (e.faults.hangDial && !hang(guard, handle, &StandInFaults::hangDial)) return failWith(handle, QStringLiteral("node closed"));
        own = e.nodes[handle].address;
    }
    const QString target = QString::fromUtf8(address);
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    const QString host = target.left(colon);
    if (QByteArray(network) != "tcp" || colon < 0 || !isLoopbackHost(host)) {
        std::lock_guard guard(engine().lock);
        return failWith(handle, QStringLiteral("dial %1: not a loopback tailnet address").arg(target));
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = socketAddress(own, 0);
    const sockaddr_in destination = socketAddress(host, target.mid(colon + 1).toInt());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr *>(&destination), sizeof destination) != 0) {
        const int error = errno;
        ::close(fd);
        std::lock_guard guard(engine().lock);
        return failWith(handle, QStringLiteral("dial %1: %2").arg(target, QString::fromUtf8(std::strerror(error))));
    }
    *connection = fd;
    return 0;
}

int lastErrorCall(int handle, char *buffer, size_t size)
{
    std::lock_guard guard(engine().lock);
    copyOut(engine().lastErrors.value(handle).toUtf8(), buffer, size);
    return 0;
}

int loopbackCall(int handle, char *address, size_t addressSize, int *port, char *credential, size_t credentialSize)
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    copyOut(e.faults.loopbackWithoutAddress ? QByteArray() : QByteArray("127.0.0.1"), address, addressSize);
    *port = e.faults.loopbackPort.value_or(1080);
    copyOut("proxy-" + QByteArray::number(handle), credential, credentialSize);
    return 0;
}

} // namespace

const orvane_tailnet_calls *standInCalls()
{
    static const orvane_tailnet_calls calls{nodeCall,   setOption,     setLogFd,    startCall,   upCall,           closeCall,
                                            watchCall,  unwatchCall,   statusCall,  releaseCall, addressesCall,    listenCall,
                                            acceptCall, remoteAddressCall, dialCall, lastErrorCall, loopbackCall};
    return &calls;
}

void setFaults(const StandInFaults &faults)
{
    std::lock_guard guard(engine().lock);
    engine().faults = faults;
}

void releaseHangs()
{
    std::lock_guard guard(engine().lock);
    engine().faults.hangUp = false;
    engine().faults.hangDial = false;
    engine().faults.hangClose = false;
    engine().changed.notify_all();
}

int hungCalls()
{
    std::lock_guard guard(engine().lock);
    return engine().hung;
}

void writeLog(int handle, const QByteArray &bytes)
{
    std::lock_guard guard(engine().lock);
    const auto found = engine().nodes.find(handle);
    if (found != engine().nodes.end() && found->logFd >= 0) ::send(found->logFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

int logBacklog(int handle)
{
    std::lock_guard guard(engine().lock);
    const auto found = engine().nodes.find(handle);
    int queued = 0;
    if (found != engine().nodes.end() && found->logFd >= 0) ::ioctl(found->logFd, SIOCOUTQ, &queued);
    return queued;
}

void postBus(int handle, const char *state, const char *browseURL, const char *errorMessage)
{
    std::lock_guard guard(engine().lock);
    const auto found = engine().nodes.find(handle);
    if (found == engine().nodes.end() || !found->watch) return;
    const auto watch = engine().watches.find(*found->watch);
    if (watch != engine().watches.end()) watch->second.message(watch->second.context, state, browseURL, errorMessage);
}

void dropWatch(int handle)
{
    std::lock_guard guard(engine().lock);
    const auto found = engine().nodes.find(handle);
    if (found == engine().nodes.end() || !found->watch) return;
    const auto watch = engine().watches.find(*found->watch);
    if (watch == engine().watches.end()) return;
    const Watch ended = watch->second;
    engine().watches.erase(watch);
    ended.ended(ended.context);
}

QList<int> startedNodes()
{
    std::lock_guard guard(engine().lock);
    QList<int> handles;
    for (auto node = engine().nodes.cbegin(); node != engine().nodes.cend(); ++node)
        if (node->started) handles.append(node.key());
    return handles;
}

void reset()
{
    std::lock_guard guard(engine().lock);
    Engine &e = engine();
    e.nodes.clear();
    e.watches.clear();
    e.lastErrors.clear();
    e.listeners.clear();
    e.realms.clear();
    e.nodesInRealm.clear();
    e.faults = {};
    e.changed.notify_all();
}

} // namespace orvane::tailnet
