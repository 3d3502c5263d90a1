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
// descriptor of it for its whole life and listens on a local socket; a later copy hands its arguments
// to it there instead of opening the same data twice.
//
// The socket is in the abstract namespace, where no runtime or temporary folder's length can keep it
// from existing. Its name has a random part the holder publishes in the root (nameFileName, the
// user's alone), so no other user can take the name before the holder binds it; a root reached
// through a symbolic link finds the same file. Anyone may still reach a name in that namespace, so
// each end checks that the other is this user's process.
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
    // The file in the root that holds the holder's socket name.
    static constexpr const char *nameFileName = "handover-socket";
    // The name the root's holder published: none when there is no file of this user's there or it
    // holds no such name.
    static std::optional<QString> publishedName(const QString &root);

    // The root with its links resolved.
    const QString &root() const { return m_root; }
    // "orvane-<user id>-<64 random hexadecimal digits>".
    const QString &socketName() const { return m_name; }
    bool listening() const;
    // Why this copy does not listen, when it does not.
    const QString &listenFailure() const { return m_listenFailure; }
    // What the window says when this copy does not listen: nothing opened from the desktop, a
    // sign-in's callback included, can reach it. Empty while it listens.
    QString handOverProblem() const;

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    SingleInstance(QString root, int fd);
    void listen();
    void accept();

    QString m_root;
    int m_fd = -1;
    QString m_name;
    QLocalServer *m_server = nullptr;
    QString m_listenFailure;
    bool m_nameTaken = false;
};

} // namespace orvane
