// One computer of the on-demand sync soak (bench/sync-soak.sh): the application's own models — the
// application model on a catalog with one project, the notes and tasks model, the terminals model and the
// workspace sync model — on a data folder of its own, syncing through a sync folder that a real file-sync
// tool keeps equal with the other computer's. Keys are files of DATA/keys and DATA/secrets, so the
// script can start it again after a kill -9 and read the same keys.
//
//   bench-sync-soak-app init DATA FOLDER          chooses FOLDER as an empty folder: makes its account; prints the key
//   bench-sync-soak-app join DATA FOLDER KEY      enters the folder's key
//   bench-sync-soak-app status DATA FOLDER        prints "key" when this computer has the key of the folder's account, else "asked"
//   bench-sync-soak-app leave DATA FOLDER         Stop Using This Folder
//   bench-sync-soak-app rejoin DATA FOLDER        chooses FOLDER again after leaving it; prints the account it names
//   bench-sync-soak-app run DATA FOLDER NAME OPS  edits notes OPS times in all (counting what DATA/ops.log holds),
//                                                 then keeps syncing until DATA/quit exists; writes DATA/final.txt
// The first run puts the project SOAK_PROJECT names (a copy of the stand-in's Sample) in the catalog.
//
// Each operation (edit, add, trash, purge a note) goes through the notes model. DATA/ops.log gets
// "<time ms> intent <kind> <note id> <body>" before it and, once the notes store has saved it,
// "<time ms> saved <kind> <note id> <body>", each synced to disk: the saved ones are the writes the script
// checks. final.txt holds every note as
// "<id> <deleted 0|1> <title>|<body>", sorted, written after the model has captured and synced.
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/FileOperations.h"
#include "Platform/Sleep.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdio>
#include <random>
#include <unistd.h>

using namespace orvane;

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

ContentKeyStore fileKeys(const QString &folder)
{
    ContentKeyStore keys;
    keys.read = [folder](const QUuid &id) -> std::optional<QByteArray> {
        QFile file(folder + QLatin1Char('/') + contentIdText(id));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    };
    keys.write = [folder](const QUuid &id, const QByteArray &key) { platform::atomicReplace(folder + QLatin1Char('/') + contentIdText(id), key, 0600); };
    return keys;
}

platform::SecretStore fileSecrets(const QString &folder)
{
    const auto path = [folder](const QString &service, const QString &account) {
        return folder + QLatin1Char('/') + QString::fromLatin1((service + QLatin1Char('|') + account).toUtf8().toHex());
    };
    platform::SecretStore::Backend backend;
    backend.read = [path](const QString &service, const QString &account) {
        QFile file(path(service, account));
        if (!file.open(QIODevice::ReadOnly)) return platform::SecretRead{platform::SecretStatus::entryNotFound, std::nullopt};
        return platform::SecretRead{platform::SecretStatus::success, file.readAll()};
    };
    backend.write = [folder, path](const QString &service, const QString &account, const QByteArray &data, const QString &) {
        platform::createDirectories(folder, 0700);
        platform::atomicReplace(path(service, account), data, 0600);
        return int(platform::SecretStatus::success);
    };
    backend.remove = [path](const QString &service, const QString &account) {
        return QFile::remove(path(service, account)) ? platform::SecretStatus::success : platform::SecretStatus::entryNotFound;
    };
    return platform::SecretStore(backend);
}

// The local state of the computer's folder server, where the application keeps it.
QString localStateOf(const QString &data) { return data + QStringLiteral("/workspace-sync/Production/folder-state"); }

void appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (!file.open(QIODevice::Append)) std::abort();
    file.write(line + '\n');
    file.flush();
    ::fsync(file.handle());
}

QCoro::Task<int> run(QString data, QString folder, QString name, int operations)
{
    QDir().mkpath(data + QStringLiteral("/keys"));
    if (!QFile::exists(data + QStringLiteral("/catalog.json")))
        ProjectCatalog(fileLocation(data + QStringLiteral("/catalog.json"))).add(fileLocation(qEnvironmentVariable("SOAK_PROJECT"), true));
    const ContentKeyStore keys = fileKeys(data + QStringLiteral("/keys"));
    const platform::SecretStore secrets = fileSecrets(data + QStringLiteral("/secrets"));
    OrvaneAppModel model(fileLocation(data, true), QMap<QString, QString>{}, AppServices::live());
    const QStringList arguments{QStringLiteral("orvane")};
    co_await model.open(arguments);
    AppProjectContent content(fileLocation(data, true), keys);
    co_await content.load();
    if (model.projects().isEmpty() || !content.ready()) co_return 4;
    const CatalogEntry project = model.projects().first();
    content.ensureContent(project);
    AppTerminals terminals(fileLocation(data, true), false);

    AppWorkspaceSync::Timing timing;
    timing.pollingInterval = std::chrono::milliseconds(3000);
    AppWorkspaceSync sync(fileLocation(data, true), false, keys, timing);
    AppWorkspaceSync::FolderAccess access;
    const QString local = localStateOf(data);
    access.container = [secrets, local](const QString &chosen) { return cloud::applicationContainer(chosen, secrets, local); };
    access.secrets = secrets;
    sync.setFolderAccess(std::move(access), folder);
    // The folder's changes start an attempt, as the application's delegate does for a push.
    QObject::connect(&sync, &AppWorkspaceSync::changesAvailable, &sync, &AppWorkspaceSync::syncNow);
    co_await sync.start(&model, &content, &terminals, nullptr);
    if (!sync.ready()) {
        say(QStringLiteral("not started: ") + sync.issue().value_or(QString()));
        co_return 5;
    }

    const QString opsLog = data + QStringLiteral("/ops.log");
    int done = 0;
    if (QFile file(opsLog); file.open(QIODevice::ReadOnly)) done = int(file.readAll().count(" saved "));
    std::mt19937 random(uint32_t(QDateTime::currentMSecsSinceEpoch()) ^ uint32_t(::getpid()));
    const auto connectShared = [&] {
        // The other computer's project is connected to this one's single project, once.
        for (const SharedWorkspaceProject &shared : sync.availableProjects(model.projects()))
            if (sync.bindings().value(project.id) != shared.id) sync.connect(shared, project);
    };
    while (done < operations) {
        connectShared();
        co_await platform::sleepFor(std::chrono::milliseconds(100 + int(random() % 200)));
        const std::optional<ProjectContent> current = content.content(project.id);
        QList<ProjectNote> notes;
        for (const ProjectNote &note : current.value_or(ProjectContent{}).notes)
            if (!note.title.contains(QStringLiteral("Conflict copy")) && !note.title.contains(QStringLiteral("Recovered"))) notes << note;
        const double kind = std::uniform_real_distribution<double>(0, 1)(random);
        const QString body = name + QStringLiteral("-op") + QString::number(done + 1);
        QByteArray line;
        // The intent goes to the log first: a kill after the save and before "saved" leaves a write that
        // may be on disk without its answer, which the script then does not count either way.
        const auto intend = [&](const QByteArray &what) {
            appendLine(opsLog, QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " intent " + what);
        };
        if (notes.size() < 4 || kind < 0.15) {
            intend("add - " + body.toUtf8());
            content.addNote(project.id, QStringLiteral("Soak ") + body, body, nullptr);
            const ProjectNote added = content.content(project.id)->notes.last();
            line = "add " + contentIdText(added.id).toLatin1() + ' ' + body.toUtf8();
        } else {
            const ProjectNote target = notes.at(int(random() % notes.size()));
            if (kind < 0.85) {
                intend("edit " + contentIdText(target.id).toLatin1() + ' ' + body.toUtf8());
                content.edit(project.id, std::nullopt, nullptr, [&](ProjectContent &c) {
                    for (ProjectNote &note : c.notes)
                        if (note.id == target.id) {
                            note.body = body;
                            note.deleted.reset();
                        }
                });
                line = "edit " + contentIdText(target.id).toLatin1() + ' ' + body.toUtf8();
            } else if (kind < 0.93) {
                intend("trash " + contentIdText(target.id).toLatin1() + ' ' + target.body.toUtf8());
                content.edit(project.id, std::nullopt, nullptr, [&](ProjectContent &c) {
                    for (ProjectNote &note : c.notes)
                        if (note.id == target.id) note.deleted = ContentDate::now();
                });
                line = "trash " + contentIdText(target.id).toLatin1() + ' ' + target.body.toUtf8();
            } else {
                intend("purge " + contentIdText(target.id).toLatin1() + ' ' + target.body.toUtf8());
                content.edit(project.id, std::nullopt, nullptr, [&](ProjectContent &c) {
                    c.notes.removeIf([&](const ProjectNote &note) { return note.id == target.id; });
                });
                line = "purge " + contentIdText(target.id).toLatin1() + ' ' + target.body.toUtf8();
            }
        }
        if (!co_await content.save()) continue;
        appendLine(opsLog, QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " saved " + line);
        ++done;
    }
    say(QStringLiteral("done ") + QString::number(done));
    while (!QFile::exists(data + QStringLiteral("/quit"))) {
        connectShared();
        co_await platform::sleepFor(std::chrono::milliseconds(500));
    }
    // A last capture and sync, then the notes as this computer has them.
    co_await sync.capture();
    sync.syncNow();
    for (int wait = 0; wait < 40 && (sync.syncing() || sync.pendingCount() > 0); ++wait) co_await platform::sleepFor(std::chrono::milliseconds(250));
    QStringList lines;
    for (const ProjectNote &note : content.content(project.id).value_or(ProjectContent{}).notes)
        lines << contentIdText(note.id) + QLatin1Char(' ') + (note.deleted ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(' ') + note.title +
                     QLatin1Char('|') + note.body;
    lines.sort();
    platform::atomicReplace(data + QStringLiteral("/final.txt"), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    say(QStringLiteral("final ") + QString::number(lines.size()) + QStringLiteral(" pending ") + QString::number(sync.pendingCount()) +
        QStringLiteral(" asked ") + (sync.needsKey() ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(" issue ") +
        sync.issue().value_or(QStringLiteral("none")));
    co_await sync.shutdown();
    co_await content.shutdown();
    co_await model.finishOwnedTasks();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("init")) {
        const platform::SecretStore secrets = fileSecrets(arguments[1] + QStringLiteral("/secrets"));
        cloud::FolderCloudServer::createAccount(arguments[2], secrets, localStateOf(arguments[1]));
        const cloud::FolderCloudServer::KeyText key = cloud::FolderCloudServer::keyText(arguments[2], secrets);
        if (!key.text) {
            std::fprintf(stderr, "no key for the new account (secret store status %d)\n", key.status);
            return 1;
        }
        say(*key.text);
        return 0;
    }
    if (arguments.size() == 4 && arguments[0] == QLatin1String("join")) {
        cloud::FolderCloudServer::enterKey(arguments[2], fileSecrets(arguments[1] + QStringLiteral("/secrets")), arguments[3]);
        say(QStringLiteral("joined"));
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == QLatin1String("status")) {
        say(cloud::FolderCloudServer::keyText(arguments[2], fileSecrets(arguments[1] + QStringLiteral("/secrets"))).text ? QStringLiteral("key")
                                                                                                                      : QStringLiteral("asked"));
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == QLatin1String("leave")) {
        cloud::FolderCloudServer::leaveFolder(arguments[2], localStateOf(arguments[1]));
        say(QStringLiteral("left"));
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == QLatin1String("rejoin")) {
        say(cloud::FolderCloudServer::createAccount(arguments[2], fileSecrets(arguments[1] + QStringLiteral("/secrets")), localStateOf(arguments[1])));
        return 0;
    }
    if (arguments.size() == 5 && arguments[0] == QLatin1String("run"))
        return QCoro::waitFor(run(arguments[1], arguments[2], arguments[3], arguments[4].toInt()));
    return 2;
}
