#include "Platform/SecretStore.h"

#include "Platform/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <qt6keychain/keychain.h>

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

template <typename Job, typename Prepare>
int runKeychainJob(const QString &service, const QString &account, Prepare prepare)
{
    int status = SecretStatus::otherError;
    // A job learns that it ended through the application's event machinery: without the application it
    // would wait for ever.
    if (!QCoreApplication::instance()) return status;
    keychainQueue().sync([&] {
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
            status = SecretStatus::noService;
        if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
            if (status == SecretStatus::success) prepare.result(job.binaryData());
        }
    });
    return status;
}

struct ReadInto {
    std::optional<QByteArray> *data;
    void operator()(QKeychain::ReadPasswordJob &) const {}
    void result(const QByteArray &bytes) const { *data = bytes; }
};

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
    backend.write = [](const QString &service, const QString &account, const QByteArray &data, const QString &) {
        return runKeychainJob<QKeychain::WritePasswordJob>(service, account, [&data](QKeychain::WritePasswordJob &job) { job.setBinaryData(data); });
    };
    backend.remove = [](const QString &service, const QString &account) {
        return runKeychainJob<QKeychain::DeletePasswordJob>(service, account, [](QKeychain::DeletePasswordJob &) {});
    };
    return SecretStore(std::move(backend));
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
