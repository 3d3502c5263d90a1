#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QHash>

#include <sys/stat.h>

namespace orvane::cloud {

struct FolderWatcher::State {
    QString folder;
    std::shared_ptr<FolderCloudServer> server;
    QString own;
    QFileSystemWatcher watcher;
    std::optional<QString> user;
    QString changes;
    QString accounts;
    // This computer's record folders as last looked at: their times, and their files with their numbers.
    QString ownFolders;
    QHash<QString, quint64> ownFiles;
};

namespace {

QString stamp(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return QStringLiteral("-");
    return QString::number(status.st_mtim.tv_sec) + QLatin1Char('.') + QString::number(status.st_mtim.tv_nsec) + QLatin1Char('.') +
           QString::number(status.st_ino);
}

// What the folder says about its changes: every zone's record folders (not this computer's own) with
// their times, and every deletion mark.
QString changeMark(const QString &folder, const QString &own)
{
    if (!QFileInfo(folder).isDir()) return QStringLiteral("missing");
    QString mark;
    const QDir zones(folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (name.endsWith(QLatin1String(".deleted"))) {
            mark += name + QLatin1Char(';');
            continue;
        }
        const QDir zone(zones.filePath(name));
        mark += name + QLatin1Char('=') + stamp(zone.path()) + QLatin1Char(';');
        const QStringList writers = zone.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QString &writer : writers)
            if (writer != own) mark += writer + QLatin1Char('=') + stamp(zone.filePath(writer)) + QLatin1Char(';');
    }
    return mark;
}

// The accounts' files, and what the other computers say of themselves: another account beside this
// computer's, one gone, or a computer that left or came back is a change.
QString accountsMark(const QString &folder, const QString &own)
{
    QString mark;
    const QDir accounts(folder + QStringLiteral("/accounts"));
    for (const QString &name : accounts.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        mark += name + QLatin1Char('=') + stamp(accounts.filePath(name)) + QLatin1Char(';');
    const QDir computers(folder + QStringLiteral("/computers"));
    for (const QString &name : computers.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (own.isEmpty() || name != own + QStringLiteral(".json")) mark += name + QLatin1Char('=') + stamp(computers.filePath(name)) + QLatin1Char(';');
    return mark;
}

// The times of this computer's record folders, one per zone ("-" for one that is not there).
QString ownFoldersMark(const QString &folder, const QString &own)
{
    QString mark;
    const QDir zones(folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        mark += name + QLatin1Char('=') + stamp(zones.filePath(name) + QLatin1Char('/') + own) + QLatin1Char(';');
    return mark;
}

// This computer's record files by their paths within the zones folder, with their numbers: a file put in
// place by a file-sync tool or a restore is a new file, with a number of its own.
QHash<QString, quint64> ownFilesOf(const QString &folder, const QString &own)
{
    QHash<QString, quint64> files;
    const QDir zones(folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QDir records(zones.filePath(name) + QLatin1Char('/') + own);
        for (const QString &file : records.entryList(QDir::Files | QDir::NoSymLinks)) {
            struct stat status {};
            if (FolderCloudServer::recordNameOfFile(file) && ::stat(QFile::encodeName(records.filePath(file)).constData(), &status) == 0)
                files.insert(name + QLatin1Char('/') + own + QLatin1Char('/') + file, quint64(status.st_ino));
        }
    }
    return files;
}

} // namespace

FolderWatcher::FolderWatcher(QString folder, std::shared_ptr<FolderCloudServer> own, QObject *parent)
    : CloudNotifications(parent), d(std::make_unique<State>())
{
    d->folder = std::move(folder);
    d->server = std::move(own);
    if (d->server) d->own = d->server->writer();
    d->user = FolderCloudServer::accountName(d->folder);
    d->changes = changeMark(d->folder, d->own);
    d->accounts = accountsMark(d->folder, d->own);
    if (d->server) {
        d->ownFolders = ownFoldersMark(d->folder, d->own);
        d->ownFiles = ownFilesOf(d->folder, d->own);
    }
    connect(&d->watcher, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
    connect(&d->watcher, &QFileSystemWatcher::fileChanged, this, [this] { look(); });
    look();
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::look()
{
    // A replaced file is a new file: watch whatever is there now. The folder's parent tells of the folder
    // coming back.
    QStringList wanted{QFileInfo(d->folder).absolutePath(), d->folder, d->folder + QStringLiteral("/account.json"),
                        d->folder + QStringLiteral("/accounts"), d->folder + QStringLiteral("/computers"), d->folder + QStringLiteral("/zones")};
    const QDir zones(d->folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        wanted << zones.filePath(name);
        const QDir zone(zones.filePath(name));
        for (const QString &writer : zone.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) wanted << zone.filePath(writer);
    }
    const QStringList watched = d->watcher.files() + d->watcher.directories();
    for (const QString &path : wanted)
        if (!watched.contains(path) && QFileInfo::exists(path)) d->watcher.addPath(path);

    const std::optional<QString> user = FolderCloudServer::accountName(d->folder);
    const QString changes = changeMark(d->folder, d->own);
    // A folder that is missing for a while keeps its account: only another account is a change of it.
    const bool accountMoved = user && user != d->user;
    const QString accounts = accountsMark(d->folder, d->own);
    // Another account's file is news unless the folder's account itself moved, which says more.
    bool changed = changes != d->changes || (accounts != d->accounts && !accountMoved);
    if (user) d->user = user;
    d->changes = changes;
    d->accounts = accounts;
    // This computer's own files: a change is one its server did not make.
    if (d->server) {
        const QString ownFolders = ownFoldersMark(d->folder, d->own);
        if (ownFolders != d->ownFolders) {
            d->ownFolders = ownFolders;
            QHash<QString, quint64> ownFiles = ownFilesOf(d->folder, d->own);
            for (auto it = ownFiles.cbegin(); it != ownFiles.cend() && !changed; ++it) {
                const auto before = d->ownFiles.constFind(it.key());
                if ((before == d->ownFiles.cend() || before.value() != it.value()) && !d->server->leftOwnFile(it.key(), it.value())) changed = true;
            }
            for (auto it = d->ownFiles.cbegin(); it != d->ownFiles.cend() && !changed; ++it)
                if (!ownFiles.contains(it.key()) && !d->server->leftOwnFile(it.key(), std::nullopt)) changed = true;
            d->ownFiles = std::move(ownFiles);
        }
    }
    if (accountMoved) Q_EMIT accountChanged();
    if (changed) Q_EMIT changesAvailable();
}

} // namespace orvane::cloud
