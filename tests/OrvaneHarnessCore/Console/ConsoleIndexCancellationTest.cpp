/*
 * Stops index work from outside and checks both the reported error and what stays in the database.
 * Two tests run a search or a refresh on a Worker thread while the test thread polls a sign of
 * progress, cancels once the work is under way, joins, and only then reads the stored error. The
 * third lets a child process hold the database lock and measures how long a refresh waits before
 * it fails. Each test ends by using the same ConsoleIndex again, so a connection left unusable
 * would show.
 */
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace console_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `body` on a thread of its own and keeps the text of what it threw.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              // An exception not derived from UserError would leave the thread function and end
              // the process through std::terminate.
              try {
                  body();
              } catch (const platform::UserError &error) {
                  m_error = error.userText();
              }
              m_done = true;
          })
    {
    }
    ~Worker()
    {
        // After an explicit join() the thread is no longer joinable, and joining again would
        // throw. A failed ASSERT returns early with it still joinable, and destroying it then
        // would call std::terminate.
        if (m_thread.joinable()) m_thread.join();
    }
    void join() { m_thread.join(); }
    bool done() const { return m_done; }
    const std::optional<QString> &error() const { return m_error; }

private:
    std::optional<QString> m_error;
    std::atomic<bool> m_done{false};
    // Declared last because members are initialised in declaration order, and the thread may write
    // m_error and m_done as soon as it starts.
    std::thread m_thread;
};

// The bytes a thread of this process has read so far ("rchar" of its I/O accounting).
qint64 bytesReadBy(pid_t thread)
{
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(thread));
    // A thread that has ended has no entry and reads as 0, so a loop waiting on this count must
    // also watch done().
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // For "rchar: 1234", mid(6) leaves " 1234" and the result is 1234. The count includes
        // reads served from the page cache, so it grows even when the file is already in memory.
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

TEST(ConsoleIndexCancellationTest, CancelledLiteralScanOfAMillionRowsIsInterrupted)
{
    DataRoot root;
    ConsoleIndex index(root.url(), std::nullopt, true);
    {
        RawDatabase raw(root.database());
        // One bare insert in one transaction.
        raw.execute("PRAGMA synchronous=OFF; BEGIN;"
                    "INSERT INTO sessions(id,directory) VALUES('big','/big');"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000000) "
                    "INSERT INTO events(session_id,sequence,file_offset,received_at,stream,text,prefix,prefix_count,"
                    "folded_prefix_count,continued) SELECT 'big',i,i*40,'2024-05-01T10:00:00Z','out','line '||i,'',0,0,0 "
                    "FROM n; COMMIT;");
        ASSERT_EQ(raw.integer("SELECT count(*) FROM events"), 1'000'000);
    }
    // No row holds this text, so the page of 100 never fills and the scan cannot stop before the
    // last row.
    const ConsoleQuery absent{std::nullopt, {}, QStringLiteral("needle that is nowhere"), false};

    // The cancellation lands only once the scan is under way: the worker thread has read far more of
    // the file than the look-ups before the statement need.
    platform::Cancellation cancellation;
    std::atomic<pid_t> scanThread{0};
    Worker scan([&] {
        // /proc names threads by their kernel id, which std::thread::id does not offer; 0 is no
        // thread's id and means not started yet.
        scanThread = static_cast<pid_t>(::gettid());
        index.search(absent, std::nullopt, ConsoleDirection::forward, 100, 65'536, cancellation);
    });
    while (scanThread == 0) std::this_thread::yield();
    const qint64 before = bytesReadBy(scanThread);
    while (!scan.done() && bytesReadBy(scanThread) < before + 1'048'576) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(scan.done()) << "the scan ended before it could be cancelled";
    cancellation.cancel();
    scan.join();
    // SQLite's own text for an interrupted statement, so the cancel reached a running one.
    EXPECT_EQ(scan.error(), QStringLiteral("Console index query failed: interrupted"));

    // The connection is usable again by the next caller.
    EXPECT_EQ(index.search(ConsoleQuery{QStringLiteral("big"), {}, QString(), false}, std::nullopt, ConsoleDirection::backward, 1, 0)
                  .records.first()
                  .sequence,
              1'000'000);
}

TEST(ConsoleIndexCancellationTest, CancelledRefreshLeavesNoRowsOfItsTransaction)
{
    DataRoot root;
    const QString id = QStringLiteral("run");
    QByteArray journal;
    std::string words;
    // 7919 and 1000 share no factor, so the 100 numbers all differ (0, 919, 838 and so on). Nearly
    // 800 bytes of words per record make about 3 MB for the 4000 records.
    for (int i = 0; i < 100; ++i) words += " word" + std::to_string(i * 7919 % 1000);
    for (int i = 1; i <= 4000; ++i) journal += eventLine(i, "out", "line " + std::to_string(i) + words + "\n");
    root.makeRun(id, journal);
    ConsoleIndex index(root.url(), std::nullopt, true);

    // Once the transaction has spilled pages into the write-ahead log, rows are being written.
    const QString wal = root.database() + QStringLiteral("-wal");
    // Growth is measured from here because the log may already hold frames from creating the
    // schema; size() is 0 for a missing file. The loop below builds a new QFileInfo each time,
    // since one object caches the size it has read.
    const qint64 baseline = QFileInfo(wal).size();
    platform::Cancellation cancellation;
    Worker refresh([&] { index.refresh(id, 10'000, 33'554'432, cancellation); });
    while (!refresh.done() && QFileInfo(wal).size() < baseline + 256 * 1024) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(refresh.done()) << "the refresh ended before it could be cancelled";
    cancellation.cancel();
    refresh.join();
    ASSERT_TRUE(refresh.error());
    // Which of the two texts appears depends on whether the cancel lands inside a running SQLite
    // statement.
    EXPECT_TRUE(*refresh.error() == QStringLiteral("Operation cancelled") ||
                *refresh.error() == QStringLiteral("Console index query failed: interrupted"))
        << refresh.error()->toStdString();

    RawDatabase raw(root.database());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events"), 0);
    // Even the run's own row belongs to the cancelled transaction. With no checkpoint kept, the
    // last refresh starts at the first record and inserts all 4000.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sessions"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM stream_tails"), 0);
    EXPECT_EQ(index.refresh(id, 10'000, 33'554'432).insertedRecords, 4000);
}

TEST(ConsoleIndexCancellationTest, WriterInAnotherProcessMakesARefreshFailAfterTheBusyTimeout)
{
    DataRoot root;
    const QString id = QStringLiteral("run");
    root.makeRun(id, eventLine(1, "out", "one\n") + eventLine(2, "out", "two\n"));
    ConsoleIndex index(root.url());
    ASSERT_EQ(index.refresh(id, 2000, 8'388'608).insertedRecords, 2);
    root.appendJournal(id, eventLine(3, "out", "three\n"));

    std::mutex lock;
    std::condition_variable changed;
    QByteArray output;
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) environment.insert(name, system.value(name));
    const auto holder = ManagedProcess::start(QStringLiteral(SQLITE_LOCK_HELPER_PATH), {root.database()}, root.path(), environment,
                                              [&](const QString &, const QByteArray &chunk) {
                                                  std::lock_guard guard(lock);
                                                  // Output is gathered, not compared chunk by chunk,
                                                  // so "locked" is still found when it arrives in two
                                                  // pieces or before the wait begins.
                                                  output += chunk;
                                                  changed.notify_all();
                                              });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return output.contains("locked\n"); })) << output.toStdString();
    }

    const Clock::time_point started = Clock::now();
    QString error;
    try {
        index.refresh(id, 2000, 8'388'608);
    } catch (const platform::HarnessError &failure) {
        error = failure.description();
    }
    const auto waited = Clock::now() - started;
    EXPECT_EQ(error, QStringLiteral("Console index query failed: database is locked"));
    // The lower bound shows that the refresh waited for the lock instead of failing at once, the
    // upper one that it gave up by itself while the helper still held it.
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 10s);
    // In WAL mode a writer does not block readers, so both counts can be read while the lock is
    // held.
    EXPECT_EQ(index.coverage(id).eventCount, 2);
    EXPECT_EQ(RawDatabase(root.database()).integer("SELECT count(*) FROM events"), 2);

    // Closing its input lets the helper end, which must happen before the next refresh can write
    // record 3.
    holder->closeInput();
    EXPECT_EQ(holder->wait(20), 0);
    const ConsoleRefresh after = index.refresh(id, 2000, 8'388'608);
    EXPECT_EQ(after.insertedRecords, 1);
    EXPECT_EQ(after.coverage.eventCount, 3);
}
