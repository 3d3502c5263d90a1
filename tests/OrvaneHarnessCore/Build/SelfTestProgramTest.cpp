// The orvane-selftest program itself, run as a user runs it, against the stand-in's fake phone.
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "Platform/FileOperations.h"

#include "DevTools.h"
#include "FileModeSupport.h"
#include "ProcessTreeSupport.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <mutex>

using namespace orvane;

namespace {

// One run of the program: its output as it comes, and its exit status.
class SelfTest {
public:
    SelfTest(const QStringList &arguments, const testing_support::DeveloperFolder &developer, const QString &directory)
    {
        QMap<QString, QString> environment = developer.environment();
        for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name)) environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        m_process = ManagedProcess::start(QStringLiteral(ORVANE_SELFTEST_PATH), arguments, directory, environment,
                                          [this](const QString &stream, const QByteArray &chunk) {
                                              std::lock_guard lock(m_lock);
                                              (stream == QLatin1String("stdout") ? m_out : m_err) += chunk;
                                              m_changed.notify_all();
                                          });
        m_process->closeInput();
    }

    int finish() { return m_process->wait(280); }
    QByteArray out() const
    {
        std::lock_guard lock(m_lock);
        return m_out;
    }
    QByteArray err() const
    {
        std::lock_guard lock(m_lock);
        return m_err;
    }
    // Waits (bounded, so a fault fails) until standard output holds the text.
    bool waitForOutput(const QByteArray &text)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(240), [&] { return m_out.contains(text); });
    }
    ManagedProcess &process() { return *m_process; }

private:
    std::shared_ptr<ManagedProcess> m_process;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_out;
    QByteArray m_err;
};

struct SelfTestFolders {
    QTemporaryDir root;
    testing_support::DeveloperFolder developer;

    QString output() const { return root.filePath(QStringLiteral("out")); }
    QStringList arguments(const QString &scenario, int count, int delayMs = 0) const
    {
        return {QStringLiteral("--device"), QStringLiteral("Test Phone"), QStringLiteral("--output"), output(), QStringLiteral("--scenario"),
                scenario, QStringLiteral("--count"), QString::number(count), QStringLiteral("--delay-ms"), QString::number(delayMs)};
    }
    QStringList sessions() const
    {
        return QDir(output() + QStringLiteral("/sessions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The fixture processes the fake phone has registered and that still run.
    QList<qint64> runningFixtures() const
    {
        QList<qint64> result;
        for (const QString &name : QDir(developer.path() + QStringLiteral("/FakeDevice/processes")).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const qint64 pid = QFileInfo(name).completeBaseName().toLongLong();
            if (pid > 0 && !testing_support::processGone(pid)) result.push_back(pid);
        }
        return result;
    }
};

// The fake phone's console launcher (the tool run through xcrun) that started the process, or 0 once
// the process has another parent. Read from the name, which a dying launcher still has.
qint64 consoleLauncherOf(qint64 pid)
{
    const auto stat = [](qint64 process) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(process));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray own = stat(pid);
    const QList<QByteArray> fields = own.mid(own.lastIndexOf(')') + 2).split(' ');
    const qint64 parent = fields.size() > 1 ? fields.at(1).toLongLong() : 0;
    if (parent <= 1 || parent == ::getpid()) return 0;
    return stat(parent).contains(" (xcrun) ") ? parent : 0;
}

} // namespace

TEST(SelfTestProgram, HelpPrintsTheUsageOnStandardOutput)
{
    testing_support::DeveloperFolder developer;
    SelfTest help({QStringLiteral("--help")}, developer, QDir::tempPath());
    EXPECT_EQ(help.finish(), 0);
    EXPECT_TRUE(help.out().contains("usage: orvane-selftest --device NAME --output FOLDER")) << help.out().constData();
    EXPECT_EQ(help.err(), QByteArray());
}

TEST(SelfTestProgram, LoggingRunPassesAndASecondRunOnAFolderInUseFails)
{
    SelfTestFolders folders;
    // An output folder that an earlier run left open to others.
    ASSERT_TRUE(QDir().mkpath(folders.output()));
    ASSERT_EQ(::chmod(QFile::encodeName(folders.output()).constData(), 0755), 0);
    platform::atomicReplace(folders.output() + QStringLiteral("/earlier.json"), "{}", mode_t(0644));
    SelfTest run(folders.arguments(QStringLiteral("logging"), 2), folders.developer, folders.root.path());
    ASSERT_EQ(run.finish(), 0) << run.out().constData() << run.err().constData();
    EXPECT_TRUE(run.out().contains("PASS: 16 markers; normal-pause; owned processes stopped\n")) << run.out().constData();
    const QStringList sessions = folders.sessions();
    ASSERT_EQ(sessions.size(), 1);
    const QString session = folders.output() + QStringLiteral("/sessions/") + sessions.front();
    EXPECT_TRUE(run.out().contains("Session folder: " + session.toUtf8() + '\n')) << run.out().constData();
    QFile verification(session + QStringLiteral("/verification.json"));
    ASSERT_TRUE(verification.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(verification.readAll().toStdString()).value("passed", false), true);
    // The evidence is for the owner only, and the run's ledger went with its processes.
    EXPECT_EQ(testing_support::openToOthers(session), QStringList());
    const QString attempts = folders.output() + QStringLiteral("/build-attempts");
    const QStringList attemptNames = QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(attemptNames.size(), 1);
    EXPECT_EQ(testing_support::filesOpenToOthers(attempts + QLatin1Char('/') + attemptNames.front()), QStringList());
    EXPECT_EQ(QDir(folders.output() + QStringLiteral("/owned-processes")).entryList(QDir::Files), QStringList());
    // So is everything else there: what the earlier run left, the stored build, and the tools' derived data
    // and result bundle.
    EXPECT_EQ(testing_support::openToOthers(folders.output()), QStringList());

    // What a running harness holds for its whole run.
    auto held = platform::FileLock::tryLock(folders.output() + QStringLiteral("/run.lock"), 0600);
    ASSERT_TRUE(held.has_value());
    SelfTest second(folders.arguments(QStringLiteral("logging"), 2), folders.developer, folders.root.path());
    EXPECT_EQ(second.finish(), 1);
    EXPECT_TRUE(second.err().contains("FAIL: Another harness run owns this output directory. Build record: ")) << second.err().constData();
    EXPECT_EQ(folders.sessions().size(), 1);
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}

// A run killed outright: what it started on this computer (its console launcher, the adapter shim, the
// adapter and lldb's server) ends with it, while the fixture on the device outlives it, as an application
// on a device outlives its console. The next run on the folder stops the fixture through the device
// before it starts, finds nothing else left in the killed run's ledger, and passes.
TEST(SelfTestProgram, ARunStopsWhatAKilledEarlierRunLeft)
{
    SelfTestFolders folders;
    SelfTest killed(folders.arguments(QStringLiteral("logging"), 1000, 100), folders.developer, folders.root.path());
    ASSERT_TRUE(killed.waitForOutput("] running\n")) << killed.out().constData() << killed.err().constData();
    ASSERT_EQ(folders.runningFixtures().size(), 1);
    const qint64 fixture = folders.runningFixtures().front();
    ASSERT_EQ(::kill(static_cast<pid_t>(killed.process().pid()), SIGKILL), 0);
    killed.finish();
    // The console connection ends with the harness sooner or later; here it ends now, so the fixture
    // is left running on its own, as an application on a device outlives its console.
    if (const qint64 launcher = consoleLauncherOf(fixture)) {
        ::kill(static_cast<pid_t>(launcher), SIGKILL);
        for (int i = 0; i < 3000 && !testing_support::processGone(launcher); ++i) QThread::msleep(10);
        ASSERT_TRUE(testing_support::processGone(launcher));
    }

    // The killed run's ledger names what it started; its descendants are found from there.
    const QStringList ledgers = QDir(folders.output() + QStringLiteral("/owned-processes")).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(ledgers.size(), 1);
    QFile ledgerFile(folders.output() + QStringLiteral("/owned-processes/") + ledgers.front());
    ASSERT_TRUE(ledgerFile.open(QIODevice::ReadOnly));
    const nlohmann::json ledger = nlohmann::json::parse(ledgerFile.readAll().toStdString());
    const nlohmann::json recorded = ledger.value("processes", nlohmann::json::array());
    ASSERT_FALSE(recorded.empty()) << ledger.dump();
    for (const nlohmann::json &process : recorded) {
        orvane_process_identity identity{process.value("pid", 0), process.value("startSeconds", 0ULL), process.value("startMicroseconds", 0ULL)};
        for (int i = 0; i < 3000 && orvane_process_matches(identity) == 1; ++i) QThread::msleep(10);
        EXPECT_EQ(orvane_process_matches(identity), 0) << process.dump() << " ends with the killed run";
    }
    EXPECT_FALSE(testing_support::processGone(fixture));

    SelfTest next(folders.arguments(QStringLiteral("logging"), 2), folders.developer, folders.root.path());
    ASSERT_EQ(next.finish(), 0) << next.out().constData() << next.err().constData();
    EXPECT_TRUE(next.out().contains("Stopped an earlier run's fixture application, process " + QByteArray::number(fixture) + '\n')) << next.out().constData();
    EXPECT_FALSE(next.out().contains("Stopped an earlier run's lldb-dap")) << next.out().constData();
    const QStringList sessions = folders.sessions();
    ASSERT_EQ(sessions.size(), 2);
    bool terminated = false;
    for (const QString &session : sessions)
        terminated = terminated || QFileInfo::exists(folders.output() + QStringLiteral("/sessions/") + session + QStringLiteral("/terminate-earlier-") + QString::number(fixture) + QStringLiteral(".json"));
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(testing_support::processGone(fixture));
    EXPECT_TRUE(folders.runningFixtures().isEmpty());
    EXPECT_EQ(QDir(folders.output() + QStringLiteral("/owned-processes")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}
