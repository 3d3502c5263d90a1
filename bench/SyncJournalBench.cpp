// Measures what one edit costs the sync journal at the size of a heavy user and at ten times that: 2,000
// and 20,000 shared notes of 4 KiB, each in the registers and in the baseline. For each size it times, in
// alternating rounds:
// - the edit: an update of the store that records one changed 4 KiB note as the capture does (a captured
//   revision, pending, the baseline and the observed clock), durable when it returns;
// - the same update capturing from the whole snapshot (captureLocalChanges compares every note: the cost
//   of a capture, which grows with the notes);
// - bare: the same change encoded, sealed with AES-256-GCM and appended to a file beside the journal with
//   fdatasync, the least a durable write of it can do, on a queue of its own that the caller waits for as
//   the store's writes are made (the round trip through a queue alone is reported too);
// edit and bare each go first in every other round (the first sync after a pause pays for the disk's idle
// time), and no journal is kept beside the store's between rounds (the store's next change would copy
// every map it shares with it).
// Then it drives the log to the length at which it is folded into the journal file and goes on editing,
// one note at a time at a brisk typing pace, until the fold is in place: the fold runs beside the edits,
// and the longest single edit from the one that crossed the length to the fold's end is reported, with
// the longest bare write made beside them (alternating as above) and how long the fold took (what an
// edit waited for when the fold ran inside it).
// Prints one table; exits with 1 when a goal is missed: the edit at most 15 ms at p95 with 2,000 notes, at
// 20,000 notes at most 1.3 times its bare seal and write (p95 of each), and at each size the longest edit
// during the fold at most 1.3 times the longest bare write beside it, or 50 ms (the longest of a dozen or a
// hundred writes is one chance event: below 50 ms it is no stall).
//
//   bench-sync-journal [--samples N] [--folder DIR] [--notes N,N]   (defaults 200, a temporary folder, 2000,20000)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/FileOperations.h"
#include "Platform/QueueWork.h"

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

// Bare writes to one file, each on the writer's own queue while the caller waits, as the store's are made.
class BareWriter {
public:
    BareWriter(const QString &path, QByteArray key)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)), m_key(std::move(key))
    {
    }
    ~BareWriter() { ::close(m_fd); }
    BareWriter(const BareWriter &) = delete;
    BareWriter &operator=(const BareWriter &) = delete;

    // The bytes that `encode` makes, appended; how long it took (ms), their encoding included.
    double append(const std::function<QByteArray()> &encode)
    {
        const auto start = Clock::now();
        QFuture<void> done = platform::queueWork(m_queue, [this, &encode] { bareAppend(m_fd, encode(), m_key); }).future();
        done.waitForFinished();
        return bench::milliseconds(Clock::now() - start);
    }

private:
    int m_fd;
    QByteArray m_key;
    platform::SerialQueue m_queue{QStringLiteral("bench.bare")};
};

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
    // An empty task on the store's queue, there and back.
    std::vector<double> roundTrips;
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
    // Beside the journal, as its log is: where a file lies on the disk decides what else its syncs wait for.
    const QString beside = QFileInfo(store->filePath()).path();
    BareWriter bare(beside + QStringLiteral("/bare.log"), key);
    // What the last edit added (the revision twice, the value, the clock), for a bare write made before the
    // next; kept as values, not as a journal.
    struct Change {
        WorkspaceSyncRegister reg;
        WorkspaceSyncRevision revision;
        WorkspaceSyncValue value;
        WorkspaceSyncClock clock;
    } last;
    const auto encodeLast = [&last] {
        std::string plain;
        appendSyncJson(plain, last.reg);
        appendSyncJson(plain, last.revision);
        appendSyncJson(plain, last.value);
        appendSyncJson(plain, last.clock);
        return QByteArray::fromStdString(plain);
    };
    for (int i = 0; i < samples; ++i) {
        // One note edited: what the capture records for it.
        const WorkspaceSyncKey &changed = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
        ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
        note.body.replace(0, 8, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        const WorkspaceSyncValue value = WorkspaceSyncValue::note(note);
        snapshot.values.insert(changed, value);
        const bool bareFirst = i % 2 == 1;
        if (bareFirst) figures.bare.push_back(bare.append(encodeLast));
        start = Clock::now();
        {
            const WorkspaceSyncState after = finishedJournal(store->update([&](WorkspaceSyncState &state) {
                state.writeCaptured(value, changed);
                state.baseline.insert(changed, value);
            }));
            figures.edits.push_back(bench::milliseconds(Clock::now() - start));
            const WorkspaceSyncRegister reg = after.registers.value(changed);
            last = {reg, after.pending.value(reg.tips.first().recordName()), value, after.observed.value(changed)};
        }
        if (!bareFirst) figures.bare.push_back(bare.append(encodeLast));

        // The capture that finds it: every note compared.
        const WorkspaceSyncKey &again = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
        ProjectNote other = std::get<SharedWorkspaceNote>(snapshot.values.value(again).payload).value;
        other.body.replace(0, 8, QStringLiteral("c%1").arg(i, 7, 10, QLatin1Char('0')));
        snapshot.values.insert(again, WorkspaceSyncValue::note(other));
        start = Clock::now();
        finishedJournal(store->update([&snapshot](WorkspaceSyncState &state) { state.captureLocalChanges(snapshot); }));
        figures.captures.push_back(bench::milliseconds(Clock::now() - start));

        start = Clock::now();
        QFuture<void> roundTrip = store->save().future();
        roundTrip.waitForFinished();
        figures.roundTrips.push_back(bench::milliseconds(Clock::now() - start));
    }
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
        BareWriter foldBare(beside + QStringLiteral("/bare-fold.log"), key);
        const auto barePlain = [] { return QByteArray(28 * 1024, 'x'); };
        while (QFileInfo(logPath).size() + 4 * 1024 * 1024 < limit) editMany(200);
        while (QFileInfo(logPath).size() + 256 * 1024 < limit) editMany(4);
        std::optional<Clock::time_point> crossed;
        for (int i = 0; i < 20'000 && !figures.folded; ++i) {
            const WorkspaceSyncKey &changed = keys.at(std::uniform_int_distribution<int>(0, notes - 1)(random));
            ProjectNote note = std::get<SharedWorkspaceNote>(snapshot.values.value(changed).payload).value;
            note.body.replace(0, 8, QStringLiteral("e%1").arg(i, 7, 10, QLatin1Char('0')));
            const WorkspaceSyncValue value = WorkspaceSyncValue::note(note);
            const qint64 logBefore = QFileInfo(logPath).size();
            // Beside the edits made while the fold runs, a bare write, before the edit in every other round.
            const bool bareBefore = crossed && i % 2 == 1;
            double bareMs = bareBefore ? foldBare.append(barePlain) : 0;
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
                if (!bareBefore) bareMs = foldBare.append(barePlain);
                figures.foldBareLongestMs = std::max(figures.foldBareLongestMs, bareMs);
            }
            // A brisk typist: a capture every 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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
    int samples = 200;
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
        table.add(at + QStringLiteral("bare encode + seal + append + fdatasync on a queue p50 / p95 (ms)"),
                  decimal(bench::percentile(f.bare, 0.5)) + QStringLiteral(" / ") + decimal(bench::percentile(f.bare, 0.95)));
        table.add(at + QStringLiteral("an empty task on the store's queue and back p50 / p95 (ms)"),
                  decimal(bench::percentile(f.roundTrips, 0.5), 2) + QStringLiteral(" / ") + decimal(bench::percentile(f.roundTrips, 0.95), 2));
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
        if (f.folded) {
            const bool ok = f.foldLongestMs <= std::max(1.3 * f.foldBareLongestMs, 50.0);
            met = met && ok;
            table.add(at + QStringLiteral("longest edit during the fold ≤ 1.3 × the longest bare beside it, or 50 ms"), verdictOf(ok));
        }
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
