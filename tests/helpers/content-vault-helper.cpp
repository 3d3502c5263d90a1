// What the tests of notes and tasks need done in a process of its own:
//   content-vault-helper load ROOT [RECOVERY_KEY]   the notes model on the system keychain; prints its state
//   content-vault-helper read ID | delete ID        the keychain item of a content key; prints its status
//   content-vault-helper save-loop ROOT RECOVERY_KEY saves the vault again and again, printing "saved N"
//   content-vault-helper hold ROOT                  holds the vault's lock until killed, after printing "locked"
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "Platform/FileOperations.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <cstdio>
#include <unistd.h>

using namespace orvane;

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

template <typename T>
T await(const platform::CoreWork<T> &work)
{
    QFuture<T> future = work.future();
    future.waitForFinished(); // rethrows the store's error
    if constexpr (!std::is_void_v<T>) return future.result();
}

QCoro::Task<> loadModel(AppProjectContent &model, std::optional<QString> recoveryKey, QEventLoop &loop)
{
    co_await model.load(std::move(recoveryKey));
    co_await model.shutdown();
    loop.quit();
}

int load(const QString &root, std::optional<QString> recoveryKey)
{
    AppProjectContent model(QUrl::fromLocalFile(root), ContentKeyStore::keychain());
    QEventLoop loop;
    const QCoro::Task<> running = loadModel(model, std::move(recoveryKey), loop);
    loop.exec();
    say(QStringLiteral("ready=") + (model.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    say(QStringLiteral("status=") + model.statusText());
    say(QStringLiteral("issue=") + model.issue().value_or(QStringLiteral("none")));
    return 0;
}

int keyItem(const QString &command, const QString &id)
{
    const platform::SecretStore secrets = platform::SecretStore::keychain();
    const QString service = QString::fromLatin1(ContentKeyStore::service);
    if (command == QLatin1String("delete")) {
        say(QStringLiteral("status=") + QString::number(secrets.remove(service, id)));
        return 0;
    }
    const platform::SecretRead read = secrets.read(service, id);
    say(QStringLiteral("status=") + QString::number(read.status));
    say(QStringLiteral("key=") + QString::fromLatin1(read.data.value_or(QByteArray()).toHex()));
    return 0;
}

// Saves a vault of a quarter megabyte again and again, so a kill lands in every step of a save.
int saveLoop(const QString &root, const QString &recoveryKey)
{
    EncryptedContentStore store(root, ContentKeyStore::inMemory());
    ProjectContentVault vault = await(store.load(recoveryKey));
    if (vault.projects.isEmpty()) return 3;
    const QString filler(32 * 1024, QLatin1Char('x'));
    for (qint64 revision = 1;; ++revision) {
        ProjectContent &content = vault.projects.first();
        content.notes.resize(8);
        for (qsizetype i = 0; i < content.notes.size(); ++i) {
            if (content.notes[i].id.isNull()) content.notes[i] = ProjectNote::make(QStringLiteral("Note %1").arg(i));
            content.notes[i].body = QString::number(revision) + filler;
        }
        content.name = QStringLiteral("revision %1").arg(revision);
        await(store.save(vault, revision));
        say(QStringLiteral("saved %1").arg(revision));
    }
}

int hold(const QString &root)
{
    platform::createDirectories(root + QStringLiteral("/project-content"));
    const platform::FileLock held = platform::FileLock::lock(root + QStringLiteral("/project-content/.lock"));
    say(QStringLiteral("locked"));
    for (;;) ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.value(0);
    try {
        if (command == QLatin1String("load") && arguments.size() >= 2)
            return load(arguments.at(1), arguments.size() > 2 ? std::optional(arguments.at(2)) : std::nullopt);
        if ((command == QLatin1String("read") || command == QLatin1String("delete")) && arguments.size() == 2) return keyItem(command, arguments.at(1));
        if (command == QLatin1String("save-loop") && arguments.size() == 3) return saveLoop(arguments.at(1), arguments.at(2));
        if (command == QLatin1String("hold") && arguments.size() == 2) return hold(arguments.at(1));
    } catch (const std::exception &error) {
        say(QStringLiteral("error=") + platform::errorDescription(error));
        return 1;
    }
    std::fputs("usage: content-vault-helper load ROOT [KEY] | read ID | delete ID | save-loop ROOT KEY | hold ROOT\n", stderr);
    return 2;
}
