#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;

namespace orvane {

// One running copy per data root. The copy that holds the root keeps an exclusive lock on an open
// descriptor of it for its whole life and listens on a local socket named after the root; a later copy
// hands its arguments to it there instead of opening the same data twice.
//
// The socket is in the abstract namespace, named from the user and the root with its links resolved:
// no runtime or temporary folder's length can keep it from existing, and a root reached through a
// symbolic link names the same socket as its target. Such a name is open to every user, so each end
// checks that the other is this user's process.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim { held, refused, unavailable };

    ~SingleInstance() override;

    // Takes the root's lock (the folder is made when missing) and listens. `refused` when another
    // process holds the lock; `unavailable` when the root cannot be locked at all, which leaves the
    // launch to go on without the guard.
    static std::unique_ptr<SingleInstance> claim(const QString &root, Claim *claim = nullptr);
    // Sends the arguments to the holder and waits for its answer. None once the holder took them;
    // otherwise why they could not be handed over, as a sentence.
    static std::optional<QString> handOver(const QString &root, const QStringList &arguments,
                                           std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
    // "orvane-<user id>-<SHA-256 of the root's resolved path>".
    static QString socketName(const QString &root);

    // The root with its links resolved.
    const QString &root() const { return m_root; }
    bool listening() const;
    // Why this copy does not listen, when it does not.
    const QString &listenFailure() const { return m_listenFailure; }

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    SingleInstance(QString root, int fd);
    void listen(const QString &name);
    void accept();

    QString m_root;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
    QString m_listenFailure;
};

} // namespace orvane
