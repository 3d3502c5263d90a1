#pragma once
// The one seam for every secret of the product: items found by service and account, read, written with
// a label and deleted. Calls are synchronous and may wait on the keyring's unlock prompt: they are made off the
// application's thread. Every result carries the
// backend's status number, which callers show in their sentences; the numbers are QtKeychain's.
#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

struct SecretStatus {
    static constexpr int success = 0;
    static constexpr int entryNotFound = 1;
    // The Secret Service is there but its keyring is locked, and was not unlocked when asked.
    static constexpr int accessDenied = 4;
    // No Secret Service answers on the session bus.
    static constexpr int noBackendAvailable = 5;
    static constexpr int otherError = 7;

    // What every feature says when no keyring service answers: one sentence, no number.
    static QString noServiceText()
    {
        return QStringLiteral("Orvane keeps this in the desktop's keyring, and no keyring service (GNOME Keyring or KWallet) is running.");
    }
    // Whether the backend's error text says that no keyring service answered.
    static bool saysNoService(const QString &errorText);
};

struct SecretRead {
    int status = SecretStatus::success;
    std::optional<QByteArray> data; // with success only
};

class SecretStore {
public:
    struct Backend {
        std::function<SecretRead(const QString &service, const QString &account)> read;
        std::function<int(const QString &service, const QString &account, const QByteArray &data, const QString &label)> write;
        std::function<int(const QString &service, const QString &account)> remove;
    };

    // The system's Secret Service through QtKeychain, never its insecure fallback. Each job runs in an
    // event loop of its own on one thread kept for them, so QtKeychain's job queue always lives where its
    // jobs finish. A call that finds the keyring locked shows the service's unlock prompt and waits until
    // it is answered or dismissed; calls queued meanwhile share that answer and never ask again. Calls
    // block that long, so the application's thread never makes one. Without a Secret Service on the session bus every call fails with noBackendAvailable;
    // while its default keyring is locked, a call asks the service to unlock it (its own prompt) and
    // fails with accessDenied, touching no item, when the keyring stays locked. A written item carries
    // the label it is given.
    static SecretStore keychain();
    // Dismisses the unlock prompt being waited for and never shows another: calls that would wait for one
    // fail with accessDenied at once. For quitting, whose waits for the models must not wait on the user.
    static void endPrompts();
    // While the application starts, the unlock prompt is shown once for all it reads: once it was
    // dismissed, a call made later fails with accessDenied at once, as those queued behind it do, instead
    // of asking again (its model says the keyring is locked and reads again once it is unlocked).
    static void setStarting(bool starting);
    // A table in memory, shared by the copies of the returned store; items vanish with the process.
    static SecretStore inMemory();
    // `inner`, with every call made on the application's thread counted and logged (category "secrets"):
    // such a call may hold the window for as long as the keyring's unlock prompt is open. keychain() is
    // watched so.
    static SecretStore watched(SecretStore inner);
    // The calls of watched stores made on the application's thread so far in this process.
    static int applicationThreadCalls();

    explicit SecretStore(Backend backend) : m_backend(std::move(backend)) {}

    SecretRead read(const QString &service, const QString &account) const { return m_backend.read(service, account); }
    // Replaces any item of the service and account. The label names the item where the store shows it.
    int write(const QString &service, const QString &account, const QByteArray &data, const QString &label) const
    {
        return m_backend.write(service, account, data, label);
    }
    // entryNotFound when there was no such item.
    int remove(const QString &service, const QString &account) const { return m_backend.remove(service, account); }

private:
    Backend m_backend;
};

// Says on the application's thread when a keyring of the session's Secret Service has been unlocked,
// however it was (a prompt, the desktop's keyring manager, a service started again with its password):
// what could not be read while it was locked is read again then. Nothing without a Secret Service. A
// change of a keyring that still reads locked is looked at again until it reads unlocked, for as long as
// an unlock prompt may stay open: a service may signal an unlock before its keyring says so, or signal a
// change while it is locked and none when it is unlocked. And while anything waits for an unlock, the
// keyrings are looked at on a schedule of their own, so an unlock that sends no signal at all (after a
// prompt was dismissed, say) is read within seconds too.
class KeyringWatch : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // Looks while something waits: the first this long after the wait began (or after an unlock was
        // said), each gap twice the one before, none longer than the longest.
        std::chrono::milliseconds firstGap{250};
        std::chrono::milliseconds longestGap{3000};
    };

    // The application's one watch, on the session bus, made on first use; none before the application
    // exists.
    static KeyringWatch *instance();
    // A watch on another bus (a test's own).
    KeyringWatch(QDBusConnection bus, Timing timing, QObject *parent = nullptr);

    // `waiter` found the keyring locked: the keyrings are looked at on the schedule until `stillLocked`
    // says false or the waiter is gone. `unlocked` is said once a keyring that read locked reads unlocked
    // (the default keyring counts as locked when a wait begins: the waiter has just read it so). Asking
    // again for the same waiter replaces its condition.
    void waitForUnlock(QObject *waiter, std::function<bool()> stillLocked);
    // Looks at once when anything waits (a pane that shows what the keyring holds was shown).
    void lookAgain();
    // Whether anything waits for an unlock.
    bool waiting();
    // For tests and diagnostics: the looks of the schedule made so far.
    quint64 scheduledLooks() const { return m_scheduledLooks; }

Q_SIGNALS:
    void unlocked();

private Q_SLOTS:
    void collectionChanged(const QDBusObjectPath &collection);

private:
    explicit KeyringWatch(QObject *parent);
    // Asks whether `collection` is locked, for the change that `number` counts.
    void look(const QString &collection, quint64 number);
    // One look of the schedule at every keyring, then the next one after the gap.
    void poll();
    void schedule(std::chrono::milliseconds gap);
    // A keyring's answer to a look of the schedule.
    void sawLocked(const QString &collection, bool locked);
    void forgetEndedWaits();

    QDBusConnection m_bus;
    Timing m_timing;

    // The changed keyrings that still read locked, looked at again until their deadline.
    struct Relook {
        quint64 look = 0;
        QDeadlineTimer until;
        std::chrono::milliseconds gap{0};
    };
    QHash<QString, Relook> m_relooks;
    // The changes signalled so far.
    quint64 m_looks = 0;

    struct Waiter {
        QPointer<QObject> object;
        std::function<bool()> stillLocked;
    };
    QList<Waiter> m_waiters;
    // The keyrings last seen locked while something waits; the default one is looked up as a wait begins.
    QSet<QString> m_lockedSeen;
    bool m_defaultAsked = false;
    QTimer *m_schedule = nullptr;
    std::chrono::milliseconds m_gap{0};
    quint64 m_scheduledLooks = 0;
};

} // namespace platform
