#include "Orvane/SingleInstance.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/PlatformLog.h"
#include "Platform/UserError.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

QString quoted(const QString &path)
{
    return QStringLiteral("\u201C") + path + QStringLiteral("\u201D");
}

QString octal(mode_t mode)
{
    return QStringLiteral("0") + QString::number(mode & 0777, 8);
}

// The group is the user's own private group: named after the user, the user's primary group, with no
// other member. Writing by that group is writing by the user.
bool isPrivateGroup(gid_t group)
{
    if (group != ::getgid()) return false;
    const QString user = SingleInstance::userName(::getuid());
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (QString::fromLocal8Bit(found->gr_name) != user) return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        if (QString::fromLocal8Bit(*member) != user) return false;
    return true;
}

// Why the data folder, as the opened folder is, is not this user's alone; none when it is.
std::optional<QString> folderProblem(const QString &root, const struct stat &info)
{
    const QString alone = QStringLiteral(" Orvane keeps its data only in a folder of your own; nothing in it was read or changed.");
    if (info.st_uid != ::getuid())
        return QStringLiteral("The data folder %1 belongs to user %2.").arg(quoted(root), SingleInstance::userName(info.st_uid)) + alone;
    if ((info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && !isPrivateGroup(info.st_gid)))
        return QStringLiteral("Other users can change the data folder %1 (its permissions are %2).").arg(quoted(root), octal(info.st_mode)) + alone;
    return std::nullopt;
}

// The process that holds the flock(2) lock of the open file, as /proc/locks names it; none when no
// holder is listed or it is not visible from here.
std::optional<pid_t> lockHolder(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray file = QByteArray::number(qulonglong(major(info.st_dev)), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(minor(info.st_dev)), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(info.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF"; waiters are listed as "1: -> FLOCK …".
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK") continue;
        if (fields[5] != file) continue;
        bool numeric = false;
        const int pid = fields[4].toInt(&numeric);
        if (numeric && pid > 0) return pid;
    }
    return std::nullopt;
}

std::optional<uid_t> ownerOfProcess(pid_t pid)
{
    struct stat info {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

// What the holder published in the root, or why there is nothing of its there.
struct Published {
    std::optional<QString> name;
    QString problem;
};

Published readPublished(const QString &resolvedRoot)
{
    const QString noListener = QStringLiteral("The copy that holds the data folder does not listen for other copies.");
    const QString file = QStringLiteral("The data folder\u2019s \u201C%1\u201D").arg(QLatin1String(SingleInstance::nameFileName));
    // This user's own regular file only, never through a link: another user who could write into the
    // folder must not steer this copy to a name of theirs (the peer check would refuse it anyway).
    const int fd = ::open(QFile::encodeName(nameFile(resolvedRoot)).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return {std::nullopt, file + QStringLiteral(" is a symbolic link, not a name the copy that holds it published.")};
        return {std::nullopt, noListener};
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {std::nullopt, noListener};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, file + QStringLiteral(" is not a file.")};
    if (info.st_uid != ::getuid()) return {std::nullopt, file + QStringLiteral(" belongs to user %1.").arg(SingleInstance::userName(info.st_uid))};
    char buffer[256];
    ssize_t length = -1;
    if (info.st_size < qint64(sizeof buffer)) {
        do {
            length = ::read(fd, buffer, sizeof buffer);
        } while (length < 0 && errno == EINTR);
    }
    const QString name = length > 0 ? QString::fromLatin1(buffer, length).trimmed() : QString();
    if (!isName(name)) return {std::nullopt, file + QStringLiteral(" holds no name of a copy of Orvane.")};
    return {name, {}};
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
    return readPublished(standardizedResolvedPath(root)).name;
}

QString SingleInstance::userName(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(user);
}

std::unique_ptr<SingleInstance> SingleInstance::unguarded(QString root, QString why)
{
    std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(root), -1));
    instance->m_listenFailure = std::move(why);
    return instance;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString &root, Claim *claim, QString *problem)
{
    auto answer = [claim, problem](Claim value, const QString &why = {}) {
        if (claim) *claim = value;
        if (problem) *problem = why;
    };
    // The folder is opened once and everything below is done through that descriptor: what is checked
    // is what is locked.
    const QByteArray path = QFile::encodeName(root);
    const auto openFolder = [&path] { return path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
    int folder = openFolder();
    if (folder < 0 && errno == ENOENT) {
        try {
            platform::createDirectories(root);
        } catch (const std::exception &error) {
            answer(Claim::unavailable, platform::errorDescription(error));
            return nullptr;
        }
        folder = openFolder();
    }
    if (folder < 0) {
        const int error = errno;
        // A folder this user cannot even open may still be seen to be another user's.
        struct stat info {};
        if (!path.isEmpty() && ::stat(path.constData(), &info) == 0) {
            if (const auto why = folderProblem(root, info)) {
                answer(Claim::forbidden, *why);
                return nullptr;
            }
            if (!S_ISDIR(info.st_mode)) {
                answer(Claim::forbidden, QStringLiteral("The data folder %1 is not a folder.").arg(quoted(root)));
                return nullptr;
            }
        }
        answer(Claim::unavailable, QStringLiteral("Could not open the data folder %1: %2.").arg(quoted(root), platform::systemErrorText(error)));
        return nullptr;
    }
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        answer(Claim::unavailable, QStringLiteral("Could not open the data folder %1: %2.").arg(quoted(root), platform::systemErrorText(errno)));
        return nullptr;
    }
    if (const auto why = folderProblem(root, info)) {
        answer(Claim::forbidden, *why);
        return nullptr;
    }
    // Readable by others (as a user's own mkdir or an earlier version made it): the owner's alone from
    // now on. A read-only file system keeps it as it is; no one can change anything in it there either.
    if ((info.st_mode & 077) && ::fchmod(folder, 0700) != 0 && errno != EROFS)
        platform::logWarning(QStringLiteral("files"), QStringLiteral("Could not keep the data folder %1 to its owner: %2.")
                                                          .arg(quoted(root), platform::systemErrorText(errno)));

    const QString resolved = standardizedResolvedPath(root);
    const QString lockName = QStringLiteral("\u201C%1\u201D in the data folder %2").arg(QLatin1String(lockFileName), quoted(root));
    int fd;
    do {
        fd = ::openat(folder, lockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // A read-only file system: a lock file an earlier launch made still takes the lock.
    if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = ::openat(folder, lockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            answer(Claim::forbidden, lockName + QStringLiteral(" is a symbolic link, not Orvane\u2019s lock."));
            return nullptr;
        }
        answer(Claim::unavailable);
        return unguarded(resolved, QStringLiteral("Could not lock %1: %2.").arg(lockName, platform::systemErrorText(error)));
    }
    auto closeLock = qScopeGuard([fd] { ::close(fd); });
    struct stat lock {};
    if (::fstat(fd, &lock) != 0) {
        answer(Claim::unavailable);
        return unguarded(resolved, QStringLiteral("Could not lock %1: %2.").arg(lockName, platform::systemErrorText(errno)));
    }
    if (!S_ISREG(lock.st_mode)) {
        answer(Claim::forbidden, lockName + QStringLiteral(" is not a file."));
        return nullptr;
    }
    if (lock.st_uid != ::getuid()) {
        answer(Claim::forbidden, lockName + QStringLiteral(" belongs to user %1.").arg(userName(lock.st_uid)));
        return nullptr;
    }
    if ((lock.st_mode & 077) && ::fchmod(fd, 0600) != 0 && errno != EROFS)
        platform::logWarning(QStringLiteral("files"),
                             QStringLiteral("Could not keep %1 to its owner: %2.").arg(lockName, platform::systemErrorText(errno)));
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            answer(Claim::unavailable);
            return unguarded(resolved, QStringLiteral("Could not lock %1: %2.").arg(lockName, platform::systemErrorText(error)));
        }
        // Only a descriptor opened before the file was the user's alone can be another user's.
        if (const auto holder = lockHolder(fd)) {
            if (const auto owner = ownerOfProcess(*holder); owner && *owner != ::getuid()) {
                answer(Claim::forbidden, QStringLiteral("A process of user %1 (%2) holds the lock of the data folder %3, so no copy of Orvane of "
                                                        "yours can open it.")
                                             .arg(userName(*owner), QString::number(*holder), quoted(root)));
                return nullptr;
            }
        }
        answer(Claim::refused);
        return nullptr;
    }
    closeLock.dismiss();
    std::unique_ptr<SingleInstance> instance(new SingleInstance(resolved, fd));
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

std::optional<QString> SingleInstance::handOver(const QString &root, const QStringList &arguments, std::chrono::milliseconds answerWait,
                                                std::chrono::milliseconds publishWait)
{
    const QString late = QStringLiteral("The copy that holds the data folder did not answer in time.");
    const QString notListening = QStringLiteral("The copy that holds the data folder does not listen for other copies.");
    const QString resolved = standardizedResolvedPath(root);
    // A copy started at the same moment as the holder finds its lock before its name: the name, and a
    // server behind it, are looked for again until the wait is over. What was last seen is the cause.
    const QDeadlineTimer published(publishWait);
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    for (;;) {
        const Published look = readPublished(resolved);
        QString problem = look.problem;
        if (look.name) {
            socket.connectToServer(*look.name);
            // A name in the abstract namespace is bound or not: only a full backlog makes this wait.
            if (socket.waitForConnected(int(answerWait.count()))) break;
            switch (socket.error()) {
            case QLocalSocket::ServerNotFoundError:
            case QLocalSocket::ConnectionRefusedError: problem = notListening; break;
            case QLocalSocket::SocketTimeoutError: return late;
            default: return QStringLiteral("The copy that holds the data folder could not be reached: ") + socket.errorString() + QLatin1Char('.');
            }
            socket.abort();
        }
        if (published.hasExpired()) return problem;
        QThread::msleep(20);
    }
    if (!fromThisUser(socket)) return QStringLiteral("The socket of the data folder belongs to another user.");
    const QDeadlineTimer deadline(answerWait);
    const auto remaining = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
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
