/*
 * Tests crash reporting in two ways. A fake client held in memory records what CrashReporting
 * passes on at start: options, the distribution tag and the user. The recorder itself needs a real
 * death, so runHelper starts a separate program that crashes, waits for it and returns how it
 * ended, and the test then reads the report left in a temporary folder. The same crash is also run
 * unrecorded, as the measure for how the process should die.
 */
#include "Orvane/CrashReporting.h"
#include "QtPrinters.h"
#include "FileModeSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable; runHelper copies the environment from
// it.
extern char **environ;

using orvane::CrashReportClient;
using orvane::CrashReportOptions;
using orvane::CrashReporting;

namespace {

// Keeps calls in lists instead of the latest value, so repeated calls and their order stay visible
// to the tests.
class FakeClient : public CrashReportClient {
public:
    void start(const std::function<void(CrashReportOptions &)> &configure) override
    {
        CrashReportOptions filled;
        filled.attachPersonalData = true; // the opposite of every choice, so each must be made
        filled.appHangTracking = true;
        filled.captureFailedRequests = true;
        filled.networkBreadcrumbs = true;
        filled.tracesSampleRate = 1;
        filled.endpoint = QStringLiteral("https://reports.invalid/1");
        // configure changes the prefilled options in place, and the copy stored afterwards is what
        // the client would have started with.
        configure(filled);
        starts.push_back(filled);
    }
    void setTag(const QString &name, const QString &value) override { tags.emplace_back(name, value); }
    // An empty optional is recorded too: it means the user was cleared, which differs from no call
    // at all.
    void setUser(const std::optional<QString> &userID) override { users.push_back(userID); }

    std::vector<CrashReportOptions> starts;
    std::vector<std::pair<QString, QString>> tags;
    std::vector<std::optional<QString>> users;
};

// Without a channel the key is left out entirely, which is a different case from a key holding
// something other than text.
platform::Bundle bundleWith(const std::optional<QVariant> &channel)
{
    QVariantMap info;
    if (channel) info.insert(QStringLiteral("TavrinDistributionChannel"), *channel);
    return platform::Bundle(QStringLiteral("com.zembra.Orvane"), info);
}

// status is the raw value from waitpid, to be read with WIFSIGNALED and WTERMSIG; pid is needed
// later because the report's file name contains it.
struct Death {
    int status = 0;
    pid_t pid = 0;
};

// Runs the crash in a process of its own, since the fatal signal would otherwise end the test
// program. The result comes back after the helper has died, so its report is finished by then.
Death runHelper(const QString &mode, const QString &folder, const QString &channel, const QString &user)
{
    const QByteArray program = CRASH_HELPER_PATH;
    const QList<QByteArray> arguments{program, mode.toUtf8(), QFile::encodeName(folder), channel.toUtf8(), user.toUtf8()};
    std::vector<char *> argv;
    // argv holds bare pointers into arguments, which must stay alive and unchanged until the
    // spawn. The cast is needed because posix_spawn takes char * although it leaves the strings
    // alone.
    for (const QByteArray &argument : arguments) argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    // The sanitizers leave the fatal signals to the program's own handlers.
    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        // An inherited ASAN_OPTIONS is left out, because with two entries of one name the helper
        // could read the old one.
        if (!QByteArray(*entry).startsWith("ASAN_OPTIONS=")) environment.emplace_back(*entry);
    }
    environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0");
    std::vector<char *> envp;
    // The pointers are collected after the last entry has been added, and environment has to
    // outlive the spawn.
    for (QByteArray &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    Death death;
    // The ASSERT macros return without a value and cannot be used in a function that returns
    // Death, hence EXPECT.
    EXPECT_EQ(posix_spawn(&death.pid, program.constData(), nullptr, nullptr, argv.data(), envp.data()), 0);
    EXPECT_EQ(waitpid(death.pid, &death.status, 0), death.pid);
    return death;
}

} // namespace

TEST(CrashReporting, StartsTheClientOnceWithTheOptionTable)
{
    auto client = std::make_shared<FakeClient>();
    CrashReporting reporting(client, [] { return bundleWith(QStringLiteral("direct")); });
    EXPECT_FALSE(reporting.started());
    reporting.start();
    // The second start must do nothing: the counts of starts, tags and users below would otherwise
    // double.
    reporting.start();
    ASSERT_EQ(client->starts.size(), 1u);
    EXPECT_TRUE(reporting.started());

    CrashReportOptions expected;
    expected.endpoint = QString(); // no service is configured: reports stay on this machine
    expected.environment = QStringLiteral("production");
    expected.attachPersonalData = false;
    expected.reportUncaughtExceptions = true;
    expected.asyncStackTraces = true;
    expected.appHangTracking = false;
    expected.captureFailedRequests = false;
    expected.networkBreadcrumbs = false;
    expected.tracesSampleRate = 0;
    EXPECT_TRUE(client->starts[0] == expected);
    EXPECT_EQ(client->tags, (std::vector<std::pair<QString, QString>>{{QStringLiteral("distribution"), QStringLiteral("direct")}}));
    EXPECT_EQ(client->users, std::vector<std::optional<QString>>{std::nullopt}) << "a normal launch clears the user";
}

TEST(CrashReporting, DistributionIsTheChannelTextOrUnknown)
{
    struct Case {
        std::optional<QVariant> channel;
        QString tag;
    };
    const Case cases[] = {
        {QVariant(QStringLiteral("app-store")), QStringLiteral("app-store")},
        {std::nullopt, QStringLiteral("unknown")},
        {QVariant(42), QStringLiteral("unknown")},
    };
    for (const Case &c : cases) {
        auto client = std::make_shared<FakeClient>();
        // The channel is copied into the lambda, so the bundle can be built whenever
        // CrashReporting asks for it.
        CrashReporting reporting(client, [channel = c.channel] { return bundleWith(channel); });
        reporting.start();
        ASSERT_EQ(client->tags.size(), 1u);
        EXPECT_EQ(client->tags[0], std::pair(QStringLiteral("distribution"), c.tag));
    }
}

TEST(CrashReporting, AUserSetBeforeStartAppliesWhenItStarts)
{
    auto client = std::make_shared<FakeClient>();
    CrashReporting reporting(client, [] { return bundleWith(std::nullopt); });
    reporting.reportUser(QStringLiteral("account-1"));
    EXPECT_TRUE(client->users.empty()) << "nothing reaches the client before it starts";
    reporting.start();
    reporting.reportUser(std::nullopt);
    // Two entries and no more: starting passes on the waiting user in place of the clearing call
    // that a start without a user makes.
    EXPECT_EQ(client->users, (std::vector<std::optional<QString>>{QStringLiteral("account-1"), std::nullopt}));
    EXPECT_EQ(reporting.userID(), std::nullopt);
}

TEST(LocalCrashRecorder, AFaultOrAnUncaughtExceptionLeavesOneReportAndTheSameDeath)
{
    struct Case {
        const char *mode;
        int signal;
        const char *detail;
    };
    // The throw case ends in SIGABRT because an uncaught exception leads to std::terminate, which
    // aborts. St13runtime_error is the mangled type name: St for std, then 13, the length of
    // runtime_error.
    const Case cases[] = {
        {"segv", SIGSEGV, "address: 0x0\n"},
        {"throw", SIGABRT, "reason: uncaught exception of type St13runtime_error\n"},
    };
    for (const Case &c : cases) {
        QTemporaryDir temporary;
        const QString folder = temporary.path() + QStringLiteral("/state/Orvane/crash-reports");
        const QString mode = QString::fromLatin1(c.mode);

        // Uses the same folder as the recorded run, so the single report expected below also shows
        // that this run left none.
        const Death plain = runHelper(mode + QStringLiteral("-unrecorded"), folder, QStringLiteral("test-channel"), QStringLiteral("user-42"));
        ASSERT_TRUE(WIFSIGNALED(plain.status)) << c.mode;
        EXPECT_EQ(WTERMSIG(plain.status), c.signal);

        const Death recorded = runHelper(mode, folder, QStringLiteral("test-channel"), QStringLiteral("user-42"));
        // Compares the whole wait status, so besides the signal the core dump flag has to agree as
        // well.
        EXPECT_EQ(recorded.status, plain.status) << c.mode << ": the process dies as it would without the recorder";

        // Folder and report are open to their owner alone, since a report can name the user.
        EXPECT_EQ(testing_support::modeOf(folder), 0700u);
        const QStringList reports = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(reports.size(), 1) << c.mode;
        // For process 4321 the name must have the form crash-digits-4321.txt, which ties the
        // report to this very run.
        const QRegularExpression name(QStringLiteral("^crash-\\d+-%1\\.txt$").arg(recorded.pid));
        EXPECT_TRUE(name.match(reports[0]).hasMatch()) << reports[0].toStdString();
        const QString path = folder + QLatin1Char('/') + reports[0];
        EXPECT_EQ(testing_support::modeOf(path), 0600u);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());
        // On Linux the first case gives "signal: SIGSEGV (11)".
        const QString signalLine = QStringLiteral("signal: %1 (%2)\n").arg(QString::fromLatin1(c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT"),
                                                                           QString::number(c.signal));
        EXPECT_TRUE(report.contains(signalLine)) << report.toStdString();
        EXPECT_TRUE(report.contains(QString::fromLatin1(c.detail))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("environment: production\n")));
        EXPECT_TRUE(report.contains(QStringLiteral("tag distribution: test-channel\n")));
        EXPECT_TRUE(report.contains(QStringLiteral("user: user-42\n")));
        const qsizetype frames = report.indexOf(QStringLiteral("\nframes:\n"));
        ASSERT_GE(frames, 0);
        // Searched from the frames heading onwards, so a match earlier in the report does not
        // count. In multiline mode ^ and $ fit single lines, and one frame from the helper, such
        // as /build/crash-helper[0x4011d6], is enough.
        const QRegularExpression frame(QStringLiteral("^\\S*crash-helper\\S*\\[0x[0-9a-f]+\\]$"), QRegularExpression::MultilineOption);
        EXPECT_TRUE(frame.match(report.mid(frames)).hasMatch()) << report.toStdString();
    }
}
