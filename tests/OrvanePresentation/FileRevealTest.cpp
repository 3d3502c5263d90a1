/*
 * Tests how a file is revealed: the file manager is asked over D-Bus with an encoded file URI, and
 * the containing folder is opened when it does not take the request. The simpler cases only record
 * what is asked; the others start a private dbus-daemon, and one also an Xvfb display, with the
 * test playing the file manager. That service answers only while the test's event loop runs, so
 * these tests must pump events until the answer is in. The last two go through the application
 * model and check the message the user gets.
 */
#include "OrvanePresentation/AppModel/FileReveal.h"

#include "ConsoleModelFixture.h"
#include "OrvanePresentation/AppModel/ArtifactEffects.h"

#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtGui/QDesktopServices>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Records what revealing asks of the desktop; the file manager answers as told.
class RevealRecordingDesktop final : public RevealDesktop {
public:
    explicit RevealRecordingDesktop(bool fileManagerAnswers) : m_answers(fileManagerAnswers) {}

    void showItems(const QStringList &uris, const QString &startupId, std::function<void(bool)> answered) override
    {
        shown.push_back(uris);
        startupIds.push_back(startupId);
        // Answered before returning, so the tests using this desktop need no event loop.
        answered(m_answers);
    }
    bool openUrl(const QUrl &url) override
    {
        // Only recorded, and reported as opened, so no real handler is started.
        opened.push_back(url);
        return true;
    }

    QList<QStringList> shown;
    QStringList startupIds;
    QList<QUrl> opened;

private:
    bool m_answers;
};

// The bus desktop, with the answers it gave.
class ObservedDesktop final : public RevealDesktop {
public:
    // Passes every request on to the wrapped desktop and notes the answers on their way back,
    // which gives the tests something to wait for.
    explicit ObservedDesktop(std::shared_ptr<RevealDesktop> inner) : m_inner(std::move(inner)) {}

    void showItems(const QStringList &uris, const QString &startupId, std::function<void(bool)> answered) override
    {
        // The callback holds a plain pointer to this object, so the object must live until the
        // answer arrives. Recording and forwarding happen in one go: once a waiting test sees the
        // answer, the fallback has already run.
        m_inner->showItems(uris, startupId, [this, answered = std::move(answered)](bool shown) {
            answers.push_back(shown);
            answered(shown);
        });
    }
    bool openUrl(const QUrl &url) override { return m_inner->openUrl(url); }

    // Stays empty while a call is pending, which tells "not answered yet" from "refused".
    QList<bool> answers;

private:
    std::shared_ptr<RevealDesktop> m_inner;
};

// Stands for the desktop's default handler of file locations.
class FileOpener : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process, and Qt finds the slot by the name given
    // here, so the two must be renamed together.
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Qt keeps only a pointer to the handler object, so the registration must end with it.
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.push_back(url); }
};

// The file manager's side of the protocol, on a bus of the test's own.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> items;
    QStringList startupIds;

public Q_SLOTS:
    // Qt D-Bus matches an incoming call by slot name and argument types, here a string list and a
    // string. Changing either would make the call fail as an unknown method.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        items.push_back(uris);
        startupIds.push_back(startupId);
    }
};

// A server of the test's own that prints a line once it serves (its address, its display), stopped at
// the end.
class PrintingServer {
public:
    // Blocks until the first full line is printed, the process ends or the limit passes. In the
    // last two cases the line stays empty, and the tests check for that before going on.
    PrintingServer(const QString &executable, const std::function<QStringList(const QString &folder)> &arguments)
    {
        // GoogleTest's fatal assertions cannot be used in a constructor, so the failure is
        // recorded and the object left without a process, which the destructor allows for.
        if (!QFileInfo::exists(executable)) {
            ADD_FAILURE() << executable.toStdString() << " is not installed (scripts/setup installs it)";
            return;
        }
        // The output callback gets its own share of the state, so a chunk that arrives late never
        // reaches into a destroyed object.
        auto state = m_state;
        m_process = ManagedProcess::start(executable, arguments(m_folder.path()), m_folder.path(), systemEnvironment(),
                                          [state](const QString &stream, const QByteArray &chunk) {
                                              std::lock_guard lock(state->mutex);
                                              // Only stdout is kept; both servers are told to
                                              // write their line to descriptor 1, and other output
                                              // must not mix with it.
                                              if (stream == QLatin1String("stdout")) state->printed.append(chunk);
                                              state->changed.notify_all();
                                          });
        m_process->closeInput();
        // The limit only keeps a broken server from hanging the test.
        std::unique_lock lock(m_state->mutex);
        // Waits for the newline and not just for any output, since a chunk may end in the middle
        // of a line: "9" followed by "9\n" must give "99".
        if (m_state->changed.wait_for(lock, 60s, [this] { return m_state->printed.contains('\n') || m_process->hasFinished(); }) &&
            m_state->printed.contains('\n'))
            line = QString::fromUtf8(m_state->printed.left(m_state->printed.indexOf('\n')));
    }
    ~PrintingServer()
    {
        // The destructor's body runs before the members go, so the server is stopped while its
        // folder still exists.
        if (m_process) m_process->stop();
    }

    // Copied into a map so that a caller can change entries for a child process without touching
    // the test's own environment.
    static QMap<QString, QString> systemEnvironment()
    {
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) environment.insert(name, system.value(name));
        return environment;
    }

    // Empty until it serves.
    QString line;

private:
    // The mutex guards the printed bytes, which the output callback appends to while the
    // constructor waits on the condition.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QByteArray printed;
    };
    // Working directory of the server and, for the bus, the place of its socket. Declared first
    // and so removed last, after the process handle.
    QTemporaryDir m_folder;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<ManagedProcess> m_process;
};

// A private message bus: a dbus-daemon of the test's own.
class PrivateBus {
public:
    PrivateBus()
        : m_server(QStringLiteral("/usr/bin/dbus-daemon"), [](const QString &folder) {
              // The socket lies in the server's own temporary folder, so buses of parallel tests
              // do not meet. Without --nofork the daemon could detach, and stopping the started
              // process would not end it.
              return QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/bus"), QStringLiteral("--print-address=1")};
          })
    {
        // The address is the one the daemon printed, so having one means that it came up.
        address = m_server.line;
        listening = !address.isEmpty();
    }

    QString address;
    bool listening = false;

private:
    // Keeps the daemon running as long as this object. Tests therefore declare the bus before its
    // connections, which then close first.
    PrintingServer m_server;
};

// A connection that lasts as long as the object.
class BusConnection {
public:
    // Qt keeps connections in a table by name for the whole process, and connecting under a name
    // in use returns the existing connection. Two connections alive together need different names.
    BusConnection(const QString &address, const QString &name) : m_name(name), connection(QDBusConnection::connectToBus(address, name)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_name); }

private:
    QString m_name;

public:
    QDBusConnection connection;
};

// Returns quietly when the limit passes, so the caller must check afterwards that its condition
// was met.
void runEventLoopUntil(const std::function<bool()> &done)
{
    // Bounded only so that a broken bus fails the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

// Runs every path twice, once with a file manager that takes the request and once with one that
// refuses, to check the URI and the fallback folder.
TEST(FileReveal, AskTheFileManagerForTheItemAsAnEncodedFileUri)
{
    struct Case {
        QString path;
        QString uri;
        QString folder;
    };
    // A raw "#" or "?" would begin a fragment or a query, so both must be escaped. A trailing
    // slash is dropped, which shows the folder "/data/Orvane" within "/data" instead of opening
    // it, and dot segments are resolved first.
    const std::vector<Case> cases = {
        {QStringLiteral("/data/sessions/run-1/console.txt"), QStringLiteral("file:///data/sessions/run-1/console.txt"),
         QStringLiteral("/data/sessions/run-1")},
        {QStringLiteral("/home/me/My Logs/ünïcode ✓.txt"), QStringLiteral("file:///home/me/My%20Logs/%C3%BCn%C3%AFcode%20%E2%9C%93.txt"),
         QStringLiteral("/home/me/My Logs")},
        {QStringLiteral("/tmp/odd#name?.log"), QStringLiteral("file:///tmp/odd%23name%3F.log"), QStringLiteral("/tmp")},
        {QStringLiteral("/data/Orvane/"), QStringLiteral("file:///data/Orvane"), QStringLiteral("/data")},
        {QStringLiteral("/data/./x/../Orvane"), QStringLiteral("file:///data/Orvane"), QStringLiteral("/data")},
    };
    for (const Case &c : cases) {
        auto desktop = std::make_shared<RevealRecordingDesktop>(true);
        FileReveal(desktop).reveal(QUrl::fromLocalFile(c.path));
        EXPECT_EQ(desktop->shown, QList<QStringList>{{c.uri}}) << c.path.toStdString();
        EXPECT_EQ(desktop->startupIds, QStringList{QString()});
        EXPECT_TRUE(desktop->opened.isEmpty()) << "the file manager answered";
        EXPECT_EQ(FileReveal::itemUri(QDir::cleanPath(c.path)), c.uri);
        // Decoding the URI must lead back to the cleaned path, which guards against escaping
        // twice.
        EXPECT_EQ(QUrl(c.uri).toLocalFile(), QDir::cleanPath(c.path)) << "the URI names the same file";

        auto withoutFileManager = std::make_shared<RevealRecordingDesktop>(false);
        FileReveal(withoutFileManager).reveal(QUrl::fromLocalFile(c.path));
        // The fallback opens the parent and cannot point out the item itself.
        EXPECT_EQ(withoutFileManager->opened, QList<QUrl>{QUrl::fromLocalFile(c.folder)}) << c.path.toStdString();
    }
}

TEST(FileReveal, IgnoresWhatIsNotALocalFile)
{
    // A refusing file manager is used so that both routes would leave a trace: a request let
    // through would also open a folder.
    auto desktop = std::make_shared<RevealRecordingDesktop>(false);
    const FileReveal reveal(desktop);
    reveal.reveal(QUrl(QStringLiteral("https://example.invalid/a.txt")));
    reveal.reveal(QUrl());
    // This one has the file scheme but no absolute path, and is ignored for that reason.
    reveal.reveal(QUrl::fromLocalFile(QStringLiteral("relative/a.txt")));
    EXPECT_TRUE(desktop->shown.isEmpty());
    EXPECT_TRUE(desktop->opened.isEmpty());
}

TEST(FileReveal, WithoutABusTheContainingFolderIsOpenedAtOnce)
{
    // Must exist before the reveal below, as it catches the folder that would otherwise go to the
    // system's handler.
    FileOpener opener;
    const QString name = QStringLiteral("absent-bus");
    BusConnection absent(QStringLiteral("unix:path=/nonexistent/orvane-test-bus"), name);
    ASSERT_FALSE(absent.connection.isConnected());

    // Left empty at first, so that a missing answer is not taken for a refusal.
    std::optional<bool> answer;
    busRevealDesktop(absent.connection)->showItems({QStringLiteral("file:///tmp/a")}, QString(), [&](bool shown) { answer = shown; });
    EXPECT_EQ(answer, false) << "answered before returning";

    // No event loop runs here: the folder must already have been opened when the call returns.
    FileReveal(busRevealDesktop(absent.connection)).reveal(QUrl::fromLocalFile(QStringLiteral("/tmp/some folder/run.log")));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/some folder"))});
}

// Runs the real D-Bus call both ways on one bus, first with nobody owning the file manager's name
// and then with the service in place.
TEST(FileReveal, TheFileManagerOnTheBusReceivesShowItems)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.listening);
    // Both ends live in this process, but on separate connections, so the call really travels
    // through the daemon.
    BusConnection serviceSide(bus.address, QStringLiteral("file-manager"));
    BusConnection clientSide(bus.address, QStringLiteral("orvane"));
    ASSERT_TRUE(serviceSide.connection.isConnected());
    ASSERT_TRUE(clientSide.connection.isConnected());

    // Nobody owns the file manager's name yet: the folder is opened instead.
    {
        // The inner scope ends this registration before the next opener is created. If the two
        // overlapped, the destructor of the first would remove the handler of the second.
        FileOpener opener;
        auto desktop = std::make_shared<ObservedDesktop>(busRevealDesktop(clientSide.connection));
        FileReveal(desktop).reveal(QUrl::fromLocalFile(QStringLiteral("/tmp/Ünï code/run.log")));
        EXPECT_TRUE(desktop->answers.isEmpty()) << "the call is answered later, never blocking";
        runEventLoopUntil([&] { return !desktop->answers.isEmpty(); });
        EXPECT_EQ(desktop->answers, QList<bool>{false});
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/Ünï code"))});
    }

    FileManagerService service;
    // The object is registered before the name, so the name is never owned without something there
    // to answer.
    ASSERT_TRUE(serviceSide.connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    FileOpener opener;
    auto desktop = std::make_shared<ObservedDesktop>(busRevealDesktop(clientSide.connection));
    // The FileReveal is a temporary and is gone before the answer arrives, so a pending call must
    // not depend on it.
    FileReveal(desktop).reveal(QUrl::fromLocalFile(QStringLiteral("/tmp/Ünï code/run.log")));
    FileReveal(desktop).reveal(QUrl::fromLocalFile(QStringLiteral("/tmp/a b/c.txt")));
    // Both calls are under way together; their answers are counted, and the service sees them in
    // the order sent.
    runEventLoopUntil([&] { return desktop->answers.size() == 2; });
    EXPECT_EQ(desktop->answers, (QList<bool>{true, true}));
    EXPECT_EQ(service.items, (QList<QStringList>{{QStringLiteral("file:///tmp/%C3%9Cn%C3%AF%20code/run.log")},
                                                 {QStringLiteral("file:///tmp/a%20b/c.txt")}}));
    EXPECT_EQ(service.startupIds, (QStringList{QString(), QString()}));
    EXPECT_TRUE(opener.opened.isEmpty()) << "the file manager took both";
}

// The model's Reveal Log through the live effects on a bus of the test's own: without a file manager
// (and, in this program without a GUI, without an opener) it says so; with one, the file manager gets the log.
class BusRevealTest : public console_fixture::ConsoleModelTest {};

// Reveals the same log twice through the model, before and after a file manager joins the bus, and
// compares the feedback.
TEST_F(BusRevealTest, RevealLogSaysWhetherTheFileManagerShowedIt)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.listening);
    BusConnection serviceSide(bus.address, QStringLiteral("model-file-manager"));
    BusConnection clientSide(bus.address, QStringLiteral("model-orvane"));
    ASSERT_TRUE(clientSide.connection.isConnected());
    SessionStore store(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}, {"targetName", "App"}}, false);
    // Gives the finished run a console log to reveal.
    store.appendStream(QStringLiteral("stdout"), "hello\n");
    store.finish(QStringLiteral("exited"));
    const QString log = filePath(store.artifacts().transcriptURL());

    auto model = makeModel();
    // Ties the live effects to the private bus, so that the session's real file manager is not
    // asked.
    model->setArtifactEffects(ArtifactEffects::live(FileReveal(busRevealDesktop(clientSide.connection))));
    // Waits for the end of the action as well as for feedback, because the second call may still
    // find the feedback of the first. A failed assertion in here leaves only the lambda, not the
    // test.
    const auto reveal = [&] {
        model->performArtifactAction(RunArtifactAction::reveal, store.id());
        runEventLoopUntil([&] { return !model->artifactBusySessionID() && model->artifactFeedback(); });
        ASSERT_TRUE(model->artifactFeedback());
    };

    reveal();
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Could not open the file manager."));
    EXPECT_EQ(model->artifactFeedback()->path, log) << "the path stays to be copied";
    EXPECT_FALSE(model->artifactFeedback()->issues.isEmpty()) << "it stays until dismissed";

    FileManagerService service;
    ASSERT_TRUE(serviceSide.connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    reveal();
    EXPECT_EQ(service.items, QList<QStringList>{{FileReveal::itemUri(log)}});
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Log revealed in File Manager"));
    EXPECT_TRUE(model->artifactFeedback()->issues.isEmpty());
    // Lets the model's remaining tasks end while the store and the bus they may use still exist.
    testing_support::waitFor(model->finishOwnedTasks());
}

// The same in a GUI application on a real X display (Xvfb) with no desktop around it: the opener the
// display offers opens nothing, which is said; a file manager on the session bus gets the log.
TEST(FileReveal, OnAnXDisplayRevealLogSaysWhetherTheFileManagerShowedIt)
{
    // Xvfb picks a free display itself and prints its number, so no fixed number can clash with a
    // running server. A printed "99" becomes ":99" in the helper's environment.
    PrintingServer display(QStringLiteral("/usr/bin/Xvfb"), [](const QString &) {
        // It never resets when its last client leaves: a client connecting during a reset is turned away.
        return QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    });
    ASSERT_FALSE(display.line.isEmpty()) << "Xvfb did not start";
    PrivateBus bus;
    ASSERT_TRUE(bus.listening);
    BusConnection serviceSide(bus.address, QStringLiteral("display-file-manager"));
    ASSERT_TRUE(serviceSide.connection.isConnected());

    // The program's model in a program of its own; the test's loop serves the file manager meanwhile.
    const auto reveal = [&] {
        // A new folder for each call, removed on return. The log path the helper printed then
        // names a deleted file, so it can only be compared as text.
        QTemporaryDir root;
        QMap<QString, QString> environment = PrintingServer::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display.line.trimmed());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        // No desktop and no opener: what a bare X session offers.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            environment.remove(QLatin1String(name));
        // The folder holds no programs when the helper starts, so an opener looked up by name is
        // not found.
        environment.insert(QStringLiteral("PATH"), root.path());
        // Shared with the output callback, which may still hold it after this lambda has returned;
        // the mutex guards the bytes.
        auto printed = std::make_shared<std::pair<std::mutex, QByteArray>>();
        auto helper = ManagedProcess::start(QStringLiteral(GUI_EFFECTS_HELPER_PATH), {QStringLiteral("--reveal"), root.path()}, root.path(),
                                            environment, [printed](const QString &stream, const QByteArray &chunk) {
                                                std::lock_guard lock(printed->first);
                                                if (stream == QLatin1String("stdout")) printed->second.append(chunk);
                                            });
        helper->closeInput();
        // Pumps events instead of blocking, because the helper's request to the file manager is
        // answered by this very loop.
        runEventLoopUntil([&] { return helper->hasFinished(); });
        helper->wait(60);
        std::lock_guard lock(printed->first);
        // The helper prints the message and then the path, one to a line. A final newline adds an
        // empty last entry, which is why the checks below ask for at least two entries and not
        // exactly two.
        return QString::fromUtf8(printed->second).split(QLatin1Char('\n'));
    };

    const QStringList alone = reveal();
    ASSERT_GE(alone.size(), 2) << alone.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(alone[0], QStringLiteral("Could not open the file manager.")) << "no success toast";
    EXPECT_TRUE(alone[1].endsWith(QStringLiteral("/console.txt"))) << alone[1].toStdString();

    // Only the second helper finds a file manager; display and bus stay the same, so the different
    // message comes from the service alone.
    FileManagerService service;
    ASSERT_TRUE(serviceSide.connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const QStringList shown = reveal();
    ASSERT_GE(shown.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
    // The expected URI is built from the path this helper printed, since its folder is new on
    // every call.
    EXPECT_EQ(service.items, QList<QStringList>{{FileReveal::itemUri(shown[1])}});
    EXPECT_EQ(shown[0], QStringLiteral("Log revealed in File Manager"));
}

#include "FileRevealTest.moc"
