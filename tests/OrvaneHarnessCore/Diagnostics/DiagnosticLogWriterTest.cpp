#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "Platform/FileOperations.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "FileModeSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using orvane::DiagnosticLogWindow;
using orvane::DiagnosticLogWriter;

namespace {

constexpr qint64 applicationCap = 2'097'152;
constexpr double week = 604'800;

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Counts the writer's change notifications, which arrive on the core pool, possibly after the writer
// and the test are gone: the count lives as long as the last handler.
class Notifications {
public:
    std::function<void()> handler()
    {
        return [state = m_state] {
            {
                std::lock_guard lock(state->lock);
                ++state->count;
            }
            state->changed.notify_all();
        };
    }
    // Waits (bounded) until at least `count` have arrived; the count then.
    int waitFor(int count)
    {
        std::unique_lock lock(m_state->lock);
        m_state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->count >= count; });
        return m_state->count;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class DiagnosticLogWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    QString folder() const { return m_temporary.path() + QStringLiteral("/data/diagnostics"); }
    QString logPath(const char *day) const { return folder() + QStringLiteral("/orvane-") + QString::fromLatin1(day) + QStringLiteral(".log"); }
    platform::UserDefaults defaults() const { return platform::UserDefaults(m_temporary.path() + QStringLiteral("/defaults.json")); }

    std::unique_ptr<DiagnosticLogWriter> makeWriter(qint64 cap = applicationCap, double interval = week)
    {
        auto now = m_now;
        return std::make_unique<DiagnosticLogWriter>(folder(), defaults(), [now] { return *now; }, cap, interval);
    }

    void setNow(const QDateTime &moment) { *m_now = moment; }

    QByteArray content(const char *day) const { return platform::readFile(logPath(day)); }

    QTemporaryDir m_temporary;
    // Read on the writer's queue; only changed while the writer is idle.
    std::shared_ptr<QDateTime> m_now = std::make_shared<QDateTime>(utc("2025-03-04T05:06:07Z"));
};

} // namespace

TEST_F(DiagnosticLogWriterTest, CapBelowTheMinimumIsRaised)
{
    EXPECT_EQ(makeWriter(500)->maximumFileBytes(), 1'024);
    EXPECT_EQ(makeWriter(applicationCap)->maximumFileBytes(), applicationCap);
}

TEST_F(DiagnosticLogWriterTest, WritesOnlyWhileOnAndNotAfterStop)
{
    auto writer = makeWriter();
    writer->record(QStringLiteral("info"), QStringLiteral("tavrin.test"), QStringLiteral("while off"));
    writer->flush();
    EXPECT_FALSE(QFileInfo::exists(folder())) << "no folder while off";

    writer->setEnabled(true);
    setNow(utc("2025-03-04T05:06:09Z"));
    writer->record(QStringLiteral("warning"), QStringLiteral("tavrin.test"), QStringLiteral("first\nsecond\nthird"));
    writer->flush();
    EXPECT_EQ(content("2025-03-04"), QByteArray("2025-03-04T05:06:07Z [notice] [logging] Diagnostic logging enabled for one week.\n"
                                                "2025-03-04T05:06:09Z [warning] [tavrin.test] first second third\n"));
    EXPECT_EQ(testing_support::modeOf(folder()), 0700u);
    EXPECT_EQ(testing_support::modeOf(logPath("2025-03-04")), 0600u);
    EXPECT_EQ(defaults().doubleValue(QString::fromLatin1(DiagnosticLogWriter::untilKey)),
              double(utc("2025-03-11T05:06:07Z").toSecsSinceEpoch()));

    writer->stop();
    writer->record(QStringLiteral("info"), QStringLiteral("tavrin.test"), QStringLiteral("after stop"));
    writer->setEnabled(false);
    writer->flush();
    EXPECT_FALSE(content("2025-03-04").contains("after stop"));
    EXPECT_FALSE(content("2025-03-04").contains("disabled"));
    EXPECT_TRUE(writer->status().isEnabled()) << "stop() leaves the switch for the next launch";
    EXPECT_TRUE(defaults().doubleValue(QString::fromLatin1(DiagnosticLogWriter::untilKey)).has_value());
}

TEST_F(DiagnosticLogWriterTest, NoFolderWhenStoppedBeforeAnyEntry)
{
    auto writer = makeWriter();
    writer->stop();
    writer->setEnabled(true);
    writer->record(QStringLiteral("info"), QStringLiteral("tavrin.test"), QStringLiteral("x"));
    writer->flush();
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_FALSE(writer->status().isEnabled());
}

TEST_F(DiagnosticLogWriterTest, RedactionTable)
{
    struct Case {
        const char *message;
        const char *redacted;
    };
    const Case cases[] = {
        // The base rules.
        {"password: abc, next", "password=[redacted], next"},
        {"SessionToken=abc;x", "SessionToken=[redacted];x"},
        {"authorization: bearer abc.DEF~1", "authorization: Bearer [redacted]"},
        {"tokenizer=abc", "tokenizer=abc"},
        // Added forms.
        {"client_secret=abc", "client_secret=[redacted]"},
        {"refreshToken: abc", "refreshToken=[redacted]"},
        {"X-Api-Key: k123", "X-Api-Key=[redacted]"},
        {"db_passwd=pw", "db_passwd=[redacted]"},
        {"{\"password\":\"hunter2\"}", "{\"password\":\"[redacted]\"}"},
        {"{\"client_secret\": \"a \\\" b\", \"n\": 1}", "{\"client_secret\": \"[redacted]\", \"n\": 1}"},
        {"password = \"two words\" rest", "password=[redacted] rest"},
        {"Authorization: Basic dXNlcjpwdw==", "Authorization: Basic [redacted]"},
        {"GET /callback?code=abc&state=xyz HTTP/1.1", "GET /callback?code=[redacted]&state=[redacted] HTTP/1.1"},
        {"fetch https://user:pw@host/x failed", "fetch https://host/x failed"},
        // Unchanged.
        {"Basic setup finished", "Basic setup finished"},
        {"no secrets here", "no secrets here"},
        {"the encode=1 flag", "the encode=1 flag"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiagnosticLogWriter::redacted(QString::fromUtf8(c.message)), QString::fromUtf8(c.redacted)) << c.message;
}

TEST_F(DiagnosticLogWriterTest, LongMessagesAndLinesAreBounded)
{
    auto writer = makeWriter(4'096);
    writer->setEnabled(true);
    // The line is cut to half the cap, losing its line feed.
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QString(10'000, QLatin1Char('m')));
    writer->flush();
    const QByteArray text = content("2025-03-04");
    const qsizetype enabledLine = text.indexOf('\n') + 1;
    EXPECT_EQ(text.size() - enabledLine, 2'048);
    EXPECT_FALSE(text.endsWith('\n'));

    auto wide = makeWriter(applicationCap); // on already: it adopts the stored expiry
    QFile::remove(logPath("2025-03-04"));
    // 10,000 characters of two code units each keep their first 8,192 characters.
    const QString cluster = QStringLiteral("e\u0301");
    QString message;
    for (int i = 0; i < 10'000; ++i) message += cluster;
    wide->record(QStringLiteral("info"), QStringLiteral("c"), message);
    wide->flush();
    const QString written = QString::fromUtf8(content("2025-03-04"));
    EXPECT_EQ(written, QStringLiteral("2025-03-04T05:06:07Z [info] [c] ") + message.left(8'192 * 2) + QLatin1Char('\n'));
}

TEST_F(DiagnosticLogWriterTest, TheDailyCapKeepsTheNewestWholeLines)
{
    const qint64 half = applicationCap / 2;
    // Older lines of 100 bytes, leaving room for the writer's own line but not for the entry.
    QByteArray older;
    int n = 0;
    while (older.size() + 100 <= applicationCap - 150) {
        QByteArray line = QByteArray::number(n++).rightJustified(99, '.') + '\n';
        older.append(line);
    }
    platform::createDirectories(folder(), 0700);
    platform::atomicReplace(logPath("2025-03-04"), older, 0600);

    auto writer = makeWriter();
    writer->setEnabled(true); // its line fits: the file is not yet at the cap
    const QString entry = QStringLiteral("the entry ") + QString(200, QLatin1Char('e'));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), entry);
    writer->flush();

    QByteArray before = older + "2025-03-04T05:06:07Z [notice] [logging] Diagnostic logging enabled for one week.\n";
    ASSERT_LE(before.size(), applicationCap);
    const QByteArray tail = before.right(half);
    const QByteArray expected = QByteArray("[Earlier diagnostics omitted]\n") + tail.mid(tail.indexOf('\n') + 1)
        + "2025-03-04T05:06:07Z [info] [c] " + entry.toUtf8() + '\n';
    ASSERT_GT(before.size() + 32 + entry.size(), applicationCap) << "the entry must reach past the cap";
    EXPECT_TRUE(content("2025-03-04") == expected) << content("2025-03-04").size() << " vs " << expected.size();

    // Without a line feed in the last half, the file restarts with the marker and the entry alone.
    platform::atomicReplace(logPath("2025-03-04"), QByteArray(applicationCap - 10, 'x'), 0600);
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("alone"));
    writer->flush();
    EXPECT_EQ(content("2025-03-04"), QByteArray("[Earlier diagnostics omitted]\n2025-03-04T05:06:07Z [info] [c] alone\n"));
}

TEST_F(DiagnosticLogWriterTest, RetentionKeepsTheWeekAndTouchesNothingElse)
{
    platform::createDirectories(folder(), 0700);
    QStringList days;
    for (int day = 3; day <= 11; ++day) days.push_back(QStringLiteral("2025-03-%1").arg(day, 2, 10, QLatin1Char('0')));
    for (const QString &day : days) platform::atomicReplace(folder() + QStringLiteral("/orvane-") + day + QStringLiteral(".log"), "x\n");
    platform::atomicReplace(folder() + QStringLiteral("/notes.txt"), "keep");
    const QString target = m_temporary.path() + QStringLiteral("/target.log");
    platform::atomicReplace(target, "target");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(logPath("2025-03-01")).constData()), 0);

    setNow(utc("2025-03-10T12:00:00Z"));
    auto writer = makeWriter(); // the pass runs at construction

    QStringList left = QDir(folder()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("orvane-2025-03-01.log"),
                                 QStringLiteral("orvane-2025-03-04.log"), QStringLiteral("orvane-2025-03-05.log"),
                                 QStringLiteral("orvane-2025-03-06.log"), QStringLiteral("orvane-2025-03-07.log"),
                                 QStringLiteral("orvane-2025-03-08.log"), QStringLiteral("orvane-2025-03-09.log"),
                                 QStringLiteral("orvane-2025-03-10.log")}));
    EXPECT_EQ(platform::readFile(target), QByteArray("target"));
    EXPECT_EQ(writer->status().issue, std::nullopt);
}

TEST_F(DiagnosticLogWriterTest, ExportOfAWindowTakesTimestampedLinesFromItsStart)
{
    auto writer = makeWriter();
    EXPECT_EQ(writer->exportLog(DiagnosticLogWindow::last15Minutes), QByteArray()) << "no folder";

    platform::createDirectories(folder(), 0700);
    platform::atomicReplace(logPath("2025-03-03"), "2025-03-03T23:59:59Z [info] [c] yesterday\n");
    platform::atomicReplace(logPath("2025-03-04"), "[Earlier diagnostics omitted]\n"
                                                   "2025-03-04T04:50:00Z [info] [c] too early\n"
                                                   "2025-03-04T04:51:07Z [info] [c] at the start\n"
                                                   "not a timestamp line\n"
                                                   "\n"
                                                   "2025-03-04T05:06:00Z [error] [c] inside\n"
                                                   "2025-03-04T06:00:00Z [info] [c] ahead of now\n");
    EXPECT_EQ(writer->exportLog(DiagnosticLogWindow::last15Minutes),
              QByteArray("2025-03-04T04:51:07Z [info] [c] at the start\n"
                         "2025-03-04T05:06:00Z [error] [c] inside\n"
                         "2025-03-04T06:00:00Z [info] [c] ahead of now\n"));
    const QByteArray day = writer->exportLog(DiagnosticLogWindow::last24Hours);
    EXPECT_TRUE(day.startsWith("2025-03-03T23:59:59Z [info] [c] yesterday\n"));

    platform::atomicReplace(logPath("2025-03-04"), "2025-03-04T05:00:00Z [info] [c] \xff\xfe\n");
    EXPECT_THROW(writer->exportLog(DiagnosticLogWindow::last15Minutes), orvane::DiagnosticLogError);
}

TEST_F(DiagnosticLogWriterTest, ExportOfBytesTakesTheTailOfAllDays)
{
    auto writer = makeWriter();
    platform::createDirectories(folder(), 0700);
    platform::atomicReplace(logPath("2025-03-02"), "one\n");
    platform::atomicReplace(logPath("2025-03-03"), "two\n");
    platform::atomicReplace(logPath("2025-03-04"), "three\n");
    EXPECT_EQ(writer->exportLog(qint64(0)), QByteArray());
    EXPECT_EQ(writer->exportLog(qint64(-5)), QByteArray());
    EXPECT_EQ(writer->exportLog(qint64(1'000)), QByteArray("one\ntwo\nthree\n"));
    EXPECT_EQ(writer->exportLog(qint64(8)), QByteArray("o\nthree\n"));
}

TEST_F(DiagnosticLogWriterTest, StoredExpiryIsAdoptedOnlyWithinOneInterval)
{
    struct Case {
        std::optional<platform::DefaultsValue> stored;
        bool adopted;
    };
    const qint64 now = utc("2025-03-04T05:06:07Z").toSecsSinceEpoch();
    const Case cases[] = {
        {platform::DefaultsValue(double(now + 6 * 86'400)), true},
        {platform::DefaultsValue(double(now + 8 * 86'400)), false},
        {platform::DefaultsValue(double(now - 60)), false},
        {platform::DefaultsValue(QStringLiteral("soon")), false},
        {platform::DefaultsValue(std::numeric_limits<double>::infinity()), false},
    };
    const QString key = QString::fromLatin1(DiagnosticLogWriter::untilKey);
    for (const Case &c : cases) {
        defaults().remove(key);
        if (c.stored) {
            if (!defaults().set(key, *c.stored)) continue; // a value the store refuses to hold
        }
        auto writer = makeWriter();
        const auto status = writer->status();
        EXPECT_EQ(status.isEnabled(), c.adopted);
        EXPECT_EQ(defaults().value(key).has_value(), c.adopted);
        if (c.adopted) {
            EXPECT_EQ(status.enabledUntil, QDateTime::fromSecsSinceEpoch(now + 6 * 86'400, Qt::UTC));
        }
        writer->flush();
        EXPECT_FALSE(QFileInfo::exists(folder())) << "nothing is logged";
    }
}

TEST_F(DiagnosticLogWriterTest, SwitchingOnTwiceLogsOnceAndKeepsTheFirstExpiry)
{
    auto writer = makeWriter();
    writer->setEnabled(false);
    writer->flush();
    EXPECT_FALSE(QFileInfo::exists(folder())) << "switching off while off writes nothing";

    writer->setEnabled(true);
    const auto first = writer->status().enabledUntil;
    setNow(utc("2025-03-04T06:00:00Z"));
    writer->setEnabled(true);
    EXPECT_EQ(writer->status().enabledUntil, first);
    writer->setEnabled(false);
    writer->setEnabled(false);
    EXPECT_EQ(content("2025-03-04"), QByteArray("2025-03-04T05:06:07Z [notice] [logging] Diagnostic logging enabled for one week.\n"
                                                "2025-03-04T06:00:00Z [notice] [logging] Diagnostic logging disabled.\n"));
    EXPECT_FALSE(defaults().value(QString::fromLatin1(DiagnosticLogWriter::untilKey)).has_value());
}

TEST_F(DiagnosticLogWriterTest, ReachingTheExpiryDropsEntriesAndTheKey)
{
    Notifications notifications;
    auto writer = makeWriter();
    writer->onChange(notifications.handler());
    writer->setEnabled(true);
    notifications.waitFor(1);
    setNow(utc("2025-03-11T05:06:07Z"));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("too late"));
    writer->flush();
    EXPECT_EQ(notifications.waitFor(2), 2);
    EXPECT_FALSE(writer->status().isEnabled());
    EXPECT_FALSE(defaults().value(QString::fromLatin1(DiagnosticLogWriter::untilKey)).has_value());
    EXPECT_FALSE(QFileInfo::exists(logPath("2025-03-11")));
}

TEST_F(DiagnosticLogWriterTest, TheExpiryTimerSwitchesOff)
{
    Notifications notifications;
    auto writer = makeWriter(applicationCap, 0.05);
    writer->onChange(notifications.handler());
    writer->setEnabled(true);
    // The fake clock stands still: only the timer can switch logging off.
    EXPECT_EQ(notifications.waitFor(2), 2);
    EXPECT_FALSE(writer->status().isEnabled());
    EXPECT_FALSE(defaults().value(QString::fromLatin1(DiagnosticLogWriter::untilKey)).has_value());
}

TEST_F(DiagnosticLogWriterTest, ALinkPlantedAsTodaysFileIsLeftAloneAndReported)
{
    Notifications notifications;
    platform::createDirectories(folder(), 0700);
    const QString target = m_temporary.path() + QStringLiteral("/elsewhere.txt");
    platform::atomicReplace(target, "precious\n", 0600);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(logPath("2025-03-04")).constData()), 0);

    auto writer = makeWriter();
    writer->onChange(notifications.handler());
    writer->setEnabled(true);
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("again"));
    writer->flush();
    EXPECT_EQ(platform::readFile(target), QByteArray("precious\n"));
    EXPECT_EQ(writer->status().issue, QStringLiteral("Diagnostic logs could not be saved. Check access to the log folder. (1)"));
    // Switching on, then the failure; the same failure again changes nothing.
    EXPECT_EQ(notifications.waitFor(2), 2);
    EXPECT_THROW(writer->exportLog(qint64(100)), orvane::DiagnosticLogError);

    // A later successful write clears the issue.
    QFile::remove(logPath("2025-03-04"));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("fine"));
    writer->flush();
    EXPECT_EQ(writer->status().issue, std::nullopt);
    EXPECT_EQ(notifications.waitFor(3), 3);
}

TEST_F(DiagnosticLogWriterTest, FileSystemErrorsCarryTheirNumber)
{
    // A socket under today's name: the folder lists fine (it is no log file), but opening it fails.
    platform::createDirectories(folder(), 0700);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(logPath("2025-03-04"));
    ASSERT_LT(path.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    auto writer = makeWriter();
    writer->setEnabled(true);
    EXPECT_EQ(writer->status().issue, QStringLiteral("Diagnostic logs could not be saved. Check access to the log folder. (%1)").arg(ENXIO));
    ::close(socket);
}

TEST_F(DiagnosticLogWriterTest, DeletingLogsRemovesOnlyLogFiles)
{
    Notifications notifications;
    auto writer = makeWriter();
    writer->onChange(notifications.handler());
    writer->deleteLogs(); // no folder
    EXPECT_EQ(notifications.waitFor(1), 1);

    writer->setEnabled(true);
    platform::atomicReplace(folder() + QStringLiteral("/notes.txt"), "keep");
    writer->deleteLogs();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(writer->status().isEnabled());
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("next"));
    writer->flush();
    EXPECT_TRUE(QFileInfo::exists(logPath("2025-03-04")));
}

TEST_F(DiagnosticLogWriterTest, EntriesAroundMidnightLandInTheirUtcDays)
{
    setNow(utc("2025-03-04T23:59:59Z"));
    auto writer = makeWriter();
    writer->setEnabled(true);
    setNow(utc("2025-03-05T00:00:01Z"));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("after midnight"));
    writer->flush();
    EXPECT_TRUE(content("2025-03-04").contains("enabled"));
    EXPECT_EQ(content("2025-03-05"), QByteArray("2025-03-05T00:00:01Z [info] [c] after midnight\n"));
}

namespace {

// A clock for the writer that can hold its queue: while closed, every reading of the time waits.
class HeldClock {
public:
    explicit HeldClock(QDateTime now) : m_state(std::make_shared<State>()) { m_state->now = std::move(now); }
    DiagnosticLogWriter::Clock clock() const
    {
        return [state = m_state] {
            std::unique_lock lock(state->lock);
            if (state->closed) ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->closed; });
            return state->now;
        };
    }
    void close()
    {
        std::lock_guard lock(m_state->lock);
        m_state->closed = true;
        m_state->waiting = 0;
    }
    // Waits (bounded) until the queue is held in a reading of the time.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_state->lock);
        return m_state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->waiting > 0; });
    }
    void open()
    {
        std::lock_guard lock(m_state->lock);
        m_state->closed = false;
        m_state->changed.notify_all();
    }
    void set(QDateTime now)
    {
        std::lock_guard lock(m_state->lock);
        m_state->now = std::move(now);
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        QDateTime now;
        bool closed = false;
        int waiting = 0;
    };
    std::shared_ptr<State> m_state;
};

// Open descriptors of this process on `path`.
int descriptorsOn(const QString &path)
{
    int count = 0;
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (!target.isEmpty() && fd.symLinkTarget() == target) ++count;
    }
    return count;
}

// Write calls this process has made so far ("syscw" of its I/O accounting).
qint64 writeCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscw:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// Entries recorded while the writer is busy wait in a buffer of 8 MiB; beyond it they are dropped, and
// the next batch ends with one line that says how many. What was kept is written in order.
TEST_F(DiagnosticLogWriterTest, ABurstBeyondTheQueueLimitDropsEntriesAndSaysHowMany)
{
    HeldClock held(*m_now);
    auto writer = std::make_unique<DiagnosticLogWriter>(folder(), defaults(), held.clock(), qint64(64) << 20, week);
    writer->setEnabled(true);
    const QString message(1000, QLatin1Char('m'));
    const qint64 first = DiagnosticLogWriter::entryBytes(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("first"));
    const qint64 bytes = DiagnosticLogWriter::entryBytes(QStringLiteral("info"), QStringLiteral("c"), message);
    // Beside the first entry, which the queue holds while it reads the time.
    const int fitting = int((DiagnosticLogWriter::queueLimitBytes - first) / bytes);
    held.close();
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("first"));
    ASSERT_TRUE(held.waitUntilHeld()) << "the queue took the first entry and reads the time";
    for (int i = 0; i < fitting + 10; ++i) writer->record(QStringLiteral("info"), QStringLiteral("c"), message);
    held.open();
    writer->flush();

    const QList<QByteArray> lines = content("2025-03-04").split('\n');
    // The switch, the first entry, the entries that fitted beside it, the drop line, and the end.
    ASSERT_EQ(lines.size(), 1 + 1 + fitting + 1 + 1);
    EXPECT_EQ(lines[1], QByteArray("2025-03-04T05:06:07Z [info] [c] first"));
    EXPECT_EQ(lines[2], QByteArray("2025-03-04T05:06:07Z [info] [c] ") + message.toUtf8());
    EXPECT_EQ(lines[lines.size() - 2], QByteArray("2025-03-04T05:06:07Z [warning] [logging] Diagnostic logging dropped 10 entries that came "
                                                  "faster than they could be saved."));
    // Later entries are kept again.
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("after"));
    writer->flush();
    EXPECT_TRUE(content("2025-03-04").endsWith("[info] [c] after\n"));
    EXPECT_EQ(DiagnosticLogWriter::droppedMessage(1), QStringLiteral("Diagnostic logging dropped 1 entry that came faster than they could be saved."));
}

// The day's file stays open from batch to batch and is written a batch at a time; the next day's
// file is opened at the day's end, and a file removed meanwhile is made again.
TEST_F(DiagnosticLogWriterTest, TheDaysFileStaysOpenAndTakesABatchPerWrite)
{
    HeldClock held(*m_now);
    auto writer = std::make_unique<DiagnosticLogWriter>(folder(), defaults(), held.clock(), applicationCap, week);
    writer->setEnabled(true);
    EXPECT_EQ(descriptorsOn(logPath("2025-03-04")), 1);

    held.close();
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("first"));
    ASSERT_TRUE(held.waitUntilHeld());
    for (int i = 0; i < 1000; ++i) writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("entry %1").arg(i));
    const qint64 writesBefore = writeCalls();
    held.open();
    writer->flush();
    // Two batches (the first entry, then the thousand), a handful of writes; not one per line.
    EXPECT_LT(writeCalls() - writesBefore, 20);
    EXPECT_EQ(content("2025-03-04").count('\n'), 1 + 1 + 1000);
    EXPECT_EQ(descriptorsOn(logPath("2025-03-04")), 1);

    // Removed from outside: the next batch makes the file again instead of writing where no one looks.
    QFile::remove(logPath("2025-03-04"));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("again"));
    writer->flush();
    EXPECT_EQ(content("2025-03-04"), QByteArray("2025-03-04T05:06:07Z [info] [c] again\n"));

    // The next day: that day's file, and yesterday's is closed.
    held.set(utc("2025-03-05T00:00:01Z"));
    writer->record(QStringLiteral("info"), QStringLiteral("c"), QStringLiteral("next day"));
    writer->flush();
    EXPECT_EQ(content("2025-03-05"), QByteArray("2025-03-05T00:00:01Z [info] [c] next day\n"));
    EXPECT_EQ(descriptorsOn(logPath("2025-03-04")), 0);
    EXPECT_EQ(descriptorsOn(logPath("2025-03-05")), 1);
    writer->stop();
    EXPECT_EQ(descriptorsOn(logPath("2025-03-05")), 0) << "stopped, the file is closed";
}
