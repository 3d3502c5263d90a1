#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "Platform/FileOperations.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>

namespace orvane::cloud {

struct FolderWatcher::State {
    QString folder;
    QFileSystemWatcher watcher;
    std::optional<QString> user;
    QString changes;
};

namespace {

// What the folder says about its changes: every zone's sequence and every deletion mark.
QString changeMark(const QString &folder)
{
    QString mark;
    const QDir zones(folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (name.endsWith(QLatin1String(".deleted"))) mark += name + QLatin1Char(';');
        else mark += name + QLatin1Char('=') + QString::number(FolderCloudServer::changeSequence(folder, name)) + QLatin1Char(';');
    }
    return mark;
}

} // namespace

FolderWatcher::FolderWatcher(QString folder, QObject *parent) : CloudNotifications(parent), d(std::make_unique<State>())
{
    d->folder = std::move(folder);
    try {
        platform::createDirectories(d->folder, 0700);
    } catch (const std::exception &) {
        // Not there yet: the server reports that at its first call.
    }
    d->user = FolderCloudServer::accountName(d->folder);
    d->changes = changeMark(d->folder);
    connect(&d->watcher, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
    connect(&d->watcher, &QFileSystemWatcher::fileChanged, this, [this] { look(); });
    look();
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::look()
{
    // A replaced file is a new file: watch whatever is there now.
    QStringList wanted{d->folder, d->folder + QStringLiteral("/account.json"), d->folder + QStringLiteral("/zones")};
    const QDir zones(d->folder + QStringLiteral("/zones"));
    for (const QString &name : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        wanted << zones.filePath(name) << zones.filePath(name) + QStringLiteral("/sequence");
    const QStringList watched = d->watcher.files() + d->watcher.directories();
    for (const QString &path : wanted)
        if (!watched.contains(path) && QFileInfo::exists(path)) d->watcher.addPath(path);

    const std::optional<QString> user = FolderCloudServer::accountName(d->folder);
    const QString changes = changeMark(d->folder);
    const bool accountMoved = user != d->user;
    const bool changed = changes != d->changes;
    d->user = user;
    d->changes = changes;
    if (accountMoved) Q_EMIT accountChanged();
    if (changed) Q_EMIT changesAvailable();
}

} // namespace orvane::cloud
