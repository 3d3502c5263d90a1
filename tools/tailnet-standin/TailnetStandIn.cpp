/*
 * Plays a tailnet engine on one machine: nodes are entries in a map, and their connections run
 * over Unix sockets whose file names carry the node addresses. A host takes the call table, makes
 * a node, sets its options, starts it and brings it up, then listens, dials and accepts. Nodes,
 * watches, error texts and injected faults sit in one Engine behind one recursive lock, released
 * before a call blocks in accept, connect or the control-plane request. Which nodes can reach each
 * other follows from the folder derived from the control address. Functions outside the table
 * inject faults, release hung calls and inspect the engine.
 */
#include "TailnetStandIn.h"

#include "LoopnetAddresses.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtNetwork/QHostAddress>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::tailnet {

namespace {

// Error texts of nodes and of listeners share Engine::lastErrors, keyed by number, so a handle
// must not equal a descriptor; starting at a million keeps them apart.
constexpr int firstNodeHandle = 1'000'000; // apart from descriptors, which name listeners
// The "port" a dialler's address is reported with, as an ephemeral port would be.
constexpr quint64 dialPortBase = 49152;
constexpr quint64 dialPortCount = 16384;

struct Watch {
    orvane_tailnet_bus_message message;
    orvane_tailnet_bus_ended ended;
    void *context;
};

// A node is made by nodeCall, marked started by startCall and closing by closeCall. Closing leaves
// the entry in the map, so its state can still be asked for; reset removes it.
struct Node {
    QMap<QString, QString> options;
    int logFd = -1;
    bool started = false;
    QString address; // in its realm's /16 (LoopnetAddresses.h)
    QString network; // the folder of its network's socket files
    QString nodeKey;
    bool closing = false;
    bool controlled = false; // registers with the services stand-in's control plane
    QString state = QStringLiteral("stopped");
    QString authURL;
    // The id of the latest watch, which may no longer be in Engine::watches: unwatchCall and
    // dropWatch remove the entry there and leave the id here, so each use looks it up again.
    std::optional<long long> watch;
};

// A socket file this process made, known by its inode: removed only while it is still that file.
struct OwnFile {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The state behind the calls. The lock guards all of it, and is recursive because watch callbacks
// run with it held and may call back in on the same thread.
struct Engine {
    std::recursive_mutex lock;
    QMap<int, Node> nodes;
    QMap<QString, QList<OwnFile>> ownFiles; // by network folder
    QMap<long long, std::pair<int, Watch>> watches;
    QMap<int, QString> lastErrors;
    QMap<int, int> listeners; // listener descriptor -> node
    // An entry's position is its realm number and thus decides the second octet of its nodes'
    // addresses, so entries are only appended until reset clears the list.
    QStringList realms;       // control addresses in order of first use
    QMap<int, int> nodesInRealm;
    int nextNode = firstNodeHandle;
    long long nextWatch = 0;
    StandInFaults faults;
    std::condition_variable_any changed; // a hang released or a node closed
    int hung = 0;
};

// Left allocated for the life of the process, so that exitCleanup and threads still inside a call
// find it intact while static objects are destroyed.
Engine &engine()
{
    static Engine *shared = new Engine;
    return *shared;
}

// Stores the text for lastErrorCall and returns the result, so a caller can fail in one statement.
// The lock must be held. An unknown handle gets an entry too, which lets the host read why its
// call failed.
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
    // MSG_DONTWAIT drops the line when the reader is behind, since waiting here would hold the
    // engine's lock. The file below still gets it.
    if (node.logFd >= 0) ::send(node.logFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    QFile file(QDir(node.options.value(QStringLiteral("directory"))).filePath(QStringLiteral("loopnet.log1.txt")));
    if (file.open(QIODevice::Append)) file.write(bytes);
}

// Tells the node's current watcher its state, with a null URL when there is none. Runs with the
// lock held; the texts live only until the callback returns, so a watcher that keeps them must
// copy them.
void notify(Node &node)
{
    if (!node.watch) return;
    const auto found = engine().watches.find(*node.watch);
    if (found == engine().watches.end()) return;
    const QByteArray state = node.state.toUtf8();
    const QByteArray url = node.authURL.toUtf8();
    found->second.message(found->second.context, state.constData(), url.isEmpty() ? nullptr : url.constData(), nullptr);
}

// --- The private folders and the socket files in them

QString folderProblem(const QString &path)
{
    // An empty result means the folder is fit for use. lstat looks at the name itself, so a link
    // is told apart before the directory test, and a link to a good folder is refused as well.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("%1: %2").arg(path, QString::fromUtf8(std::strerror(errno)));
    if (S_ISLNK(info.st_mode)) return QStringLiteral("%1 is a symbolic link, not a folder").arg(path);
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to uid %2, not to uid %3").arg(path).arg(info.st_uid).arg(::geteuid());
    // The mode must match exactly, special bits included: 0755 is refused, and so are 0500 and
    // 01700.
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("%1 has mode %2, not 0700").arg(path, QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return {};
}

// The control address as a network's key: the same text for the same control plane however it was written.
QString controlKey(const QString &controlURL)
{
    return QUrl(controlURL).adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

bool hasControlPlane(const QString &controlURL)
{
    return QUrl(controlURL).path().endsWith(QLatin1String("/control"));
}

// This process's network namespace ("net:[4026531840]") and pid namespace: a control plane reached over
// 127.0.0.1 is one of this network namespace's, and a pid one of this pid namespace's.
const QByteArray &namespaceLink(const char *link)
{
    static std::mutex lock;
    static QMap<QByteArray, QByteArray> read;
    std::lock_guard guard(lock);
    if (!read.contains(link)) {
        char target[64] = {};
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        read.insert(link, QByteArray(target, length > 0 ? qsizetype(length) : 0));
    }
    return read[link];
}

// The start of the names of this network namespace's network folders: the sockets of another namespace's
// are not in this one's table, so its folders are never taken for stale here.
QString networkPrefix()
{
    // net:[4026531840] becomes n4026531840-, the text after the opening bracket less the closing
    // one. With an empty link the prefix is n-.
    const QByteArray net = namespaceLink("/proc/self/ns/net");
    return QStringLiteral("n") + QString::fromLatin1(net.mid(net.indexOf('[') + 1).chopped(net.endsWith(']') ? 1 : 0)) + QLatin1Char('-');
}

// The base folder, then the network's folder, each made if missing and checked.
QString openNetwork(const QString &folder)
{
    for (const QString &path : {baseFolder(), folder}) {
        const QString problem = preparePrivateFolder(path);
        if (!problem.isEmpty()) return QStringLiteral("loopback network folder refused: ") + problem;
    }
    return {};
}

// The path must leave room for its terminating zero: with the 108 bytes of sun_path on Linux, 107
// bytes fit and 108 give nothing. The zeroed struct supplies the terminator.
std::optional<sockaddr_un> unixAddress(const QByteArray &path)
{
    sockaddr_un address{};
    if (size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// The paths sockets of this network namespace are bound to (all of them, or the listening ones), as the
// kernel lists them: a socket file no socket is bound to any more is stale.
QSet<QByteArray> boundPaths(bool listeningOnly)
{
    QSet<QByteArray> paths;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return paths;
    table.readLine(); // the heading
    constexpr unsigned listeningFlag = 0x10000;
    for (QByteArray line; !(line = table.readLine()).isEmpty();) {
        // The columns are number, reference count, protocol, flags, type, state, inode and path,
        // so the flags are field 3 and the path field 7. A socket without a path has only seven
        // fields and is passed over.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && (!listeningOnly || (fields[3].toUInt(nullptr, 16) & listeningFlag))) paths.insert(fields[7]);
    }
    return paths;
}

bool sameFile(const QByteArray &path, dev_t device, ino_t inode)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// Removes this process's socket files of the network, and those that processes which ended without
// closing left (killed ones), then the folder when nothing else is left in it.
void closeNetwork(Engine &e, const QString &folder)
{
    for (const OwnFile &file : e.ownFiles.take(folder))
        if (sameFile(file.path, file.device, file.inode)) ::unlink(file.path.constData());
    const QByteArray name = QFile::encodeName(folder);
    // Success means nothing else was there. An error other than ENOTEMPTY, such as a folder
    // already gone, ends the work here too; only a folder with leftovers goes on to the search for
    // stale files.
    if (::rmdir(name.constData()) == 0 || errno != ENOTEMPTY) return;
    // Listed before the kernel's table is read: a file made after that is not taken for stale.
    QList<OwnFile> left;
    // QDir lists sockets only with the System filter; Files alone would pass them over.
    for (const QString &entry : QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QByteArray path = name + '/' + QFile::encodeName(entry);
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) left.append(OwnFile{path, info.st_dev, info.st_ino});
    }
    const QSet<QByteArray> bound = boundPaths(false);
    for (const OwnFile &file : std::as_const(left))
        if (!bound.contains(file.path) && sameFile(file.path, file.device, file.inode)) ::unlink(file.path.constData());
    ::rmdir(name.constData());
}

// Removes the folders of this namespace's networks whose processes all ended without closing (killed
// ones): each file in them a socket no one is bound to any more. A process that is about to use such a
// folder makes it again (see `bindMaking`).
void sweepNetworks(Engine &e)
{
    const QString base = baseFolder();
    QList<std::pair<QString, QList<OwnFile>>> candidates;
    for (const QString &entry : QDir(base).entryList({networkPrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = base + QLatin1Char('/') + entry;
        const bool ours = e.ownFiles.contains(folder) || std::any_of(e.nodes.cbegin(), e.nodes.cend(), [&](const Node &node) { return node.network == folder; });
        if (ours) continue;
        const QByteArray name = QFile::encodeName(folder);
        QList<OwnFile> files;
        bool onlySockets = true;
        // Hidden entries and folders are listed too, so that anything other than a socket
        // disqualifies the folder. An empty folder passes and is removed below.
        for (const QString &file : QDir(folder).entryList(QDir::System | QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QByteArray path = name + '/' + QFile::encodeName(file);
            struct stat info {};
            onlySockets = onlySockets && ::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
            files.append(OwnFile{path, info.st_dev, info.st_ino});
        }
        if (onlySockets) candidates.append({folder, files});
    }
    // Read after the listing: a socket bound since is in the table, and its folder is kept.
    const QSet<QByteArray> bound = boundPaths(false);
    for (const auto &[folder, files] : std::as_const(candidates)) {
        // One socket still bound keeps the whole folder, dead files included; closeNetwork is what
        // handles stale files beside live ones.
        if (std::any_of(files.begin(), files.end(), [&](const OwnFile &file) { return bound.contains(file.path); })) continue;
        for (const OwnFile &file : files)
            if (sameFile(file.path, file.device, file.inode)) ::unlink(file.path.constData());
        ::rmdir(QFile::encodeName(folder).constData());
    }
}

// Binds `fd` to `address` in the network's folder, making the folder again when a sweep of another
// process took it away in the meantime.
bool bindMaking(int fd, const sockaddr_un &address, const QString &folder)
{
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return true;
    // Only ENOENT, the folder being gone, is worth a second try; an address in use or a refused
    // folder is final. The retry happens once.
    if (errno != ENOENT || !openNetwork(folder).isEmpty()) return false;
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

// Every network this process made files in or has nodes of.
void closeEveryNetwork(Engine &e)
{
    QStringList networks = e.ownFiles.keys();
    for (const Node &node : std::as_const(e.nodes))
        if (!node.network.isEmpty() && !networks.contains(node.network)) networks.append(node.network);
    for (const QString &folder : std::as_const(networks)) closeNetwork(e, folder);
}

// A process that ends with nodes still open (a quitting application does not close them) takes its
// socket files along, and the folders it leaves empty.
struct ExitCleanup {
    ~ExitCleanup()
    {
        Engine &e = engine();
        std::unique_lock guard(e.lock, std::try_to_lock); // a thread still inside a call: leave things as they are
        if (guard.owns_lock()) closeEveryNetwork(e);
    }
} exitCleanup;

// Nodes of one process can share a network folder, so it goes only with the last started one.
// closeCall must set closing first, or the node being closed would count as a user.
void closeNetworkIfUnused(Engine &e, const QString &folder)
{
    if (folder.isEmpty()) return;
    for (const Node &node : std::as_const(e.nodes))
        if (node.network == folder && node.started && !node.closing) return;
    closeNetwork(e, folder);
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
    // The wait gives up the lock, so other calls, closeCall among them, can run and end it. The
    // node is looked up anew on each wake-up because reset may have removed it.
    e.changed.wait(guard, [&] { return !(e.faults.*hook) || !e.nodes.contains(handle) || e.nodes.value(handle).closing; });
    --e.hung;
    return e.nodes.contains(handle) && !e.nodes.value(handle).closing;
}

QString stateFilePath(const Node &node) { return QDir(node.options.value(QStringLiteral("directory"))).filePath(QStringLiteral("loopback-node.state")); }

void saveState(const Node &node)
{
    // The node key is the node's secret: the file is its user's alone, also when it was made before.
    QFile file(stateFilePath(node));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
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
    // Connection: close lets the loop below read until the peer closes, so the answer needs no
    // Content-Length.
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
    // HTTP/1.1 401 Unauthorized splits at spaces into a second word 401; a head without a number
    // there gives status 0, which upCall treats as an error.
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

// Readies a node without bringing it up: checks the control address, reads the saved address and
// key, prepares the network folder and, without a control plane, picks an address. The started
// flag is set at the end, so a first start that failed leaves listen and dial refusing the node.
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
    // Set before the sweep, which spares folders that a node of this process names.
    node.network = networkFolder(control);
    static std::once_flag swept;
    // Done once per process, at the first start whose base folder passes the check; a refused base
    // folder leaves the sweep for a later start, and openNetwork below reports the refusal.
    if (preparePrivateFolder(baseFolder()).isEmpty()) std::call_once(swept, [&] { sweepNetworks(e); });
    if (const QString problem = openNetwork(node.network); !problem.isEmpty()) return failWith(handle, problem);
    node.controlled = hasControlPlane(control);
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
        const std::optional<QString> address = loopnet_addresses::nodeAddress(realm, e.nodesInRealm[realm] + 1);
        if (!address)
            return failWith(handle, realm >= loopnet_addresses::realmCapacity
                                        ? QStringLiteral("start: no address range is left for another control plane")
                                        : QStringLiteral("start: the address range %1 is full").arg(loopnet_addresses::realmRange(realm)));
        ++e.nodesInRealm[realm];
        node.address = *address;
        node.nodeKey = QStringLiteral("lnodekey:") + QString::number(QRandomGenerator::global()->generate64(), 16);
        saveState(node);
    }
    node.started = true;
    logLine(node, QStringLiteral("loopnet: starting node %1 for %2").arg(node.options.value(QStringLiteral("hostname")), url.host()));
    return 0;
}

// Brings the node up, either by registering with the control plane or by setting the state
// directly. A required login is not a failure: the call returns 0, the state is login-required and
// the watcher gets the URL.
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
        // The map may have changed while unlocked, as after reset, so the node is looked up again
        // and no reference is carried over.
        if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("node closed"));
        Node &node = e.nodes[handle];
        const QJsonObject reply = answer ? QJsonDocument::fromJson(answer->second).object() : QJsonObject();
        if (!answer) return failWith(handle, QStringLiteral("register: control plane unreachable"));
        // Statuses 200 and 401 lead to a state; everything else is an error, named by the reply's
        // error text or, without one, by the number.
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

// Marks the node closed, wakes calls hanging on it, closes its log and removes the network's files
// when no other started node uses it. Listener descriptors handed out are not closed here; they
// belong to the host.
int closeCall(int handle)
{
    std::unique_lock guard(engine().lock);
    Engine &e = engine();
    if (!e.nodes.contains(handle)) return failWith(handle, QStringLiteral("no such node"));
    if (e.faults.failClose) return failWith(handle, *e.faults.failClose);
    if (e.faults.hangClose && !hang(guard, handle, &StandInFaults::hangClose)) return failWith(handle, QStringLiteral("no such node"));
    Node &node = e.nodes[handle];
    // Set before the notify, whose waiters test it, and before closeNetworkIfUnused, which skips
    // closing nodes.
    node.closing = true;
    e.changed.notify_all();
    node.state = QStringLiteral("stopped");
    logLine(node, QStringLiteral("loopnet: node stopped"));
    // The exchange clears the field first, so closing the node a second time cannot close a
    // descriptor number that has since been given to something else.
    if (node.logFd >= 0) ::close(std::exchange(node.logFd, -1));
    closeNetworkIfUnused(e, node.network);
    return 0;
}

// The new watch replaces the node's earlier one as the receiver of messages. The current state is
// sent at once, before the id is returned, so the callback must cope with not knowing it yet.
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

// Messages are sent with the lock held, so when this returns no other thread is still inside that
// watch's callback. The ended callback is not called, and an unknown id is ignored.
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
    const QString realm = loopnet_addresses::realmPrefix(node.address);
    for (auto other = e.nodes.cbegin(); other != e.nodes.cend(); ++other) {
        if (other.key() == handle || !other->started || loopnet_addresses::realmPrefix(other->address) != realm) continue;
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
    // The text has no terminating zero; its end is known from the length alone.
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
    const Node &node = e.nodes[handle];
    const QString where = QString::fromUtf8(address);
    bool numeric = false;
    const int port = where.mid(1).toInt(&numeric);
    if (QByteArray(network) != "tcp" || !where.startsWith(QLatin1Char(':')) || !numeric || port < 0 || port > 65535)
        return failWith(handle, QStringLiteral("listen: unsupported address ") + where);
    if (node.address.isEmpty()) return failWith(handle, QStringLiteral("listen %1: the node has no address yet").arg(where));
    if (const QString problem = openNetwork(node.network); !problem.isEmpty()) return failWith(handle, QStringLiteral("listen: ") + problem);
    const QByteArray path = QFile::encodeName(node.network + QLatin1Char('/') + node.address + QLatin1Char(':') + QString::number(port));
    const std::optional<sockaddr_un> bound = unixAddress(path);
    if (!bound) return failWith(handle, QStringLiteral("listen %1%2: socket path too long").arg(node.address, where));
    struct stat existing {};
    // A socket file with a live listener means the address is in use. A file without one would
    // make bind fail although no one listens, so it is removed first.
    if (::lstat(path.constData(), &existing) == 0) {
        if (S_ISSOCK(existing.st_mode) && boundPaths(true).contains(path))
            return failWith(handle, QStringLiteral("listen %1%2: %3").arg(node.address, where, QString::fromUtf8(std::strerror(EADDRINUSE))));
        ::unlink(path.constData()); // a listener that is gone left it
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::fchmod(fd, 0600); // the socket file's mode: the folder keeps others out already
    if (!bindMaking(fd, *bound, node.network) || ::listen(fd, 128) != 0) {
        const int error = errno;
        ::close(fd);
        return failWith(handle, QStringLiteral("listen %1%2: %3").arg(node.address, where, QString::fromUtf8(std::strerror(error))));
    }
    struct stat made {};
    if (::lstat(path.constData(), &made) == 0) e.ownFiles[node.network].append(OwnFile{path, made.st_dev, made.st_ino});
    e.listeners.insert(fd, handle);
    *listener = fd;
    return 0;
}

// Waits for a dialler without holding the lock, or other calls would stand still meanwhile.
// Connections from another uid are closed and skipped.
int acceptCall(int listener, int *connection)
{
    {
        std::lock_guard guard(engine().lock);
        Engine &e = engine();
        if (e.faults.acceptResult) return failWith(listener, e.faults.acceptError, *e.faults.acceptResult);
    }
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            std::lock_guard guard(engine().lock);
            if (error == EBADF || error == EINVAL) return failWith(listener, QStringLiteral("accept: listener closed"));
            return failWith(listener, QStringLiteral("accept: ") + QString::fromUtf8(std::strerror(error)));
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid()) {
            *connection = fd;
            return 0;
        }
        // The folder keeps other users out; should one get through anyway, it is turned away here.
        ::close(fd);
        std::lock_guard guard(engine().lock);
        Engine &e = engine();
        if (const auto owner = e.listeners.constFind(listener); owner != e.listeners.cend() && e.nodes.contains(*owner))
            logLine(e.nodes[*owner], QStringLiteral("loopnet: dropped a connection of uid %1").arg(peer.uid));
        // Looks without waiting whether another connection is queued. If none is, the call returns
        // EAGAIN rather than blocking in accept4, since a host that was told of one connection may
        // not expect to wait for the next.
        pollfd more{listener, POLLIN, 0};
        if (::poll(&more, 1, 0) <= 0) {
            *connection = -1;
            return failWith(listener, QStringLiteral("accept: dropped a connection of another user"), EAGAIN);
        }
    }
}

int remoteAddressCall(int listener, int connection, char *buffer, size_t size)
{
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    const auto failed = [listener](const QString &text) {
        std::lock_guard guard(engine().lock);
        return failWith(listener, text);
    };
    if (::getpeername(connection, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return failed(QStringLiteral("remote address: ") + QString::fromUtf8(std::strerror(errno)));
    // A peer that bound no name has a length that ends before sun_path; the path is then empty and
    // the check below rejects it.
    const size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    const QByteArray path(peer.sun_path, qsizetype(qstrnlen(peer.sun_path, pathLength)));
    QByteArray network;
    {
        std::lock_guard guard(engine().lock);
        Engine &e = engine();
        if (const auto owner = e.listeners.constFind(listener); owner != e.listeners.cend() && e.nodes.contains(*owner))
            network = QFile::encodeName(e.nodes[*owner].network);
    }
    // A dialler's socket file in the listener's network: "<address>~<pid>-<serial>".
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype tilde = name.indexOf('~');
    // The folder must be the listener's own network, or any bound socket of this user with a tilde
    // in its name would pass for a node.
    if (network.isEmpty() || path.left(path.lastIndexOf('/')) != network || tilde <= 0)
        return failed(QStringLiteral("remote address: the peer is no node of the network"));
    const quint64 serial = name.mid(name.lastIndexOf('-') + 1).toULongLong();
    copyOut(name.left(tilde) + ':' + QByteArray::number(dialPortBase + serial % dialPortCount), buffer, size);
    return 0;
}

// Connects to the listener's socket file in the node's own network. The socket is first bound to a
// name of its own, because that name is how remoteAddressCall learns who dialled.
int dialCall(int handle, const char *network, const char *address, int *connection)
{
    QString own;
    QString folder;
    {
        std::unique_lock guard(engine().lock);
        Engine &e = engine();
        if (!e.nodes.contains(handle) || !e.nodes[handle].started) return failWith(handle, QStringLiteral("node not started"));
        if (e.faults.hangDial && !hang(guard, handle, &StandInFaults::hangDial)) return failWith(handle, QStringLiteral("node closed"));
        own = e.nodes[handle].address;
        folder = e.nodes[handle].network;
    }
    const auto failed = [handle](const QString &text) {
        std::lock_guard guard(engine().lock);
        return failWith(handle, text);
    };
    const QString target = QString::fromUtf8(address);
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    const QString host = target.left(colon);
    bool numeric = false;
    const int port = target.mid(colon + 1).toInt(&numeric);
    if (QByteArray(network) != "tcp" || colon < 0 || !isLoopbackHost(host) || !numeric || port < 0 || port > 65535)
        return failed(QStringLiteral("dial %1: not a loopback tailnet address").arg(target));
    if (own.isEmpty()) return failed(QStringLiteral("dial %1: the node has no address yet").arg(target));
    if (const QString problem = openNetwork(folder); !problem.isEmpty()) return failed(QStringLiteral("dial %1: %2").arg(target, problem));
    static std::atomic<quint64> dials{0};
    const QByteArray source = QFile::encodeName(folder + QLatin1Char('/') + own + QStringLiteral("~%1-%2").arg(::getpid()).arg(++dials));
    const QByteArray destination = QFile::encodeName(folder + QLatin1Char('/') + host + QLatin1Char(':') + QString::number(port));
    const std::optional<sockaddr_un> from = unixAddress(source);
    const std::optional<sockaddr_un> to = unixAddress(destination);
    if (!from || !to) return failed(QStringLiteral("dial %1: socket path too long").arg(target));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::fchmod(fd, 0600);
    ::unlink(source.constData()); // left by a dead process that had our pid
    const bool bound = bindMaking(fd, *from, folder);
    const bool connected = bound && ::connect(fd, reinterpret_cast<const sockaddr *>(&*to), sizeof *to) == 0;
    // Kept now, because the unlink and close that follow may change errno. It belongs to bind when
    // that failed, else to connect.
    const int error = errno;
    // The far end keeps the name it learnt; the file itself is needed no longer.
    if (bound) ::unlink(source.constData());
    if (!connected) {
        ::close(fd);
        // No listener's file: refused, as on a network.
        return failed(QStringLiteral("dial %1: %2").arg(target, QString::fromUtf8(std::strerror(error == ENOENT ? ECONNREFUSED : error))));
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // For a Unix connection made with connect, the peer's credentials are those of the process
    // that listened. A failed query counts as a foreign listener.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return failed(QStringLiteral("dial %1: the listener is another user's").arg(target));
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

// The initialiser fills the table by position, so these names must keep the order of the struct's
// members; two functions of the same type would otherwise swap unnoticed.
const orvane_tailnet_calls *standInCalls()
{
    static const orvane_tailnet_calls calls{nodeCall,   setOption,     setLogFd,    startCall,   upCall,           closeCall,
                                            watchCall,  unwatchCall,   statusCall,  releaseCall, addressesCall,    listenCall,
                                            acceptCall, remoteAddressCall, dialCall, lastErrorCall, loopbackCall};
    return &calls;
}

// Replaces the whole set, so a fault left out is switched off. It does not itself wake a call that
// already hangs; releaseHangs does.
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

// A call is counted under the lock just before it waits, so a caller that sees 1 here knows the
// call has reached its wait.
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

// Sends the watcher a message as given and leaves the node's own state alone, so statusCall goes
// on reporting the old one. Null texts are passed through.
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
    // Copied and erased before the callback, which may itself start or end a watch and would
    // otherwise make the iterator invalid.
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
    // Must come before the nodes are cleared, as their networks are read from them.
    closeEveryNetwork(e);
    e.nodes.clear();
    e.watches.clear();
    e.lastErrors.clear();
    e.listeners.clear();
    e.realms.clear();
    e.nodesInRealm.clear();
    e.faults = {};
    // Hanging calls wake, find their node gone and return an error. The handle and watch counters
    // go on, so an old handle cannot name a new node.
    e.changed.notify_all();
}

namespace {

// What may follow the base folder in a socket path: "/n<namespace>-<16 hex>/" and the longest socket name
// ("127.255.255.254~<pid>-<serial>", a test's "~t<pid>-<serial>" too), so that every path fits sun_path.
constexpr qsizetype namesBelowBase = 65;

// Guarded by a lock of its own, since networkFolder and listenerPath do not take the engine's. It
// is taken inside the engine's lock, so the engine's must not be asked for while this one is held.
struct BaseFolder {
    std::mutex lock;
    std::optional<QString> chosen;
    std::optional<BaseFolderPlaces> places; // none: this user's own
};

BaseFolder &baseFolderState()
{
    static BaseFolder *state = new BaseFolder;
    return *state;
}

// A folder of this user's that others cannot write in: where its own folders may be made.
bool ownsFolder(const QString &path)
{
    // Looser than folderProblem: reading by others is allowed, writing is not, so 0755 passes and
    // 0775 fails. A link fails the directory test.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A private folder made now in `temporary` ("orvane-loopnet-" and six random characters), or empty.
QString madePrivateFolder(const QString &temporary)
{
    QByteArray pattern = QFile::encodeName(temporary + QStringLiteral("/orvane-loopnet-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return {};
    return QFile::decodeName(pattern);
}

// The private folder in `temporary` whose name `record` keeps, made (and its name kept) when the record
// names none that is still this user's private folder there. The record's lock keeps two processes from
// making one each.
QString keptPrivateFolder(const QString &record, const QString &temporary)
{
    // The lock is a file of its own because the rename below puts a new file in the record's
    // place; a lock on the record would then be held on a file no longer there.
    const int lockFd = ::open(QFile::encodeName(record + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return {};
    ::flock(lockFd, LOCK_EX);
    QString folder;
    QFile kept(record);
    if (kept.open(QIODevice::ReadOnly)) {
        const QString named = QFile::decodeName(kept.read(4096).trimmed());
        // The kept name is used only if it is a direct child of the temporary folder with the
        // expected start, and still this user's 0700 folder. After the temporary folder was
        // emptied the last test fails and a new one is made.
        if (named.startsWith(temporary + QStringLiteral("/orvane-loopnet-")) && !named.mid(temporary.size() + 1).contains(QLatin1Char('/')) &&
            folderProblem(named).isEmpty())
            folder = named;
        kept.close();
    }
    if (folder.isEmpty()) {
        folder = madePrivateFolder(temporary);
        // Written beside the record, closed, then renamed over it, so a reader finds the old or
        // the new name whole. If the name cannot be kept, the folder is still returned, but
        // another process will make its own.
        QFile written(record + QStringLiteral(".new"));
        if (!folder.isEmpty() && written.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            written.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            written.write(QFile::encodeName(folder) + '\n');
            written.close();
            ::rename(QFile::encodeName(written.fileName()).constData(), QFile::encodeName(record).constData());
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return folder;
}

QString systemHome()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return QFile::decodeName(found->pw_dir);
}

} // namespace

BaseFolderPlaces BaseFolderPlaces::system()
{
    return {QStringLiteral("/run/user/%1").arg(::geteuid()), systemHome(), QStringLiteral("/tmp")};
}

// Tries the places in order: the runtime folder when private, the cache in the home folder, a
// recorded folder in the temporary one, and last an unrecorded one there. The first three give the
// processes of a user the same base; with the last, nodes in different processes cannot meet.
QString chooseBaseFolder(const BaseFolderPlaces &places)
{
    if (!places.runtime.isEmpty() && folderProblem(places.runtime).isEmpty()) return places.runtime + QStringLiteral("/orvane-loopnet");
    // The user's own cache folder, which no one else can make anything in.
    if (!places.home.isEmpty() && ownsFolder(places.home)) {
        const QString cache = places.home + QStringLiteral("/.cache");
        ::mkdir(QFile::encodeName(cache).constData(), 0700);
        if (ownsFolder(cache)) {
            const QString folder = cache + QStringLiteral("/orvane-loopnet");
            // With 108 bytes in sun_path the base may have at most 42 characters, as 42 + 65 is
            // 107. /home/u/.cache/orvane-loopnet has 29 and fits.
            if (folder.size() + namesBelowBase < qsizetype(sizeof(sockaddr_un::sun_path))) return folder;
            // Too deep for socket paths: a private folder in the temporary folder, the same for every
            // process of the user while it lasts.
            const QString kept = keptPrivateFolder(cache + QStringLiteral("/orvane-loopnet.folder"), places.temporary);
            if (!kept.isEmpty()) return kept;
        }
    }
    // Nowhere to keep a name: a private folder of this process's own.
    const QString made = madePrivateFolder(places.temporary);
    // When nothing could be made, the runtime path is returned unchecked; preparePrivateFolder
    // judges it when a network is opened, and its problem becomes the call's error.
    return made.isEmpty() ? places.runtime + QStringLiteral("/orvane-loopnet") : made;
}

void useBaseFolderPlaces(const std::optional<BaseFolderPlaces> &places)
{
    BaseFolder &state = baseFolderState();
    std::lock_guard guard(state.lock);
    state.places = places;
    state.chosen.reset();
}

// Chosen once and then kept, as choosing may make a folder and a second choice could give a
// different one, parting diallers from their listeners.
QString baseFolder()
{
    BaseFolder &state = baseFolderState();
    std::lock_guard guard(state.lock);
    if (!state.chosen) state.chosen = chooseBaseFolder(state.places.value_or(BaseFolderPlaces::system()));
    return *state.chosen;
}

QString preparePrivateFolder(const QString &path)
{
    // Only a folder made here has its mode set. One already there is checked and left as it is, so
    // a 0755 folder is refused rather than repaired.
    const QByteArray name = QFile::encodeName(path);
    // Made here, so ours: the mode the umask may have narrowed is set whole.
    if (::mkdir(name.constData(), 0700) == 0) ::chmod(name.constData(), 0700);
    return folderProblem(path);
}

QString networkFolder(const QString &controlURL)
{
    // One control plane is one network whichever process joins it; without one, a process has its own.
    const QByteArray key = namespaceLink("/proc/self/ns/net") + ' ' + controlKey(controlURL).toUtf8();
    // The pid goes with its pid namespace, as two namespaces can use the same number. The hash
    // then gives 16 hex digits whatever the length of the address, which keeps socket paths short.
    const QByteArray named = hasControlPlane(controlURL) ? key : namespaceLink("/proc/self/ns/pid") + ' ' + QByteArray::number(::getpid()) + ' ' + key;
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(named, QCryptographicHash::Sha256).toHex().left(16));
    return baseFolder() + QLatin1Char('/') + networkPrefix() + digest;
}

// Must build the same path as listenCall and dialCall do, or it would name a file no listener has.
QString listenerPath(const QString &controlURL, const QString &address, int port)
{
    return networkFolder(controlURL) + QLatin1Char('/') + address + QLatin1Char(':') + QString::number(port);
}

} // namespace orvane::tailnet

// The entry point the application looks up when it loads this library.
extern "C" __attribute__((visibility("default"))) const orvane_tailnet_calls *orvane_tailnet_engine_calls(void)
{
    return orvane::tailnet::standInCalls();
}
