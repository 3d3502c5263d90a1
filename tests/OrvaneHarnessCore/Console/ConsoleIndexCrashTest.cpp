// The index after kill -9 of a process in the middle of a batched ingest: the production ingest runs in
// a helper, which is killed three times while a transaction of its refresh is reading the journal.
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "QtPrinters.h"

#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

using namespace orvane;
using namespace console_test;
using namespace std::chrono_literals;

namespace {

constexpr int crashRecords = 40'000;
// A transaction reads about a megabyte of the journal, so a kill 256 KiB into one lands inside it.
constexpr int crashBatch = 8000;

// All the bytes a process has read so far ("rchar" of its I/O accounting).
qint64 bytesReadByProcess(pid_t process)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(process));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Record i: a phrase every record holds, a number no other record holds, and some words; every
// twentieth record leaves its line open, so the next of its stream carries it as its prefix.
QByteArray crashJournal()
{
    QByteArray journal;
    for (int i = 1; i <= crashRecords; ++i) {
        std::string text = "Batched Ingest record #" + std::to_string(i) + "# with some words of output";
        const bool cut = i % 20 == 0;
        journal += eventLine(i, i % 3 ? "out" : "err", cut ? text : text + "\n", cut);
    }
    return journal;
}

TEST(ConsoleIndexCrashTest, AKillDuringABatchedIngestLeavesAnIntactIndexThatCatchesUp)
{
    DataRoot root;
    const QString run = QStringLiteral("run");
    root.makeRun(run, crashJournal(), true);
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) environment.insert(name, system.value(name));

    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        std::mutex lock;
        std::condition_variable changed;
        QByteArray output;
        const auto helper = ManagedProcess::start(QStringLiteral(CONSOLE_INGEST_HELPER_PATH), {root.path(), run, QString::number(crashBatch)},
                                                  root.path(), environment, [&](const QString &, const QByteArray &chunk) {
                                                      std::lock_guard guard(lock);
                                                      output += chunk;
                                                      changed.notify_all();
                                                  });
        const auto commits = [&] { return output.count("committed "); };
        // After a commit or two of this helper, once its next transaction has read 256 KiB more.
        qint64 mark = 0;
        int seen = 0;
        {
            std::unique_lock guard(lock);
            // The helper prints its failure, if any, and ends.
            changed.wait_for(guard, 120s, [&] { return commits() >= 1 + kill % 2 || output.contains("Console index"); });
            ASSERT_GE(commits(), 1 + kill % 2) << output.toStdString();
            seen = int(commits());
            mark = bytesReadByProcess(helper->pid());
        }
        ASSERT_GT(mark, 0);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (bytesReadByProcess(helper->pid()) < mark + 256 * 1024 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
        helper->wait(60);
        std::lock_guard guard(lock);
        EXPECT_EQ(commits(), seen) << "killed between two commits, not in a transaction:\n" << output.toStdString();
        EXPECT_FALSE(output.contains("committed " + QByteArray::number(crashRecords) + '\n')) << "the ingest ended before the kill";
    }

    // The next start: the file is intact, and ingest goes on from the last commit.
    {
        RawDatabase raw(root.database());
        EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        raw.execute("INSERT INTO event_search(event_search) VALUES('integrity-check')");
        const std::int64_t committed = raw.integer("SELECT count(*) FROM events");
        EXPECT_GT(committed, 0);
        EXPECT_LT(committed, crashRecords);
        EXPECT_EQ(raw.integer("SELECT event_count FROM sessions"), committed);
    }
    ConsoleIndex index(root.url());
    while (index.refresh(run, crashBatch, 8'388'608).moreAvailable) {
    }
    const ConsoleCoverage coverage = index.coverage(run);
    EXPECT_EQ(coverage.eventCount, crashRecords);
    EXPECT_EQ(coverage.sourceIssue, std::nullopt);

    // Every record is found by search, once.
    const ConsoleQuery every{std::nullopt, {}, QStringLiteral("batched ingest record"), false};
    std::set<std::int64_t> sequences;
    std::optional<ConsoleCursor> cursor;
    do {
        const ConsolePage page = index.search(every, cursor, ConsoleDirection::forward, 500, 4'194'304);
        EXPECT_EQ(page.searchMode, ConsoleSearchMode::indexedSubstring);
        for (const ConsoleRecord &record : page.records) EXPECT_TRUE(sequences.insert(record.sequence).second) << record.sequence;
        cursor = page.nextCursor;
    } while (cursor);
    EXPECT_EQ(sequences.size(), size_t(crashRecords));
    for (int i = 1; i <= crashRecords; i += 97) {
        const ConsolePage page = index.search(ConsoleQuery{run, {}, QStringLiteral("#%1#").arg(i), false}, std::nullopt,
                                              ConsoleDirection::backward, 10, 65'536);
        ASSERT_EQ(page.records.size(), 1) << i;
        EXPECT_EQ(page.records.first().sequence, i);
    }
}

} // namespace
