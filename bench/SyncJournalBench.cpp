// Measures the sync journal at the size of a heavy user: 2,000 shared notes of 4 KiB, each in the
// registers and in the baseline. Times an update of the store that captures one changed note (snapshot
// compare, capture, seal, compare with the file, write) beside bare AES-256-GCM of the same plaintext and
// one atomic replacement of its box, alternating, and an update that captures an unchanged snapshot
// (which writes nothing). Prints one table; exits with 1 when a target is missed (the update at most
// twice the bare write at p50 and at p95; the unchanged capture at most 50 ms at p95).
//
//   bench-sync-journal [--samples N] [--folder DIR]   (defaults 30 and a temporary folder)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <iostream>
#include <random>

using bench::Clock;
using bench::decimal;
using namespace orvane;

namespace {

QString journalNoteText(std::mt19937 &random)
{
    static const QString words = QStringLiteral("build run console index notes tasks vault sealed window project remote sync ");
    QString text;
    text.reserve(4096);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    while (text.size() < 4096) text += words.at(pick(random));
    text.truncate(4096);
    return text;
}

// AES-256-GCM of the plaintext with a fresh nonce into a fresh box, nothing else: the least a sealed
// write can do. The journal's file is the box in Base64 inside a small JSON envelope, a third longer.
QByteArray journalBareSeal(const QByteArray &plaintext, const QByteArray &key)
{
    QByteArray box(12 + plaintext.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    RAND_bytes(out, 12);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), out);
    EVP_EncryptUpdate(context, out + 12, &length, reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size()));
    EVP_EncryptFinal_ex(context, out + 12 + length, &length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(context);
    return box;
}

WorkspaceSyncState finishedJournal(const platform::CoreWork<WorkspaceSyncState> &work)
{
    QFuture<WorkspaceSyncState> future = work.future();
    future.waitForFinished();
    return future.result();
}

QString verdictOf(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int samples = 30;
    QString folder;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--samples")) samples = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--folder")) folder = arguments.at(i + 1);
    }
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-sync-journal-XXXXXX")
                                             : folder + QStringLiteral("/bench-sync-journal-XXXXXX"));
    const QString root = temporary.path();
    std::mt19937 random(2025);
    bench::Table table;
    const QString loadBefore = bench::loadAverage();

    // The journal: 2,000 notes of one connected project, captured and saved.
    const QUuid project = QUuid::createUuid();
    WorkspaceSyncSnapshot snapshot;
    snapshot.connectedProjects = {project};
    QList<WorkspaceSyncKey> keys;
    for (int n = 0; n < 2000; ++n) {
        ProjectNote note = ProjectNote::make(QStringLiteral("Note %1").arg(n), journalNoteText(random));
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::note, project, note.id};
        keys.append(key);
        snapshot.values.insert(key, WorkspaceSyncValue::note(syncNormalized(note)));
    }
    WorkspaceSyncStore store(root, WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
    finishedJournal(store.update([&snapshot](WorkspaceSyncState &state) {
        state.captureLocalChanges(snapshot);
        state.pending.clear(); // uploaded
    }));

    const QByteArray key = makeContentKey();
    const QString bareFile = root + QStringLiteral("/bare.box");
    std::vector<double> updates;
    std::vector<double> bare;
    std::vector<double> unchanged;
    qsizetype plaintextBytes = 0;
    for (int i = 0; i < samples; ++i) {
        const WorkspaceSyncKey &changed = keys.at(std::uniform_int_distribution<int>(0, 1999)(random));
        ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
        note.body.append(QString::number(i));
        snapshot.values.insert(changed, WorkspaceSyncValue::note(note));

        auto start = Clock::now();
        const WorkspaceSyncState after = finishedJournal(store.update([&snapshot](WorkspaceSyncState &state) { state.captureLocalChanges(snapshot); }));
        updates.push_back(bench::milliseconds(Clock::now() - start));

        const QByteArray plaintext = encodeSyncJson(after);
        plaintextBytes = plaintext.size();
        start = Clock::now();
        platform::atomicReplace(bareFile, journalBareSeal(plaintext, key));
        bare.push_back(bench::milliseconds(Clock::now() - start));

        start = Clock::now();
        finishedJournal(store.update([&snapshot](WorkspaceSyncState &state) { state.captureLocalChanges(snapshot); }));
        unchanged.push_back(bench::milliseconds(Clock::now() - start));
    }
    // The update's parts alone on the last journal: its encoding, the sealing with Base64, the reading of
    // the file it compares with, and the capture on a copy in memory.
    const WorkspaceSyncState last = finishedJournal(store.current());
    QByteArray plaintext;
    QByteArray sealed;
    const auto timedAlone = [samples](auto body) {
        std::vector<double> times;
        for (int i = 0; i < samples; ++i) {
            const auto start = Clock::now();
            body();
            times.push_back(bench::milliseconds(Clock::now() - start));
        }
        return bench::percentile(times, 0.5);
    };
    const double encodeAlone = timedAlone([&] { plaintext = encodeSyncJson(last); });
    const double sealAlone = timedAlone([&] { sealed = SealedEnvelope::seal(plaintext, key, QUuid::createUuid(), workspaceSyncLabel); });
    const double readAlone = timedAlone([&] { (void)platform::readFile(store.filePath()); });
    const double captureAlone = timedAlone([&] {
        WorkspaceSyncState copy = last;
        copy.captureLocalChanges(snapshot);
    });
    const double updateMedian = bench::percentile(updates, 0.5);
    const double updateP95 = bench::percentile(updates, 0.95);
    const double bareMedian = bench::percentile(bare, 0.5);
    const double bareP95 = bench::percentile(bare, 0.95);
    const double unchangedP95 = bench::percentile(unchanged, 0.95);
    const bool updateMet = updateMedian <= 2 * bareMedian && updateP95 <= 2 * bareP95;
    const bool unchangedMet = unchangedP95 <= 50;

    table.add(QStringLiteral("journal"), QStringLiteral("2,000 notes of 4 KiB in registers and baseline; %1 MB of JSON; %2 samples")
                                             .arg(decimal(plaintextBytes / 1e6))
                                             .arg(samples));
    table.add(QStringLiteral("update capturing one changed note p50 / p95 (ms)"), decimal(updateMedian) + QStringLiteral(" / ") + decimal(updateP95));
    table.add(QStringLiteral("bare AES-GCM + atomicReplace p50 / p95 (ms)"), decimal(bareMedian) + QStringLiteral(" / ") + decimal(bareP95));
    table.add(QStringLiteral("update / bare p50, p95 (target ≤ 2)"), decimal(updateMedian / bareMedian, 2) + QStringLiteral(", ")
                                                                      + decimal(updateP95 / bareP95, 2) + QStringLiteral(" ") + verdictOf(updateMet));
    table.add(QStringLiteral("unchanged capture p50 / p95 (ms, target ≤ 50)"), decimal(bench::percentile(unchanged, 0.5)) + QStringLiteral(" / ")
                                                                                + decimal(unchangedP95) + QStringLiteral(" ") + verdictOf(unchangedMet));
    table.add(QStringLiteral("alone: encode, seal + Base64, read the file, capture p50 (ms)"),
              decimal(encodeAlone) + QStringLiteral(", ") + decimal(sealAlone) + QStringLiteral(", ") + decimal(readAlone) + QStringLiteral(", ")
                  + decimal(captureAlone));
    table.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + bench::loadAverage());
    table.print();
    const bool met = updateMet && unchangedMet;
    std::cout << (met ? "All targets met." : "A target was MISSED.") << '\n';
    return met ? 0 : 1;
}
