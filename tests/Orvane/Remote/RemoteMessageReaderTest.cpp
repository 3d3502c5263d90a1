/*
 * Drives a RemoteMessageReader over a real socket pair and checks the items it yields, how many
 * receives they cost and how a bad or cut-off stream ends. A test writes frames to one end; the
 * reader pulls from the other through a source that counts and measures the receives before
 * passing them on. Those counts tell an item taken from bytes already received from one that
 * needed a new receive. Sends block once the socket is full, so large streams are written from a
 * second thread while the test's own thread reads.
 */
#include "Orvane/Remote/RemoteControlChannel.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using ProtocolCase = RemoteProtocolError::Case;

namespace {

// A connected socket pair: the test writes on one end with blocking sends; the reader receives from the
// other through a RemoteConnection made on it, as it reads a remote-control connection.
struct SocketPairEnds {
    SocketPairEnds()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        reading = fds[0];
        m_write = fds[1];
    }
    int reading = -1;
    int m_write = -1;
};

// The order of the bases matters: SocketPairEnds is constructed first, so `reading` already holds
// a descriptor when RemoteConnection::make takes it. As a member it would be initialised only
// after the RemoteConnectionSource base.
class SocketPairSource : private SocketPairEnds, public RemoteConnectionSource {
public:
    SocketPairSource() : RemoteConnectionSource(tavrin::RemoteConnection::make(reading, QStringLiteral("local"))) {}
    ~SocketPairSource() override
    {
        connection()->close();
        // m_write is -1 once closeWriting has run, so the same descriptor number is not closed
        // twice.
        if (m_write >= 0) ::close(m_write);
    }

    QCoro::Task<qsizetype> receive(std::span<char> first, std::span<char> second) override
    {
        // Counted when the reader asks, before any byte has arrived. This function only returns
        // the base's task and is no coroutine itself, so the count rises at the call;
        // OneBytePerReceive waits on that.
        ++receives;
        mostAsked = std::max(mostAsked.load(), qsizetype(first.size() + second.size()));
        return RemoteConnectionSource::receive(first, second);
    }

    void send(const QByteArray &bytes)
    {
        // A stream socket may take fewer bytes than offered, so the loop goes on from `at`. An
        // empty array sends nothing, which the plain end-of-stream case uses.
        for (qsizetype at = 0; at < bytes.size();) {
            // With MSG_NOSIGNAL a closed reading end comes back as an error and fails the
            // assertion; otherwise SIGPIPE would end the whole test program.
            const ssize_t n = ::send(m_write, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += n;
        }
    }
    void closeWriting()
    {
        ::close(m_write);
        m_write = -1;
    }

    std::atomic<int> receives = 0;
    std::atomic<qsizetype> mostAsked = 0; // the most bytes one receive had room for
};

const QUuid readerTab = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));

QByteArray messageBytes(RemoteMessage::Kind kind) { return RemoteFrame::message(RemoteMessage(kind)).encoded(); }

// Lays out a frame by hand, so that kinds and lengths outside the limits can be sent too. The
// length comes first, highest byte first, and counts the kind byte: a payload of 16 gives 17, so
// the header is 00 00 00 11 and then the kind.
QByteArray rawFrame(RemoteFrame::Kind kind, const QByteArray &payload)
{
    const auto length = std::uint32_t(payload.size() + 1);
    const char header[5] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length), char(kind)};
    return QByteArray(header, 5) + payload;
}

// The 16 bytes of the tab's identifier precede the data, so 65,536 data bytes make a payload of
// 65,552, and 0 data bytes still leave a payload of 16.
QByteArray terminalPayload(qsizetype dataBytes) { return readerTab.toRfc4122() + QByteArray(dataBytes, 'd'); }

RemoteInbound nextItem(RemoteMessageReader &reader, SocketPairSource &source) { return testing_support::waitFor(reader.next(source)); }

// How a read ended when it threw.
std::string failureOf(RemoteMessageReader &reader, SocketPairSource &source)
{
    // Handlers are tried in order, so the one for std::exception stays last: placed earlier, it
    // would take any error derived from it and return its text instead of a case name.
    try {
        nextItem(reader, source);
    } catch (const RemoteProtocolError &error) {
        // Indexed by the enumerator's value, so the names must stand in the order of
        // RemoteProtocolError::Case.
        const char *names[] = {"oversized", "malformed", "unknownType", "unsupportedVersion"};
        return names[int(error.value())];
    } catch (const tavrin::RemoteError &error) {
        return error.value() == tavrin::RemoteError::Case::connectionClosed ? "connectionClosed" : "remote error";
    } catch (const std::exception &error) {
        return error.what();
    }
    return "an item";
}

// std::get throws when the item is terminal data, so a wrong sort of item fails the test rather
// than giving a false kind.
RemoteMessage::Kind messageKind(const RemoteInbound &inbound) { return std::get<RemoteMessage>(inbound.item).kind; }

} // namespace

TEST(RemoteMessageReader, TwoAndAHalfFramesInOneReceive)
{
    SocketPairSource source;
    RemoteMessageReader reader;
    const QByteArray third = RemoteFrame::terminalOutput(readerTab, "output").encoded();
    // The 7 bytes of the third frame are its 5-byte header and 2 bytes of the identifier: the
    // length is known, but the payload has hardly begun.
    source.send(messageBytes(RemoteMessage::Kind::attach) + messageBytes(RemoteMessage::Kind::resync) + third.left(7));
    EXPECT_EQ(messageKind(nextItem(reader, source)), RemoteMessage::Kind::attach);
    EXPECT_EQ(source.receives, 1);
    EXPECT_EQ(messageKind(nextItem(reader, source)), RemoteMessage::Kind::resync);
    EXPECT_EQ(source.receives, 1) << "the second item came without receiving";
    source.send(third.mid(7));
    const RemoteInbound output = nextItem(reader, source);
    ASSERT_TRUE(std::holds_alternative<RemoteInbound::TerminalOutput>(output.item));
    EXPECT_EQ(std::get<RemoteInbound::TerminalOutput>(output.item).data, QByteArray("output"));
    EXPECT_EQ(std::get<RemoteInbound::TerminalOutput>(output.item).terminal, readerTab);
}

TEST(RemoteMessageReader, OneBytePerReceive)
{
    SocketPairSource source;
    RemoteMessageReader reader;
    const QByteArray frame = RemoteFrame::terminalInput(readerTab, "ls\n").encoded();
    // Each byte is sent only once the reader asks again, so every receive gets exactly one.
    source.send(frame.left(1));
    auto task = reader.next(source);
    // The frame has 5 + 16 + 3 = 24 bytes. Byte i goes out once receive i + 1 has been asked for,
    // so the last one, i = 23, waits for the 24th receive.
    for (qsizetype i = 1; i < frame.size(); ++i) {
        while (source.receives < i + 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        source.send(frame.mid(i, 1));
    }
    const RemoteInbound input = testing_support::waitFor(std::move(task));
    EXPECT_EQ(source.receives, frame.size());
    ASSERT_TRUE(std::holds_alternative<RemoteInbound::TerminalInput>(input.item));
    EXPECT_EQ(std::get<RemoteInbound::TerminalInput>(input.item).data, QByteArray("ls\n"));
}

TEST(RemoteMessageReader, FullOutputFramesSpanningReceivesComeWholeAndKeepTheirBytes)
{
    SocketPairSource source;
    RemoteMessageReader reader;
    QList<QByteArray> outputs;
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        // Each frame is filled with a letter of its own, a to d, so bytes overwritten by a later
        // frame would show.
        outputs.append(QByteArray(RemoteControl::maximumTerminalOutputChunk, char('a' + i)));
        bytes += RemoteFrame::terminalOutput(readerTab, outputs.back()).encoded();
    }
    bytes += messageBytes(RemoteMessage::Kind::ping);
    std::thread writer([&source, bytes] { source.send(bytes); });
    std::vector<RemoteInbound> items;
    for (int i = 0; i < 5; ++i) items.push_back(nextItem(reader, source));
    writer.join();
    // Every item is still held: earlier data kept its bytes while later frames were received.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(std::holds_alternative<RemoteInbound::TerminalOutput>(items[i].item)) << i;
        EXPECT_EQ(std::get<RemoteInbound::TerminalOutput>(items[i].item).data, outputs[i]) << i;
        EXPECT_EQ(std::get<RemoteInbound::TerminalOutput>(items[i].item).terminal, readerTab) << i;
    }
    EXPECT_EQ(messageKind(items[4]), RemoteMessage::Kind::ping);
    // Equality on the maximum checks two things: no receive offered more room than receiveLength,
    // and at least one offered all of it.
    EXPECT_EQ(source.mostAsked, RemoteMessageReader::receiveLength);
    EXPECT_GE(source.receives, 5) << "no frame fits one receive";
}

TEST(RemoteMessageReader, LimitsAndFailures)
{
    QByteArray versionTwo = R"({"kind":"ping","v":2})";
    struct Case {
        const char *name;
        QByteArray bytes;
        bool closeAfter;
        std::string outcome;
    };
    // Each outcome is a text returned by failureOf for the first read alone. The last case sends a
    // header without payload: 00 80 00 01 is 8,388,609, so the length must be refused before any
    // payload arrives.
    const std::vector<Case> cases = {
        {"output of 65,536", rawFrame(RemoteFrame::Kind::terminalOutput, terminalPayload(65'536)), false, "an item"},
        {"output of 65,537", rawFrame(RemoteFrame::Kind::terminalOutput, terminalPayload(65'537)), false, "oversized"},
        {"input of 1,048,576", rawFrame(RemoteFrame::Kind::terminalInput, terminalPayload(1'048'576)), false, "an item"},
        {"input of 1,048,577", rawFrame(RemoteFrame::Kind::terminalInput, terminalPayload(1'048'577)), false, "oversized"},
        {"payload of 16", rawFrame(RemoteFrame::Kind::terminalOutput, terminalPayload(0)), false, "an item"},
        {"payload of 15", rawFrame(RemoteFrame::Kind::terminalOutput, readerTab.toRfc4122().left(15)), false, "malformed"},
        {"end of stream mid-frame", messageBytes(RemoteMessage::Kind::ping).left(9), true, "connectionClosed"},
        {"end of stream", QByteArray(), true, "connectionClosed"},
        {"v 2", rawFrame(RemoteFrame::Kind::json, versionTwo) + messageBytes(RemoteMessage::Kind::attach), false, "unsupportedVersion"},
        {"kind 4 after a whole frame", messageBytes(RemoteMessage::Kind::attach) + rawFrame(RemoteFrame::Kind(4), "x"), false, "unknownType"},
        {"kind 0", rawFrame(RemoteFrame::Kind(0), "x"), false, "unknownType"},
        {"length 8,388,609", QByteArray::fromHex("0080000101"), false, "oversized"},
    };
    for (const Case &c : cases) {
        SocketPairSource source;
        RemoteMessageReader reader;
        // A writer thread: big frames do not fit the socket's buffer.
        std::thread writer([&source, bytes = c.bytes, close = c.closeAfter] {
            source.send(bytes);
            if (close) source.closeWriting();
        });
        EXPECT_EQ(failureOf(reader, source), c.outcome) << c.name;
        // The thread sends through a reference to `source`, so it has to end before the source is
        // destroyed at the close of this round.
        writer.join();
        // The version is judged when a frame is taken as an item, so the attach frame behind it is
        // still queued. An unknown kind, in contrast, fails the read before the whole frame ahead
        // of it is handed out.
        if (std::string(c.name) == "v 2") EXPECT_EQ(reader.pendingFrames(), 1) << "later frames stay pending";
        if (std::string(c.name) == "kind 4 after a whole frame") EXPECT_EQ(reader.pendingFrames(), 0) << "earlier frames are lost";
    }
}
