#pragma once
#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "Platform/QueueWork.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>

namespace orvane {

// How a store's value becomes its file and back: compact JSON, keys in the order the value encodes them.
template <typename Value>
struct JsonFileCoding {
    static QByteArray encode(const Value &value)
    {
        nlohmann::ordered_json j = value;
        return platform::writeJson(j, platform::JsonLayout::compact, platform::JsonKeys::encodingOrder);
    }
    static Value decode(const QByteArray &bytes) { return nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend()).template get<Value>(); }
};

// One value in one JSON file; every read and write of the file runs in order on the store's own queue.
// A save for a revision older than the last one written is dropped; a save of the same revision writes.
// Saves reach the file in the order they were asked.
template <typename Value, typename Coding = JsonFileCoding<Value>>
class JSONFileStore {
    struct State {
        QString path;
        Value empty;
        qint64 lastRevision = -1; // queue only
        platform::SerialQueue queue{QStringLiteral("dev.orvane.json-file-store")};
    };

public:
    JSONFileStore(QString path, Value empty) : d(std::make_shared<State>())
    {
        d->path = std::move(path);
        d->empty = std::move(empty);
    }

    const QString &path() const { return d->path; }

    // The stored value, or the empty value when the file does not exist (nothing is created). Any other
    // read failure (a folder, no permission) and a decoding failure are thrown unchanged.
    platform::CoreWork<Value> load() const
    {
        return platform::queueWork(d->queue, [state = d]() -> Value {
            QByteArray bytes;
            try {
                bytes = platform::readFile(state->path);
            } catch (const platform::FileError &error) {
                if (error.errorNumber() == ENOENT) return state->empty;
                throw;
            }
            return Coding::decode(bytes);
        });
    }

    // Creates the folder when missing and replaces the file atomically; `lastRevision` moves only once
    // the write succeeded.
    platform::CoreWork<void> save(Value value, qint64 revision) const
    {
        return platform::queueWork(d->queue, [state = d, value = std::move(value), revision] {
            if (revision < state->lastRevision) return;
            platform::createDirectories(QFileInfo(state->path).absolutePath());
            platform::atomicReplace(state->path, Coding::encode(value));
            state->lastRevision = revision;
        });
    }

    // The revision of the last successful write, -1 before the first.
    platform::CoreWork<qint64> lastRevision() const
    {
        return platform::queueWork(d->queue, [state = d] { return state->lastRevision; });
    }

private:
    std::shared_ptr<State> d;
};

} // namespace orvane
