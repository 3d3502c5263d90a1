#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>

class QLocalServer;

namespace orvane {

// One running copy per data root. The copy that holds the root keeps an exclusive lock on an open
// descriptor of it for its whole life and listens on a local socket named after the root; a later copy
// hands its arguments to it there instead of opening the same data twice.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim { held, refused, unavailable };

    ~SingleInstance() override;

    // Takes the root's lock (the folder is made when missing) and listens in `runtimeDirectory` (no
    // socket without one). `refused` when another process holds the lock; `unavailable` when the root
    // cannot be locked at all, which leaves the launch to go on without the guard.
    static std::unique_ptr<SingleInstance> claim(const QString &root, const QString &runtimeDirectory, Claim *claim = nullptr);
    // Sends the arguments to the holder and waits for its answer; false without one.
    static bool handOver(const QString &root, const QString &runtimeDirectory, const QStringList &arguments,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
    // "<runtime>/orvane-<SHA-256 of the root's path>".
    static QString socketPath(const QString &root, const QString &runtimeDirectory);

    const QString &root() const { return m_root; }
    bool listening() const;

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    SingleInstance(QString root, int fd);
    void listen(const QString &path);
    void accept();

    QString m_root;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace orvane
