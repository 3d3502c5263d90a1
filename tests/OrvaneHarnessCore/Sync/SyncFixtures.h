#pragma once
// Values the workspace sync tests build again and again: fixed ids whose text order is their number,
// keys, notes and lists, and the sentence a throwing call gave.
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncState.h"
#include "Platform/SecretStore.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>

namespace syncfixtures {

using namespace orvane;

// "00000000-0000-0000-0000-0000000000NN": ids ordered by their number.
inline QUuid fixedID(int n) { return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

inline WorkspaceSyncKey noteKey(const QUuid &project, const QUuid &item) { return {WorkspaceSyncKey::Kind::note, project, item}; }
inline WorkspaceSyncKey listKey(const QUuid &project, const QUuid &item) { return {WorkspaceSyncKey::Kind::list, project, item}; }
inline WorkspaceSyncKey projectKey(const QUuid &project) { return {WorkspaceSyncKey::Kind::project, project, std::nullopt}; }
inline WorkspaceSyncKey preferenceKey(WorkspaceSyncKey::Kind kind) { return {kind, std::nullopt, std::nullopt}; }

inline ProjectNote sharedNote(const QUuid &id, const QString &title, const QString &body = QStringLiteral("body"))
{
    ProjectNote note;
    note.id = id;
    note.title = title;
    note.body = body;
    note.modified = ContentDate::distantPast();
    return note;
}

inline ProjectTaskList sharedList(const QUuid &id, const QString &title, QList<QUuid> taskIDs = {})
{
    ProjectTaskList list;
    list.id = id;
    list.title = title;
    list.modified = ContentDate::distantPast();
    qint64 position = 0;
    for (const QUuid &taskID : taskIDs) {
        ProjectTask task;
        task.id = taskID;
        task.position = position++;
        task.text = QStringLiteral("task");
        task.modified = ContentDate::distantPast();
        list.tasks.append(task);
    }
    return list;
}

inline WorkspaceSyncValue projectValue(const QUuid &id, const QString &name, std::optional<QUuid> redirectTo = std::nullopt)
{
    SharedWorkspaceProject project = SharedWorkspaceProject::make(id, name, name + QStringLiteral(".xcodeproj"));
    project.redirectTo = redirectTo;
    return WorkspaceSyncValue::project(project);
}

// A revision with the given clock, by the replica as its own actor unless one is given.
inline WorkspaceSyncRevision revisionOf(const QUuid &id, const WorkspaceSyncKey &key, WorkspaceSyncClock clock, std::optional<WorkspaceSyncValue> value,
                                        const QUuid &replica, std::optional<QUuid> actor = std::nullopt)
{
    return WorkspaceSyncRevision::make(id, replica, key, std::move(clock), std::move(value), actor.value_or(replica));
}

// The user text of what the body threw, or "" when it returned.
inline QString thrownText(const std::function<void()> &body)
{
    try {
        body();
    } catch (const orvane::SyncDecodingError &error) {
        return error.detail();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QString();
}

// Keys as files of a folder, one per id, so a helper process reads what the test wrote.
inline ContentKeyStore folderKeyStore(const QString &folder)
{
    ContentKeyStore keys;
    keys.read = [folder](const QUuid &id) -> std::optional<QByteArray> {
        QFile file(folder + QLatin1Char('/') + contentIdText(id));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    };
    keys.write = [folder](const QUuid &id, const QByteArray &key) {
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + contentIdText(id));
        if (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size()) throw platform::UserError(QStringLiteral("The key was not written."));
    };
    return keys;
}

inline QByteArray syncText(const std::string &text) { return QByteArray(text.data(), qsizetype(text.size())); }

} // namespace syncfixtures

namespace syncfixtures {

// Secrets as files of a folder, so a helper process and the test share the sync folder's key.
inline platform::SecretStore folderSecretStore(const QString &folder)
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
        QDir().mkpath(folder);
        QFile file(path(service, account));
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? platform::SecretStatus::success
                                                                                    : platform::SecretStatus::otherError;
    };
    backend.remove = [path](const QString &service, const QString &account) {
        return QFile::remove(path(service, account)) ? platform::SecretStatus::success : platform::SecretStatus::entryNotFound;
    };
    return platform::SecretStore(backend);
}

} // namespace syncfixtures
