/*
 * Checks the remote session's byte format and the names and error texts that go with it. A frame
 * is a four-byte big-endian length, a kind byte and a payload; terminal payloads start with a
 * 16-byte tab identifier. Frames are built, encoded and given to a RemoteFrameDecoder, either
 * through append() or by asking receiveSpace() for room, writing into it and calling received()
 * with the count. Several tests compare data pointers as well as bytes, because reusing arrays
 * without copying is part of what is checked. A decoder that has failed keeps failing.
 */
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace orvane;
using ProtocolCase = RemoteProtocolError::Case;

namespace {

// The sixteen bytes all differ, so a swapped byte order in the encoded identifier shows up.
const QUuid frameTab = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));

// Runs the call and gives the case of the protocol error it threw, or nullopt if it threw nothing.
// Exceptions of other types pass through and fail the test.
template <typename F>
std::optional<ProtocolCase> protocolFailure(F &&call)
{
    try {
        call();
    } catch (const RemoteProtocolError &error) {
        return error.value();
    }
    return std::nullopt;
}

// Builds the five bytes in front of a payload, the length with its highest byte first. The length
// counts the kind byte but not its own four bytes, so header(3, 0) announces two payload bytes.
// Wrong lengths and kinds can be made here that the frame builders would refuse.
QByteArray header(std::uint32_t length, std::uint8_t kind)
{
    const char bytes[5] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length), char(kind)};
    return QByteArray(bytes, 5);
}

// The length of the frame starting at `bytes`.
qsizetype frameBytesAt(QByteArrayView bytes)
{
    // Needs at least four bytes. They are read as unsigned because a plain char of 0x80 or more
    // may be negative and would spoil the sum. The 4 added is the length field itself.
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    return qsizetype((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3]) + 4;
}

// Feeds `stream` as a reader does, into the decoder's rooms of at most `maximum` bytes, each receive
// bringing at most `step` bytes.
QList<RemoteFrame> receiveThrough(RemoteFrameDecoder &decoder, QByteArrayView stream, qsizetype maximum, qsizetype step)
{
    QList<RemoteFrame> frames;
    for (qsizetype at = 0; at < stream.size();) {
        // Taken before the room is asked for, so that it counts the bytes of the unfinished frame
        // already held.
        const qsizetype held = decoder.buffer().size();
        const RemoteFrameDecoder::ReceiveSpace room = decoder.receiveSpace(maximum);
        const qsizetype roomSize = qsizetype(room.current.size() + room.following.size());
        EXPECT_EQ(roomSize, maximum);
        // The first part never reaches past the frame under way.
        if (held >= 4) EXPECT_LE(qsizetype(room.current.size()), frameBytesAt(decoder.buffer()) - held);
        // A receive brings no more than the step, the bytes left in the stream, or the room.
        const qsizetype count = std::min({step, stream.size() - at, roomSize});
        const qsizetype first = std::min(count, qsizetype(room.current.size()));
        std::memcpy(room.current.data(), stream.data() + at, size_t(first));
        // The second part is written only once the first is full, so the bytes of both parts
        // together stay in stream order.
        if (count > first) std::memcpy(room.following.data(), stream.data() + at + first, size_t(count - first));
        // The decoder learns how much was written only from this count, so it must follow the
        // copying and come before the next request for room.
        frames += decoder.received(count);
        at += count;
    }
    return frames;
}

} // namespace

TEST(RemoteFrame, PingIsItsLengthKindAndJson)
{
    const QByteArray bytes = RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::ping)).encoded();
    // 0x16 is 22: one kind byte and the 21 bytes of JSON.
    EXPECT_EQ(bytes, QByteArray::fromHex("0000001601") + QByteArray(R"({"kind":"ping","v":1})"));
}

TEST(RemoteFrame, EmptyJsonPayloadIsFiveBytesAndDecodesEmpty)
{
    const QByteArray bytes = RemoteFrame(RemoteFrame::Kind::json, {}).encoded();
    EXPECT_EQ(bytes, QByteArray::fromHex("0000000101"));
    RemoteFrameDecoder decoder;
    const QList<RemoteFrame> frames = decoder.append(bytes);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], RemoteFrame(RemoteFrame::Kind::json, {}));
}

TEST(RemoteFrame, TerminalOutputIsCutIntoChunks)
{
    struct Case {
        qsizetype bytes;
        std::vector<qsizetype> chunks;
    };
    // Empty data still gives one frame with an empty chunk. 200,000 is three chunks of 65,536,
    // together 196,608, and a rest of 3,392.
    const std::vector<Case> cases = {
        {0, {0}},
        {65'536, {65'536}},
        {65'537, {65'536, 1}},
        {200'000, {65'536, 65'536, 65'536, 3'392}},
    };
    for (const Case &c : cases) {
        QByteArray data(c.bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 7);
        const QList<RemoteFrame> frames = RemoteFrame::terminalOutputFrames(frameTab, data);
        // Fatal, because the loop below indexes the frames by the expected count.
        ASSERT_EQ(size_t(frames.size()), c.chunks.size()) << c.bytes;
        QByteArray joined;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(frames[qsizetype(i)].kind, RemoteFrame::Kind::terminalOutput);
            const auto [tab, chunk] = frames[qsizetype(i)].terminalPayload();
            EXPECT_EQ(tab, frameTab);
            EXPECT_EQ(chunk.size(), c.chunks[i]) << c.bytes << " chunk " << i;
            joined += chunk;
        }
        EXPECT_EQ(joined, data);
    }
}

TEST(RemoteFrame, OutputEncodedIntoOneArrayIsEachFramesBytesAndSparesAHeldArray)
{
    // Frame after frame into one array: the bytes of each frame, sizes going up and down; the storage is
    // reused while no one else holds it, and an array someone holds keeps its bytes.
    QByteArray data(65'536, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 11);
    const QUuid other = QUuid::fromString(QStringLiteral("FFEEDDCC-BBAA-9988-7766-554433221100"));
    QByteArray into;
    const char *storage = nullptr;
    // The largest size comes first, so every later frame fits the storage made for it and the
    // pointer must not change from one frame to the next.
    for (const qsizetype size : {qsizetype(65'536), qsizetype(0), qsizetype(3), qsizetype(65'535), qsizetype(65'536)}) {
        for (const QUuid &tab : {frameTab, other}) {
            RemoteFrame::encodeTerminalOutput(into, tab, QByteArrayView(data).first(size));
            EXPECT_TRUE(into == RemoteFrame::terminalOutput(tab, QByteArrayView(data).first(size)).encoded()) << size;
            if (storage) EXPECT_EQ(into.constData(), storage) << "reused at " << size;
            storage = into.constData();
        }
    }
    // QByteArray shares its storage on copy, so from here two arrays refer to the same bytes.
    // Encoding into one must move it to storage of its own. The last pass of the loop wrote the
    // full data for the other tab, which is what the held copy must still show.
    const QByteArray held = into;
    RemoteFrame::encodeTerminalOutput(into, frameTab, "abc");
    EXPECT_TRUE(held == RemoteFrame::terminalOutput(other, data).encoded()) << "the held frame is untouched";
    EXPECT_EQ(into, RemoteFrame::terminalOutput(frameTab, "abc").encoded());
    // The size has to be checked before the array is touched, or the frame already in it would be
    // lost.
    EXPECT_EQ(protocolFailure([&] { RemoteFrame::encodeTerminalOutput(into, frameTab, QByteArray(65'537, 'o')); }), ProtocolCase::oversized);
    EXPECT_EQ(into, RemoteFrame::terminalOutput(frameTab, "abc").encoded()) << "a refused frame leaves the array as it was";
}

TEST(RemoteFrame, BuildersRefuseDataBeyondTheirLimits)
{
    struct Case {
        const char *name;
        std::function<void()> build;
        std::optional<ProtocolCase> failure;
    };
    // Each limit is tried at its last allowed size and one byte beyond. JSON stops at 8,388,607
    // because the kind byte brings the length to 8,388,608, the largest the decoder takes. A
    // terminal payload of 16 bytes is an identifier with no data; 15 bytes cannot hold the
    // identifier.
    const std::vector<Case> cases = {
        {"output 65,536", [] { RemoteFrame::terminalOutput(frameTab, QByteArray(65'536, 'o')); }, std::nullopt},
        {"output 65,537", [] { RemoteFrame::terminalOutput(frameTab, QByteArray(65'537, 'o')); }, ProtocolCase::oversized},
        {"input 1,048,576", [] { RemoteFrame::terminalInput(frameTab, QByteArray(1'048'576, 'i')); }, std::nullopt},
        {"input 1,048,577", [] { RemoteFrame::terminalInput(frameTab, QByteArray(1'048'577, 'i')); }, ProtocolCase::oversized},
        {"json 8,388,607", [] { RemoteFrame(RemoteFrame::Kind::json, QByteArray(8'388'607, ' ')); }, std::nullopt},
        {"json 8,388,608", [] { RemoteFrame(RemoteFrame::Kind::json, QByteArray(8'388'608, ' ')); }, ProtocolCase::oversized},
        {"payload 16", [] { EXPECT_TRUE(RemoteFrame(RemoteFrame::Kind::terminalInput, QByteArray(16, 'x')).terminalPayload().second.isEmpty()); },
         std::nullopt},
        {"payload 15", [] { RemoteFrame(RemoteFrame::Kind::terminalInput, QByteArray(15, 'x')).terminalPayload(); }, ProtocolCase::malformed},
    };
    for (const Case &c : cases) EXPECT_EQ(protocolFailure(c.build), c.failure) << c.name;
}

TEST(RemoteFrame, TerminalIdentifierIsTheTextFormsBytesInOrder)
{
    // The identifier is sent in the order its text is read, 0A 1B up to F9, whatever the byte
    // order of the machine.
    const RemoteFrame frame = RemoteFrame::terminalInput(frameTab, "ls\n");
    EXPECT_EQ(uchar(frame.payload[0]), 0x0A);
    EXPECT_EQ(uchar(frame.payload[1]), 0x1B);
    EXPECT_EQ(uchar(frame.payload[15]), 0xF9);
    EXPECT_EQ(frame.payload.mid(16), QByteArray("ls\n"));
    // 20 is one kind byte, 16 identifier bytes and the three bytes of "ls\n".
    EXPECT_EQ(frame.encoded().left(5), header(20, 3));
}

TEST(RemoteFrameDecoder, ByteAtATimeEqualsOneCallAndKeepsThePartialFrame)
{
    QByteArray stream;
    // A mix with an empty terminal payload and an empty JSON payload, so that frames with nothing
    // after their fixed part are covered as well.
    QList<RemoteFrame> sent = {RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::attach)),
                               RemoteFrame::terminalOutput(frameTab, "hello"), RemoteFrame::terminalInput(frameTab, {}),
                               RemoteFrame(RemoteFrame::Kind::json, {})};
    for (const RemoteFrame &frame : sent) stream += frame.encoded();

    RemoteFrameDecoder whole;
    EXPECT_EQ(whole.append(stream), sent);
    EXPECT_TRUE(whole.buffer().isEmpty());

    RemoteFrameDecoder bytewise;
    QList<RemoteFrame> received;
    // A frame may come out only with its last byte, and the bytes before it must survive from call
    // to call.
    for (const char byte : stream) received += bytewise.append(QByteArrayView(&byte, 1));
    EXPECT_EQ(received, sent);

    RemoteFrameDecoder partial;
    // Three bytes into the second frame, where not even its length is complete.
    const qsizetype cut = sent[0].encoded().size() + 3;
    EXPECT_EQ(partial.append(stream.left(cut)), QList<RemoteFrame>{sent[0]});
    EXPECT_EQ(partial.buffer(), QByteArrayView(stream).sliced(cut - 3, 3));
    // The rest of the stream joins the three bytes held, so the second frame comes out whole and
    // the first is not returned again.
    EXPECT_EQ(partial.append(stream.mid(cut)), sent.mid(1));
}

TEST(RemoteFrameDecoder, FramesCutAtAnyTwoBytesOrManyInOneCall)
{
    const QList<RemoteFrame> small = {RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::ping)), RemoteFrame(RemoteFrame::Kind::json, {}),
                                      RemoteFrame::terminalOutput(frameTab, "out"), RemoteFrame::terminalInput(frameTab, {}),
                                      RemoteFrame::terminalInput(frameTab, "\x03")};
    QByteArray stream;
    // The offsets at which frames end. The leading 0 gives the search below an end to find even
    // when no frame is complete yet.
    std::vector<qsizetype> ends = {0};
    for (const RemoteFrame &frame : small) {
        stream += frame.encoded();
        ends.push_back(stream.size());
    }
    // Tries every pair of cut points, including equal ones and both ends of the stream, so empty
    // appends occur too.
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        for (qsizetype second = first; second <= stream.size(); ++second) {
            RemoteFrameDecoder decoder;
            QList<RemoteFrame> received = decoder.append(QByteArrayView(stream).first(first));
            received += decoder.append(QByteArrayView(stream).sliced(first, second - first));
            // What is kept is the received tail that no returned frame holds.
            const qsizetype lastEnd = *std::prev(std::upper_bound(ends.begin(), ends.end(), second));
            // For example, the ping frame ends at 26 and the empty JSON frame at 31. With 28 bytes
            // received, the last end reached is 26 and two bytes are held.
            EXPECT_EQ(decoder.buffer(), QByteArrayView(stream).sliced(lastEnd, second - lastEnd)) << first << "/" << second;
            received += decoder.append(QByteArrayView(stream).sliced(second));
            // Fatal, so that a broken decoder stops at its first bad cut and does not report
            // thousands.
            ASSERT_EQ(received, small) << "cut at " << first << " and " << second;
            EXPECT_TRUE(decoder.buffer().isEmpty());
        }
    }

    // Full output chunks cut around their headers and inside, and many frames in one call.
    QByteArray data(RemoteControl::maximumTerminalOutputChunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    const QList<RemoteFrame> full = {RemoteFrame::terminalOutput(frameTab, data), RemoteFrame::terminalOutput(frameTab, data.left(7)),
                                     RemoteFrame::terminalOutput(frameTab, data)};
    QByteArray large;
    for (const RemoteFrame &frame : full) large += frame.encoded();
    EXPECT_EQ(RemoteFrame::encodedTerminalOutput(frameTab, data), full[0].encoded());
    // A full output frame is 65,557 bytes: 4 of length, 1 of kind, 16 of identifier and 65,536 of
    // data.
    const qsizetype second = full[0].encoded().size();
    // The cuts fall inside the length, after it, after the kind, one byte before the end of the
    // identifier, right after it, within the data, and around the border between the first and
    // second frames.
    for (const qsizetype cut : {qsizetype(1), qsizetype(4), qsizetype(5), qsizetype(20), qsizetype(21), qsizetype(65'536), second - 1, second,
                                second + 3, second + 5, large.size() - 1}) {
        RemoteFrameDecoder decoder;
        QList<RemoteFrame> received = decoder.append(QByteArrayView(large).first(cut));
        received += decoder.append(QByteArrayView(large).sliced(cut));
        EXPECT_EQ(received, full) << "cut at " << cut;
    }
    QList<RemoteFrame> many;
    QByteArray manyBytes;
    for (int i = 0; i < 2'000; ++i) {
        // Every third frame is terminal output of i bytes, up to 1,998; the others go through the
        // small frames in turn.
        many.append(i % 3 == 0 ? RemoteFrame::terminalOutput(frameTab, data.left(i)) : small[i % small.size()]);
        manyBytes += many.back().encoded();
    }
    RemoteFrameDecoder decoder;
    // The nine extra bytes are a length, a kind and four bytes of identifier. They must stay held
    // after 2,000 frames were taken from the same call, and the next append goes on from them.
    EXPECT_EQ(decoder.append(manyBytes + large.left(9)), many);
    EXPECT_EQ(decoder.append(QByteArrayView(large).sliced(9)), full);
}

TEST(RemoteFrameDecoder, ErrorsComeAtTheirByteAndStay)
{
    const QByteArray good = RemoteFrame::terminalOutput(frameTab, "before").encoded();
    struct Case {
        const char *name;
        QByteArray bytes;
        qsizetype failsAt; // bytes fed before the error; -1: no error
        std::optional<ProtocolCase> failure;
    };
    // A bad length is refused at its fourth byte, before any kind arrives. An unknown kind is
    // reported once its frame is complete: length 3 fails at byte 7, length 1 at byte 5. A length
    // of 8,388,608 is allowed, so its five bytes just wait for more.
    const std::vector<Case> cases = {
        {"length 8,388,608", header(8'388'608, 1), -1, std::nullopt},
        {"length 8,388,609", header(8'388'609, 1), 4, ProtocolCase::oversized},
        {"four zero bytes", QByteArray(4, '\0'), 4, ProtocolCase::malformed},
        {"kind 0", header(3, 0) + "ab", 7, ProtocolCase::unknownType},
        {"kind 4", header(3, 4) + "ab", 7, ProtocolCase::unknownType},
        {"kind 255", header(1, 255), 5, ProtocolCase::unknownType},
    };
    for (const Case &c : cases) {
        RemoteFrameDecoder decoder;
        std::optional<ProtocolCase> failure;
        qsizetype fed = 0;
        // Fed singly, so the count at the break is the exact byte at which the error came.
        for (const char byte : c.bytes) {
            ++fed;
            failure = protocolFailure([&] { decoder.append(QByteArrayView(&byte, 1)); });
            if (failure) break;
        }
        EXPECT_EQ(failure, c.failure) << c.name;
        // The checks below are about a decoder that has failed, which the allowed length does not
        // produce.
        if (!c.failure) continue;
        EXPECT_EQ(fed, c.failsAt) << c.name;
        // Sticky: valid bytes or nothing at all throw the same again.
        EXPECT_EQ(protocolFailure([&] { decoder.append(good); }), c.failure) << c.name;
        EXPECT_EQ(protocolFailure([&] { decoder.append({}); }), c.failure) << c.name;

        // A frame completed in the failing call is lost with it.
        RemoteFrameDecoder fresh;
        QList<RemoteFrame> returned;
        // The throw skips the assignment, so the good frame in front of the bad bytes never
        // reaches the caller.
        EXPECT_EQ(protocolFailure([&] { returned = fresh.append(good + c.bytes); }), c.failure) << c.name;
        EXPECT_TRUE(returned.isEmpty()) << c.name;
        // The good frame has been taken off the buffer all the same; what remains starts at the
        // frame that failed.
        EXPECT_EQ(fresh.buffer(), QByteArrayView(c.bytes)) << c.name;
    }
}

TEST(RemoteFrameDecoder, ReceivedIntoItsRoomsTheFramesAreThoseAppendGives)
{
    QByteArray data(RemoteControl::maximumTerminalOutputChunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    QByteArray large(200'000, Qt::Uninitialized); // a json frame longer than any receive
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char('a' + i % 26);
    const QList<RemoteFrame> sent = {RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::ping)),
                                     RemoteFrame::terminalOutput(frameTab, data),
                                     RemoteFrame::terminalOutput(frameTab, data),
                                     RemoteFrame::terminalInput(frameTab, "ls\n"),
                                     RemoteFrame(RemoteFrame::Kind::json, large),
                                     RemoteFrame::terminalOutput(frameTab, data.left(30'000)),
                                     RemoteFrame(RemoteFrame::Kind::json, {}),
                                     RemoteFrame::terminalOutput(frameTab, data)};
    QByteArray stream;
    for (const RemoteFrame &frame : sent) stream += frame.encoded();
    // Seven bytes split headers and identifiers across receives, while 65,536 can finish one frame
    // and begin the next in a single receive. With a maximum of 100,000 the room is larger than
    // any receive, so part of it stays unused.
    for (const qsizetype step : {qsizetype(7), qsizetype(4'096), qsizetype(65'535), qsizetype(65'536)}) {
        for (const qsizetype maximum : {qsizetype(65'536), qsizetype(100'000)}) {
            RemoteFrameDecoder decoder;
            EXPECT_EQ(receiveThrough(decoder, stream, maximum, step), sent) << step << " " << maximum;
            EXPECT_TRUE(decoder.buffer().isEmpty()) << step << " " << maximum;
        }
    }
    // A room given up unused takes nothing: the bytes of the next one follow on.
    RemoteFrameDecoder decoder;
    // The ping frame takes 26 bytes and the first output frame 65,557, so 70,000 ends 4,417 bytes
    // into the second output frame. Asking for room there, without receiving into it, must not
    // disturb the bytes held.
    QList<RemoteFrame> received = receiveThrough(decoder, QByteArrayView(stream).first(70'000), 65'536, 65'536);
    decoder.receiveSpace(65'536);
    received += decoder.append(QByteArrayView(stream).sliced(70'000, 10));
    decoder.receiveSpace(65'536);
    // Goes back from append() to rooms in the middle of the same frame: the two ways of feeding
    // share one state and can be mixed.
    received += receiveThrough(decoder, QByteArrayView(stream).sliced(70'010), 65'536, 65'536);
    EXPECT_EQ(received, sent);
}

TEST(RemoteFrameDecoder, AFrameLongerThanAReceiveGrowsItsArrayByDoubling)
{
    // 2 MiB is far more than one room of 65,536 bytes, so the frame's array has to grow while the
    // frame is still arriving.
    QByteArray text(2 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    const QByteArray stream = RemoteFrame(RemoteFrame::Kind::json, text).encoded();
    RemoteFrameDecoder decoder;
    const char *array = nullptr;
    int arrays = 0;
    QList<RemoteFrame> frames;
    for (qsizetype at = 0; at < stream.size();) {
        // The room begins right behind the bytes held, so stepping back by this count gives the
        // start of the frame's array.
        const qsizetype held = decoder.buffer().size();
        const RemoteFrameDecoder::ReceiveSpace room = decoder.receiveSpace(65'536);
        // Where the frame's array starts: each move is one more array.
        if (room.current.data() - held != array) ++arrays;
        array = room.current.data() - held;
        const qsizetype count = std::min<qsizetype>(4'096, stream.size() - at);
        // Writes to the first part alone, as this one frame is the whole stream and nothing
        // follows it.
        std::memcpy(room.current.data(), stream.constData() + at, size_t(count));
        frames += decoder.received(count);
        at += count;
    }
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].payload, text);
    // 512 receives; from a full output frame's size to 2 MiB by doubling is six arrays.
    EXPECT_LE(arrays, 8);
}

TEST(RemoteFrameDecoder, AFullOutputFrameArrivesInTheArrayThatBecomesItsPayload)
{
    QByteArray data(RemoteControl::maximumTerminalOutputChunk, Qt::Uninitialized);
    QByteArray stream;
    // A different letter for each frame, so a payload that was overwritten or mixed with its
    // neighbour does not compare equal.
    for (const char fill : {'x', 'y', 'z'}) {
        data.fill(fill);
        stream += RemoteFrame::encodedTerminalOutput(frameTab, data);
    }
    const qsizetype frame = RemoteFrame::terminalOutputHeaderBytes + data.size();
    RemoteFrameDecoder decoder;
    qsizetype at = 0;
    // As the reader receives them: at most 65,536 bytes at a time, so each frame spans two receives.
    // The start of each part of the room, then the frames.
    const auto receive = [&](qsizetype count) {
        const RemoteFrameDecoder::ReceiveSpace room = decoder.receiveSpace(65'536);
        // The addresses are noted before received() runs, as that call may hand the array over to
        // a finished frame.
        const std::pair<const char *, const char *> parts{room.current.data(), room.following.data()};
        const qsizetype first = std::min(count, qsizetype(room.current.size()));
        std::memcpy(room.current.data(), stream.constData() + at, size_t(first));
        if (count > first) std::memcpy(room.following.data(), stream.constData() + at + first, size_t(count - first));
        at += count;
        return std::pair(parts, decoder.received(count));
    };
    // 65,536 of the frame's 65,557 bytes arrive here, so it is 21 bytes short and no frame comes
    // out.
    const auto [firstRoom, none] = receive(65'536);
    EXPECT_TRUE(none.isEmpty());
    // The first 21 bytes finish the first frame and the other 65,515 begin the second, in the
    // room's second part. The binding is not const because the frame is moved from further down.
    auto [secondRoom, first] = receive(65'536);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(secondRoom.first - firstRoom.first, 65'536) << "the second receive went on in the same array";
    // The 5 skipped are the length and the kind. An equal address proves that the payload was not
    // copied.
    EXPECT_EQ(first[0].payload.constData(), firstRoom.first + 5) << "the payload is the received array without its header";
    // 42 bytes finish the second frame, and 65,494 begin the third.
    const auto [thirdRoom, second] = receive(65'536);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].payload.constData(), secondRoom.second + 5) << "the frame after began in the room's second part";
    // The last 63 bytes of the stream finish the third frame.
    const auto [fourthRoom, third] = receive(stream.size() - at);
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(third[0].payload.constData(), thirdRoom.second + 5);
    EXPECT_TRUE(decoder.buffer().isEmpty());
    // Held frames keep their bytes while later ones arrive.
    EXPECT_EQ(first[0].payload, QByteArrayView(stream).sliced(5, frame - 5));
    EXPECT_EQ(second[0].payload, QByteArrayView(stream).sliced(frame + 5, frame - 5));
    EXPECT_EQ(third[0].payload, QByteArrayView(stream).sliced(2 * frame + 5, frame - 5));
    // The terminal data is the payload without the identifier, still in place.
    const auto [tab, output] = std::move(first[0]).terminalPayload();
    EXPECT_EQ(tab, frameTab);
    // 21 bytes from the start of the array: the data still lies where it was received.
    EXPECT_EQ(output.constData(), firstRoom.first + RemoteFrame::terminalOutputHeaderBytes);
    EXPECT_EQ(output, QByteArray(data.size(), 'x'));

    // A small frame is copied out instead: its few bytes do not hold a receive's array.
    const QList<RemoteFrame> small = receiveThrough(decoder, RemoteFrame::terminalInput(frameTab, "q").encoded(), 65'536, 65'536);
    ASSERT_EQ(small.size(), 1);
    EXPECT_LT(small[0].payload.capacity(), 1'024);
}

TEST(RemoteFrameDecoder, AFailureInAReceiveKeepsAllItsBytesAndStays)
{
    const QByteArray good = RemoteFrame::terminalOutput(frameTab, "after").encoded();
    RemoteFrameDecoder decoder;
    // The length first; the rest of the frame (an unknown kind) and a good frame come in one receive,
    // across both parts of the room.
    EXPECT_TRUE(receiveThrough(decoder, header(3, 4).left(4), 65'536, 65'536).isEmpty());
    const RemoteFrameDecoder::ReceiveSpace room = decoder.receiveSpace(65'536);
    // The four bytes held announce a length of 3, so the first part has room for just the kind and
    // "ab". Fatal, because the copies below rely on that split.
    ASSERT_EQ(room.current.size(), 3u);
    const QByteArray rest = header(3, 4).right(1) + "ab" + good;
    std::memcpy(room.current.data(), rest.constData(), 3);
    // The good frame goes to the second part, where the frame after the current one begins.
    std::memcpy(room.following.data(), rest.constData() + 3, size_t(good.size()));
    EXPECT_EQ(protocolFailure([&] { decoder.received(rest.size()); }), ProtocolCase::unknownType);
    // Nothing written is dropped by the failure: the buffer shows the bad frame and also the good
    // one behind it, which was never decoded.
    EXPECT_EQ(decoder.buffer(), QByteArrayView(header(3, 4) + "ab" + good));
    // Each way into the decoder repeats the first error, so a reader cannot carry on from a stream
    // whose frame borders are lost.
    EXPECT_EQ(protocolFailure([&] { decoder.receiveSpace(65'536); }), ProtocolCase::unknownType);
    EXPECT_EQ(protocolFailure([&] { decoder.received(1); }), ProtocolCase::unknownType);
    EXPECT_EQ(protocolFailure([&] { decoder.append(good); }), ProtocolCase::unknownType);

    // A length of 8,388,609 fails as soon as its four bytes are received.
    RemoteFrameDecoder oversized;
    // With a step of 4 the first receive holds just the length. The call throws there, so the
    // fifth byte is never given to the decoder.
    EXPECT_EQ(protocolFailure([&] { receiveThrough(oversized, header(8'388'609, 1), 65'536, 4); }), ProtocolCase::oversized);
    EXPECT_EQ(oversized.buffer(), QByteArrayView(header(8'388'609, 1)).first(4));
}

TEST(RemoteComputerName, CleansControlAndFormatCharactersAndCutsWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    struct Case {
        const char *name;
        QString given;
        QString cleaned;
    };
    // The limit is 64 UTF-16 units. 63 letters and an emoji make 65, and the emoji is dropped
    // whole, since half of it would be a lone surrogate. After 62 letters it fits exactly and the
    // "b" goes. Removal comes before the cut: in the last row the removed mark takes no space, so
    // "evil" still gets 60 letters behind it.
    const std::vector<Case> cases = {
        {"line feed and tab", QStringLiteral("Stu\ndio\tMac"), QStringLiteral("StudioMac")},
        {"70 letters", QString(70, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
        {"emoji across the limit", QString(63, QLatin1Char('a')) + emoji, QString(63, QLatin1Char('a'))},
        {"emoji within the limit", QString(62, QLatin1Char('a')) + emoji + QStringLiteral("b"), QString(62, QLatin1Char('a')) + emoji},
        {"DEL and C1", QStringLiteral("a\u007Fb\u0085c\u009Bd"), QStringLiteral("abcd")},
        {"bidi and zero-width", QStringLiteral("\u202Eevil\u2066x\u2069\u200By\uFEFF"), QStringLiteral("evilxy")},
        {"blank kept", QStringLiteral(" Mac "), QStringLiteral(" Mac ")},
        {"hostile", QStringLiteral("\u202Eevil") + QString(10'000, QLatin1Char('n')) + QChar(0), QStringLiteral("evil") + QString(60, QLatin1Char('n'))},
    };
    for (const Case &c : cases) EXPECT_EQ(RemoteComputerName::clean(c.given), c.cleaned) << c.name;
    // A received name with nothing left after cleaning is replaced, so the user never sees a blank
    // one.
    EXPECT_EQ(RemoteComputerName::received(QStringLiteral("\u202E\u200B\n")), QStringLiteral("Mac"));
    EXPECT_EQ(RemoteComputerName::received(QStringLiteral("Studio")), QStringLiteral("Studio"));
    const QString own = RemoteComputerName::current();
    EXPECT_FALSE(own.isEmpty());
    // Cleaning this computer's own name changes nothing, so the name it sends is the name the
    // other side shows.
    EXPECT_EQ(RemoteComputerName::clean(own), own);
}

// Two copies on one computer share its name; the loopback network names each after its data folder's path
// too, so two folders of the same name are told apart.
TEST(RemoteComputerName, ACopyIsNamedAfterItsComputerAndItsDataFolder)
{
    const QString home = QDir::homePath();
    // The path has a limit of its own within the 64 units of the name. A long one loses folders
    // from the front and gets an ellipsis; a last folder name that is too long by itself is cut to
    // 32 letters. When the whole is too long, the computer's name gives way: " (/data/copy-2)"
    // takes 15 units, which leaves 49 for it.
    const struct {
        const char *name;
        QString computer;
        QString folder;
        QString named;
    } cases[] = {
        {"plain", QStringLiteral("buildbox"), QStringLiteral("/tmp/orvane-a"), QStringLiteral("buildbox (/tmp/orvane-a)")},
        {"a trailing slash", QStringLiteral("buildbox"), QStringLiteral("/tmp/orvane-b/"), QStringLiteral("buildbox (/tmp/orvane-b)")},
        {"no folder name", QStringLiteral("buildbox"), QStringLiteral("/"), QStringLiteral("buildbox")},
        {"in the home folder", QStringLiteral("vm"), home + QStringLiteral("/a/data"), QStringLiteral("vm (~/a/data)")},
        {"a long path keeps its end, cut at a folder", QStringLiteral("vm"), QStringLiteral("/very/long/path/to/some/client/folder/a/data"),
         QStringLiteral("vm (\u2026/to/some/client/folder/a/data)")},
        {"a long computer name keeps the folder", QString(70, QLatin1Char('c')), QStringLiteral("/data/copy-2"),
         QString(64 - 15, QLatin1Char('c')) + QStringLiteral(" (/data/copy-2)")},
        {"a long folder name is cut", QStringLiteral("box"), QStringLiteral("/data/") + QString(40, QLatin1Char('f')),
         QStringLiteral("box (") + QString(32, QLatin1Char('f')) + QStringLiteral(")")},
        {"control characters go", QStringLiteral("box\n"), QStringLiteral("/data/a\u202Eb"), QStringLiteral("box (/data/ab)")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RemoteComputerName::ofCopy(c.computer, c.folder), c.named) << c.name;
        // The limit holds with the folder and its brackets included.
        EXPECT_LE(RemoteComputerName::ofCopy(c.computer, c.folder).size(), RemoteComputerName::maximumLength) << c.name;
    }
    // In two of the pairs the last folder is "data" on both sides, so a name made from the last
    // folder alone would not tell the copies apart. The last pair checks that shortening the home
    // folder to "~" keeps the difference.
    for (const auto &[one, other] : {std::pair(QStringLiteral("/tmp/orvane-a"), QStringLiteral("/tmp/orvane-b")),
                                     std::pair(QStringLiteral("/srv/a/data"), QStringLiteral("/srv/b/data")),
                                     std::pair(home + QStringLiteral("/a/data"), home + QStringLiteral("/b/data"))})
        EXPECT_NE(RemoteComputerName::ofCopy(QStringLiteral("vm"), one), RemoteComputerName::ofCopy(QStringLiteral("vm"), other)) << one.toStdString();
}

TEST(RemoteProtocolError, UserTexts)
{
    // The first three cases share one text, as a user can do nothing about a broken stream. A
    // version mismatch has its own, because there updating helps.
    EXPECT_EQ(RemoteProtocolError(ProtocolCase::malformed).userText(), QStringLiteral("The remote session closed."));
    EXPECT_EQ(RemoteProtocolError(ProtocolCase::oversized).userText(), QStringLiteral("The remote session closed."));
    EXPECT_EQ(RemoteProtocolError(ProtocolCase::unknownType).userText(), QStringLiteral("The remote session closed."));
    EXPECT_EQ(RemoteProtocolError(ProtocolCase::unsupportedVersion).userText(),
              QStringLiteral("Update Orvane on both computers to continue this session."));
}
