#include "Platform/SecretStore.h"

#include "Platform/PlatformLog.h"
#include "Platform/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// QtKeychain queues its jobs in one object that lives on the thread of the first job and learns there
// that a job ended: every job therefore runs on this one thread, which lives as long as the process.
SerialQueue &keychainQueue()
{
    static SerialQueue queue(QStringLiteral("dev.orvane.secret-store"));
    return queue;
}

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// How long an unlock prompt may stay open before the keyring counts as still locked. The wait ends at
// once when the prompt is answered or dismissed; this only bounds a prompter that never answers.
constexpr std::chrono::minutes promptWait{5};
// A keyring's change that still reads locked is looked at again after gaps that grow from the first to
// the longest, as long as a prompt may stay open after it.
constexpr std::chrono::milliseconds firstRelookGap{100};
constexpr std::chrono::milliseconds longestRelookGap{4000};
constexpr std::chrono::milliseconds relookBound = promptWait;

// Unlock prompts that ended with the keyring still locked. A call queued while one was open fails at
// once instead of asking again: one dismissal answers every call waiting behind it.
std::atomic<quint64> &refusedPrompts()
{
    static std::atomic<quint64> count{0};
    return count;
}

// Whether the application is starting: then a refused prompt answers every call of the start-up.
std::atomic<bool> &startingUp()
{
    static std::atomic<bool> starting{false};
    return starting;
}

// The prompt being waited for, and whether the application has asked that none be waited for again.
struct OpenPrompt {
    std::mutex lock;
    QEventLoop *loop = nullptr;
    bool ended = false;
};
OpenPrompt &openPrompt()
{
    static OpenPrompt prompt;
    return prompt;
}

// The keychain thread's own connection. A prompt belongs to the connection that asked for it and its
// Completed signal arrives there; the shared session connection delivers signals through the
// application's thread, which may be the very thread waiting for the answer.
QDBusConnection promptBus()
{
    // Never released: it serves the keychain thread as long as the process lives.
    static const auto *bus = new QDBusConnection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dev.orvane.secret-store")));
    return *bus;
}

// One blocking call to the Secret Service (plain messages: no introspection, nothing cached).
QDBusMessage callSecrets(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(secretsName, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message);
}

bool collectionLocked(const QDBusConnection &bus, const QString &collection)
{
    const QDBusReply<QDBusVariant> locked =
        callSecrets(bus, collection, propertiesInterface, QStringLiteral("Get"), {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    return locked.isValid() && locked.value().variant().toBool();
}

// Shows the service's unlock prompt and waits until it is answered or dismissed, or the service leaves.
void awaitPrompt(QDBusConnection &bus, const QString &prompt)
{
    QEventLoop loop;
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QDBusServiceWatcher gone(secretsName, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    bus.connect(secretsName, prompt, promptInterface, QStringLiteral("Completed"), &loop, SLOT(quit()));
    // The prompt must not end before the loop runs: it is shown from the loop.
    QTimer::singleShot(0, &loop, [&bus, prompt, &loop] {
        const QDBusMessage started = callSecrets(bus, prompt, promptInterface, QStringLiteral("Prompt"), {QString()});
        if (started.type() != QDBusMessage::ReplyMessage) loop.quit();
    });
    cap.start(promptWait);
    {
        std::lock_guard guard(openPrompt().lock);
        if (openPrompt().ended) return;
        openPrompt().loop = &loop;
    }
    loop.exec();
    bool ended = false;
    {
        std::lock_guard guard(openPrompt().lock);
        openPrompt().loop = nullptr;
        ended = openPrompt().ended;
    }
    bus.disconnect(secretsName, prompt, promptInterface, QStringLiteral("Completed"), &loop, SLOT(quit()));
    // A prompt still open (the cap or the application ended the wait) is taken down, not left on the screen.
    if (!cap.isActive() || ended) callSecrets(bus, prompt, promptInterface, QStringLiteral("Dismiss"), {});
}

// Whether the Secret Service can be used now: success, noBackendAvailable, or accessDenied when its
// default keyring is locked and stays locked after the service's own unlock prompt. Without this a
// locked keyring reads as an empty one (libsecret answers "no such item" when its prompt fails).
// `refusedBefore`: the count of refused prompts when the call was made.
int secretServiceState(quint64 refusedBefore)
{
    QDBusConnection bus = promptBus();
    if (!bus.isConnected() || !bus.interface()) return SecretStatus::noBackendAvailable;
    if (!bus.interface()->isServiceRegistered(secretsName).value()) {
        const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
        if (!activatable.isValid() || !activatable.value().contains(secretsName)) return SecretStatus::noBackendAvailable;
    }
    const QDBusReply<QDBusObjectPath> alias = callSecrets(bus, servicePath, serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    // No default keyring yet: the service makes one when the first item is written.
    if (!alias.isValid() || alias.value().path() == QLatin1String("/")) return SecretStatus::success;
    const QString collection = alias.value().path();
    if (!collectionLocked(bus, collection)) return SecretStatus::success;
    if (refusedPrompts().load() != refusedBefore || (startingUp().load() && refusedPrompts().load() > 0)) return SecretStatus::accessDenied;
    {
        std::lock_guard guard(openPrompt().lock);
        if (openPrompt().ended) return SecretStatus::accessDenied;
    }
    const QDBusMessage unlock =
        callSecrets(bus, servicePath, serviceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    if (unlock.type() != QDBusMessage::ReplyMessage || unlock.arguments().size() < 2) return SecretStatus::accessDenied;
    const QString prompt = qdbus_cast<QDBusObjectPath>(unlock.arguments().at(1)).path();
    if (prompt != QLatin1String("/")) awaitPrompt(bus, prompt);
    if (!collectionLocked(bus, collection)) return SecretStatus::success;
    ++refusedPrompts();
    return SecretStatus::accessDenied;
}

// The unlocked items QtKeychain keeps for the service and account.
QList<QDBusObjectPath> itemsOf(const QString &service, const QString &account)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    const QDBusMessage found =
        callSecrets(QDBusConnection::sessionBus(), servicePath, serviceInterface, QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) return {};
    return qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
}

QString itemLabel(const QString &service, const QString &account)
{
    for (const QDBusObjectPath &item : itemsOf(service, account)) {
        const QDBusReply<QDBusVariant> label = callSecrets(QDBusConnection::sessionBus(), item.path(), propertiesInterface, QStringLiteral("Get"),
                                                           {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Label")});
        if (label.isValid()) return label.value().variant().toString();
    }
    return QString();
}

// QtKeychain labels every item it writes with the service name alone: the item gets the label it was
// given instead.
void labelItems(const QString &service, const QString &account, const QString &label)
{
    if (label.isEmpty()) return;
    for (const QDBusObjectPath &item : itemsOf(service, account)) {
        callSecrets(QDBusConnection::sessionBus(), item.path(), propertiesInterface, QStringLiteral("Set"),
                    {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Label"), QVariant::fromValue(QDBusVariant(label))});
    }
}

template <typename Job, typename Prepare>
int runKeychainJob(const QString &service, const QString &account, Prepare prepare, const QString &label = QString())
{
    int status = SecretStatus::otherError;
    const quint64 refusedBefore = refusedPrompts().load();
    // A job learns that it ended through the application's event machinery: without the application it
    // would wait for ever.
    if (!QCoreApplication::instance()) return status;
    keychainQueue().sync([&] {
        status = secretServiceState(refusedBefore);
        if (status != SecretStatus::success) return;
        // Rewriting an item without a label keeps the one it had.
        QString itemName = label;
        if constexpr (std::is_same_v<Job, QKeychain::WritePasswordJob>) {
            if (itemName.isEmpty()) itemName = itemLabel(service, account);
        }
        Job job(service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(account);
        prepare(job);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start(); // starts from the loop, so it cannot end before the loop runs
        loop.exec();
        status = int(job.error());
        if (status != SecretStatus::success && status != SecretStatus::entryNotFound && SecretStatus::saysNoService(job.errorString()))
            status = SecretStatus::noBackendAvailable;
        if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
            if (status == SecretStatus::success) prepare.result(job.binaryData());
        }
        if constexpr (std::is_same_v<Job, QKeychain::WritePasswordJob>) {
            if (status == SecretStatus::success) labelItems(service, account, itemName);
        }
    });
    return status;
}

struct ReadInto {
    std::optional<QByteArray> *data;
    void operator()(QKeychain::ReadPasswordJob &) const {}
    void result(const QByteArray &bytes) const { *data = bytes; }
};

std::atomic<int> &applicationThreadCallCount()
{
    static std::atomic<int> count{0};
    return count;
}

void noteCallingThread(const char *call, const QString &service)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) return;
    ++applicationThreadCallCount();
    logWarning(QStringLiteral("secrets"), QStringLiteral("A keyring %1 for %2 was made on the application's thread, which it holds while the "
                                                         "keyring asks for its password")
                                              .arg(QLatin1String(call), service));
}

struct MemoryTable {
    std::mutex lock;
    QHash<std::pair<QString, QString>, QByteArray> items;
};

} // namespace

bool SecretStatus::saysNoService(const QString &errorText)
{
    // QtKeychain reports a missing service as "other error" with the bus's own words; a service started
    // on demand without its default collection (nothing could ask for its password) is no keyring either.
    for (const char *sign : {"org.freedesktop.secrets", "Could not connect", "No keychain service available", "Cannot autolaunch D-Bus",
                             "/org/freedesktop/secrets/collection/login"})
        if (errorText.contains(QLatin1String(sign))) return true;
    return false;
}

SecretStore SecretStore::keychain()
{
    Backend backend;
    backend.read = [](const QString &service, const QString &account) {
        SecretRead result;
        result.status = runKeychainJob<QKeychain::ReadPasswordJob>(service, account, ReadInto{&result.data});
        if (result.status != SecretStatus::success) result.data.reset();
        return result;
    };
    backend.write = [](const QString &service, const QString &account, const QByteArray &data, const QString &label) {
        return runKeychainJob<QKeychain::WritePasswordJob>(service, account, [&data](QKeychain::WritePasswordJob &job) { job.setBinaryData(data); }, label);
    };
    backend.remove = [](const QString &service, const QString &account) {
        return runKeychainJob<QKeychain::DeletePasswordJob>(service, account, [](QKeychain::DeletePasswordJob &) {});
    };
    return watched(SecretStore(std::move(backend)));
}

SecretStore SecretStore::watched(SecretStore inner)
{
    Backend backend;
    backend.read = [inner](const QString &service, const QString &account) {
        noteCallingThread("read", service);
        return inner.read(service, account);
    };
    backend.write = [inner](const QString &service, const QString &account, const QByteArray &data, const QString &label) {
        noteCallingThread("write", service);
        return inner.write(service, account, data, label);
    };
    backend.remove = [inner](const QString &service, const QString &account) {
        noteCallingThread("removal", service);
        return inner.remove(service, account);
    };
    return SecretStore(std::move(backend));
}

int SecretStore::applicationThreadCalls() { return applicationThreadCallCount().load(); }

void SecretStore::setStarting(bool starting) { startingUp() = starting; }

void SecretStore::endPrompts()
{
    std::lock_guard guard(openPrompt().lock);
    openPrompt().ended = true;
    if (openPrompt().loop) QMetaObject::invokeMethod(openPrompt().loop, &QEventLoop::quit, Qt::QueuedConnection);
}

KeyringWatch *KeyringWatch::instance()
{
    static QPointer<KeyringWatch> watch;
    if (!watch && QCoreApplication::instance()) watch = new KeyringWatch(QCoreApplication::instance());
    return watch;
}

KeyringWatch::KeyringWatch(QObject *parent) : KeyringWatch(QDBusConnection::sessionBus(), Timing(), parent) {}

KeyringWatch::KeyringWatch(QDBusConnection bus, Timing timing, QObject *parent) : QObject(parent), m_bus(std::move(bus)), m_timing(timing)
{
    // Asynchronous only: this runs on the application's thread.
    m_bus.connect(secretsName, servicePath, serviceInterface, QStringLiteral("CollectionChanged"), this, SLOT(collectionChanged(QDBusObjectPath)));
    m_schedule = new QTimer(this);
    m_schedule->setSingleShot(true);
    connect(m_schedule, &QTimer::timeout, this, &KeyringWatch::poll);
}

void KeyringWatch::collectionChanged(const QDBusObjectPath &collection)
{
    // Each change looks at once and starts the looks again from the first gap.
    Relook &relook = m_relooks[collection.path()];
    relook.until = QDeadlineTimer(relookBound);
    relook.gap = firstRelookGap;
    relook.look = ++m_looks;
    look(collection.path(), relook.look);
}

void KeyringWatch::look(const QString &collection, quint64 number)
{
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, collection, propertiesInterface, QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer, collection, number] {
        answer->deleteLater();
        const auto relook = m_relooks.find(collection);
        // A later change looks for itself.
        if (relook == m_relooks.end() || relook->look != number) return;
        const QDBusPendingReply<QDBusVariant> locked = *answer;
        if (locked.isValid() && !locked.value().variant().toBool()) {
            m_relooks.erase(relook);
            Q_EMIT unlocked();
            return;
        }
        // Still locked, or the service did not answer (it may be restarting): again after a gap.
        if (relook->until.hasExpired()) {
            m_relooks.erase(relook);
            return;
        }
        const std::chrono::milliseconds gap = relook->gap;
        relook->gap = std::min(2 * gap, longestRelookGap);
        QTimer::singleShot(gap, this, [this, collection, number] {
            const auto pending = m_relooks.constFind(collection);
            if (pending != m_relooks.cend() && pending->look == number) look(collection, number);
        });
    });
}

void KeyringWatch::forgetEndedWaits()
{
    m_waiters.removeIf([](const Waiter &waiter) { return !waiter.object || !waiter.stillLocked(); });
}

bool KeyringWatch::waiting()
{
    forgetEndedWaits();
    return !m_waiters.isEmpty();
}

void KeyringWatch::waitForUnlock(QObject *waiter, std::function<bool()> stillLocked)
{
    const bool began = !waiting();
    const auto same = std::find_if(m_waiters.begin(), m_waiters.end(), [waiter](const Waiter &known) { return known.object == waiter; });
    if (same != m_waiters.end()) same->stillLocked = std::move(stillLocked);
    else m_waiters.append(Waiter{waiter, std::move(stillLocked)});
    if (!began) return;
    // A new wait: what was seen before it no longer counts, and the default keyring is the waiter's.
    m_lockedSeen.clear();
    m_defaultAsked = false;
    schedule(m_timing.firstGap);
}

void KeyringWatch::lookAgain()
{
    if (!waiting()) return;
    m_schedule->stop();
    poll();
}

void KeyringWatch::schedule(std::chrono::milliseconds gap)
{
    m_gap = gap;
    m_schedule->start(gap);
}

void KeyringWatch::poll()
{
    if (!waiting()) {
        m_schedule->stop();
        return;
    }
    ++m_scheduledLooks;
    // The next look, however this one is answered (a service that is restarting answers none).
    schedule(std::min(2 * m_gap, m_timing.longestGap));
    if (!m_defaultAsked) {
        m_defaultAsked = true;
        QDBusMessage alias = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface, QStringLiteral("ReadAlias"));
        alias.setArguments({QStringLiteral("default")});
        auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(alias), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
            answer->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> path = *answer;
            if (path.isValid() && path.value().path() != QLatin1String("/")) m_lockedSeen.insert(path.value().path());
            else m_defaultAsked = false; // asked again at the next look
        });
    }
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, servicePath, propertiesInterface, QStringLiteral("Get"));
    get.setArguments({serviceInterface, QStringLiteral("Collections")});
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *answer;
        if (!reply.isValid()) return;
        QList<QDBusObjectPath> collections;
        const QVariant value = reply.value().variant();
        if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> collections;
        else collections = qdbus_cast<QList<QDBusObjectPath>>(value);
        for (const QDBusObjectPath &collection : std::as_const(collections)) {
            QDBusMessage locked = QDBusMessage::createMethodCall(secretsName, collection.path(), propertiesInterface, QStringLiteral("Get"));
            locked.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
            auto *look = new QDBusPendingCallWatcher(m_bus.asyncCall(locked), this);
            connect(look, &QDBusPendingCallWatcher::finished, this, [this, look, path = collection.path()] {
                look->deleteLater();
                const QDBusPendingReply<QDBusVariant> state = *look;
                if (state.isValid()) sawLocked(path, state.value().variant().toBool());
            });
        }
    });
}

void KeyringWatch::sawLocked(const QString &collection, bool locked)
{
    if (locked) {
        m_lockedSeen.insert(collection);
        return;
    }
    if (!m_lockedSeen.remove(collection)) return;
    // What waits reads again now, and is looked after again from the first gap if it still reads locked.
    Q_EMIT unlocked();
    if (waiting()) schedule(m_timing.firstGap);
}

SecretStore SecretStore::inMemory()
{
    const auto table = std::make_shared<MemoryTable>();
    Backend backend;
    backend.read = [table](const QString &service, const QString &account) {
        std::lock_guard guard(table->lock);
        const auto found = table->items.constFind({service, account});
        if (found == table->items.cend()) return SecretRead{SecretStatus::entryNotFound, std::nullopt};
        return SecretRead{SecretStatus::success, *found};
    };
    backend.write = [table](const QString &service, const QString &account, const QByteArray &data, const QString &) {
        std::lock_guard guard(table->lock);
        table->items.insert({service, account}, data);
        return SecretStatus::success;
    };
    backend.remove = [table](const QString &service, const QString &account) {
        std::lock_guard guard(table->lock);
        return table->items.remove({service, account}) ? SecretStatus::success : SecretStatus::entryNotFound;
    };
    return SecretStore(std::move(backend));
}

} // namespace platform
