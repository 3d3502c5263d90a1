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

// The process at the other end of a connected socket is this user's: anyone may bind or reach a name
// in the abstract namespace.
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

QString SingleInstance::socketName(const QString &root)
{
    const QByteArray digest = QCryptographicHash::hash(standardizedResolvedPath(root).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("orvane-") + QString::number(::getuid()) + QLatin1Char('-') + QString::fromLatin1(digest);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString &root, Claim *claim)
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
    std::unique_ptr<SingleInstance> instance(new SingleInstance(standardizedResolvedPath(root), fd));
    instance->listen(socketName(root));
    answer(Claim::held);
    return instance;
}

void SingleInstance::listen(const QString &name)
{
    // A name in the abstract namespace goes with the last descriptor bound to it: no file is left behind.
    m_server = new QLocalServer();
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!m_server->listen(name)) {
        m_listenFailure = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return;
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

std::optional<QString> SingleInstance::handOver(const QString &root, const QStringList &arguments, std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    const auto remaining = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    const QString late = QStringLiteral("The copy that holds the data folder did not answer in time.");
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(socketName(root));
    if (!socket.waitForConnected(remaining())) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError: return QStringLiteral("The copy that holds the data folder does not listen for other copies.");
        case QLocalSocket::SocketTimeoutError: return late;
        default: return QStringLiteral("The copy that holds the data folder could not be reached: ") + socket.errorString() + QLatin1Char('.');
        }
    }
    if (!fromThisUser(socket)) return QStringLiteral("The socket of the data folder belongs to another user.");
    socket.write(encodeArguments(arguments));
    if (!socket.waitForBytesWritten(remaining())) return late;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(remaining())) return late;
        reply += socket.readAll();
    }
    if (!reply.startsWith("ok\n")) return QStringLiteral("The copy that holds the data folder did not accept them.");
    return std::nullopt;
}

} // namespace orvane
