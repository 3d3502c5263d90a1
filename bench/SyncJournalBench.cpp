// Measures what one edit costs the sync journal at the size of a heavy user and at ten times that: 2,000
// and 20,000 shared notes of 4 KiB, each in the registers and in the baseline. For each size it times, in
// alternating rounds:
// - the edit: an update of the store that records one changed 4 KiB note as the capture does (a captured
//   revision, pending, the baseline and the observed clock), durable when it returns;
// - the same update capturing from the whole snapshot (captureLocalChanges compares every note: the cost
//   of a capture, which grows with the notes);
// - bare: the same change's bytes sealed with AES-256-GCM and appended to a file with fdatasync, the least
//   a durable write of it can do.
// Then it drives the log to the length at which it is folded into the journal file and goes on editing,
// one note at a time at a brisk typing pace, until the fold is in place: the fold runs beside the edits,
// and the longest single edit from the one that crossed the length to the fold's end is reported, with
// how long the fold took (what an edit waited for when the fold ran inside it).
// Prints one table; exits with 1 when a goal is missed: the edit at most 15 ms at p95 with 2,000 notes, and
// at 20,000 notes at most 1.3 times its bare seal and write (p95 of each).
//
//   bench-sync-journal [--samples N] [--folder DIR] [--notes N,N]   (defaults 60, a temporary folder, 2000,20000)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <iostream>
#include <random>
#include <thread>
#include <unistd.h>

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

// AES-256-GCM of the plaintext with a fresh nonce, appended to an open file with its length and synced.
void bareAppend(int fd, const QByteArray &plaintext, const QByteArray &key)
{
    QByteArray box(4 + 12 + plaintext.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(box.data()) + 4;
    RAND_bytes(out, 12);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), out);
    EVP_EncryptUpdate(context, out + 12, &length, reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size()));
    EVP_EncryptFinal_ex(context, out + 12 + length, &length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(context);
    if (::write(fd, box.constData(), size_t(box.size())) != box.size() || ::fdatasync(fd) != 0) std::abort();
}

WorkspaceSyncState finishedJournal(const platform::CoreWork<WorkspaceSyncState> &work)
{
    QFuture<WorkspaceSyncState> future = work.future();
    future.waitForFinished();
    return future.result();
}

// The file as it is on disk: a file put in place by a rename is another file.
QByteArray fileMark(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QByteArray();
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_size)) + ':' +
           QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

QString verdictOf(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }

struct Figures {
    int notes = 0;
    double journalMegabytes = 0;
    double setupSeconds = 0;
    std::vector<double> edits;
    std::vector<double> captures;
    std::vector<double> bare;
    double loadSeconds = 0;
    double logMegabytes = 0;
    double mutateMs = 0;
    double deltaMs = 0;
    double dropMs = 0;
    // The fold: edits made while it ran, the longest of them, the one that began it, and how long it took.
    int foldEdits = 0;
    double foldLongestMs = 0;
    double foldFirstMs = 0;
    double foldSeconds = 0;
    // The longest bare seal and write made beside those edits: what the disk itself made them wait.
    double foldBareLongestMs = 0;
    bool folded = false;
};

Figures measure(const QString &root, int notes, int samples, std::mt19937 &random)
{
    Figures figures;
    figures.notes = notes;
    const QUuid project = QUuid::createUuid();
    WorkspaceSyncSnapshot snapshot;
    snapshot.connectedProjects = {project};
    QList<WorkspaceSyncKey> keys;
    for (int n = 0; n < notes; ++n) {
        ProjectNote note = ProjectNote::make(QStringLiteral("Note %1").arg(n), journalNoteText(random));
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::note, project, note.id};
        keys.append(key);
        snapshot.values.insert(key, WorkspaceSyncValue::note(syncNormalized(note)));
    }
    const QString folder = root + QStringLiteral("/notes-%1").arg(notes);
    auto start = Clock::now();
    {
        WorkspaceSyncStore setup(folder, WorkspaceSyncEnvironment::production, ContentKeyStore::inMemory());
        (void)setup;
    }
    const ContentKeyStore keysStore = ContentKeyStore::inMemory();
    auto store = std::make_unique<WorkspaceSyncStore>(folder, WorkspaceSyncEnvironment::production, keysStore);
    // Captured and uploaded: a change this large is folded into the journal file at once.
    finishedJournal(store->update([&snapshot](WorkspaceSyncState &state) {
        state.captureLocalChanges(snapshot);
        state.pending.clear();
    }));
    figures.setupSeconds = bench::seconds(Clock::now() - start);
    figures.journalMegabytes = QFileInfo(store->filePath()).size() / 1e6;

    const QByteArray key = makeContentKey();
    const QString bareFile = folder + QStringLiteral("/bare.log");
    const int bareFd = ::open(QFile::encodeName(bareFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    for (int i = 0; i < samples; ++i) {
        // One note edited: what the capture records for it.
        const WorkspaceSyncKey &changed = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
        ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
        note.body.replace(0, 8, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        const WorkspaceSyncValue value = WorkspaceSyncValue::note(note);
        snapshot.values.insert(changed, value);
        start = Clock::now();
        const WorkspaceSyncState after = finishedJournal(store->update([&](WorkspaceSyncState &state) {
            state.writeCaptured(value, changed);
            state.baseline.insert(changed, value);
        }));
        figures.edits.push_back(bench::milliseconds(Clock::now() - start));

        // Bare: the bytes that edit adds (the revision twice, the value, the clock), sealed and appended.
        std::string plain;
        appendSyncJson(plain, after.registers.value(changed));
        appendSyncJson(plain, after.pending.value(after.registers.value(changed).tips.first().recordName()));
        appendSyncJson(plain, value);
        appendSyncJson(plain, after.observed.value(changed));
        start = Clock::now();
        bareAppend(bareFd, QByteArray::fromStdString(plain), key);
        figures.bare.push_back(bench::milliseconds(Clock::now() - start));

        // The capture that finds it: every note compared.
        const WorkspaceSyncKey &again = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
        ProjectNote other = std::get<SharedWorkspaceNote>(snapshot.values.value(again).payload).value;
        other.body.replace(0, 8, QStringLiteral("c%1").arg(i, 7, 10, QLatin1Char('0')));
        snapshot.values.insert(again, WorkspaceSyncValue::note(other));
        start = Clock::now();
        finishedJournal(store->update([&snapshot](WorkspaceSyncState &state) { state.captureLocalChanges(snapshot); }));
        figures.captures.push_back(bench::milliseconds(Clock::now() - start));
    }
    ::close(bareFd);
    {
        // For comparison, the same edit without the store's tracking: the mutation on a copy of the journal, the
        // delta found by comparing the two, and dropping the copy (each grows with the notes).
        const WorkspaceSyncState current = finishedJournal(store->current());
        const WorkspaceSyncKey &changed = keys.first();
        const WorkspaceSyncValue value = snapshot.values.value(changed);
        std::vector<double> mutate, delta, drop;
        for (int i = 0; i < 20; ++i) {
            auto t = Clock::now();
            auto copy = std::make_unique<WorkspaceSyncState>(current);
            copy->writeCaptured(value, changed);
            copy->baseline.insert(changed, value);
            mutate.push_back(bench::milliseconds(Clock::now() - t));
            t = Clock::now();
            std::string out;
            appendSyncJsonDelta(out, current, *copy);
            delta.push_back(bench::milliseconds(Clock::now() - t));
            t = Clock::now();
            copy.reset();
            drop.push_back(bench::milliseconds(Clock::now() - t));
        }
        figures.mutateMs = bench::percentile(mutate, 0.5);
        figures.deltaMs = bench::percentile(delta, 0.5);
        figures.dropMs = bench::percentile(drop, 0.5);
    }
    figures.logMegabytes = QFileInfo(store->filePath() + QStringLiteral("-log")).size() / 1e6;
    {
        // The log is folded in once it is half the journal file, 4 MiB at least. Brought close to that with
        // edits of many notes at once (as a large receive writes them), then edited one note at a time.
        const QString logPath = store->filePath() + QStringLiteral("-log");
        const QByteArray fileBefore = fileMark(store->filePath());
        const qint64 limit = std::max(QFileInfo(store->filePath()).size() / 2, qint64(4) * 1024 * 1024);
        int round = 0;
        const auto editMany = [&](int count) {
            finishedJournal(store->update([&](WorkspaceSyncState &state) {
                for (int n = 0; n < count; ++n) {
                    const WorkspaceSyncKey &changed = keys.at((round * count + n) % notes);
                    ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
                    note.body.replace(0, 8, QStringLiteral("f%1").arg(round, 7, 10, QLatin1Char('0')));
                    const WorkspaceSyncValue value = WorkspaceSyncValue::note(note);
                    state.writeCaptured(value, changed);
                    state.baseline.insert(changed, value);
                }
            }));
            ++round;
        };
        const int foldBareFd = ::open(QFile::encodeName(folder + QStringLiteral("/bare-fold.log")).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const QByteArray barePlain(28 * 1024, 'x');
        while (QFileInfo(logPath).size() + 4 * 1024 * 1024 < limit) editMany(200);
        while (QFileInfo(logPath).size() + 256 * 1024 < limit) editMany(4);
        std::optional<Clock::time_point> crossed;
        for (int i = 0; i < 20'000 && !figures.folded; ++i) {
            const WorkspaceSyncKey &changed = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
            ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
            note.body.replace(0, 8, QStringLiteral("e%1").arg(i, 7, 10, QLatin1Char('0')));
            const WorkspaceSyncValue value = WorkspaceSyncValue::note(note);
            const qint64 logBefore = QFileInfo(logPath).size();
            const auto t = Clock::now();
            finishedJournal(store->update([&](WorkspaceSyncState &state) {
                state.writeCaptured(value, changed);
                state.baseline.insert(changed, value);
            }));
            const double ms = bench::milliseconds(Clock::now() - t);
            if (!crossed && logBefore + 64 * 1024 > limit) {
                crossed = t;
                figures.foldFirstMs = ms;
            }
            if (crossed) {
                ++figures.foldEdits;
                figures.foldLongestMs = std::max(figures.foldLongestMs, ms);
                figures.folded = fileMark(store->filePath()) != fileBefore;
                if (figures.folded) figures.foldSeconds = bench::seconds(Clock::now() - *crossed);
                const auto b = Clock::now();
                bareAppend(foldBareFd, barePlain, key);
                figures.foldBareLongestMs = std::max(figures.foldBareLongestMs, bench::milliseconds(Clock::now() - b));
            }
            // A brisk typist: a capture every 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(foldBareFd);
    }
    store.reset();
    start = Clock::now();
    WorkspaceSyncStore reopened(folder, WorkspaceSyncEnvironment::production, keysStore);
    finishedJournal(reopened.load());
    figures.loadSeconds = bench::seconds(Clock::now() - start);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int samples = 60;
    QString folder;
    QList<int> sizes{2000, 20000};
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--samples")) samples = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--folder")) folder = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--notes")) {
            sizes.clear();
            for (const QString &size : arguments.at(i + 1).split(QLatin1Char(','))) sizes << size.toInt();
        }
    }
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-sync-journal-XXXXXX")
                                             : folder + QStringLiteral("/bench-sync-journal-XXXXXX"));
    std::mt19937 random(2025);
    const QString loadBefore = bench::loadAverage();
    QList<Figures> all;
    for (const int notes : sizes) all << measure(temporary.path(), notes, samples, random);

    bench::Table table;
    double smallP95 = 0;
    bool met = true;
    for (const Figures &f : all) {
        const QString at = QStringLiteral("%1 notes: ").arg(f.notes);
        const double p50 = bench::percentile(f.edits, 0.5);
        const double p95 = bench::percentile(f.edits, 0.95);
        table.add(at + QStringLiteral("journal file (MB), log after the samples (MB), set-up (s), load (s)"),
                  decimal(f.journalMegabytes) + QStringLiteral(", ") + decimal(f.logMegabytes) + QStringLiteral(", ") + decimal(f.setupSeconds) +
                      QStringLiteral(", ") + decimal(f.loadSeconds));
        table.add(at + QStringLiteral("one 4 KiB edit durable p50 / p95 (ms)"), decimal(p50) + QStringLiteral(" / ") + decimal(p95));
        table.add(at + QStringLiteral("bare seal + append + fdatasync p50 / p95 (ms)"),
                  decimal(bench::percentile(f.bare, 0.5)) + QStringLiteral(" / ") + decimal(bench::percentile(f.bare, 0.95)));
        table.add(at + QStringLiteral("capture comparing every note, p50 / p95 (ms)"),
                  decimal(bench::percentile(f.captures, 0.5)) + QStringLiteral(" / ") + decimal(bench::percentile(f.captures, 0.95)));
        table.add(at + QStringLiteral("untracked, for comparison: mutation on a copy, delta by comparison, dropping the copy p50 (ms)"),
                  decimal(f.mutateMs) + QStringLiteral(", ") + decimal(f.deltaMs) + QStringLiteral(", ") + decimal(f.dropMs));
        table.add(at + QStringLiteral("fold beside the edits: edits meanwhile, the edit that began it (ms), longest edit (ms), longest bare write "
                                      "beside them (ms), fold (s)"),
                  f.folded ? QString::number(f.foldEdits) + QStringLiteral(", ") + decimal(f.foldFirstMs) + QStringLiteral(", ") +
                                 decimal(f.foldLongestMs) + QStringLiteral(", ") + decimal(f.foldBareLongestMs) + QStringLiteral(", ") +
                                 decimal(f.foldSeconds)
                           : QStringLiteral("no fold within the edits MISSED"));
        met = met && f.folded;
        const double bareP95 = bench::percentile(f.bare, 0.95);
        if (f.notes == 2000) {
            smallP95 = p95;
            const bool ok = p95 <= 15;
            met = met && ok;
            table.add(at + QStringLiteral("edit p95 ≤ 15 ms"), verdictOf(ok));
        } else {
            const bool ok = p95 <= 1.3 * bareP95;
            met = met && ok;
            table.add(at + QStringLiteral("edit p95 / bare p95 (goal ≤ 1.3)"), decimal(p95 / bareP95, 2) + QStringLiteral(" ") + verdictOf(ok));
            if (smallP95 > 0) table.add(at + QStringLiteral("edit p95 / 2,000 notes' p95"), decimal(p95 / smallP95, 2));
        }
    }
    table.add(QStringLiteral("samples per size"), QString::number(samples));
    table.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + bench::loadAverage());
    table.print();
    std::cout << (met ? "All targets met." : "A target was MISSED.") << '\n';
    return met ? 0 : 1;
}
