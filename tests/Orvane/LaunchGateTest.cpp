// The launch gate: the relaunching process number, the blocked-launch alert on real widgets
// (offscreen), the relaunch wait on a fake clock, and one copy per data root between real processes.
#include "Orvane/App/ZembraServices.h"
#include "Orvane/LaunchGate.h"
#include "Orvane/SingleInstance.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "Platform/Bundle.h"
#include "Platform/FileOperations.h"
#include "Platform/UserDefaults.h"

#include "FileModeSupport.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

using namespace orvane;

namespace {

// The gate ending the process, as the tests see it.
struct GateExited {
    int status;
};

// Replaces the gate's seams for one test and puts the live ones back after it.
class GateSeams : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = LaunchGate::seams();
        LaunchGate::Seams &seams = LaunchGate::seams();
        seams.exit = [](int status) { throw GateExited{status}; };
        seams.open = [this](const QStringList &arguments, const QMap<QString, QString> &environment,
                            std::function<void(std::optional<QString>)> completed) {
            openedArguments = arguments;
            openedEnvironment = environment;
            if (openAnswer)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [completed, answer = *openAnswer] { completed(answer); }, Qt::QueuedConnection);
        };
        seams.reveal = [this](const QStringList &folders) { revealed.push_back(folders); };
        seams.clock = [this] { return fakeSeconds += 1.0; };
        seams.arguments = [] { return QStringList{QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")}; };
        seams.timing.slice = std::chrono::milliseconds(1);
        // Each round of the alert runs modally; the next step of the script acts on it.
        seams.runAlert = [this](QMessageBox &alert) {
            QTimer::singleShot(0, &alert, [this, &alert] {
                ASSERT_LT(round, script.size());
                script[round++](alert);
            });
            alert.exec();
        };
    }
    void TearDown() override { LaunchGate::seams() = saved; }

    static QStringList visibleButtons(QMessageBox &alert)
    {
        QStringList titles;
        for (QAbstractButton *button : alert.buttons()) titles.push_back(button->objectName() + QLatin1Char('=') + button->text());
        titles.sort();
        return titles;
    }
    static void press(QMessageBox &alert, const char *identifier)
    {
        for (QAbstractButton *button : alert.buttons()) {
            if (button->objectName() == QLatin1String(identifier)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << identifier;
        alert.reject();
    }
    int showBlocked(const LaunchMaintenance::Block &block)
    {
        try {
            LaunchGate::showBlocked(block, {{QStringLiteral("ORVANE_RELAUNCH_AFTER_PID"), QStringLiteral("1")}});
        } catch (const GateExited &exited) {
            return exited.status;
        }
        ADD_FAILURE() << "the gate returned";
        return -1;
    }

    LaunchGate::Seams saved;
    std::vector<std::function<void(QMessageBox &)>> script;
    size_t round = 0;
    double fakeSeconds = 0;
    std::optional<std::optional<QString>> openAnswer;
    QStringList openedArguments;
    QMap<QString, QString> openedEnvironment;
    std::vector<QStringList> revealed;
};

} // namespace

TEST(LaunchGate, RelaunchingProcessNumbers)
{
    struct Case {
        QString value;
        std::optional<std::int32_t> recorded;
    };
    const Case cases[] = {
        {QStringLiteral("4242"), 4242},       {QStringLiteral("+4242"), 4242},        {QStringLiteral("-5"), -5},
        {QStringLiteral("42a"), std::nullopt}, {QString(), std::nullopt},              {QStringLiteral(" 42"), std::nullopt},
        {QStringLiteral("2147483648"), std::nullopt}, {QStringLiteral("-2147483648"), INT32_MIN}, {QStringLiteral("+"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(LaunchGate::parseProcessNumber(c.value), c.recorded);
        LaunchGate::relaunchingPID.store(0);
        qputenv("ORVANE_RELAUNCH_AFTER_PID", c.value.toUtf8());
        LaunchGate::recordRelaunchingPID(LaunchGate::readEnvironment());
        EXPECT_EQ(LaunchGate::relaunchingPID.load(), c.recorded.value_or(0));
        EXPECT_EQ(qEnvironmentVariableIsSet("ORVANE_RELAUNCH_AFTER_PID"), !c.recorded.has_value());
    }
    qunsetenv("ORVANE_RELAUNCH_AFTER_PID");
    LaunchGate::relaunchingPID.store(0);
}

TEST_F(GateSeams, ABareBlockOffersTryAgainAndQuitAndEscapeQuits)
{
    script.push_back([](QMessageBox &alert) {
        EXPECT_EQ(alert.objectName(), QStringLiteral("launch-blocked"));
        EXPECT_EQ(alert.text(), QStringLiteral("Orvane cannot read its data"));
        EXPECT_EQ(alert.informativeText(), QStringLiteral("The message."));
        EXPECT_EQ(visibleButtons(alert), (QStringList{QStringLiteral("launch-quit=Quit Orvane"), QStringLiteral("launch-try-again=Try Again")}));
        QTest::keyClick(&alert, Qt::Key_Escape);
    });
    EXPECT_EQ(showBlocked({QStringLiteral("Orvane cannot read its data"), QStringLiteral("The message."), {}, nullptr, nullptr}), 0);
    EXPECT_EQ(round, 1u);
    EXPECT_TRUE(openedArguments.isEmpty());
}

TEST_F(GateSeams, EveryButtonOfAFullBlock)
{
    bool usedDefault = false;
    const LaunchMaintenance::Block block{QStringLiteral("Title"), QStringLiteral("Message."), {QStringLiteral("/a"), QStringLiteral("/b")},
                                         [] { return std::optional<QString>(QStringLiteral("A is still open.")); },
                                         [&usedDefault] {
                                             usedDefault = true;
                                             return std::optional<QString>(QStringLiteral("Cannot use the default data folder."));
                                         }};
    script.push_back([](QMessageBox &alert) {
        EXPECT_EQ(visibleButtons(alert),
                  (QStringList{QStringLiteral("launch-quit=Quit Orvane"), QStringLiteral("launch-show-in-finder=Show in File Manager"),
                               QStringLiteral("launch-try-again=Try Again"), QStringLiteral("launch-use-default-folder=Use Default Folder")}));
        press(alert, "launch-try-again");
    });
    script.push_back([](QMessageBox &alert) {
        EXPECT_EQ(alert.informativeText(), QStringLiteral("Message.\n\nA is still open."));
        press(alert, "launch-use-default-folder");
    });
    script.push_back([](QMessageBox &alert) {
        EXPECT_EQ(alert.informativeText(), QStringLiteral("Message.\n\nCannot use the default data folder."));
        press(alert, "launch-quit");
    });
    EXPECT_EQ(showBlocked(block), 0);
    EXPECT_TRUE(usedDefault);
    EXPECT_TRUE(openedArguments.isEmpty());
}

TEST_F(GateSeams, ShowInFinderKeepsTheFailureTextAndALaterFailureReplacesIt)
{
    const LaunchMaintenance::Block block{QStringLiteral("Title"), QStringLiteral("Message."), {QStringLiteral("/a")}, nullptr, nullptr};
    openAnswer = std::optional<QString>(QStringLiteral("No such file or directory"));
    const QString failed = QStringLiteral("Orvane cannot open again: No such file or directory Quit Orvane and open it again.");
    script.push_back([](QMessageBox &alert) { press(alert, "launch-try-again"); });
    script.push_back([failed](QMessageBox &alert) {
        EXPECT_EQ(alert.informativeText(), QStringLiteral("Message.\n\n") + failed);
        press(alert, "launch-show-in-finder");
    });
    script.push_back([this, failed](QMessageBox &alert) {
        EXPECT_EQ(alert.informativeText(), QStringLiteral("Message.\n\n") + failed);
        openAnswer.reset(); // the next opener never answers
        press(alert, "launch-try-again");
    });
    script.push_back([](QMessageBox &alert) {
        EXPECT_EQ(alert.informativeText(), QStringLiteral("Message.\n\nOrvane did not open again. Quit Orvane and open it again."));
        press(alert, "launch-quit");
    });
    EXPECT_EQ(showBlocked(block), 0);
    EXPECT_EQ(revealed, (std::vector<QStringList>{{QStringLiteral("/a")}}));
    EXPECT_EQ(openedArguments, (QStringList{QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")}));
    EXPECT_EQ(openedEnvironment.value(QStringLiteral("ORVANE_RELAUNCH_AFTER_PID")), QString::number(::getpid()));
}

TEST_F(GateSeams, ARelaunchWaitsThirtySecondsOfItsClock)
{
    // Never answered: the wait ends on the clock, which moves one second per look.
    EXPECT_EQ(LaunchGate::relaunch({{QStringLiteral("ORVANE_RELAUNCH_AFTER_PID"), QStringLiteral("99")}}, true),
              QStringLiteral("Orvane did not open again. Quit Orvane and open it again."));
    EXPECT_GE(fakeSeconds, 30.0);
    EXPECT_LE(fakeSeconds, 32.0);
    EXPECT_EQ(openedEnvironment.value(QStringLiteral("ORVANE_RELAUNCH_AFTER_PID")), QString::number(::getpid()));

    // Answered with success: this process ends with status 0.
    openAnswer = std::optional<QString>();
    try {
        LaunchGate::relaunch({}, true);
        ADD_FAILURE() << "the process went on";
    } catch (const GateExited &exited) {
        EXPECT_EQ(exited.status, 0);
    }
}

namespace {

struct Ran {
    int status = -1;
    QByteArray out, err;
};

// The orvane program on a scratch home, with the offscreen platform. A launch the gate refuses shows
// its alert until it is quit: once the program has said `refusal` on stderr it is asked to quit
// (SIGTERM), which the alert takes as its Quit Orvane.
Ran runOrvane(const QStringList &arguments, const QMap<QString, QString> &extra, const QString &refusal = {})
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // A copy that gets as far as its account never reaches the real service.
    environment.insert(QString::fromLatin1(orvane::ZembraServices::standInVariable), orvane::ZembraServices::unreachableBaseURL().toString());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), arguments);
    // The event loop keeps running so a holder in this process can answer; the wait lasts as long as the
    // program keeps writing.
    QByteArray out, err;
    bool asked = false;
    EXPECT_TRUE(testing_support::spinWhileProgressing([&] { return process.state() == QProcess::NotRunning; }, [&] {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        if (!asked && !refusal.isEmpty() && QString::fromLocal8Bit(err).contains(refusal)) {
            asked = true;
            process.terminate();
        }
        return out.size() + err.size();
    }));
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    return Ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out, err};
}

} // namespace

TEST(LaunchGateProgram, ASecondCopyHandsItsArgumentsToTheHolderWhateverItsFoldersAreCalled)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString root = base + QStringLiteral("/root");
    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    auto holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    QSignalSpy received(holder.get(), &SingleInstance::argumentsReceived);

    // Longer than a socket's path may be.
    const QString longFolder = base + QLatin1Char('/') + QString(120 - base.size() - 1, QLatin1Char('f'));
    ASSERT_EQ(longFolder.size(), 120);
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const QString linked = base + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(root, linked));

    const struct {
        const char *name;
        QString dataRoot;
        QMap<QString, QString> extra;
    } cases[] = {
        {"the data folder as the holder names it", root, {}},
        {"runtime and temporary folders of 120 characters", root,
         {{QStringLiteral("XDG_RUNTIME_DIR"), longFolder}, {QStringLiteral("TMPDIR"), longFolder}}},
        {"the data folder through a symbolic link", linked, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> environment{{QStringLiteral("HOME"), base + QStringLiteral("/home")},
                                           {QStringLiteral("ORVANE_DATA_ROOT"), c.dataRoot},
                                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
        environment.insert(c.extra);
        const QStringList arguments{QStringLiteral("--open-project"), QStringLiteral("/p/") + QString::fromLatin1(c.name)};
        const qsizetype before = received.size();
        const Ran ran = runOrvane(arguments, environment);
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        ASSERT_EQ(received.size(), before + 1) << ran.err.toStdString();
        EXPECT_EQ(received.back()[0].toStringList(), arguments);
    }

    // A holder that does not listen (its lock alone): the second copy waits for it to publish its name,
    // then says why nothing was opened, in its alert and on stderr, and fails.
    holder.reset();
    const int fd = ::open(QFile::encodeName(root + QLatin1Char('/') + QLatin1String(SingleInstance::lockFileName)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto closeLock = qScopeGuard([fd] { ::close(fd); });
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QString sentence = QStringLiteral("Orvane is already open with the data folder %1, but this copy could not hand its "
                                            "arguments to it. The copy that holds the data folder does not listen for other "
                                            "copies. Nothing was opened.\n")
                                 .arg(linked);
    const Ran alone = runOrvane({QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")},
                                {{QStringLiteral("HOME"), base + QStringLiteral("/home")},
                                 {QStringLiteral("ORVANE_DATA_ROOT"), linked},
                                 {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                                sentence);
    EXPECT_EQ(alone.status, 1);
    const QString said = QString::fromLocal8Bit(alone.err);
    EXPECT_TRUE(said.contains(sentence)) << alone.err.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Workspace ready"))) << "the copy went no further than the gate";
}

namespace {

constexpr uid_t strangerID = 65534; // "nobody"

// The address of a name in the abstract namespace, as the holder binds it.
socklen_t abstractAddress(const QString &name, sockaddr_un &address)
{
    const QByteArray bytes = name.toUtf8();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
}

// Runs `body` in a child process of another user; the child makes system calls only. Its status is the
// body's, 100 when it could not become that user.
pid_t runAsStranger(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(strangerID) != 0 || ::setuid(strangerID) != 0) ::_exit(100);
    ::_exit(body());
}

int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another user's process that binds `name` in the abstract namespace and accepts whatever comes, for
// as long as it lives.
struct Squatter {
    pid_t pid = -1;
    bool listening = false;

    explicit Squatter(const QString &name)
    {
        sockaddr_un address{};
        const socklen_t length = abstractAddress(name, address);
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = runAsStranger([&address, length, &ready] {
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(server, 4) != 0) return 2;
            if (::write(ready[1], "r", 1) != 1) return 2;
            for (;;) {
                const int connection = ::accept(server, nullptr, nullptr);
                if (connection < 0) return 2;
                char buffer[256];
                while (::read(connection, buffer, sizeof buffer) > 0) {
                }
                ::close(connection);
            }
        });
        ::close(ready[1]);
        char byte = 0;
        listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        exitStatusOf(pid);
    }
    Squatter(const Squatter &) = delete;
    Squatter &operator=(const Squatter &) = delete;
};

} // namespace

TEST(LaunchGateProgram, ArgumentsPassOnlyBetweenTheSameUsersProcesses)
{
    if (::getuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString root = base + QStringLiteral("/root");
    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    auto holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    QSignalSpy received(holder.get(), &SingleInstance::argumentsReceived);
    sockaddr_un address{};
    const socklen_t length = abstractAddress(holder->socketName(), address);

    // Another user's process reaches the holder's name: it is cut off unanswered and nothing is opened.
    const pid_t client = runAsStranger([&address, length] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) return 2;
        const char line[] = "[\"--open-project\",\"/p/Stranger.xcodeproj\"]\n";
        if (::write(fd, line, sizeof line - 1) != ssize_t(sizeof line - 1)) return 2;
        char reply[8] = {};
        return ::read(fd, reply, sizeof reply) > 0 ? 3 : 0;
    });
    // The holder answers only while this process spins its event loop.
    std::optional<int> clientStatus;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        int status = 0;
        if (!clientStatus && ::waitpid(client, &status, WNOHANG) == client) clientStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return clientStatus.has_value();
    }));
    EXPECT_EQ(clientStatus, 0) << "2: could not connect, 3: the holder answered, 100: not another user";
    EXPECT_EQ(received.size(), 0);

    // The root's file names a socket another user's process holds (as it would if that user could write
    // into the folder): a second copy hands nothing to the stranger and says why.
    // A random tail of its own: the abstract namespace is the machine's, and this test may run twice at once.
    const QString strangersName = holder->socketName().chopped(64) +
                                  QString::fromLatin1(QCryptographicHash::hash(QUuid::createUuid().toRfc4122(), QCryptographicHash::Sha256).toHex());
    holder.reset();
    const Squatter squatter(strangersName);
    ASSERT_TRUE(squatter.listening) << "the stranger could not listen";
    holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    platform::atomicReplace(root + QLatin1Char('/') + QLatin1String(SingleInstance::nameFileName), strangersName.toLatin1() + '\n', 0600);
    const QString sentence = QStringLiteral("Orvane is already open with the data folder %1, but this copy could not hand its "
                                            "arguments to it. The socket of the data folder belongs to another user. Nothing "
                                            "was opened.\n")
                                 .arg(root);
    const Ran refused = runOrvane({QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")},
                                  {{QStringLiteral("HOME"), base + QStringLiteral("/home")},
                                   {QStringLiteral("ORVANE_DATA_ROOT"), root},
                                   {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                                  sentence);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(QString::fromLocal8Bit(refused.err).contains(sentence)) << refused.err.toStdString();
    EXPECT_EQ(received.size(), 0);
}

// Another user takes the socket names this copy could be expected to use before it starts: the name
// the data folder's path gives, and whatever it can learn of the published one. The copy still listens
// on a name of its own, which that user can neither read nor take, and a second copy of this user
// hands it its arguments.
TEST(LaunchGateProgram, AnotherUserCannotTakeTheHandOversNameBeforeTheCopyStarts)
{
    if (::getuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString root = base + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root));
    const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString fromThePath = QStringLiteral("orvane-%1-").arg(::getuid()) + QString::fromLatin1(digest);
    const Squatter squatter(fromThePath);
    ASSERT_TRUE(squatter.listening) << "the stranger could not listen";

    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    auto holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    EXPECT_TRUE(holder->handOverProblem().isEmpty());
    EXPECT_EQ(SingleInstance::publishedName(root), holder->socketName());
    EXPECT_NE(holder->socketName(), fromThePath);
    const QString published = root + QLatin1Char('/') + QLatin1String(SingleInstance::nameFileName);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(published).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The stranger can neither read the published name, even through folders open to it, nor take the
    // name now that it is bound.
    for (const QString &folder : {base, root}) ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QByteArray publishedPath = QFile::encodeName(published);
    const pid_t reader = runAsStranger([&publishedPath] {
        const int fd = ::open(publishedPath.constData(), O_RDONLY);
        return fd < 0 && errno == EACCES ? 0 : 3;
    });
    EXPECT_EQ(exitStatusOf(reader), 0) << "3: the stranger read the name, 100: not another user";
    EXPECT_FALSE(Squatter(holder->socketName()).listening);

    QSignalSpy received(holder.get(), &SingleInstance::argumentsReceived);
    const QStringList arguments{QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")};
    const Ran ran = runOrvane(arguments, {{QStringLiteral("HOME"), base + QStringLiteral("/home")},
                                          {QStringLiteral("ORVANE_DATA_ROOT"), root},
                                          {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    ASSERT_EQ(received.size(), 1) << ran.err.toStdString();
    EXPECT_EQ(received.back()[0].toStringList(), arguments);

    // Each copy that holds the root draws a name of its own.
    const QString first = holder->socketName();
    holder.reset();
    EXPECT_EQ(SingleInstance::publishedName(root), std::nullopt) << "a holder that ended names no socket";
    holder = SingleInstance::claim(root, &claim);
    ASSERT_TRUE(holder && holder->listening());
    EXPECT_NE(holder->socketName(), first);
}

// The desktop starts the scheme handler with a sign-in's callback on its command line, which every user
// can read. The second copy takes it off there as it starts, before it even reaches the holder, and
// hands it over whole.
TEST(LaunchGateProgram, ASecondCopyTakesACallbackOffItsCommandLineAsItStarts)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString root = base + QStringLiteral("/root");
    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    auto holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    QSignalSpy received(holder.get(), &SingleInstance::argumentsReceived);

    const QString callback = QStringLiteral("orvane-auth://callback?state=") + QString(43, QLatin1Char('s')) + QStringLiteral("&ticket=") +
                             QString(43, QLatin1Char('t'));
    QProcess second;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("ORVANE_DATA_ROOT"), root);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(orvane::ZembraServices::standInVariable), orvane::ZembraServices::unreachableBaseURL().toString());
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), {callback});
    ASSERT_TRUE(second.waitForStarted());
    const QString commandLine = QStringLiteral("/proc/%1/cmdline").arg(second.processId());
    const auto read = [&commandLine] {
        QFile file(commandLine);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The holder does not answer while this loop runs (no events are handled), so the copy waits for it
    // with its command line as it is then.
    QByteArray seen;
    bool blanked = false;
    while (!blanked) {
        seen = read();
        blanked = seen.startsWith(ORVANE_EXECUTABLE_PATH) && !seen.contains("orvane-auth");
        if (!blanked && second.waitForFinished(5)) break;
    }
    EXPECT_TRUE(blanked) << "its command line kept the callback: " << seen.toStdString();
    EXPECT_FALSE(seen.contains("ticket=")) << seen.toStdString();
    ASSERT_TRUE(testing_support::spinUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.back()[0].toStringList(), QStringList{callback});
}

namespace {

// Starts the program on a fresh home, configuration and data folder, waits for its workspace and asks
// it to quit with SIGTERM; the status is -1 when it did not end by itself.
Ran launchUntilReadyThenTerminate(const QString &base, const QString &config, const QString &root)
{
    QProcess program;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("ORVANE_DATA_ROOT"), root);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(orvane::ZembraServices::standInVariable), orvane::ZembraServices::unreachableBaseURL().toString());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), QStringList());
    // Each wait lasts as long as the program keeps logging: its start-up and its quit on a busy machine
    // are slow, never cut short.
    QByteArray err;
    const auto logged = [&] {
        err += program.readAllStandardError();
        return err.size();
    };
    const bool ready = testing_support::spinWhileProgressing(
        [&] { return err.contains("Workspace ready=true") || program.state() == QProcess::NotRunning; }, logged);
    if (!ready || program.state() != QProcess::Running) return Ran{-2, program.readAllStandardOutput(), err + program.readAllStandardError()};
    program.terminate();
    const bool ended = testing_support::spinWhileProgressing([&] { return program.state() == QProcess::NotRunning; }, logged);
    err += program.readAllStandardError();
    const int status = ended && program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return Ran{status, program.readAllStandardOutput(), err};
}

} // namespace

TEST(LaunchGateProgram, HelperModesNeedNoDisplayAndADataRootIsUsedAsGiven)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const Ran helper = runOrvane({QStringLiteral("terminal-environment"), QStringLiteral("MARK")}, {{QStringLiteral("HOME"), base}});
    EXPECT_EQ(helper.status, 0);
    EXPECT_TRUE(helper.out.startsWith("MARK\n"));

    // Past the gate the window opens; SIGTERM asks it to quit, which it does in order and with status 0.
    // Nothing was migrated into the home folder.
    const QString root = base + QStringLiteral("/root");
    const Ran launched = launchUntilReadyThenTerminate(base, base + QStringLiteral("/config"), root);
    EXPECT_EQ(launched.status, 0) << launched.err.toStdString();
    EXPECT_TRUE(launched.err.contains("Application shutting down.")) << launched.err.toStdString();
    EXPECT_FALSE(launched.err.contains("Migration: "));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/home/.local/share/Orvane")));
    EXPECT_TRUE(QFileInfo(root).isDir());
    // The data folder it made, and all it wrote there, is the user's alone.
    EXPECT_EQ(testing_support::openToOthers(root), QStringList());
}

// A SIGTERM that comes while the program's libraries start, before its main (as one sent right at the
// launch may), asks the application to quit: it quits in order, with status 0. A helper mode ends at it
// as any program does.
TEST(LaunchGateProgram, ASignalToQuitBeforeTheProgramsMainIsARequestToQuit)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString preload = QStringLiteral(TERMINATE_AT_LOAD_PATH);
    const Ran launched = runOrvane({}, {{QStringLiteral("LD_PRELOAD"), preload},
                                        {QStringLiteral("HOME"), base + QStringLiteral("/home")},
                                        {QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config")},
                                        {QStringLiteral("ORVANE_DATA_ROOT"), base + QStringLiteral("/root")},
                                        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    EXPECT_EQ(launched.status, 0) << "-1: ended by the signal\n" << launched.err.toStdString();
    EXPECT_TRUE(launched.err.contains("Application shutting down.")) << launched.err.toStdString();

    const Ran helper = runOrvane({QStringLiteral("terminal-environment"), QStringLiteral("MARK")},
                                 {{QStringLiteral("LD_PRELOAD"), preload}, {QStringLiteral("HOME"), base}});
    EXPECT_EQ(helper.status, -1) << "the helper mode went on: " << helper.out.toStdString();
    EXPECT_FALSE(helper.out.contains("MARK"));
}

TEST(LaunchGateProgram, ItsDiagnosticLogNamesTheBuildItWasMadeFrom)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString root = base + QStringLiteral("/root");
    const QString config = base + QStringLiteral("/config");
    // Diagnostic logging switched on for the next day, as the settings page would.
    const double until = double(QDateTime::currentSecsSinceEpoch() + 86'400);
    ASSERT_TRUE(platform::UserDefaults(config + QStringLiteral("/Orvane/defaults.json"))
                    .set(QString::fromLatin1(orvane::DiagnosticLogWriter::untilKey), until));

    const Ran launched = launchUntilReadyThenTerminate(base, config, root);
    ASSERT_EQ(launched.status, 0) << launched.err.toStdString();

    QString logged;
    for (const QFileInfo &file : QDir(root + QStringLiteral("/diagnostics")).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile log(file.absoluteFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        logged += QString::fromUtf8(log.readAll());
    }
    const platform::Bundle::BuildValues build = platform::Bundle::BuildValues::generated();
    const QString identity = QStringLiteral("Orvane %1 (%2); channel=%3; ").arg(build.shortVersion, build.buildNumber, build.distributionChannel);
    EXPECT_EQ(logged.count(identity), 1) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("Orvane unknown"))) << logged.toStdString();
}

namespace {

// Every entry under the folder, itself included, with its owner, mode, size and change time: what a use
// of it would change.
QStringList folderState(const QString &folder)
{
    QStringList state;
    const auto add = [&state](const QString &path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        state.push_back(QStringLiteral("%1 %2 %3 %4 %5.%6")
                            .arg(path)
                            .arg(info.st_uid)
                            .arg(info.st_mode, 0, 8)
                            .arg(info.st_size)
                            .arg(info.st_mtim.tv_sec)
                            .arg(info.st_mtim.tv_nsec));
    };
    add(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) add(entries.next());
    state.sort();
    return state;
}

QMap<QString, QString> programEnvironment(const QString &base, const QString &root)
{
    return {{QStringLiteral("HOME"), base + QStringLiteral("/home")},
            {QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config")},
            {QStringLiteral("ORVANE_DATA_ROOT"), root},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
}

bool changeOwner(const QString &path, uid_t user)
{
    return ::lchown(QFile::encodeName(path).constData(), user, gid_t(user)) == 0;
}

} // namespace

// A data folder that is not this user's alone is refused before anything in it is read, locked or
// written: the copy says which folder and why, on stderr and in the launch gate's alert, and fails.
TEST(LaunchGateProgram, ADataFolderThatIsNotTheUsersAloneIsRefusedBeforeAnythingInItIsUsed)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    // Open to everyone, as /tmp is: another user can make a folder in it first.
    const QString shared = base + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    const bool root = ::getuid() == 0;

    const QString alone = QStringLiteral(" Orvane keeps its data only in a folder of your own; nothing in it was read or changed.\n");
    const struct {
        const char *name;
        bool needsAnotherUser;
        std::function<QString()> make;
        QString said;
    } cases[] = {
        {"a folder another user made first where the data folder goes", true,
         [&] {
             const QString folder = shared + QStringLiteral("/orvane-a");
             const pid_t maker = runAsStranger([path = QFile::encodeName(folder)] { return ::mkdir(path.constData(), 0755) == 0 ? 0 : 2; });
             EXPECT_EQ(exitStatusOf(maker), 0) << "100: not another user";
             return folder;
         },
         QStringLiteral("The data folder \u201C%1/orvane-a\u201D belongs to user nobody.").arg(shared) + alone},
        {"another user's data folder as Orvane makes it", true,
         [&] {
             const QString folder = shared + QStringLiteral("/theirs");
             EXPECT_TRUE(QDir().mkpath(folder));
             platform::atomicReplace(folder + QStringLiteral("/preferences.json"), "{}", 0600);
             EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
             EXPECT_TRUE(changeOwner(folder + QStringLiteral("/preferences.json"), strangerID));
             EXPECT_TRUE(changeOwner(folder, strangerID));
             return folder;
         },
         QStringLiteral("The data folder \u201C%1/theirs\u201D belongs to user nobody.").arg(shared) + alone},
        {"a folder of this user's that others can write", false,
         [&] {
             const QString folder = base + QStringLiteral("/open");
             EXPECT_TRUE(QDir().mkpath(folder));
             EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
             return folder;
         },
         QStringLiteral("Other users can change the data folder \u201C%1/open\u201D (its permissions are 0777).").arg(base) + alone},
        {"a folder of this user's that another group can write", true,
         [&] {
             const QString folder = base + QStringLiteral("/grouped");
             EXPECT_TRUE(QDir().mkpath(folder));
             EXPECT_EQ(::lchown(QFile::encodeName(folder).constData(), ::getuid(), gid_t(strangerID)), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
             return folder;
         },
         QStringLiteral("Other users can change the data folder \u201C%1/grouped\u201D (its permissions are 0770).").arg(base) + alone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAnotherUser && !root) continue;
        const QString folder = c.make();
        const QStringList before = folderState(folder);
        const Ran ran = runOrvane({QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")}, programEnvironment(base, folder), c.said);
        EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
        const QString said = QString::fromLocal8Bit(ran.err);
        EXPECT_TRUE(said.contains(c.said)) << ran.err.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Workspace ready"))) << "the copy went no further than the gate";
        EXPECT_EQ(folderState(folder), before) << "nothing in the folder was made or changed";
    }
}

// Another user who opened the data folder while it was readable (a user's own mkdir makes it 0755) and
// holds a lock on it keeps no copy from starting: the lock is on a file of the user's own inside, which
// that user can neither open nor lock once the folder is the user's alone. A lock file that was open to
// others and that such a user still holds is refused with whose it is.
TEST(LaunchGateProgram, AnotherUserWhoHoldsTheDataFolderOpenCannotKeepTheCopyFromStarting)
{
    if (::getuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    const QString root = base + QStringLiteral("/root");
    ASSERT_EQ(::mkdir(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    const QByteArray rootPath = QFile::encodeName(root);
    const QString lockPath = root + QLatin1Char('/') + QLatin1String(SingleInstance::lockFileName);

    // The other user's process: opens the folder and locks it, says so, then on a word tries the lock
    // file through that descriptor. Its status: 0 when it could not open it, 3 when it could.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t stranger = runAsStranger([&] {
        ::close(ready[0]);
        ::close(go[1]);
        const int folder = ::open(rootPath.constData(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) != 0) return 2;
        if (::write(ready[1], "r", 1) != 1) return 2;
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) return 2;
        const int lock = ::openat(folder, SingleInstance::lockFileName, O_RDONLY);
        return lock < 0 && errno == EACCES ? 0 : 3;
    });
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not lock the folder";
    ::close(ready[0]);

    const Ran launched = launchUntilReadyThenTerminate(base, base + QStringLiteral("/config"), root);
    EXPECT_EQ(launched.status, 0) << launched.err.toStdString();
    EXPECT_TRUE(launched.err.contains("Workspace ready=true")) << launched.err.toStdString();
    EXPECT_EQ(testing_support::openToOthers(root), QStringList());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    EXPECT_EQ(exitStatusOf(stranger), 0) << "3: the other user opened the lock file, 2: it could not take part, 100: not another user";

    // A lock file left open to others, held by another user's process that opened it then.
    ASSERT_EQ(::chmod(rootPath.constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lockPath).constData(), 0644), 0);
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const QByteArray lockFile = QFile::encodeName(lockPath);
    const pid_t holder = runAsStranger([&] {
        ::close(held[0]);
        const int lock = ::open(lockFile.constData(), O_RDONLY);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 2;
        if (::write(held[1], "r", 1) != 1) return 2;
        ::pause();
        return 0;
    });
    ::close(held[1]);
    ASSERT_EQ(::read(held[0], &byte, 1), 1) << "the other user could not lock the file";
    ::close(held[0]);
    const auto stopHolder = qScopeGuard([holder] {
        ::kill(holder, SIGKILL);
        exitStatusOf(holder);
    });
    const QString sentence = QStringLiteral("A process of user nobody (%1) holds the lock of the data folder \u201C%2\u201D, so no copy of "
                                            "Orvane of yours can open it.\n")
                                 .arg(holder)
                                 .arg(root);
    const Ran refused = runOrvane({QStringLiteral("--open-project"), QStringLiteral("/p/App.xcodeproj")}, programEnvironment(base, root), sentence);
    EXPECT_EQ(refused.status, 1) << refused.err.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(refused.err).contains(sentence)) << refused.err.toStdString();
}

// The alert of a refused launch: the gate holds the launch in it, as it does a blocked preparation, so a
// copy started from the desktop says why it did not open; Quit Orvane ends it with status 1.
TEST_F(GateSeams, ARefusedLaunchIsHeldInTheGatesAlert)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    LaunchGate::seams().timing.publishWait = std::chrono::milliseconds(100);
    LaunchGate::seams().timing.handOverWait = std::chrono::milliseconds(100);

    // A holder of the lock alone, which never publishes a name.
    const QString held = base + QStringLiteral("/held");
    ASSERT_TRUE(QDir().mkpath(held));
    const int lock = ::open(QFile::encodeName(held + QLatin1Char('/') + QLatin1String(SingleInstance::lockFileName)).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    const auto closeLock = qScopeGuard([lock] { ::close(lock); });
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const QString open = base + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    const struct {
        const char *name;
        QString root;
        QString title;
        QString message;
    } cases[] = {
        {"the copy that holds the folder does not listen", held, QStringLiteral("Orvane is already open"),
         QStringLiteral("Orvane is already open with the data folder %1, but this copy could not hand its arguments to it. The copy that "
                        "holds the data folder does not listen for other copies. Nothing was opened.")
             .arg(held)},
        {"others can change the folder", open, QStringLiteral("Orvane cannot use its data folder"),
         QStringLiteral("Other users can change the data folder \u201C%1\u201D (its permissions are 0777). Orvane keeps its data only in a "
                        "folder of your own; nothing in it was read or changed.")
             .arg(open)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const testing_support::ScopedVariable dataRoot("ORVANE_DATA_ROOT", QFile::encodeName(c.root));
        script.clear();
        round = 0;
        revealed.clear();
        script.push_back([&c](QMessageBox &alert) {
            EXPECT_EQ(alert.objectName(), QStringLiteral("launch-blocked"));
            EXPECT_EQ(alert.text(), c.title);
            EXPECT_EQ(alert.informativeText(), c.message);
            EXPECT_EQ(visibleButtons(alert), (QStringList{QStringLiteral("launch-quit=Quit Orvane"), QStringLiteral("launch-show-in-finder=Show in File Manager"),
                                                          QStringLiteral("launch-try-again=Try Again")}));
            press(alert, "launch-show-in-finder");
        });
        script.push_back([](QMessageBox &alert) { press(alert, "launch-quit"); });
        int status = -1;
        try {
            LaunchGate::run();
            ADD_FAILURE() << "the gate let the launch through";
        } catch (const GateExited &exited) {
            status = exited.status;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(round, 2u);
        EXPECT_EQ(revealed, (std::vector<QStringList>{{c.root}}));
        EXPECT_FALSE(LaunchGate::prepared().has_value());
    }
}

// What a copy that cannot hand over says names what it found in the data folder; it looks again while
// the holder may still be publishing its name.
TEST(SingleInstance, AHandOverThatFailsSaysWhatItFoundAndOneThatWaitsFindsANameMadeLater)
{
    QTemporaryDir temp;
    const QString root = QDir(temp.path()).canonicalPath() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString published = root + QLatin1Char('/') + QLatin1String(SingleInstance::nameFileName);
    const QByteArray publishedPath = QFile::encodeName(published);
    const QString file = QStringLiteral("The data folder\u2019s \u201Chandover-socket\u201D");
    const QString notListening = QStringLiteral("The copy that holds the data folder does not listen for other copies.");
    const QByteArray unbound = QStringLiteral("orvane-%1-%2\n").arg(::getuid()).arg(QString(64, QLatin1Char('0'))).toLatin1();
    const struct {
        const char *name;
        bool needsAnotherUser;
        std::function<void()> make;
        QString said;
    } cases[] = {
        {"nothing published", false, [] {}, notListening},
        {"a name nothing is bound to", false, [&] { platform::atomicReplace(published, unbound, 0600); }, notListening},
        {"a symbolic link to a name", false,
         [&] {
             platform::atomicReplace(root + QStringLiteral("/elsewhere"), unbound, 0600);
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), published));
         },
         file + QStringLiteral(" is a symbolic link, not a name the copy that holds it published.")},
        {"a named pipe", false, [&] { ASSERT_EQ(::mkfifo(publishedPath.constData(), 0600), 0); }, file + QStringLiteral(" is not a file.")},
        {"a file of 1 MiB", false, [&] { platform::atomicReplace(published, QByteArray(1 << 20, 'a'), 0600); },
         file + QStringLiteral(" holds no name of a copy of Orvane.")},
        {"another user's file", true,
         [&] {
             platform::atomicReplace(published, unbound, 0600);
             ASSERT_TRUE(changeOwner(published, strangerID));
         },
         file + QStringLiteral(" belongs to user nobody.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAnotherUser && ::getuid() != 0) continue;
        ::unlink(publishedPath.constData());
        c.make();
        EXPECT_EQ(SingleInstance::handOver(root, {QStringLiteral("x")}, std::chrono::milliseconds(100), std::chrono::milliseconds(100)), c.said);
        // Only a name of this user's own file is read as one.
        EXPECT_EQ(SingleInstance::publishedName(root).has_value(), c.name == std::string_view("a name nothing is bound to"));
    }
    ::unlink(publishedPath.constData());

    // A holder whose name is not there yet: the hand-over, off this thread so the holder can answer on
    // it, waits until the name comes.
    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    auto holder = SingleInstance::claim(root, &claim);
    ASSERT_EQ(claim, SingleInstance::Claim::held);
    ASSERT_TRUE(holder->listening()) << holder->listenFailure().toStdString();
    QSignalSpy received(holder.get(), &SingleInstance::argumentsReceived);
    const QString aside = root + QStringLiteral("/aside");
    ASSERT_TRUE(QFile::rename(published, aside));
    std::atomic<bool> done{false};
    std::optional<QString> failure = QStringLiteral("not yet");
    std::thread second([&] {
        failure = SingleInstance::handOver(root, {QStringLiteral("--open-project"), QStringLiteral("/p/Late.xcodeproj")},
                                           std::chrono::milliseconds(60'000), std::chrono::milliseconds(60'000));
        done = true;
    });
    const auto joinSecond = qScopeGuard([&second] { second.join(); });
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_FALSE(done) << "it did not wait";
    ASSERT_TRUE(QFile::rename(aside, published));
    ASSERT_TRUE(testing_support::spinUntil([&] { return done.load(); }));
    EXPECT_EQ(failure, std::nullopt);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.back()[0].toStringList(), (QStringList{QStringLiteral("--open-project"), QStringLiteral("/p/Late.xcodeproj")}));
}

// Two copies on one data folder started at the same moment, round after round: whichever takes the folder
// first, the other hands its arguments to it and ends with status 0, never with "does not listen".
TEST(LaunchGateProgram, TwoCopiesStartedAtTheSameMomentOneHandsOverToTheOtherEveryTime)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    constexpr int rounds = 20;
    int handedOver = 0;
    for (int roundNumber = 0; roundNumber < rounds; ++roundNumber) {
        SCOPED_TRACE(roundNumber);
        const QString root = base + QStringLiteral("/root-%1").arg(roundNumber);
        // Both children wait in bash (which takes descriptors of any number) on one pipe before they
        // become the program: when this process closes its end, both go at once. (QProcess waits until a
        // child runs its program, so the wait cannot come before that.)
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const auto closeGate = qScopeGuard([&gate] {
            for (int &end : gate)
                if (end >= 0) ::close(std::exchange(end, -1));
        });
        const QString wait = QStringLiteral("exec %2>&-; read -r _ <&%1; exec %1<&- \"$0\" \"$@\"").arg(gate[0]).arg(gate[1]);
        QProcess copies[2];
        QByteArray errors[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
            environment.insert(QString::fromLatin1(orvane::ZembraServices::standInVariable), orvane::ZembraServices::unreachableBaseURL().toString());
            const QMap<QString, QString> extra = programEnvironment(base, root);
            for (auto it = extra.cbegin(); it != extra.cend(); ++it) environment.insert(it.key(), it.value());
            copies[i].setProcessEnvironment(environment);
            copies[i].start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), wait, QStringLiteral(ORVANE_EXECUTABLE_PATH), QStringLiteral("--open-project"),
                                                        QStringLiteral("/p/Copy%1.xcodeproj").arg(i)});
            ASSERT_TRUE(copies[i].waitForStarted());
        }
        ::close(std::exchange(gate[0], -1));
        ::close(std::exchange(gate[1], -1));
        const auto read = [&] {
            for (int i = 0; i < 2; ++i) errors[i] += copies[i].readAllStandardError();
            return errors[0].size() + errors[1].size();
        };
        const auto ended = [&copies](int i) { return copies[i].state() == QProcess::NotRunning; };
        // A copy that could not hand over says so and holds its launch in the alert.
        const auto refused = [&errors](int i) { return errors[i].contains("could not hand"); };
        ASSERT_TRUE(testing_support::spinWhileProgressing([&] { return ended(0) || ended(1) || refused(0) || refused(1); }, read));
        const int second = ended(0) || refused(0) ? 0 : 1;
        const int first = 1 - second;
        // A request to quit ends the holder, and the alert of a copy that was refused.
        for (QProcess &copy : copies)
            if (copy.state() != QProcess::NotRunning) copy.terminate();
        ASSERT_TRUE(testing_support::spinWhileProgressing([&] { return ended(0) && ended(1); }, read));
        read();
        const bool handed = copies[second].exitStatus() == QProcess::NormalExit && copies[second].exitCode() == 0;
        EXPECT_TRUE(handed) << errors[second].toStdString();
        if (handed) ++handedOver;
        EXPECT_FALSE(errors[second].contains("could not hand")) << errors[second].toStdString();
        EXPECT_EQ(copies[first].exitStatus(), QProcess::NormalExit) << errors[first].toStdString();
    }
    EXPECT_EQ(handedOver, rounds);
}
