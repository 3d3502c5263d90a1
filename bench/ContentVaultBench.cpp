// Measures the notes vault at the size of a heavy user: 200 projects, 10,000 notes of 4 KiB and 20,000
// tasks. Times a save of the store (validate, encode, seal, compare with the file, write) beside bare
// AES-256-GCM of the same plaintext and one atomic replacement of its box; one note's edit in the notes
// model in a project of 2,000 notes; and the validation of a list of 100,000 tasks. Prints one table;
// exits with 1 when a target is missed (save at most twice the bare write at the median and at p95, an
// edit's p95 at most 2 ms, a validation at most 100 ms).
//
//   bench-content-vault [--samples N] [--edits N] [--folder DIR] [--only save|edit|validate]
//   (defaults 15, 1,000, a temporary folder and every part)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"
#include "OrvaneHarnessCore/Content/ProjectTaskIndex.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "Platform/FileOperations.h"

#include <QtGui/QUndoStack>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <iostream>
#include <random>

using bench::Clock;
using bench::decimal;
using namespace orvane;

namespace {

QString noteText(std::mt19937 &random)
{
    static const QString words = QStringLiteral("build run console index notes tasks vault sealed window project remote sync ");
    QString text;
    text.reserve(4096);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    while (text.size() < 4096) text += words.at(pick(random));
    text.truncate(4096);
    return text;
}

ProjectTaskList taskList(int tasks, std::mt19937 &random)
{
    ProjectTaskList list = ProjectTaskList::make(QStringLiteral("Tasks"));
    list.tasks.reserve(tasks);
    for (int i = 0; i < tasks; ++i) {
        // Every fourth task nests under an earlier one, so the outline has depth.
        std::optional<QUuid> parent;
        if (i > 0 && i % 4 == 0) parent = list.tasks.at(std::uniform_int_distribution<int>(0, i - 1)(random)).id;
        ProjectTask task = ProjectTask::make(QStringLiteral("Task %1 of the release").arg(i), parent, i);
        task.completed = i % 3 == 0;
        list.tasks.push_back(std::move(task));
    }
    return list;
}

ProjectContentVault heavyVault(std::mt19937 &random)
{
    ProjectContentVault vault;
    for (int p = 0; p < 200; ++p) {
        ProjectContent content = ProjectContent::make(QUuid::createUuid(), QStringLiteral("Project %1").arg(p),
                                                      QStringLiteral("/Users/dev/Projects/Project%1/Project%1.xcodeproj").arg(p));
        for (int n = 0; n < 50; ++n) content.notes.push_back(ProjectNote::make(QStringLiteral("Note %1").arg(n), noteText(random)));
        content.lists.push_back(taskList(100, random));
        vault.projects.push_back(std::move(content));
    }
    return vault;
}

template <typename Body>
std::vector<double> timed(int samples, Body body)
{
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        body(i);
        times.push_back(bench::milliseconds(Clock::now() - start));
    }
    return times;
}

// AES-256-GCM of the plaintext with a fresh nonce into a fresh box, nothing else: the least a sealed
// write can do. The product's file is the box in Base64 inside a small JSON envelope, a third longer.
QByteArray bareSeal(const QByteArray &plaintext, const QByteArray &key)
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

template <typename T>
T finished(const platform::CoreWork<T> &work)
{
    QFuture<T> future = work.future();
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) return future.result();
}

QCoro::Task<> loadModel(AppProjectContent &model, QEventLoop &loop, bool &done)
{
    co_await model.load();
    done = true;
    loop.quit();
}

QCoro::Task<> shutDown(AppProjectContent &model, QEventLoop &loop, bool &done)
{
    co_await model.shutdown();
    done = true;
    loop.quit();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString verdict(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int samples = 15;
    int edits = 1000;
    QString folder;
    QString only; // save, edit or validate: that part alone, for a profiler
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--samples")) samples = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--edits")) edits = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--folder")) folder = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--only")) only = arguments.at(i + 1);
    }
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-content-vault-XXXXXX")
                                             : folder + QStringLiteral("/bench-content-vault-XXXXXX"));
    const QString root = temporary.path();
    std::mt19937 random(2024);
    bench::Table table;
    const QString loadBefore = loadAverage();

    bool saveMet = true;
    double editP95 = 0;
    double validationWorst = 0;
    if (only.isEmpty() || only == QLatin1String("save")) {
        // The heavy vault, saved by the store and sealed bare.
        const ProjectContentVault vault = heavyVault(random);
        qsizetype tasks = 0;
        qsizetype notes = 0;
        for (const ProjectContent &content : vault.projects) {
            notes += content.notes.size();
            for (const ProjectTaskList &list : content.lists) tasks += list.tasks.size();
        }
        EncryptedContentStore store(root + QStringLiteral("/store"), ContentKeyStore::inMemory());
        finished(store.load());
        const QByteArray plaintext = encodeContentJson(vault);
        const QByteArray key = makeContentKey();
        qint64 revision = 0;
        finished(store.save(vault, ++revision)); // the first save writes no previous copy
        // Save and bare write alternate, so that a change of the machine's load falls on both sides.
        const QString bareFile = root + QStringLiteral("/bare.box");
        std::vector<double> saves;
        std::vector<double> bare;
        for (int i = 0; i < samples; ++i) {
            saves.push_back(timed(1, [&](int) { finished(store.save(vault, ++revision)); }).front());
            bare.push_back(timed(1, [&](int) { platform::atomicReplace(bareFile, bareSeal(plaintext, key)); }).front());
        }
        // The save's own encoding: its JSON in the pieces it seals, each dropped.
        std::string piece;
        const std::vector<double> encodes = timed(samples, [&](int) { streamContentJson(piece, vault, size_t(1) << 18, [](std::string &text) { text.clear(); }); });
        const std::vector<double> seals = timed(samples, [&](int) { (void)SealedEnvelope::seal(plaintext, key, QUuid::createUuid(), contentVaultLabel); });
        const std::vector<double> vaultValidations = timed(samples, [&](int) { vault.validate(); });
        const double saveMedian = bench::percentile(saves, 0.5);
        const double saveP95 = bench::percentile(saves, 0.95);
        const double bareMedian = bench::percentile(bare, 0.5);
        const double bareP95 = bench::percentile(bare, 0.95);
        table.add(QStringLiteral("vault"), QStringLiteral("%1 projects, %2 notes, %3 tasks; %4 MB of JSON")
                                               .arg(vault.projects.size())
                                               .arg(notes)
                                               .arg(tasks)
                                               .arg(decimal(plaintext.size() / 1e6)));
        table.add(QStringLiteral("save p50 / p95 (ms)"), decimal(saveMedian) + QStringLiteral(" / ") + decimal(saveP95));
        table.add(QStringLiteral("bare AES-GCM + atomicReplace p50 / p95 (ms)"), decimal(bareMedian) + QStringLiteral(" / ") + decimal(bareP95));
        table.add(QStringLiteral("alone: encode in pieces, seal + Base64, validate p50 (ms)"), decimal(bench::percentile(encodes, 0.5)) + QStringLiteral(", ") +
                                                                                    decimal(bench::percentile(seals, 0.5)) + QStringLiteral(", ") +
                                                                                    decimal(bench::percentile(vaultValidations, 0.5)));
        saveMet = saveMedian <= 2 * bareMedian && saveP95 <= 2 * bareP95;
        table.add(QStringLiteral("save / bare p50, p95 (target ≤ 2)"),
                  decimal(saveMedian / bareMedian, 2) + QStringLiteral(", ") + decimal(saveP95 / bareP95, 2) + QStringLiteral(" ") + verdict(saveMet));
    }
    if (only.isEmpty() || only == QLatin1String("edit")) {
        // One note's edit in a project of 2,000 notes, in the model a window holds.
        AppProjectContent model(QUrl::fromLocalFile(root + QStringLiteral("/model")), ContentKeyStore::inMemory());
        {
            QEventLoop loop;
            bool done = false;
            const QCoro::Task<> loading = loadModel(model, loop, done);
            if (!done) loop.exec();
        }
        const QUuid project = QUuid::createUuid();
        model.ensureContent(CatalogEntry(project, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/Users/dev/Big/Big.xcodeproj"))), CatalogSelection()));
        QList<ProjectNote> many;
        for (int n = 0; n < 2000; ++n) many.push_back(ProjectNote::make(QStringLiteral("Note %1").arg(n), noteText(random)));
        model.edit(project, std::nullopt, nullptr, [&](ProjectContent &content) { content.notes = many; });
        std::vector<double> editTimes;
        QUndoStack undo;
        for (int i = 0; i < edits; ++i) {
            const int target = std::uniform_int_distribution<int>(0, 1999)(random);
            const QString typed = QString::number(i);
            const auto start = Clock::now();
            model.edit(project, QStringLiteral("Edit Note"), &undo, [&](ProjectContent &content) {
                ProjectNote &note = content.notes[target];
                note.body.append(typed);
                note.modified = ContentDate::now();
            });
            editTimes.push_back(bench::milliseconds(Clock::now() - start));
            // The superseded delayed saves end between keystrokes, as they would in the window.
            if (i % 20 == 19) QCoreApplication::processEvents();
        }
        editP95 = bench::percentile(editTimes, 0.95);
        table.add(QStringLiteral("note edit in 2,000 notes p50 / p95 (ms, target p95 ≤ 2)"),
                  decimal(bench::percentile(editTimes, 0.5), 3) + QStringLiteral(" / ") + decimal(editP95, 3) + QStringLiteral(" ") + verdict(editP95 <= 2));
        {
            QEventLoop loop;
            bool done = false;
            const QCoro::Task<> stopping = shutDown(model, loop, done);
            if (!done) loop.exec();
        }
    }
    if (only.isEmpty() || only == QLatin1String("validate")) {
        // Validation of one list of 100,000 tasks.
        ProjectContentVault big;
        big.projects.push_back(ProjectContent::make(QUuid::createUuid(), QStringLiteral("Big"), QStringLiteral("/Big.xcodeproj")));
        big.projects.front().lists.push_back(taskList(100'000, random));
        const std::vector<double> validations = timed(samples, [&](int) { big.validate(); });
        // The same number as one chain, the deepest outline there is.
        ProjectTaskList chain = ProjectTaskList::make();
        for (int i = 0; i < 100'000; ++i)
            chain.tasks.push_back(ProjectTask::make(QStringLiteral("t"), i ? std::optional(chain.tasks.back().id) : std::nullopt, 0));
        big.projects.front().lists.front() = chain;
        const std::vector<double> chainValidations = timed(samples, [&](int) { big.validate(); });
        const std::vector<double> chainIndexes = timed(samples, [&](int) { (void)chain.index(); });
        validationWorst = std::max(bench::percentile(validations, 0.95), bench::percentile(chainValidations, 0.95));
        table.add(QStringLiteral("validate 100,000 tasks p50 / p95 (ms, target ≤ 100)"),
                  decimal(bench::percentile(validations, 0.5)) + QStringLiteral(" / ") + decimal(bench::percentile(validations, 0.95)));
        table.add(QStringLiteral("validate a chain of 100,000 p50 / p95 (ms)"), decimal(bench::percentile(chainValidations, 0.5)) + QStringLiteral(" / ") +
                                                                                decimal(bench::percentile(chainValidations, 0.95)) + QStringLiteral(" ") +
                                                                                verdict(validationWorst <= 100));
        table.add(QStringLiteral("index of that chain p50 (ms)"), decimal(bench::percentile(chainIndexes, 0.5)));
    }
    table.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + loadAverage());
    table.print();
    return saveMet && editP95 <= 2 && validationWorst <= 100 ? 0 : 1;
}
