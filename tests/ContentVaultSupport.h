#pragma once
// Helpers for the tests of notes and tasks: values of a known shape, the error a body throws, key
// stores that count their calls, and the vault a sealed file holds.
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"

#include <QtCore/QFile>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace content_testing {

using orvane::ContentVaultError;

// A fixed id whose text sorts by `n` ("00000000-0000-0000-0000-0000000000NN" in hexadecimal).
inline QUuid numberedID(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 16, QLatin1Char('0')));
}

inline orvane::ProjectTask task(const QUuid &id, std::optional<QUuid> parent, qint64 position, const QString &text = QString(),
                                bool completed = false)
{
    orvane::ProjectTask made;
    made.id = id;
    made.parentID = parent;
    made.position = position;
    made.text = text.isNull() ? orvane::contentIdText(id).right(2) : text;
    made.completed = completed;
    made.modified = orvane::ContentDate{100};
    return made;
}

inline orvane::ProjectTaskList listOf(QList<orvane::ProjectTask> tasks, const QString &title = QStringLiteral("Tasks"))
{
    orvane::ProjectTaskList list;
    list.id = QUuid::createUuid();
    list.title = title;
    list.tasks = std::move(tasks);
    list.modified = orvane::ContentDate{100};
    return list;
}

// The kind of ContentVaultError the body throws, or none when it returns (any other error escapes).
inline std::optional<ContentVaultError::Kind> vaultErrorOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const ContentVaultError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// A key store in memory that counts its reads and writes.
struct CountingKeys {
    orvane::ContentKeyStore store;
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);

    explicit CountingKeys(orvane::ContentKeyStore inner = orvane::ContentKeyStore::inMemory())
    {
        store.read = [inner, reads = reads](const QUuid &id) {
            ++*reads;
            return inner.read(id);
        };
        store.write = [inner, writes = writes](const QUuid &id, const QByteArray &key) {
            ++*writes;
            inner.write(id, key);
        };
    }
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The vault sealed in the file at `path`, opened with `key`.
inline orvane::ProjectContentVault vaultInFile(const QString &path, const QByteArray &key)
{
    return orvane::SealedEnvelope::read(fileBytes(path)).openVault(key);
}

} // namespace content_testing
