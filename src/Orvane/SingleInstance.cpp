#include "Orvane/SingleInstance.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QVariant>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype messageLimit = 1 << 20;

QString namePrefix()
{
    return QStringLiteral("orvane-") + QString::number(::getuid()) + QLatin1Char('-');
}

// The prefix and 64 hexadecimal digits: 256 bits no one else can guess.
QString randomName()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return namePrefix() + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool isName(const QString &text)
{
    const QString prefix = namePrefix();
    if (!text.startsWith(prefix) || text.size() != prefix.size() + 64) return false;
    for (const QChar c : QStringView(text).mid(prefix.size()))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

QString nameFile(const QString &resolvedRoot)
{
    return resolvedRoot + QLatin1Char('/') + QLatin1String(SingleInstance::nameFileName);
}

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
    // Still under the lock: no later holder has published its own name yet.
    if (listening()) ::unlink(QFile::encodeName(nameFile(m_root)).constData());
    delete m_server;
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<QString> SingleInstance::publishedName(const QString &root)
{
    // This user's own regular file only, never through a link: another user who could write into the
    // folder must not steer this copy to a name of theirs (the peer check would refuse it anyway).
    const int fd = ::open(QFile::encodeName(nameFile(standardizedResolvedPath(root))).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    char buffer[256];
    ssize_t length = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() && info.st_size < qint64(sizeof buffer)) {
        do {
            length = ::read(fd, buffer, sizeof buffer);
        } while (length < 0 && errno == EINTR);
    }
    ::close(fd);
    if (length <= 0) return std::nullopt;
    const QString name = QString::fromLatin1(buffer, length).trimmed();
    if (!isName(name)) return std::nullopt;
    return name;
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
    instance->listen();
    answer(Claim::held);
    return instance;
}

void SingleInstance::listen()
{
    // A name in the abstract namespace goes with the last descriptor bound to it: no socket file is left
    // behind. It is published only once bound, under the root's lock, so a later copy never reads the
    // name of a holder still starting or one that has ended.
    m_name = randomName();
    m_server = new QLocalServer();
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (m_server->listen(m_name)) {
        try {
            platform::atomicReplace(nameFile(m_root), m_name.toLatin1() + '\n', 0600);
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
            return;
        } catch (const std::exception &error) {
            m_listenFailure = platform::errorDescription(error);
        }
    } else {
        m_listenFailure = m_server->errorString();
        m_nameTaken = m_server->serverError() == QAbstractSocket::AddressInUseError;
    }
    delete m_server;
    m_server = nullptr;
}

QString SingleInstance::handOverProblem() const
{
    if (listening()) return {};
    if (m_nameTaken) return QStringLiteral("Another program holds this data folder's hand-over; files opened from the desktop cannot reach this window.");
    return QStringLiteral("Files opened from the desktop cannot reach this window: ") + m_listenFailure;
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
    const QString notListening = QStringLiteral("The copy that holds the data folder does not listen for other copies.");
    const std::optional<QString> name = publishedName(root);
    if (!name) return notListening;
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(*name);
    if (!socket.waitForConnected(remaining())) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError: return notListening;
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
