// Workspace sync through a sync folder in a process of its own, killed by a test at a chosen step:
//   sync-transport-helper loop DATA FOLDER STEP:N
// writes and syncs again and again, printing "synced N", and raises SIGKILL at the N-th time it reaches
// STEP: "before-<call>" or "after-<call>" of a server call ("after-saveRecords": the folder holds the
// records and the journal does not know yet), "within-saveRecords" (the first half of a batch written, the
// rest not), "prepareForReceive" (records fetched, not yet in the journal) or "changed" (after a journal
// update of the cycle). Exits 3 when STEP did not come within 50 rounds.
// The journal lies in DATA/workspace-sync with its keys in DATA/keys; the folder key in DATA/secrets.
//   sync-transport-helper folder FOLDER
// makes FOLDER a sync folder of a new account, its key in the system's keyring; prints "account=NAME".
//   sync-transport-helper index DATA FOLDER BYTES TOKEN
// fetches the zone's first page after TOKEN, which writes a new list of what it read (in DATA/folder-state)
// when a record changed since, and dies by SIGKILL when a write goes past BYTES; prints "indexed" when it
// did not.
#include "../OrvaneHarnessCore/Sync/SyncFixtures.h"

#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"

#include <QtCore/QCoreApplication>

#include <QCoro/QCoroTask>

#include <csignal>
#include <sys/resource.h>
#include <type_traits>
#include <cstdio>

using namespace orvane;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Counts the steps and kills the process at the chosen one.
struct KillPoint {
    QString step;
    int remaining = 0;

    // Whether this is the chosen time at the chosen step.
    bool due(const QString &name) { return name == step && --remaining == 0; }
    void reach(const QString &name)
    {
        if (due(name)) ::raise(SIGKILL);
    }
};

// The folder server with every call counted as a step before and after it.
class SteppedServer final : public cloud::CloudServer {
public:
    SteppedServer(std::shared_ptr<cloud::FolderCloudServer> inner, KillPoint &kill) : m_inner(std::move(inner)), m_kill(kill) {}

    cloud::AccountStatus accountStatus() override { return around(QStringLiteral("accountStatus"), [&] { return m_inner->accountStatus(); }); }
    QString userRecordName() override { return around(QStringLiteral("userRecordName"), [&] { return m_inner->userRecordName(); }); }
    void saveZone(const QString &zoneName) override
    {
        around(QStringLiteral("saveZone"), [&] { return (m_inner->saveZone(zoneName), 0); });
    }
    void saveSubscription(const QString &subscriptionID, const QString &recordType) override
    {
        around(QStringLiteral("saveSubscription"), [&] { return (m_inner->saveSubscription(subscriptionID, recordType), 0); });
    }
    cloud::DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override
    {
        return around(QStringLiteral("fetchDatabaseChanges"), [&] { return m_inner->fetchDatabaseChanges(token); });
    }
    cloud::ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override
    {
        return around(QStringLiteral("fetchZoneChanges"), [&] { return m_inner->fetchZoneChanges(zoneName, token); });
    }
    cloud::SaveResults saveRecords(const QString &zoneName, const QList<cloud::Record> &records) override
    {
        return around(QStringLiteral("saveRecords"), [&] {
            // A batch cut short: its first half written under the folder's lock, then the process dies.
            if (records.size() > 1 && m_kill.due(QStringLiteral("within-saveRecords"))) {
                m_inner->saveRecords(zoneName, records.mid(0, records.size() / 2));
                ::raise(SIGKILL);
            }
            return m_inner->saveRecords(zoneName, records);
        });
    }

private:
    template <typename Body>
    auto around(const QString &call, Body body) -> std::invoke_result_t<Body &>
    {
        m_kill.reach(QStringLiteral("before-") + call);
        auto result = body();
        m_kill.reach(QStringLiteral("after-") + call);
        return result;
    }

    std::shared_ptr<cloud::FolderCloudServer> m_inner;
    KillPoint &m_kill;
};

QCoro::Task<QString> syncOnce(WorkspaceCloudTransport &transport)
{
    try {
        co_await transport.sync();
    } catch (const std::exception &error) {
        co_return platform::errorDescription(error);
    }
    co_return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("folder")) {
        say("account=" + cloud::FolderCloudServer::createAccount(arguments[1], platform::SecretStore::keychain()).toUtf8());
        return 0;
    }
    if (arguments.size() == 5 && arguments[0] == QLatin1String("index")) {
        // Past the size limit the kernel signals SIGXFSZ in the midst of the write; it becomes SIGKILL.
        std::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        const rlim_t limit = arguments[3].toULongLong();
        const struct rlimit bytes{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &bytes) != 0) return 2;
        cloud::FolderCloudServer folder(arguments[2], syncfixtures::folderSecretStore(arguments[1] + QStringLiteral("/secrets")),
                                        arguments[1] + QStringLiteral("/folder-state"), false);
        folder.fetchZoneChanges(WorkspaceCloudTransport::defaultZoneName(), arguments[4]);
        say("indexed");
        return 0;
    }
    if (arguments.size() != 4 || arguments[0] != QLatin1String("loop")) return 2;
    const QString data = arguments[1];
    KillPoint kill;
    kill.step = arguments[3].section(QLatin1Char(':'), 0, 0);
    kill.remaining = arguments[3].section(QLatin1Char(':'), 1).toInt();
    if (kill.remaining < 1) return 2;

    WorkspaceSyncStore store(data + QStringLiteral("/workspace-sync"), WorkspaceSyncEnvironment::development,
                             syncfixtures::folderKeyStore(data + QStringLiteral("/keys")));
    auto folder = std::make_shared<cloud::FolderCloudServer>(arguments[2], syncfixtures::folderSecretStore(data + QStringLiteral("/secrets")),
                                                             data + QStringLiteral("/folder-state"));
    WorkspaceCloudTransport transport(WorkspaceCloudTransport::defaultZoneName(), nullptr, &store,
                                      cloud::Container(std::make_shared<SteppedServer>(folder, kill)));
    transport.prepareForReceive = [&kill]() -> QCoro::Task<> {
        kill.reach(QStringLiteral("prepareForReceive"));
        co_return;
    };
    transport.changed = [&kill]() -> QCoro::Task<> {
        kill.reach(QStringLiteral("changed"));
        co_return;
    };
    const QUuid project = syncfixtures::fixedID(1);
    for (int round = 1; round <= 50; ++round) {
        const QString body = QString(1'000, QLatin1Char('a' + round % 26));
        const auto edit = store.update([&](WorkspaceSyncState &state) {
            state.write(WorkspaceSyncValue::fontSize(10 + round % 10), syncfixtures::preferenceKey(WorkspaceSyncKey::Kind::fontSize));
            for (int note = 0; note < 5; ++note)
                state.write(WorkspaceSyncValue::note(syncfixtures::sharedNote(syncfixtures::fixedID(10 + note), QStringLiteral("N"), body)),
                            syncfixtures::noteKey(project, syncfixtures::fixedID(10 + note)));
        });
        QFuture<WorkspaceSyncState> written = edit.future();
        written.waitForFinished();
        const QString failure = QCoro::waitFor(syncOnce(transport));
        say(failure.isEmpty() ? "synced " + QByteArray::number(round) : "failed " + failure.toUtf8());
    }
    return 3;
}
