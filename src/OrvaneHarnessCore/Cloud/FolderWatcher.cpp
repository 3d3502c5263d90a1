#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>

#include <sys/stat.h>

namespace orvane::cloud {

struct FolderWatcher::State {
    QString folder;
    QString own;
    QFileSystemWatcher watcher;
    std::optional<QString> user;
    QString changes;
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
// their times, whether this computer's own is there, and every deletion mark.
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
        // This computer's own folder going away (deleted by hand, or by a file-sync tool) is a change too: its
        // files are written again.
        if (!own.isEmpty()) mark += writers.contains(own) ? QStringLiteral("own;") : QStringLiteral("no own;");
    }
    return mark;
}

} // namespace

FolderWatcher::FolderWatcher(QString folder, QString ownWriter, QObject *parent) : CloudNotifications(parent), d(std::make_unique<State>())
{
    d->folder = std::move(folder);
    d->own = std::move(ownWriter);
    d->user = FolderCloudServer::accountName(d->folder);
    d->changes = changeMark(d->folder, d->own);
    connect(&d->watcher, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
    connect(&d->watcher, &QFileSystemWatcher::fileChanged, this, [this] { look(); });
    look();
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::look()
{
    // A replaced file is a new file: watch whatever is there now. The folder's parent tells of the folder
    // coming back.
    QStringList wanted{QFileInfo(d->folder).absolutePath(), d->folder, d->folder + QStringLiteral("/account.json"), d->folder + QStringLiteral("/zones")};
    const QDir zones(d->folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        wanted << zones.filePath(name);
        const QDir zone(zones.filePath(name));
        for (const QString &writer : zone.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (writer != d->own) wanted << zone.filePath(writer);
    }
    const QStringList watched = d->watcher.files() + d->watcher.directories();
    for (const QString &path : wanted)
        if (!watched.contains(path) && QFileInfo::exists(path)) d->watcher.addPath(path);

    const std::optional<QString> user = FolderCloudServer::accountName(d->folder);
    const QString changes = changeMark(d->folder, d->own);
    // A folder that is missing for a while keeps its account: only another account is a change of it.
    const bool accountMoved = user && user != d->user;
    const bool changed = changes != d->changes;
    if (user) d->user = user;
    d->changes = changes;
    if (accountMoved) Q_EMIT accountChanged();
    if (changed) Q_EMIT changesAvailable();
}

} // namespace orvane::cloud
