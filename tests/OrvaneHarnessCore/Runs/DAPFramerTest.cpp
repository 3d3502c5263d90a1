/*
 * Checks how DAPFramer cuts a byte stream into message bodies and how it writes one message. Tests
 * send bytes through append() and compare the bodies it returns; feed() does so chunk by chunk and
 * turns a HarnessError into its text, so one table can hold good and bad input. A framer keeps an
 * unfinished frame and its first failure between calls, so each case starts with a new one.
 * finish() comes last and reports bytes that never became a whole frame.
 */
#include "OrvaneHarnessCore/Runs/DAPFramer.h"

#include "Platform/HarnessError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;
using nlohmann::json;
using testing_support::harnessErrorText;

namespace {

using Bodies = std::vector<std::string>;

Bodies texts(const std::vector<QByteArray> &bodies)
{
    Bodies result;
    for (const QByteArray &body : bodies) result.push_back(body.toStdString());
    return result;
}

QByteArray frame(const QByteArray &body) { return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body; }

// A header of exactly `size` bytes that declares a two-byte body.
QByteArray headerOfSize(qsizetype size)
{
    // The start takes 30 bytes, so a size of 8,192 adds 8,162 bytes of padding; size must be at
    // least 30. The blank line that ends the header is not counted, and callers append it
    // themselves.
    const QByteArray start = "Content-Length: 2\r\nX-Padding: ";
    return start + QByteArray(size - start.size(), 'p');
}

// The bodies of all chunks appended in turn, or the error text.
std::string feed(DAPFramer &framer, const std::vector<QByteArray> &chunks, Bodies *bodies)
{
    try {
        for (const QByteArray &chunk : chunks) {
            // An append() that throws returns nothing, so bodies completed earlier in the same
            // chunk are lost here, while those of earlier chunks stay in *bodies.
            const Bodies found = texts(framer.append(chunk));
            bodies->insert(bodies->end(), found.begin(), found.end());
        }
    } catch (const platform::HarnessError &error) {
        return error.description().toStdString();
    }
    return {};
}

} // namespace

TEST(DAPFramer, SplitFramesComeOutWhole)
{
    const QByteArray first = R"({"seq":1,"type":"event"})";
    const QByteArray second = R"({"seq":2})";
    const QByteArray third = R"({"seq":3,"text":"a longer body that arrives in pieces"})";
    const QByteArray stream = frame(first) + frame(second) + frame(third);
    // The frames take 46, 30 and 77 bytes, 153 together, so half is 153 - 38 = 115: the first
    // chunk ends with the third frame's whole header and 17 bytes of its body.
    const qsizetype half = stream.size() - frame(third).size() / 2;
    const Bodies all = {first.toStdString(), second.toStdString(), third.toStdString()};

    // Two frames and half of the third in one chunk, the rest in two pieces split anywhere.
    for (qsizetype split = half; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        DAPFramer framer;
        EXPECT_EQ(texts(framer.append(stream.first(half))), (Bodies{first.toStdString(), second.toStdString()}));
        // At split == half this piece is empty and must yield nothing; at split == stream.size()
        // it completes the third frame and the last piece is the empty one.
        EXPECT_EQ(texts(framer.append(stream.sliced(half, split - half))), split == stream.size() ? Bodies{third.toStdString()} : Bodies{});
        EXPECT_EQ(texts(framer.append(stream.sliced(split))), split == stream.size() ? Bodies{} : Bodies{third.toStdString()});
        EXPECT_NO_THROW(framer.finish());
    }
    // The whole stream cut once anywhere, and byte by byte.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        DAPFramer framer;
        Bodies bodies;
        EXPECT_EQ(feed(framer, {stream.first(split), stream.sliced(split)}, &bodies), "");
        EXPECT_EQ(bodies, all);
    }
    DAPFramer framer;
    Bodies bodies;
    std::vector<QByteArray> bytes;
    for (const char byte : stream) bytes.push_back(QByteArray(1, byte));
    EXPECT_EQ(feed(framer, bytes, &bodies), "");
    EXPECT_EQ(bodies, all);
}

TEST(DAPFramer, HeaderCases)
{
    const std::string invalidLength = "Invalid DAP Content-Length";
    struct Case {
        QByteArray header;
        std::string error; // empty: the two-byte body comes out
    };
    // Names match in any letter case, spaces and tabs around the value are dropped and colons
    // before the name are skipped, but a space before the name or before its colon makes it
    // another name. The value must be a positive decimal number: a plus sign and leading zeros
    // pass, 0 and a minus sign do not. A second Content-Length is refused even when it repeats the
    // value. Bytes that are not valid UTF-8 spoil the whole header, even beside a good length.
    const Case cases[] = {
        {"Content-Length: 2", ""},
        {"content-length: 2", ""},
        {"CONTENT-LENGTH:2", ""},
        {"CoNtEnT-lEnGtH:\t 2 \t", ""},
        {"Content-Length:  \t\t2", ""},
        {"Content-Type: application/vscode-jsonrpc\r\nContent-Length: 2", ""},
        {"Content-Length: 2\r\nX-Other:", ""},
        {":Content-Length: 2", ""},
        {"::Content-Length:2", ""},
        {"Content-Length: +2", ""},
        {"Content-Length: 0002", ""},
        {"Content-Length: 2\r\nContent-Length: 2", invalidLength},
        {"Content-Length: 2\r\ncontent-length: 3", invalidLength},
        {"", invalidLength},
        {"Content-Length:", invalidLength},
        {"Content-Length: \t ", invalidLength},
        {"Content-Length : 2", invalidLength},
        {" Content-Length: 2", invalidLength},
        {"Content-Length: ::2", invalidLength},
        {"Content-Length: 0", invalidLength},
        {"Content-Length: -0", invalidLength},
        {"Content-Length: -2", invalidLength},
        {"Content-Length: +", invalidLength},
        {"Content-Length: +-2", invalidLength},
        {"Content-Length: 2 2", invalidLength},
        {"Content-Length: 0x2", invalidLength},
        {"Content-Length: 2.0", invalidLength},
        {"Content-Length: \xEF\xBC\x92", invalidLength}, // a full-width digit two
        {"Content-Length: 99999999999999999999999999", invalidLength},
        {"Content-Length: 2\r\nX-Name: \xFF", "Invalid DAP header"},
        {"X-Name: \xC3\r\nContent-Length: 2", "Invalid DAP header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        DAPFramer framer;
        Bodies bodies;
        EXPECT_EQ(feed(framer, {c.header + "\r\n\r\n{}"}, &bodies), c.error);
        EXPECT_EQ(bodies, c.error.empty() ? Bodies{"{}"} : Bodies{});
    }
}

TEST(DAPFramer, BodyAndHeaderLimits)
{
    // A body of exactly the maximum size must pass: the limit is inclusive.
    const QByteArray largest(DAPFramer::defaultMaximumBody, ' ');
    {
        DAPFramer framer;
        const std::vector<QByteArray> bodies = framer.append(frame(largest));
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies.front().size(), DAPFramer::defaultMaximumBody);
    }
    struct Case {
        const char *name;
        qsizetype maximumBody;
        std::vector<QByteArray> chunks;
        std::string error;
        Bodies bodies;
    };
    // An oversized length is refused as soon as the header ends, before any body byte arrives. The
    // 8,192-byte header limit leaves out the blank line once that is found; without one, all
    // waiting bytes count, also across chunks. The two ways over the limit give different errors.
    // In the last case the good frame's body is lost, as the same append() throws.
    const Case cases[] = {
        {"body of 16,777,217 bytes", DAPFramer::defaultMaximumBody, {"Content-Length: 16777217\r\n\r\n"}, "Invalid DAP Content-Length", {}},
        {"body over a smaller maximum", 10, {"Content-Length: 11\r\n\r\n"}, "Invalid DAP Content-Length", {}},
        {"body at a smaller maximum", 10, {frame("0123456789")}, "", {"0123456789"}},
        {"header end after 8,192 header bytes", DAPFramer::defaultMaximumBody, {headerOfSize(8192) + "\r\n\r\n{}"}, "", {"{}"}},
        {"header end after 8,193 header bytes", DAPFramer::defaultMaximumBody, {headerOfSize(8193) + "\r\n\r\n{}"}, "Invalid DAP header", {}},
        {"8,192 bytes without header end", DAPFramer::defaultMaximumBody, {QByteArray(8192, 'h')}, "", {}},
        {"8,193 bytes without header end", DAPFramer::defaultMaximumBody, {QByteArray(8193, 'h')}, "DAP header exceeds limit", {}},
        {"8,192 bytes and one more", DAPFramer::defaultMaximumBody, {QByteArray(8192, 'h'), "h"}, "DAP header exceeds limit", {}},
        {"a frame, then 8,193 bytes without header end", DAPFramer::defaultMaximumBody, {frame("{}") + QByteArray(8193, 'h')},
         "DAP header exceeds limit", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DAPFramer framer(c.maximumBody);
        Bodies bodies;
        EXPECT_EQ(feed(framer, c.chunks, &bodies), c.error);
        EXPECT_EQ(bodies, c.bodies);
    }
}

TEST(DAPFramer, FailureIsSticky)
{
    struct Case {
        const char *name;
        QByteArray failing;
        std::string error;
    };
    // The first input is 8,190 + 3 = 8,193 bytes without a complete header end, one over the
    // limit.
    const Case cases[] = {
        // Without the earlier failure the next byte would complete a header of 8,190 bytes.
        {"header limit", QByteArray(8190, 'h') + "\r\n\r", "DAP header exceeds limit"},
        {"bad length after a good frame", frame("{}") + "Content-Length: 0\r\n\r\n", "Invalid DAP Content-Length"},
        {"bad header", "\xFF\r\n\r\n", "Invalid DAP header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DAPFramer framer;
        EXPECT_EQ(harnessErrorText([&] { framer.append(c.failing); }).toStdString(), c.error);
        // Neither the byte that would complete the header nor a good frame revives the framer:
        // both calls repeat the first error.
        EXPECT_EQ(harnessErrorText([&] { framer.append("\n"); }).toStdString(), c.error);
        EXPECT_EQ(harnessErrorText([&] { framer.append(frame("{}")); }).toStdString(), c.error);
    }
}

TEST(DAPFramer, Finish)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::string error;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"whole frames", frame("{}") + frame("[]"), ""},
        {"part of a header", frame("{}") + "Content-Len", "Truncated DAP message"},
        {"header without body", "Content-Length: 2\r\n\r\n", "Truncated DAP message"},
        {"part of a body", "Content-Length: 2\r\n\r\n{", "Truncated DAP message"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DAPFramer framer;
        // This call stands outside harnessErrorText because append() must accept unfinished input;
        // truncation is reported by finish() alone.
        framer.append(c.bytes);
        EXPECT_EQ(harnessErrorText([&] { framer.finish(); }).toStdString(), c.error.empty() ? "<no error>" : c.error);
    }
}

TEST(DAPFramer, EncodeWritesSortedCompactJsonWithItsByteCount)
{
    const json message = {{"type", "request"}, {"seq", 7}, {"command", "evaluate"},
                          {"arguments", {{"expression", "p a/b"}, {"context", "repl"}, {"text", "caf\xC3\xA9"}}}};
    // Keys come out in alphabetical order at both levels, whatever their order in the message; the
    // slash is escaped, and é stays as its two UTF-8 bytes.
    const QByteArray body = R"({"arguments":{"context":"repl","expression":"p a\/b","text":"café"},"command":"evaluate","seq":7,"type":"request"})";
    // These 115 bytes are 114 characters, as é takes two, so a length counted in characters would
    // fail the next check.
    ASSERT_EQ(body.size(), 115);
    EXPECT_EQ(DAPFramer::encode(message).toStdString(), "Content-Length: 115\r\n\r\n" + body.toStdString());

    DAPFramer framer;
    EXPECT_EQ(texts(framer.append(DAPFramer::encode(message))), Bodies{body.toStdString()});
    EXPECT_EQ(DAPFramer::encode(json::object()).toStdString(), "Content-Length: 2\r\n\r\n{}");
}
