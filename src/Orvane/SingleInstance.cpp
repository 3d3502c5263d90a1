#include "Orvane/SingleInstance.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QVariant>
#include <QtCore/QFile>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype messageLimit = 1 << 20;

QByteArray encodeArguments(const QStringList &arguments)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString &argument : arguments) list.push_back(argument.toStdString());
    return QByteArray::fromStdString(list.dump()) + '\n';
}

std::optional<QStringList> decodeArguments(const QByteArray &line)
{
    const nlohmann::json list = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!list.is_array()) return std::nullopt;
    QStringList arguments;
    for (const auto &item : list) {
        if (!item.is_string()) return std::nullopt;
        arguments.push_back(QString::fromStdString(item.get<std::string>()));
    }
    return arguments;
}

// Only this user's own processes may hand arguments over, whatever the socket's permissions say.
bool fromThisUser(const QLocalSocket &socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString root, int fd) : m_root(std::move(root)), m_fd(fd) {}

SingleInstance::~SingleInstance()
{
    delete m_server;
    if (m_fd >= 0) ::close(m_fd);
}

QString SingleInstance::socketPath(const QString &root, const QString &runtimeDirectory)
{
    const QByteArray digest = QCryptographicHash::hash(standardizedPath(root).toUtf8(), QCryptographicHash::Sha256).toHex();
    return runtimeDirectory + QStringLiteral("/orvane-") + QString::fromLatin1(digest);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString &root, const QString &runtimeDirectory, Claim *claim)
{
    auto answer = [claim](Claim value) {
        if (claim) *claim = value;
    };
    try {
        platform::createDirectories(root);
    } catch (const std::exception &) {
        answer(Claim::unavailable);
        return nullptr;
    }
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        answer(Claim::unavailable);
        return nullptr;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        answer(error == EWOULDBLOCK ? Claim::refused : Claim::unavailable);
        return nullptr;
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(standardizedPath(root), fd));
    if (!runtimeDirectory.isEmpty()) instance->listen(socketPath(root, runtimeDirectory));
    answer(Claim::held);
    return instance;
}

void SingleInstance::listen(const QString &path)
{
    m_server = new QLocalServer();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by a copy that ended without closing it: the lock says nobody serves it.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            delete m_server;
            m_server = nullptr;
            return;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!fromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("answered").toBool()) return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > messageLimit) socket->abort();
                return;
            }
            const auto arguments = decodeArguments(socket->readLine(messageLimit).trimmed());
            socket->setProperty("answered", true);
            socket->write(arguments ? "ok\n" : "no\n");
            socket->flush();
            socket->disconnectFromServer();
            if (arguments) Q_EMIT argumentsReceived(*arguments);
        });
    }
}

bool SingleInstance::handOver(const QString &root, const QString &runtimeDirectory, const QStringList &arguments,
                              std::chrono::milliseconds wait)
{
    if (runtimeDirectory.isEmpty()) return false;
    const QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    socket.connectToServer(socketPath(root, runtimeDirectory));
    if (!socket.waitForConnected(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
    socket.write(encodeArguments(arguments));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
        reply += socket.readAll();
    }
    return reply.startsWith("ok\n");
}

} // namespace orvane
