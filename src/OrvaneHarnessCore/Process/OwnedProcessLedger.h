#pragma once
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace orvane {

// One JSON file per running application instance naming the instance and every process it owns, so the
// next launch can stop what a crashed or killed instance left running.
class OwnedProcessLedger : public std::enable_shared_from_this<OwnedProcessLedger> {
public:
    struct Contents {
        int version = 1;
        ProcessRecord owner;
        std::vector<ProcessRecord> processes;
        // Leaders of sessions whose every process is owned ("sessions", absent when there is none).
        std::vector<ProcessRecord> sessions;
        bool operator==(const Contents &) const = default;
    };

    // Whether a registered child leads a session of its own (a terminal's shell does).
    enum class Leads { nothing, session };

    // Identifies this process as owner (role "Orvane"); throws HarnessError "Cannot identify the Orvane process".
    static std::shared_ptr<OwnedProcessLedger> open(const QString &directory);
    // Creates the folder (0700) and writes the empty ledger once; throws the file error.
    static std::shared_ptr<OwnedProcessLedger> open(const QString &directory, const ProcessRecord &owner,
                                                    std::chrono::milliseconds writeDelay = std::chrono::milliseconds(250));
    ~OwnedProcessLedger();

    static QString fileName(const ProcessRecord &owner);

    const QString &path() const { return m_path; }
    const ProcessRecord &owner() const { return m_owner; }
    // How long changes other than a registration wait, so that several become one write.
    std::chrono::milliseconds writeDelay() const { return m_writeDelay; }

    // A child carries this variable, holding its owner's key, in its environment, and passes it on to
    // what it starts: the reaper finds them all from the owner's ledger without the file ever naming
    // them, also once the child that started them is gone. Short reads are started with no record of
    // their own, so with no write per process.
    static constexpr const char *markerName = "ORVANE_OWNER";
    // "ORVANE_OWNER=<pid:startSeconds:startMicroseconds>" of that owner.
    static QByteArray markerEntry(const ProcessRecord &owner);

    // Records the child as a new group and writes at once; nothing when the pid cannot be identified.
    std::optional<QUuid> registerProcess(pid_t pid, const QString &role);
    // The same for a process its owner has already identified; with Leads::session the group also owns
    // every process of the child's session until it is removed.
    QUuid registerProcess(const orvane_process_identity &identity, const QString &role, Leads leads = Leads::nothing);
    void update(const QUuid &group, const std::vector<orvane_process_identity> &processes, const QString &role);
    void remove(const QUuid &group);
    void close();
    // The recorded processes that still run, each once.
    std::vector<ProcessRecord> runningProcesses() const;

    std::optional<QString> lastError() const;
    // How many times the file was written (tests observe coalescing with it).
    int writeCount() const;

    // The process-wide ledger, empty until launch maintenance opens one.
    static std::shared_ptr<OwnedProcessLedger> shared();
    static void setShared(std::shared_ptr<OwnedProcessLedger> ledger);

private:
    OwnedProcessLedger(QString path, ProcessRecord owner, std::chrono::milliseconds writeDelay);
    void scheduleWrite();
    void write(); // lock held

    const QString m_path;
    const ProcessRecord m_owner;
    const std::chrono::milliseconds m_writeDelay;
    mutable std::mutex m_lock;
    struct Group {
        std::vector<ProcessRecord> processes;
        std::optional<ProcessRecord> session;
    };
    std::map<QUuid, Group> m_groups;
    bool m_pendingWrite = false;
    bool m_closed = false;
    std::optional<QString> m_lastError;
    int m_writes = 0;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

void to_json(nlohmann::json &j, const OwnedProcessLedger::Contents &contents);
void from_json(const nlohmann::json &j, OwnedProcessLedger::Contents &contents);

} // namespace orvane
