#include "EngineFolderSupport.h"
#include "RemoteConnectionSupport.h"
#include "RemoteSupport.h"
#include "TavrinRemote/RemoteHandshake.h"
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinTransport/ClientSupport.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <csignal>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
namespace loopnet = orvane::tailnet;

namespace {

struct EngineRig {
    // No control plane: the nodes' network is this process's own.
    static inline const QString control = QStringLiteral("http://127.0.0.1:9/api");
    // Declared before the engine and so destroyed after it: the node folders still exist while the
    // engine is torn down. The destructor's reset runs before either of them goes.
    QTemporaryDir folder;
    EmbeddedTailnetEngine engine{loopnet::standInCalls(), std::chrono::milliseconds(10)};

    EngineRig() { loopnet::reset(); }
    ~EngineRig() { loopnet::reset(); }

    // Starts a node without bringing it up, for tests that work on the log or on up() itself. The
    // node's folder is named after it, so two nodes of one rig need different names.
    std::shared_ptr<TailnetNodeHandle> start(const QString &name)
    {
        return testing_support::waitFor(engine.start({name, folder.filePath(name), QStringLiteral("lakey-standin0123"), control, false}));
    }
    std::shared_ptr<TailnetNodeHandle> startUp(const QString &name)
    {
        auto node = start(name);
        testing_support::waitFor(node->up());
        return node;
    }
};

// Collects up to count events and stops early if the stream ends. On a stream that stays open,
// asking for more events than arrive would keep waiting, so callers pass the exact number unless
// the node has been closed.
QList<TailnetEngineEvent> takeEvents(std::shared_ptr<TailnetNodeHandle> node, int count)
{
    // The node and the count are parameters because a coroutine keeps copies of its parameters in
    // its own frame, while captures would stay in the lambda object.
    auto take = [](std::shared_ptr<TailnetNodeHandle> node, int count) -> QCoro::Task<QList<TailnetEngineEvent>> {
        QList<TailnetEngineEvent> taken;
        while (taken.size() < count) {
            const std::optional<TailnetEngineEvent> event = co_await node->events().next();
            if (!event) break;
            taken.append(*event);
        }
        co_return taken;
    };
    return testing_support::waitFor(take(node, count));
}

// Runs a task and gives its failure as text. A RemoteError yields its safe description, such as
// "RemoteError.connectionClosed"; a UserError yields its user text, such as "close: close failed".
// Success yields "<no error>", so a comparison with an expected failure does not pass by accident.
// Other exceptions go through to the test.
template <typename T>
QString failureText(QCoro::Task<T> &&task)
{
    try {
        testing_support::waitFor(std::move(task));
    } catch (const RemoteError &error) {
        return error.safeDescription();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("<no error>");
}

// Sends the same bytes in both directions at once. QCoro tasks begin running when they are called,
// so both sends and B's receive are under way before the first co_await. Awaiting a large send
// first could stall for good, since nobody would be emptying the socket buffers. The result holds
// what A received, then what B received.
QCoro::Task<std::pair<QByteArray, QByteArray>> bothWays(std::shared_ptr<RemoteConnection> a, std::shared_ptr<RemoteConnection> b, QByteArray bytes)
{
    auto aSends = a->send(bytes);
    auto bSends = b->send(bytes);
    auto atB = b->receiveExactly(bytes.size());
    const QByteArray atA = co_await a->receiveExactly(bytes.size());
    const QByteArray received = co_await std::move(atB);
    co_await std::move(aSends);
    co_await std::move(bSends);
    co_return std::pair(atA, received);
}

} // namespace

// The mask keeps the set-id and sticky bits along with the permissions. When stat fails, the
// result is mode_t(-1), which equals no real mode such as 0600, so a missing file fails the
// comparison.
mode_t permissionBits(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

TEST(EmbeddedTailnetEngineTest, WithoutAnEngineNothingStarts)
{
    // An engine built without a call table must report itself unavailable and turn a start into an
    // error that can be shown to the user.
    EmbeddedTailnetEngine none;
    EXPECT_FALSE(none.available());
    EXPECT_EQ(failureText(none.start({QStringLiteral("n"), QStringLiteral("/tmp/n"), std::nullopt, QStringLiteral("http://127.0.0.1:9"), false})),
              QStringLiteral("start: No tailnet engine is available in this build."));
    // The variable belongs to the whole process and steers which library is selected, so its value
    // is kept and written back at the end.
    const QByteArray saved = qgetenv("ORVANE_SERVICES_STANDIN");
    const QString standIn = QStringLiteral("/build/lib/liborvane-tailnet-standin.so");
    const QString configured = QStringLiteral("/opt/engine/libengine.so");
    const struct {
        const char *value;
        bool standIn;
    } rows[] = {{"", false}, {"https://api.example.com/api", false}, {"http://127.0.0.1:4567/api", true}, {"http://localhost:4567/api", true},
                {"http://10.0.0.1:4567/api", false}};
    for (const auto &row : rows) {
        qputenv("ORVANE_SERVICES_STANDIN", row.value);
        EXPECT_EQ(EmbeddedTailnetEngine::selectedLibrary(standIn, configured), row.standIn ? standIn : configured) << row.value;
        EXPECT_EQ(EmbeddedTailnetEngine::selectedLibrary(standIn, QString()), row.standIn ? standIn : QString()) << row.value;
    }
    // Nothing selected: nothing is loaded and no engine runs.
    qputenv("ORVANE_SERVICES_STANDIN", "https://api.example.com/api");
    EXPECT_EQ(EmbeddedTailnetEngine::selectedCalls(standIn, QString()), nullptr);
    qputenv("ORVANE_SERVICES_STANDIN", saved);
}

TEST(EmbeddedTailnetEngineTest, TheLoaderTakesAnEngineLibrarysTableOrSaysWhyNot)
{
    TransportLogCapture log;
    QTemporaryDir scratch;
    const QString notALibrary = scratch.filePath(QStringLiteral("libnot-an-engine.so"));
    QFile written(notALibrary);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("not a shared object\n");
    written.close();
    const QString missing = scratch.filePath(QStringLiteral("libmissing.so"));
    // Qt's own core library, for Qt 6 "libQt6Core.so.6", is a shared object that does load. It
    // gets past the loading step and so reaches the check for the entry point.
    const QString withoutEntry = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.") + QString::number(QT_VERSION_MAJOR);
    // The error is compared as a beginning, because the refusal to load a file goes on with the
    // system's own explanation after the colon.
    const struct {
        QString path;
        QString error;
    } refused[] = {
        {missing, QStringLiteral("The tailnet engine library %1 does not exist.").arg(missing)},
        {QString(), QStringLiteral("The tailnet engine library  does not exist.")},
        {notALibrary, QStringLiteral("The tailnet engine library %1 could not be loaded: ").arg(notALibrary)},
        {withoutEntry, QStringLiteral("The tailnet engine library %1 has no entry point orvane_tailnet_engine_calls.").arg(withoutEntry)},
    };
    for (const auto &row : refused) {
        const EmbeddedTailnetEngine::Library library = EmbeddedTailnetEngine::load(row.path);
        EXPECT_EQ(library.calls, nullptr) << row.path.toStdString();
        EXPECT_TRUE(library.error.startsWith(row.error)) << library.error.toStdString();
        // Each refusal must be logged once as an error, besides being returned.
        EXPECT_EQ(log.lines(LogLevel::error).filter(row.error).size(), 1) << row.error.toStdString();
    }

    // The built stand-in: the copy this program links, so one engine in the process, and it runs nodes.
    const EmbeddedTailnetEngine::Library library = EmbeddedTailnetEngine::load(QStringLiteral(TAILNET_STANDIN_LIBRARY_PATH));
    EXPECT_TRUE(library.error.isEmpty()) << library.error.toStdString();
    // Comparing the table pointers shows that loading by path gave the copy already linked in. A
    // second copy would have state of its own, which the resets here would not reach, so the test
    // stops if they differ.
    ASSERT_EQ(library.calls, loopnet::standInCalls());
    loopnet::reset();
    EmbeddedTailnetEngine engine(library.calls, std::chrono::milliseconds(10));
    EXPECT_TRUE(engine.available());
    auto node = testing_support::waitFor(engine.start({QStringLiteral("a"), scratch.filePath(QStringLiteral("a")), QStringLiteral("lakey-standin0123"),
                                                       EngineRig::control, false}));
    testing_support::waitFor(node->up());
    EXPECT_EQ(testing_support::waitFor(node->addresses()).first, QStringLiteral("127.77.0.1"));
    EXPECT_EQ(testing_support::waitFor(node->status()).backendState, QStringLiteral("running"));
    testing_support::waitFor(node->close());
    loopnet::reset();
}

TEST(EmbeddedTailnetEngineTest, TwoNodesDialAndAcceptWithTheirOwnAddresses)
{
    EngineRig rig;
    auto a = rig.startUp(QStringLiteral("a"));
    auto b = rig.startUp(QStringLiteral("b"));
    // Addresses are handed out in the order the nodes come up.
    EXPECT_EQ(testing_support::waitFor(a->addresses()).first, QStringLiteral("127.77.0.1"));
    EXPECT_EQ(testing_support::waitFor(b->addresses()).first, QStringLiteral("127.77.0.2"));
    auto listener = testing_support::waitFor(b->listen(QStringLiteral("tcp"), 47221));
    // The third argument carries brackets and a port here, yet the connection must report the bare
    // address as its peer.
    auto dialled = testing_support::waitFor(a->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.2:47221"), QStringLiteral("[127.77.0.2]:47221")));
    auto accepted = testing_support::waitFor(listener->accept());
    EXPECT_EQ(dialled->peerAddress(), QStringLiteral("127.77.0.2"));
    EXPECT_EQ(accepted->peerAddress(), QStringLiteral("127.77.0.1"));
    QByteArray bytes(1024 * 1024, '\0');
    // The pattern repeats after 253 bytes, which does not divide the usual block sizes, so lost or
    // swapped blocks show. The byte at 65536, for instance, is 9 and not 0, because 259 times 253
    // is 65527.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 253);
    const auto [atA, atB] = testing_support::waitFor(bothWays(dialled, accepted, bytes));
    EXPECT_EQ(atA, bytes);
    EXPECT_EQ(atB, bytes);

    const TailnetStatus status = testing_support::waitFor(a->status());
    EXPECT_EQ(status.backendState, QStringLiteral("running"));
    EXPECT_EQ(status.addresses, QStringList{QStringLiteral("127.77.0.1")});
    // A node's peers do not include the node itself.
    ASSERT_EQ(status.peers.size(), 1);
    EXPECT_EQ(status.peers[0].hostName, QStringLiteral("b"));
    EXPECT_EQ(failureText(a->dial(QStringLiteral("tcp"), QStringLiteral("192.0.2.1:80"), QStringLiteral("192.0.2.1"))),
              QStringLiteral("dial: dial 192.0.2.1:80: not a loopback tailnet address"));
    listener->close();
    // An accept after the close must report a closed connection, not an engine error.
    EXPECT_EQ(failureText(listener->accept()), QStringLiteral("RemoteError.connectionClosed"));
    EXPECT_TRUE(QFile::exists(rig.folder.filePath(QStringLiteral("a/loopnet.log1.txt"))));
    // The saved node key is its user's alone.
    EXPECT_EQ(permissionBits(rig.folder.filePath(QStringLiteral("a/loopback-node.state"))), 0600);
}

TEST(EmbeddedTailnetEngineTest, LogLinesAreMaskedCutAndWatchedForCrashes)
{
    EngineRig rig;
    TransportLogCapture log;
    // The node is not brought up: its log is read from the start onwards.
    auto node = rig.start(QStringLiteral("a"));
    const int handle = loopnet::startedNodes().last();
    QString words;
    for (int i = 0; i < 200; ++i) words += QStringLiteral("word ");
    // The line written below is "[" and 999 characters, 1,000 in all; what is kept is "[" and 399
    // of them.
    const QString kept = QStringLiteral("[") + words.left(399); // 1,000 characters cut to 400
    // Each row pairs the raw bytes with text the log must contain. A line beginning with "panic:"
    // gets a prefix of its own, a node key loses its digits, and a byte that is not valid UTF-8
    // becomes the replacement character.
    const struct {
        QByteArray written;
        QString logged;
    } rows[] = {
        {"panic: x\n", QStringLiteral("Tailnet engine: panic: x")},
        {"control: key lnodekey:0123abcd in use\n", QStringLiteral("Tailnet: control: key lnodekey:… in use")},
        {"[" + words.toUtf8().left(999) + "\n", kept},
        {"bad \xff byte\r\n", QStringLiteral("bad ") + QChar(0xFFFD) + QStringLiteral(" byte")},
    };
    for (const auto &row : rows) {
        loopnet::writeLog(handle, row.written);
        EXPECT_TRUE(spinUntil([&] { return !log.containing(row.logged).isEmpty(); })) << row.logged.left(40).toStdString();
    }
    // The row above would also be found in a line that had not been cut. Searching for one
    // character more, 401 in all, shows that the cut took place.
    EXPECT_TRUE(log.containing(QStringLiteral("[") + words.left(400)).isEmpty());
    // 70,000 bytes held without a line end are dropped; what follows up to the next one is a line.
    QByteArray unterminated;
    while (unterminated.size() < 70000) unterminated += "z ";
    loopnet::writeLog(handle, unterminated);
    // The reader has to take the whole run before more is written, so that the text is dropped
    // while it still has no line end. Writing on at once could let the two pieces arrive together.
    ASSERT_TRUE(spinUntil([&] { return loopnet::logBacklog(handle) == 0; }));
    loopnet::writeLog(handle, "tail\nafter the dropped text\n");
    EXPECT_TRUE(spinUntil([&] { return !log.containing(QStringLiteral("after the dropped text")).isEmpty(); }));
    EXPECT_TRUE(log.containing(QStringLiteral("z z z")).isEmpty());
    EXPECT_EQ(log.lines(LogLevel::error).filter(QStringLiteral("Tailnet engine: panic: x")).size(), 1);
    // The panic is also delivered as an event. One event is requested because the stream is still
    // open and a second request would wait.
    const QList<TailnetEngineEvent> events = takeEvents(node, 1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], TailnetEngineEvent::panic(QStringLiteral("panic: x")));
}

TEST(EmbeddedTailnetEngineTest, BusMessagesBecomeEventsAndABrokenWatchIsRenewed)
{
    EngineRig rig;
    auto node = rig.startUp(QStringLiteral("a"));
    const int handle = loopnet::startedNodes().last();
    // One bus message gives several events in a fixed order: state, URL, error. The URL contains a
    // key, so the event says only that there is a page to open; the token in the error text is
    // masked.
    loopnet::postBus(handle, "login-required", "http://127.0.0.1/login?authkey=secretsecret", "failed token=abc");
    // A message that carries nothing must add no event, and the expected list below has none for
    // it.
    loopnet::postBus(handle, nullptr, "", "");
    loopnet::dropWatch(handle); // the new watch sends the current state first
    // The five events are "running" from bringing the node up, three from the posted message, and
    // one from the renewed watch. That last one is "running" again, since posting to the bus did
    // not alter the node's own state.
    const QList<TailnetEngineEvent> events = takeEvents(node, 5);
    const QList<TailnetEngineEvent> expected{TailnetEngineEvent::state(QStringLiteral("running")),
                                             TailnetEngineEvent::state(QStringLiteral("login-required")), TailnetEngineEvent::browseToURL(),
                                             TailnetEngineEvent::errorMessage(QStringLiteral("failed token=…")),
                                             TailnetEngineEvent::state(QStringLiteral("running"))};
    EXPECT_EQ(events, expected);
}

TEST(EmbeddedTailnetEngineTest, AFailedWatchOrCloseStillLetsTheNodeRunAndEnd)
{
    EngineRig rig;
    TransportLogCapture log;
    loopnet::StandInFaults faults;
    // The fault has to be in place before the node starts, or the watch would already have been
    // set up.
    faults.failWatch = true;
    loopnet::setFaults(faults);
    auto node = rig.startUp(QStringLiteral("a"));
    EXPECT_EQ(log.containing(QStringLiteral("The tailnet state bus could not be watched")).size(), 1);
    // The same object is changed and set again, so the watch fault stays active beside the new
    // one.
    faults.failClose = QStringLiteral("close failed");
    loopnet::setFaults(faults);
    EXPECT_EQ(failureText(node->close()), QStringLiteral("close: close failed"));
    // Ten is more than there can be here. The call returns because a failed close still finishes
    // the stream; if it did not, this would wait for good.
    const QList<TailnetEngineEvent> events = takeEvents(node, 10); // ends: the stream is finished
    // State events come from the watch, which was not established, so there must be none although
    // the node ran.
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const auto &event) { return event.kind == TailnetEngineEvent::Kind::state; }));
}

TEST(EmbeddedTailnetEngineTest, LoopbackAndAcceptResultsAreClassified)
{
    EngineRig rig;
    auto node = rig.startUp(QStringLiteral("a"));
    EXPECT_EQ(testing_support::waitFor(node->loopback()).port, 1080);
    // The two rounds break one part of the answer at a time: first port 70000, above the highest
    // possible 65535, with an address; then the valid port 1080 without an address. Both must give
    // the same error.
    for (const bool withoutAddress : {false, true}) {
        loopnet::StandInFaults faults;
        faults.loopbackPort = withoutAddress ? 1080 : 70000;
        faults.loopbackWithoutAddress = withoutAddress;
        loopnet::setFaults(faults);
        EXPECT_EQ(failureText(node->loopback()), QStringLiteral("loopback: invalid address")) << withoutAddress;
    }
    // The faults are cleared so that the listen and the dial below are ordinary ones.
    loopnet::setFaults({});
    auto listener = testing_support::waitFor(node->listen(QStringLiteral("tcp"), 47222));
    // The node dials itself; the connection stays pending, so each accept is attempted.
    auto client = testing_support::waitFor(node->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.1:47222"), QStringLiteral("127.77.0.1")));
    // Two answers mean that the listener is closed: the result 9, and -1 with a text saying so.
    // Another text with -1, or another number such as 5, stays a tailnet error that gives the
    // operation and the number but not the engine's text.
    const struct {
        int result;
        const char *error;
        const char *outcome;
    } rows[] = {
        {9, "", "RemoteError.connectionClosed"},
        {-1, "accept: listener closed", "RemoteError.connectionClosed"},
        {-1, "accept: something else", "RemoteError.tailnet(accept, -1)"},
        {5, "", "RemoteError.tailnet(accept, 5)"},
    };
    for (const auto &row : rows) {
        // A fresh object per row keeps a result or text from carrying over to the next one.
        loopnet::StandInFaults faults;
        faults.acceptResult = row.result;
        faults.acceptError = QString::fromLatin1(row.error);
        loopnet::setFaults(faults);
        EXPECT_EQ(failureText(listener->accept()), QLatin1String(row.outcome)) << row.result << row.error;
    }
    client->close();
}

TEST(EmbeddedTailnetEngineTest, AKilledHelperEndsTheOtherSidesReceiveWithEmptyBytes)
{
    EngineRig rig;
    auto a = rig.startUp(QStringLiteral("a"));
    auto b = rig.startUp(QStringLiteral("b"));
    auto listener = testing_support::waitFor(b->listen(QStringLiteral("tcp"), 47223));
    // A's engine dials; the helper takes the connection over and writes until it is killed.
    int fd = -1;
    // The dial goes straight through the call table because the child process needs a plain
    // descriptor. A connection object would remain tied to this process's event loop.
    ASSERT_EQ(loopnet::standInCalls()->dial(loopnet::startedNodes().first(), "tcp", "127.77.0.2:47223", &fd), 0);
    const pid_t helper = ::fork();
    if (helper == 0) {
        // The child does nothing but write and _exit. After a fork it has just the calling thread,
        // and _exit skips the destructors and exit handlers it inherited from the test.
        static const char chunk[65536] = {'k'};
        for (;;)
            if (::write(fd, chunk, sizeof chunk) < 0) ::_exit(2);
    }
    ::close(fd); // the helper holds the only end now
    // The descriptor is closed first even if the fork failed. While this process kept a copy open,
    // the killed helper would not end the stream.
    ASSERT_GT(helper, 0);
    auto accepted = testing_support::waitFor(listener->accept());
    EXPECT_EQ(accepted->peerAddress(), QStringLiteral("127.77.0.1"));
    // Reads until the stream ends and kills the helper once 1 MiB has arrived. The helper writes
    // without stopping, so the end can come only from its death. Bytes already in the buffers are
    // still delivered after the kill, which is why the total is checked as a minimum.
    auto drain = [](std::shared_ptr<RemoteConnection> connection, pid_t helper) -> QCoro::Task<qint64> {
        qint64 total = 0;
        bool killed = false;
        for (;;) {
            const QByteArray chunk = co_await connection->receive(65536);
            if (chunk.isEmpty()) co_return total;
            total += chunk.size();
            if (!killed && total >= 1024 * 1024) { // mid-transfer
                ::kill(helper, SIGKILL);
                killed = true;
            }
        }
    };
    EXPECT_GE(testing_support::waitFor(drain(accepted, helper)), 1024 * 1024);
    int status = 0;
    ::waitpid(helper, &status, 0);
    // This reaps the helper and shows that the signal ended it. An exit with status 2 would mean
    // that its write had failed earlier.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(testing_support::waitFor(accepted->receive(16)), QByteArray()); // and again
}

namespace {

// Wraps the direct check in a coroutine, the form in which the handshake is given its verify step.
// The arguments are taken by value, so the task does not depend on the caller's variables.
QCoro::Task<RemoteIdentity::Claims> verifiedAt(RemoteIdentity token, QString peerAddress, RemoteVerificationKeys keys)
{
    co_return RemoteHandshake::verify(token, peerAddress, RemoteRealmID(QStringLiteral("realm-a")), QStringLiteral("orvane"), keys, RemoteInstant::clock::now());
}

} // namespace

TEST(EmbeddedTailnetEngineTest, TwoNodesAuthenticateEachOtherWithServiceIssuedTokens)
{
    orvane::services::RemoteStandIn service;
    const RemoteAPI api(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), RemoteTiming::system());
    service.addAccount(sessionToken, QStringLiteral("account-1"));
    const RemoteVerificationKeys keys{testing_support::waitFor(api.keys())};
    // The service puts into a token the addresses it was last told, so they are set just before
    // each request. That lets a test obtain a properly issued token that names an address its
    // holder does not have.
    const auto tokenNaming = [&](const QString &address, const std::shared_ptr<const RemoteHandshakeKey> &key) {
        service.setIdentityAddresses({address});
        return RemoteIdentity::fromJson(testing_support::waitFor(api.identity(RemoteRealmID(QStringLiteral("realm-a")), key->publicKey())));
    };
    EngineRig rig;
    auto a = rig.startUp(QStringLiteral("a"));
    auto b = rig.startUp(QStringLiteral("b"));
    auto listener = testing_support::waitFor(b->listen(QStringLiteral("tcp"), 47221));
    for (const auto &[aNames, outcome] : {std::pair("127.77.0.1", "127.77.0.1 127.77.0.2"), std::pair("127.77.0.3", "RemoteHandshakeError.addressMismatch")}) {
        // Both sides get new keys in each round, and each token is issued for its holder's public
        // key.
        auto aKey = std::make_shared<const RemoteHandshakeKey>();
        auto bKey = std::make_shared<const RemoteHandshakeKey>();
        const RemoteHandshake::Party atA{tokenNaming(QString::fromLatin1(aNames), aKey), aKey};
        const RemoteHandshake::Party atB{tokenNaming(QStringLiteral("127.77.0.2"), bKey), bKey};
        auto dialled = testing_support::waitFor(a->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.2:47221"), QStringLiteral("127.77.0.2")));
        auto accepted = testing_support::waitFor(listener->accept());
        // Each side checks the other's token against the address its connection really comes from.
        const auto checks = [&](std::shared_ptr<RemoteConnection> connection, std::optional<QString> device) {
            RemoteHandshake::PeerChecks made;
            // The address is taken from the connection when the checks are made, not from the
            // token, so the token's claim is compared with something the peer did not state
            // itself.
            made.verify = [keys, address = connection->peerAddress()](RemoteIdentity token) { return verifiedAt(std::move(token), address, keys); };
            made.device = std::move(device);
            return made;
        };
        auto both = [](std::shared_ptr<RemoteConnection> dialled, std::shared_ptr<RemoteConnection> accepted, RemoteHandshake::Party atA,
                       RemoteHandshake::Party atB, RemoteHandshake::PeerChecks aChecks, RemoteHandshake::PeerChecks bChecks) -> QCoro::Task<QString> {
            // The dialler's half is started but not awaited yet. The two halves exchange messages,
            // so awaiting one before the other has begun would just run into the ten-second limit.
            auto ofB = RemoteHandshake::prove(dialled, RemoteHandshake::Side::dialer, atA, aChecks, std::chrono::seconds(10));
            QString seen;
            try {
                const RemoteIdentity::Claims ofA = co_await RemoteHandshake::prove(accepted, RemoteHandshake::Side::acceptor, atB, bChecks, std::chrono::seconds(10));
                seen = ofA.addresses.join(QLatin1Char(','));
            } catch (const RemoteHandshakeError &error) {
                seen = error.safeDescription();
                // Closing the connection ends A's half with a RemoteError at once instead of
                // letting it wait for an answer that will not come.
                accepted->close();
            }
            try {
                const RemoteIdentity::Claims claims = co_await std::move(ofB);
                // Appended after B's result. If B refused A, this line is not reached and the text
                // is the refusal alone.
                seen += QLatin1Char(' ') + claims.addresses.join(QLatin1Char(','));
            } catch (const RemoteError &) {
                // B refused A and closed: A never saw B's token.
            }
            co_return seen;
        };
        EXPECT_EQ(testing_support::waitFor(both(dialled, accepted, atA, atB, checks(dialled, QStringLiteral("device")), checks(accepted, std::nullopt))),
                  QLatin1String(outcome))
            << aNames;
    }
}

TEST(EmbeddedTailnetEngineTest, NodesRegisterResumeAndAreRefusedByTheServicesControlPlane)
{
    orvane::services::RemoteStandIn service;
    service.addAccount(sessionToken, QStringLiteral("account-1"));
    const RemoteAPI api(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), RemoteTiming::system());
    const RemoteRealmID realm(QStringLiteral("realm-a"));
    // Each call obtains a new auth key for the same device and realm. The tests keep a key when
    // they want to use it twice or let it expire.
    const auto joinKey = [&] { return testing_support::waitFor(api.join(QStringLiteral("device-1"), realm, std::nullopt)).authKey; };
    EngineRig rig;
    QMap<QString, std::shared_ptr<TailnetNodeHandle>> nodes;
    // Starts (or restarts, in the same folder) a node and brings it up: its state and address, or the failure.
    const auto bringUp = [&](const QString &name, std::optional<QString> key) {
        // The old node is closed first because the new one uses the same folder, where the saved
        // node key lies.
        if (nodes.contains(name)) testing_support::waitFor(nodes[name]->close());
        nodes[name] = testing_support::waitFor(rig.engine.start({name, rig.folder.filePath(name), key, service.controlURL().toString(), false}));
        const QString failed = failureText(nodes[name]->up());
        if (failed != QLatin1String("<no error>")) return failed;
        return testing_support::waitFor(nodes[name]->status()).backendState + QLatin1Char(' ') + testing_support::waitFor(nodes[name]->addresses()).first.value_or(QString());
    };
    // Lists the realm's peers as the service reports them, as name@address, with " offline" added
    // for those not online.
    const auto peers = [&] {
        QStringList seen;
        for (const RemotePeer &peer : testing_support::waitFor(api.peers(realm)))
            seen.append(peer.name + QLatin1Char('@') + peer.ipv4.value_or(QString()) + (peer.online ? QString() : QStringLiteral(" offline")));
        return seen.join(QLatin1Char(','));
    };
    // Kept in a variable so that node "c" can try to register with it again after "a" has used it
    // up.
    const QString first = joinKey();
    EXPECT_EQ(bringUp(QStringLiteral("a"), first), QStringLiteral("running 127.77.0.1"));
    EXPECT_EQ(bringUp(QStringLiteral("b"), joinKey()), QStringLiteral("running 127.77.0.2"));
    EXPECT_EQ(bringUp(QStringLiteral("c"), first), QStringLiteral("up: register: auth key already used"));
    EXPECT_EQ(peers(), QStringLiteral("a@127.77.0.1,b@127.77.0.2"));
    EXPECT_EQ(bringUp(QStringLiteral("a"), std::nullopt), QStringLiteral("running 127.77.0.1")); // resumed by its node key

    const QString stale = joinKey();
    // The key must be issued before this call, which expires those already handed out; the key for
    // "e" is fetched afterwards and works.
    service.expireAuthKeys();
    EXPECT_EQ(bringUp(QStringLiteral("d"), stale), QStringLiteral("up: register: auth key expired"));
    service.setApprovalRequired(true);
    // Waiting for approval is a state and not a failure: up() succeeds and the node has its
    // address, but the service lists it as offline until it is approved.
    EXPECT_EQ(bringUp(QStringLiteral("e"), joinKey()), QStringLiteral("approval-required 127.77.0.3"));
    EXPECT_EQ(peers(), QStringLiteral("a@127.77.0.1,b@127.77.0.2,e@127.77.0.3 offline"));
    service.approve(QStringLiteral("127.77.0.3"));
    EXPECT_EQ(bringUp(QStringLiteral("e"), std::nullopt), QStringLiteral("running 127.77.0.3"));

    // The addresses the control plane gave are the ones nodes listen and dial from.
    auto listener = testing_support::waitFor(nodes[QStringLiteral("e")]->listen(QStringLiteral("tcp"), 47231));
    // Peer "b" calls "e" at the address it was given, and the accepted side must see b's own
    // address, 127.77.0.2.
    auto dialled = testing_support::waitFor(nodes[QStringLiteral("b")]->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.3:47231"), QStringLiteral("127.77.0.3")));
    EXPECT_EQ(testing_support::waitFor(listener->accept())->peerAddress(), QStringLiteral("127.77.0.2"));
    listener->close();

    // Expiry and revocation end differently. An expired node still comes up, in the state
    // "login-required", and stays listed as offline; a revoked one is refused registration and
    // disappears from the list of peers.
    service.expire(QStringLiteral("127.77.0.2"));
    EXPECT_EQ(bringUp(QStringLiteral("b"), std::nullopt), QStringLiteral("login-required 127.77.0.2"));
    service.revoke(QStringLiteral("127.77.0.1"));
    EXPECT_EQ(bringUp(QStringLiteral("a"), joinKey()), QStringLiteral("up: register: node key revoked")); // a fresh key does not bring it back
    EXPECT_EQ(peers(), QStringLiteral("b@127.77.0.2 offline,e@127.77.0.3"));
    for (const char *name : {"a/loopback-node.state", "e/loopback-node.state"})
        EXPECT_EQ(permissionBits(rig.folder.filePath(QString::fromLatin1(name))), 0600) << name;
}

TEST(EmbeddedTailnetEngineTest, HungUpAndDialGoOnOnlyWhenReleasedOrTheirNodeCloses)
{
    EngineRig rig;
    auto a = rig.startUp(QStringLiteral("a"));
    auto b = rig.startUp(QStringLiteral("b"));
    auto listener = testing_support::waitFor(b->listen(QStringLiteral("tcp"), 47225));
    // Stores a task's result when it ends, so the test can check in the meantime that there is
    // none. The optional has to outlive the task, and so it is declared before it below.
    auto watch = [](QCoro::Task<QString> task, std::optional<QString> *outcome) -> QCoro::Task<> { *outcome = co_await std::move(task); };
    // An up() ended from outside throws, so the error's text is returned as the outcome; "up"
    // would mean that it had succeeded.
    auto upOutcome = [](std::shared_ptr<TailnetNodeHandle> node) -> QCoro::Task<QString> {
        try {
            co_await node->up();
        } catch (const TailnetEngineError &error) {
            co_return error.userText();
        }
        co_return QStringLiteral("up");
    };
    auto dialOutcome = [](std::shared_ptr<TailnetNodeHandle> node) -> QCoro::Task<QString> {
        auto connection = co_await node->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.2:47225"), QStringLiteral("127.77.0.2"));
        co_return connection->peerAddress();
    };
    const auto hangs = [](std::optional<QString> *outcome) {
        // Once the call is inside the hang nothing can end it but a release or a close.
        const bool entered = spinUntil([] { return loopnet::hungCalls() == 1; });
        // Lets a call that has already returned deliver its outcome. Without this, an empty
        // outcome could mean just that the event loop had not run yet.
        QCoreApplication::processEvents();
        return entered && !*outcome;
    };

    loopnet::StandInFaults faults;
    faults.hangUp = true;
    loopnet::setFaults(faults);
    // Just started, not brought up through the rig: waiting for up() here would block the test
    // while the fault is active.
    auto c = rig.start(QStringLiteral("c"));
    std::optional<QString> upEnded;
    auto upping = watch(upOutcome(c), &upEnded);
    EXPECT_TRUE(hangs(&upEnded));
    // Closing the node must complete even though a call on it hangs, and it ends that call with an
    // error.
    testing_support::waitFor(c->close());
    EXPECT_TRUE(spinUntil([&] { return upEnded.has_value(); }));
    EXPECT_EQ(upEnded.value_or(QString()), QStringLiteral("up: node closed"));

    // Emptying the object switches the first hang off, so that the dial alone hangs in this half.
    faults = {};
    faults.hangDial = true;
    loopnet::setFaults(faults);
    std::optional<QString> dialEnded;
    auto dialling = watch(dialOutcome(a), &dialEnded);
    EXPECT_TRUE(hangs(&dialEnded));
    // A release lets the call carry on as if it had merely been slow: the dial succeeds and the
    // listener receives the connection.
    loopnet::releaseHangs();
    EXPECT_TRUE(spinUntil([&] { return dialEnded.has_value(); }));
    EXPECT_EQ(dialEnded.value_or(QString()), QStringLiteral("127.77.0.2"));
    EXPECT_EQ(testing_support::waitFor(listener->accept())->peerAddress(), QStringLiteral("127.77.0.1"));
    EXPECT_EQ(loopnet::hungCalls(), 0);
}

TEST(EmbeddedTailnetEngineTest, OnlyAPrivateFolderOfThisUserIsUsed)
{
    QTemporaryDir scratch;
    const auto path = [&](const char *name) { return scratch.filePath(QLatin1String(name)); };
    // The mode is set by a separate chmod because mkdir applies the process's umask and need not
    // honour the sticky bit.
    const auto folder = [&](const char *name, mode_t mode) {
        const QByteArray made = QFile::encodeName(path(name));
        EXPECT_EQ(::mkdir(made.constData(), 0700), 0);
        EXPECT_EQ(::chmod(made.constData(), mode), 0);
    };
    folder("private", 0700);
    folder("open", 0755);
    folder("group", 0750);
    folder("sticky", 01700);
    folder("stranger's", 0700);
    // Only root can give a folder away. For other users the "stranger's" folder stays their own,
    // and its row then expects it to be accepted.
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::chown(QFile::encodeName(path("stranger's")).constData(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("private")).constData(), QFile::encodeName(path("link")).constData()), 0);
    QFile file(path("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A refusal must begin with the folder's path and end with the text given here; what stands
    // between is not checked.
    const struct {
        const char *name;
        QString refusal; // empty: used
    } rows[] = {
        {"private", QString()},
        {"missing", QString()}, // made, mode 0700
        {"open", QStringLiteral("has mode 0755, not 0700")},
        {"group", QStringLiteral("has mode 0750, not 0700")},
        {"sticky", QStringLiteral("has mode 1700, not 0700")},
        {"link", QStringLiteral("is a symbolic link, not a folder")},
        {"file", QStringLiteral("is not a folder")},
        {"stranger's", root ? QStringLiteral("belongs to uid 65534, not to uid 0") : QString()},
        {"absent/below", QStringLiteral("No such file or directory")}, // not made: its folder is missing too
    };
    for (const auto &row : rows) {
        const QString refusal = loopnet::preparePrivateFolder(path(row.name));
        if (row.refusal.isEmpty()) EXPECT_EQ(refusal, QString()) << row.name;
        else EXPECT_TRUE(refusal.startsWith(path(row.name)) && refusal.endsWith(row.refusal)) << row.name << ": " << refusal.toStdString();
    }
    // lstat looks at the entry itself, so a link standing in its place would show as one and not
    // pass for the folder.
    struct stat made {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("missing")).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    // The folders the engine uses pass the same check.
    EXPECT_EQ(loopnet::preparePrivateFolder(loopnet::baseFolder()), QString());
}

// Without a private runtime folder the networks never live under a name another user could make first:
// the home's cache folder, else a private folder made in the temporary folder whose name the cache keeps
// for the user's other processes; a folder of the old fixed name made there by someone else is never used.
TEST(EmbeddedTailnetEngineTest, WithoutARuntimeFolderTheNetworksLiveWhereNoOneElseCouldMakeTheFolderFirst)
{
    // This scratch object supplies the folders the choice is made from, so the user's real home
    // and temporary folder are left out of it until the last checks.
    testing_support::EngineFolderScratch places;
    ASSERT_TRUE(places.scratch.isValid());
    const bool root = ::geteuid() == 0;
    const QString temporary = places.temporary;
    const QString squatted = places.squatted;
    const QString runtime = places.made(QStringLiteral("run-user"), 0700);
    const QString home = places.made(QStringLiteral("home"), 0700);
    // The 60-letter folder makes the path too long for sockets. The check near the end wants the
    // base folder plus 64 to be less than the size of sun_path; with the 108 bytes Linux has, that
    // leaves at most 43 for the base.
    const QString deep = places.made(QStringLiteral("home/") + QString(60, QLatin1Char('d')), 0700);
    const QString strangers = places.made(QStringLiteral("strangers-home"), 0755, 65534);
    const QString missing = places.missing;
    // Recognises a privately made folder in the temporary folder. "/orvane-loopnet-" has 16
    // characters, so a length of 22 beyond the temporary path leaves a suffix of six. The folder
    // with the old fixed name is excluded explicitly.
    const auto inTemporary = [&](const QString &folder) {
        return folder.startsWith(temporary + QStringLiteral("/orvane-loopnet-")) && folder != squatted && folder.size() == temporary.size() + 22;
    };

    // The candidates are given in order of preference: the runtime folder, the home, the temporary
    // folder. With a usable runtime folder the other two are not chosen.
    EXPECT_EQ(loopnet::chooseBaseFolder({runtime, home, temporary}), runtime + QStringLiteral("/orvane-loopnet"));
    EXPECT_EQ(loopnet::chooseBaseFolder({missing, home, temporary}), home + QStringLiteral("/.cache/orvane-loopnet"));
    // A home too deep for socket paths: a private folder of the temporary folder's, the same for every process.
    const QString kept = loopnet::chooseBaseFolder({missing, deep, temporary});
    EXPECT_TRUE(inTemporary(kept)) << kept.toStdString();
    // Asking again with the same folders stands for another process of this user, which has to
    // arrive at the same place to find the others' nodes.
    EXPECT_EQ(loopnet::chooseBaseFolder({missing, deep, temporary}), kept);
    EXPECT_EQ(loopnet::preparePrivateFolder(kept), QString());
    // Its folder gone (a cleaner of the temporary folder, say): another is made and kept.
    ASSERT_TRUE(QDir(kept).removeRecursively());
    const QString remade = loopnet::chooseBaseFolder({missing, deep, temporary});
    EXPECT_TRUE(inTemporary(remade) && remade != kept) << remade.toStdString();
    EXPECT_EQ(loopnet::chooseBaseFolder({missing, deep, temporary}), remade);
    // A home owned by someone else can be set up by root alone, so the step is left out for other
    // users.
    if (root) {
        // A home that is not the user's keeps no name: a folder for this process alone.
        const QString own = loopnet::chooseBaseFolder({missing, strangers, temporary});
        EXPECT_TRUE(inTemporary(own)) << own.toStdString();
        // No name could be kept, so a second call makes another folder. The check after it shows
        // that nothing was written into the stranger's home either.
        EXPECT_NE(loopnet::chooseBaseFolder({missing, strangers, temporary}), own);
        EXPECT_TRUE(QDir(strangers).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    // Every socket path under a chosen folder fits.
    for (const QString &base : {kept, remade, home + QStringLiteral("/.cache/orvane-loopnet")})
        EXPECT_LT(base.size() + 64, qsizetype(sizeof(sockaddr_un::sun_path))) << base.toStdString();
    // The folder this user's processes use passes the same checks.
    EXPECT_EQ(loopnet::preparePrivateFolder(loopnet::baseFolder()), QString());
    EXPECT_NE(loopnet::baseFolder(), QStringLiteral("/tmp/orvane-loopnet-%1").arg(::geteuid()));
}

namespace {

constexpr uid_t stranger = 65534; // "nobody"

// Gives the exit status of a child that ended by itself. A failed wait or a death by signal gives
// -1, which none of the children's exit codes equals.
int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies at most one byte less than sun_path holds. The structure starts out zeroed, so the path
// keeps its terminating zero; a longer path would be cut off there, so callers must pass one that
// fits.
sockaddr_un socketAt(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(sizeof address.sun_path - 1, size_t(path.size())));
    return address;
}

} // namespace

TEST(EmbeddedTailnetEngineTest, AnotherUserNeitherReachesAListenerNorPosesAsANode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user, which only root can";
    EngineRig rig;
    rig.startUp(QStringLiteral("a"));
    const orvane_tailnet_calls *calls = loopnet::standInCalls();
    int listener = -1;
    ASSERT_EQ(calls->listen(loopnet::startedNodes().last(), "tcp", ":47226", &listener), 0);
    // The addresses and the folder name are prepared before the forks, so that the children can
    // pass finished buffers to system calls.
    const sockaddr_un listening = socketAt(QFile::encodeName(loopnet::listenerPath(EngineRig::control, QStringLiteral("127.77.0.1"), 47226)));
    const QString network = loopnet::networkFolder(EngineRig::control);
    const sockaddr_un posingAsDialler = socketAt(QFile::encodeName(network + QStringLiteral("/127.77.0.2~1-1")));
    const sockaddr_un posingAsListener = socketAt(QFile::encodeName(network + QStringLiteral("/127.77.0.2:47226")));
    const QByteArray base = QFile::encodeName(loopnet::baseFolder());

    // Each step's status: 0 when refused for want of permission.
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first and the user last: once the user is no longer root, the process may
        // not change its groups any more.
        if (::setgroups(0, nullptr) != 0 || ::setgid(stranger) != 0 || ::setuid(stranger) != 0) ::_exit(100);
        const int connecting = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The reason must be EACCES. Another error, such as a missing file, would also stop the
        // connection but would say nothing about the folder's permissions.
        if (::connect(connecting, reinterpret_cast<const sockaddr *>(&listening), sizeof listening) == 0 || errno != EACCES) ::_exit(2);
        for (const sockaddr_un *name : {&posingAsDialler, &posingAsListener}) {
            const int binding = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(binding, reinterpret_cast<const sockaddr *>(name), sizeof *name) == 0 || errno != EACCES) ::_exit(3);
        }
        // Nor does it see which networks and nodes there are.
        if (::opendir(base.constData()) != nullptr || errno != EACCES) ::_exit(4);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(exitStatusOf(child), 0) << "2: it connected, 3: it bound a node's name, 4: it listed the folder, 100: not another user";
    // The child has already been waited for, so a connection it had made would be pending by now
    // and a timeout of 0 is enough.
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "nothing reached the listener";

    // One that gets past the folder all the same (its file access ours, itself another user) is turned away.
    const pid_t through = ::fork();
    if (through == 0) {
        // Real and effective ids become the stranger's while the saved ids stay 0. That is what
        // permits the next two calls to set the file-access ids back to 0, so path checks pass
        // while the process still counts as another user.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(stranger, stranger, 0) != 0 || ::setresuid(stranger, stranger, 0) != 0) ::_exit(100);
        ::setfsuid(0);
        ::setfsgid(0);
        const int connecting = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(connecting, reinterpret_cast<const sockaddr *>(&listening), sizeof listening) != 0) ::_exit(2);
        char byte = 0;
        ::_exit(::read(connecting, &byte, 1) == 0 ? 0 : 3); // the end of the stream: dropped unanswered
    }
    ASSERT_GT(through, 0);
    pending = {listener, POLLIN, 0};
    // Waits without a limit until the connection is there, because the accept below is about this
    // connection and not about an empty queue.
    ASSERT_EQ(::poll(&pending, 1, -1), 1); // it arrives
    int connection = -1;
    // The stranger's connection is reported as if none were waiting, and the output stays at -1.
    EXPECT_EQ(calls->accept(listener, &connection), EAGAIN);
    EXPECT_EQ(connection, -1);
    // The child is waited for only after the accept, since it sits in its read until its
    // connection is dropped.
    EXPECT_EQ(exitStatusOf(through), 0) << "2: it could not connect, 3: it was answered, 100: not another user";
    ::close(listener);
}

// Two control planes each number their nodes from 127.77.0.1: both listen on one port, and each network's
// dials reach only its own.
TEST(EmbeddedTailnetEngineTest, TwoControlPlanesNodesOfOneAddressListenApart)
{
    orvane::services::RemoteStandIn first;
    orvane::services::RemoteStandIn second;
    EngineRig rig;
    const RemoteRealmID realm(QStringLiteral("realm-a"));
    // Both services' nodes run in the one engine of the rig, so nothing but the control plane's
    // URL keeps them apart. Node names must still differ, because the folders are named after
    // them.
    const auto startUp = [&](orvane::services::RemoteStandIn &service, const QString &name) {
        service.addAccount(sessionToken, QStringLiteral("account-1"));
        const RemoteAPI api(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), RemoteTiming::system());
        const QString key = testing_support::waitFor(api.join(name, realm, std::nullopt)).authKey;
        auto node = testing_support::waitFor(rig.engine.start({name, rig.folder.filePath(name), key, service.controlURL().toString(), false}));
        testing_support::waitFor(node->up());
        return node;
    };
    auto firstHost = startUp(first, QStringLiteral("first-host"));
    auto secondHost = startUp(second, QStringLiteral("second-host"));
    EXPECT_EQ(testing_support::waitFor(firstHost->addresses()).first, QStringLiteral("127.77.0.1"));
    EXPECT_EQ(testing_support::waitFor(secondHost->addresses()).first, QStringLiteral("127.77.0.1"));
    auto firstListener = testing_support::waitFor(firstHost->listen(QStringLiteral("tcp"), 47227));
    auto secondListener = testing_support::waitFor(secondHost->listen(QStringLiteral("tcp"), 47227));
    // Sockets are files in a folder that depends on the control plane, so the same address and
    // port can exist in each without a clash.
    EXPECT_NE(loopnet::networkFolder(first.controlURL().toString()), loopnet::networkFolder(second.controlURL().toString()));

    auto caller = startUp(second, QStringLiteral("second-caller"));
    EXPECT_EQ(testing_support::waitFor(caller->addresses()).first, QStringLiteral("127.77.0.2"));
    auto dialled = testing_support::waitFor(caller->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.1:47227"), QStringLiteral("127.77.0.1")));
    auto accepted = testing_support::waitFor(secondListener->accept());
    EXPECT_EQ(accepted->peerAddress(), QStringLiteral("127.77.0.2"));
    const auto [atCaller, atHost] = testing_support::waitFor(bothWays(dialled, accepted, "second network"));
    EXPECT_EQ(atCaller, "second network");
    EXPECT_EQ(atHost, "second network");
    // A second listener on the same address and port of one network is refused, as on a network.
    EXPECT_EQ(failureText(secondHost->listen(QStringLiteral("tcp"), 47227)), QStringLiteral("listen: listen 127.77.0.1:47227: Address already in use"));
    firstListener->close();
    secondListener->close();
}

// Nodes without a control plane have a network of their process: another process's 127.77.0.1 listens
// on the same port, and this process's dials never reach it.
TEST(EmbeddedTailnetEngineTest, TwoProcessesNodesOfOneAddressListenApart)
{
    EngineRig rig;
    QTemporaryDir otherFolder;
    QProcess other;
    // The helper is given the same control URL as the rig, so what separates the two networks here
    // is the process alone.
    other.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH), {EngineRig::control, otherFolder.path(), QStringLiteral("-"), QStringLiteral("listen"),
                                                             QStringLiteral("47228")});
    QByteArray said;
    // Output may come in pieces, so it is gathered until a line is complete. Stopping when the
    // helper has ended keeps a failed start from using up the whole wait, and the assertion below
    // then prints its error output.
    ASSERT_TRUE(spinUntil([&] {
        other.waitForReadyRead(100);
        said += other.readAllStandardOutput();
        return said.contains('\n') || other.state() == QProcess::NotRunning;
    }));
    // The helper has to be listening before the rig's nodes start, so that a dial could in fact go
    // to the wrong listener.
    ASSERT_EQ(said.trimmed(), "listening 127.77.0.1") << other.readAllStandardError().toStdString();

    auto host = rig.startUp(QStringLiteral("host"));
    auto caller = rig.startUp(QStringLiteral("caller"));
    EXPECT_EQ(testing_support::waitFor(host->addresses()).first, QStringLiteral("127.77.0.1"));
    auto listener = testing_support::waitFor(host->listen(QStringLiteral("tcp"), 47228));
    auto dialled = testing_support::waitFor(caller->dial(QStringLiteral("tcp"), QStringLiteral("127.77.0.1:47228"), QStringLiteral("127.77.0.1")));
    // The accept shows that the dial reached this process's host, and the caller's address is the
    // second one of its own network.
    EXPECT_EQ(testing_support::waitFor(listener->accept())->peerAddress(), QStringLiteral("127.77.0.2"));

    other.closeWriteChannel(); // it says what reached its listener, then ends
    ASSERT_TRUE(other.waitForFinished(60'000));
    EXPECT_EQ(other.exitCode(), 0);
    // The output gathered earlier is put in front of the rest, so the whole conversation is
    // compared: the address, then the statement that no connection arrived.
    EXPECT_EQ((said + other.readAllStandardOutput()).trimmed(), "listening 127.77.0.1\nnothing reached it");
    listener->close();
}
