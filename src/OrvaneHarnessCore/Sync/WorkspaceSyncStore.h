#pragma once
// The sync journal on disk, sealed: "workspace-sync/state.orvanesync" for the ownership journal, and
// "workspace-sync/<Environment>/state.orvanesync" for each iCloud environment, each beside its ".lock";
// folders 0700, files 0600. The file is the sealed envelope (SealedEnvelope) of the journal's sync JSON,
// under a key that the content key store keeps by the journal's id. Beside it, "state.orvanesync-log"
// holds what changed since, so an update costs what it changes: a header naming the journal file's
// content ("orvane-sync-log 1 " and the first 16 bytes of its SHA-256 in hex), then one entry per update,
// its length (4 bytes, big-endian) and an AES-256-GCM box of the change's sync JSON under the same key,
// authenticated with the label, "/log/", the file's hash, "/" and the entry's number; each entry is
// synced to disk before the update returns. A log that grew to half the journal file (4 MiB at least) is
// folded in off the caller's path: on a queue of its own the journal as it was then is written whole to
// ".state.orvanesync-fold-<pid>-<id>" beside it while updates go on appending; then, on the store's
// queue, the changes appended meanwhile are sealed for the new file into "state.orvanesync-log-next", the
// new file takes the journal file's place and that log the log's. A reader that finds the log naming
// another file takes "-log-next" when it names this one (the process stopped between the two renames) and
// removes it otherwise; fold files of processes that are gone are removed. Only a single change larger
// than the log may grow is folded in at once. A log that names another file's content is not read, and
// an entry cut short or that does not open ends it (a write the process did not finish). Every operation
// runs in order on the store's own queue; each read-or-create and each write holds an exclusive flock of
// ".lock", so copies of the application on one data root never read a half-written file or write over
// each other.
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncState.h"
#include "Platform/Bundle.h"
#include "Platform/CoreWork.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

enum class WorkspaceSyncEnvironment { development, production, preview };

// "Development", "Production", "Preview": also the folder names.
QString rawValue(WorkspaceSyncEnvironment environment);
// Exactly one of the three names; nothing for any other text.
std::optional<WorkspaceSyncEnvironment> workspaceSyncEnvironmentFromRawValue(const QString &text);
// The bundle's "OrvaneCloudEnvironment": "Development" or "Preview" select those; anything else, or
// nothing, production.
WorkspaceSyncEnvironment workspaceSyncEnvironment(const platform::Bundle &bundle = platform::Bundle::application());

class WorkspaceSyncStore {
public:
    using Mutation = std::function<void(WorkspaceSyncState &)>;

    // Touches no file. Without an environment the file lies in "workspace-sync" itself.
    WorkspaceSyncStore(QString directory, std::optional<WorkspaceSyncEnvironment> environment, ContentKeyStore keys);
    ~WorkspaceSyncStore();
    WorkspaceSyncStore(const WorkspaceSyncStore &) = delete;
    WorkspaceSyncStore &operator=(const WorkspaceSyncStore &) = delete;

    const QString &filePath() const;
    QString lockPath() const;

    // The journal: as last read or written, else read from the file, or a new one written when there is
    // no file. Failures: ContentVaultError (invalidData, missingKey, keychain), SealedBoxError, the
    // decoder's SyncDecodingError, file errors.
    platform::CoreWork<WorkspaceSyncState> load();
    platform::CoreWork<WorkspaceSyncState> current();
    // The journal, read again when the file no longer holds what this store last read or wrote; a file
    // that is gone gives "The workspace ownership file was removed. Sync is paused." and is not recreated.
    platform::CoreWork<WorkspaceSyncState> reloadIfChanged();
    // Runs the mutation on a copy of the journal and writes the copy when it differs; a mutation that
    // throws leaves the journal and the file as they were. changedOnDisk when the file no longer holds
    // what this store last read or wrote.
    platform::CoreWork<WorkspaceSyncState> update(Mutation mutation);
    // As update(): an update appends only what it changed, so nothing is kept back any more. The weight
    // is no longer used.
    platform::CoreWork<WorkspaceSyncState> stage(Mutation mutation, qint64 weight);
    // Nothing is ever kept back: reads and makes nothing.
    platform::CoreWork<void> save();

    // For tests: a fold begun while a hold made here lives waits on its own queue, before it writes anything,
    // until the hold is let go; edits go on meanwhile.
    class FoldHold {
    public:
        ~FoldHold();
        FoldHold(const FoldHold &) = delete;
        FoldHold &operator=(const FoldHold &) = delete;
        // A fold waits.
        bool reached() const;

        struct Gate;

    private:
        friend class WorkspaceSyncStore;
        FoldHold() = default;
        std::shared_ptr<Gate> m_gate;
    };
    std::unique_ptr<FoldHold> holdFolds();

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace orvane
