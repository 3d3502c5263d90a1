#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

class QLocalServer;

namespace orvane {

// One running copy per data root. The copy that holds the root keeps an exclusive lock on its lock file
// (lockFileName, inside the root) for its whole life and listens on a local socket; a later copy hands
// its arguments to it there instead of opening the same data twice.
//
// The root is this user's alone before anything in it is read, locked or written: a folder of another
// user, or one that others can change, is refused; one that others can read becomes the owner's alone.
// The lock file is made 0600 in it and opened without following links, so no other user can open it,
// let alone hold its lock (a lock on the folder itself could be held by anyone who could open it).
//
// The socket is in the abstract namespace, where no runtime or temporary folder's length can keep it
// from existing. Its name has a random part the holder publishes in the root (nameFileName, the
// user's alone), so no other user can take the name before the holder binds it; a root reached
// through a symbolic link finds the same file. Anyone may still reach a name in that namespace, so
// each end checks that the other is this user's process.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `refused`: another process of this user holds the lock. `forbidden`: the root is not this user's
    // alone, or what is where the lock goes is not this user's file, or another user's process holds the
    // lock; nothing in the root was read or written. `unavailable`: the root cannot be locked (a
    // read-only file system without a lock file, say), which leaves the launch to go on without the
    // guard and with a copy that does not listen.
    enum class Claim { held, refused, forbidden, unavailable };

    ~SingleInstance() override;

    // Makes the root private (the folder is made when missing), takes its lock and listens. None unless
    // held or unavailable; `problem` gets the sentence, naming the folder, of a forbidden root.
    static std::unique_ptr<SingleInstance> claim(const QString &root, Claim *claim = nullptr, QString *problem = nullptr);
    // Sends the arguments to the holder and waits for its answer. A holder still starting may not have
    // published its name yet: it is looked for again until `publishWait` has passed; once it is reached,
    // its answer is waited for up to `answerWait`. None once the holder took them; otherwise why they
    // could not be handed over, as a sentence.
    static std::optional<QString> handOver(const QString &root, const QStringList &arguments,
                                           std::chrono::milliseconds answerWait = std::chrono::milliseconds(5000),
                                           std::chrono::milliseconds publishWait = std::chrono::milliseconds(5000));
    // The file in the root whose lock the holder holds.
    static constexpr const char *lockFileName = "instance.lock";
    // The file in the root that holds the holder's socket name.
    static constexpr const char *nameFileName = "handover-socket";
    // The name the root's holder published: none when there is no file of this user's there or it
    // holds no such name.
    static std::optional<QString> publishedName(const QString &root);
    // The user's login name, or the number when it has none.
    static QString userName(uid_t user);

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
    static std::unique_ptr<SingleInstance> unguarded(QString root, QString why);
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
