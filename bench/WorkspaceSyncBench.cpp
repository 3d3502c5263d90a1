// Measures workspace sync through a sync folder: one journal with N note revisions of 4 KiB (5,000 by
// default) sends them all to a folder server and another journal on the same folder fetches them all,
// each through its own transport and engine. Beside it, bare work on the same records: seal each payload,
// replace its record file and read the file back and open it. The two alternate, a new folder each round.
// Prints one table; exits with 1 when the target is missed (sync at most twice the bare work, median).
//
//   bench-workspace-sync [--records N] [--rounds N] [--folder DIR]   (defaults 5000, 5, a temporary folder)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <QCoro/QCoroTask>

#include <iostream>
#include <random>

using bench::Clock;
using bench::decimal;
using namespace orvane;

namespace {

// Characters are drawn one at a time from the phrase, spaces included, so the text is a jumble of
// its letters, not its words. All of them are ASCII, so 4096 characters are also 4096 bytes in
// UTF-8.
QString syncNoteText(std::mt19937 &random)
{
    static const QString words = QStringLiteral("build run console index notes tasks vault sealed window project remote sync ");
    QString text;
    text.reserve(4096);
    // Both ends of the range are inclusive, hence the size less one; the size itself would index
    // past the last character.
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    while (text.size() < 4096) text += words.at(pick(random));
    text.truncate(4096);
    return text;
}

// Turns a failed sync into text, so that the caller can wait for it and test a plain string; an
// empty string means the sync went through. The transport is held by reference and must outlive
// the task.
QCoro::Task<QString> syncedOnce(WorkspaceCloudTransport &transport)
{
    try {
        co_await transport.sync();
    } catch (const std::exception &error) {
        co_return platform::errorDescription(error);
    }
    co_return QString();
}

// Blocks the calling thread without running its event loop, so it suits only work that finishes
// without that loop. An exception kept in the future is thrown again here.
template <typename T>
T finished(const platform::CoreWork<T> &work)
{
    QFuture<T> future = work.future();
    future.waitForFinished();
    return future.result();
}

QString verdictOf(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int records = 5000;
    int rounds = 5;
    QString folder;
    const QStringList arguments = application.arguments();
    // Arguments are taken in pairs of name and value: a last option without a value is ignored,
    // and an unknown name is skipped together with the word after it. A value that is no number
    // becomes 0.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--records")) records = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--rounds")) rounds = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--folder")) folder = arguments.at(i + 1);
    }
    // The folder is removed when this object goes out of scope, so it has to live until the end of
    // main; the early returns clean up through it as well.
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-workspace-sync-XXXXXX")
                                             : folder + QStringLiteral("/bench-workspace-sync-XXXXXX"));
    const QString root = temporary.path();
    // One generator with a fixed seed serves all rounds: a run repeats the same sequence, while
    // each round goes on from where the last one stopped and gets other text.
    std::mt19937 random(2026);
    const QString loadBefore = bench::loadAverage();
    const QString zone = WorkspaceCloudTransport::defaultZoneName();

    std::vector<double> syncTimes;
    std::vector<double> sendTimes;
    std::vector<double> fetchTimes;
    std::vector<double> bareTimes;
    qint64 payloadBytes = 0;
    int received = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString base = root + QStringLiteral("/round-%1").arg(round);
        const platform::SecretStore secrets = platform::SecretStore::inMemory();
        const QString shared = base + QStringLiteral("/shared");
        WorkspaceSyncStore sender(base + QStringLiteral("/a"), WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
        WorkspaceSyncStore receiver(base + QStringLiteral("/b"), WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
        const QUuid project = QUuid::createUuid();
        // All notes are written before the clock starts, so making the text is not timed. The
        // lambda borrows local variables, which holds because finished() waits for the update. The
        // returned state keeps the pending revisions as they were before the sync, and the bare
        // part works on those.
        const WorkspaceSyncState written = finished(sender.update([&](WorkspaceSyncState &state) {
            for (int n = 0; n < records; ++n) {
                ProjectNote note = ProjectNote::make(QStringLiteral("Note %1").arg(n), syncNoteText(random));
                state.write(WorkspaceSyncValue::note(syncNormalized(note)), WorkspaceSyncKey{WorkspaceSyncKey::Kind::note, project, note.id});
            }
        }));
        WorkspaceCloudTransport a(zone, nullptr, &sender,
                                  cloud::Container(std::make_shared<cloud::FolderCloudServer>(shared, secrets)));
        WorkspaceCloudTransport b(zone, nullptr, &receiver,
                                  cloud::Container(std::make_shared<cloud::FolderCloudServer>(shared, secrets)));

        auto start = Clock::now();
        // The send must be over before the fetch starts, or the receiver could find only part of
        // the records. Unlike finished(), waitFor runs an event loop while it waits.
        const QString sent = QCoro::waitFor(syncedOnce(a));
        const auto afterSend = Clock::now();
        const QString fetched = QCoro::waitFor(syncedOnce(b));
        const auto end = Clock::now();
        // Status 2 keeps a failed run apart from a missed target, which gives 1.
        if (!sent.isEmpty() || !fetched.isEmpty()) {
            std::cerr << "sync failed: " << sent.toStdString() << ' ' << fetched.toStdString() << '\n';
            return 2;
        }
        sendTimes.push_back(bench::seconds(afterSend - start));
        fetchTimes.push_back(bench::seconds(end - afterSend));
        syncTimes.push_back(bench::seconds(end - start));
        received = int(finished(receiver.current()).registers.size());

        // Bare: the same payloads sealed into record files of their names, each read back and opened.
        const QByteArray key = makeContentKey();
        const QString bareFolder = base + QStringLiteral("/bare");
        platform::createDirectories(bareFolder, 0700);
        QList<std::pair<QString, QByteArray>> payloads;
        // The JSON is built before the clock is started again, so the bare time covers only
        // sealing, writing, reading and opening.
        for (const WorkspaceSyncRevision &revision : written.pending) {
            std::string json;
            appendSyncJson(json, revision);
            payloads.append({revision.recordName(), QByteArray::fromStdString(json)});
        }
        // Started anew each round, so the table shows the bytes of one round and not their sum.
        payloadBytes = 0;
        start = Clock::now();
        for (const auto &[name, payload] : payloads) {
            const QByteArray sealed = SealedEnvelope::seal(payload, key, QUuid::createUuid(), "Orvane.WorkspaceCloud/payload");
            platform::atomicReplace(bareFolder + QLatin1Char('/') + name, sealed, 0600);
            payloadBytes += payload.size();
        }
        // Reading starts only after every file is written, the same order as the sync, which sends
        // everything and then fetches.
        for (const auto &[name, payload] : payloads) {
            const QByteArray bytes = platform::readRegularFile(bareFolder + QLatin1Char('/') + name, 1024 * 1024);
            if (SealedEnvelope::read(bytes).open(key, "Orvane.WorkspaceCloud/payload").size() != payload.size()) return 2;
        }
        bareTimes.push_back(bench::seconds(Clock::now() - start));
        // Removed after the last clock reading, so the deletion is not timed and the record files
        // of only one round take up disk space.
        QDir(base).removeRecursively();
    }

    std::vector<double> ratios;
    // Each sync is divided by the bare work of its own round, so a slow spell of the machine that
    // covers both largely cancels out: 3.0 s against 2.0 s gives 1.5, and so does 6.0 s against
    // 4.0 s. The two lists are equally long, as a round that fails leaves main.
    for (size_t i = 0; i < syncTimes.size(); ++i) ratios.push_back(syncTimes[i] / bareTimes[i]);
    const double ratio = bench::percentile(ratios, 0.5);
    const bool met = ratio <= 2.0;
    bench::Table table;
    table.add(QStringLiteral("records of one round"), QString::number(records));
    table.add(QStringLiteral("payload bytes of one round"), QString::number(payloadBytes));
    table.add(QStringLiteral("records in the receiver's registers"), QString::number(received));
    table.add(QStringLiteral("rounds"), QString::number(rounds));
    // Each row takes its own median, so send and fetch need not add up to the sync row: sends of
    // 1, 2, 3 s and fetches of 5, 1, 1 s have medians 2 and 1, but the sums 6, 3, 4 have median 4.
    table.add(QStringLiteral("send, median s"), decimal(bench::percentile(sendTimes, 0.5), 2));
    table.add(QStringLiteral("fetch, median s"), decimal(bench::percentile(fetchTimes, 0.5), 2));
    table.add(QStringLiteral("sync (send + fetch), median s"), decimal(bench::percentile(syncTimes, 0.5), 2));
    table.add(QStringLiteral("bare (seal, write, read back), median s"), decimal(bench::percentile(bareTimes, 0.5), 2));
    table.add(QStringLiteral("sync / bare, median of rounds"), decimal(ratio, 2));
    table.add(QStringLiteral("target sync ≤ 2 × bare"), verdictOf(met));
    table.add(QStringLiteral("load average before"), loadBefore);
    table.add(QStringLiteral("load average after"), bench::loadAverage());
    table.print();
    return met ? 0 : 1;
}
