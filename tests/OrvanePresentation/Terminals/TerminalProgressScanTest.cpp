// The OSC 9;4 progress scan, whole and split at every byte.
#include "OrvanePresentation/Terminals/TerminalProgressScan.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using orvane::TerminalProgressScan;
using orvane::TerminalProgressTracker;

namespace {

std::string bytes(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string &part : parts) out += part;
    return out;
}

const std::string ESC = "\x1b", BEL = "\x07", ST = ESC + "\\", CAN = "\x18";
const std::string OSC8 = "\x9d", ST8 = "\x9c";

} // namespace

TEST(TerminalProgressScan, AnswersTheTableWholeAndSplitAtEveryByte)
{
    struct Case {
        std::string input;
        std::optional<bool> answer;
    };
    const std::vector<Case> cases{
        {bytes({ESC, "]9;4;1;50", BEL}), true},
        {bytes({ESC, "]9;4;3", ST}), true},
        {bytes({OSC8, "9;4;1", ST8}), true},
        {bytes({ESC, "]9;4;0", BEL}), false},
        {bytes({ESC, "]9;4;2;100", BEL}), false},
        {bytes({ESC, "]9;4;4", BEL}), false},
        {bytes({ESC, "]9;4;5", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;01", BEL}), std::nullopt},
        {bytes({ESC, "]9;4", BEL}), std::nullopt},
        {bytes({ESC, "]9;1;1", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;1;x", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;1;", BEL}), true},
        {bytes({ESC, "]0;title", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;1", BEL, ESC, "]9;4;0", BEL}), false},
        {bytes({ESC, "]9;4;1", CAN, "9;4;1", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;1", ESC, "]9;4;0", BEL}), false},
        {bytes({ESC, "]9;4;1;\xc3\xa9", BEL}), std::nullopt},
        {bytes({ESC, "]9;4;1;99999999999999999999", BEL}), std::nullopt},
        {bytes({ESC, "]+9;4;3", BEL}), true},
        {bytes({ESC, ESC, "]9;4;1", BEL}), true},
        // "ŝ" is C5 9D: its second byte is text, not the single-byte OSC.
        {bytes({"\xc5\x9d", "9;4;1", BEL}), std::nullopt},
        {bytes({"\xe2\x80\x9d", "9;4;1", BEL}), std::nullopt},
        {bytes({"a", OSC8, "9;4;1", BEL}), true},
        {bytes({"\xc5\x9d", OSC8, "9;4;1", BEL}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        TerminalProgressScan whole;
        EXPECT_EQ(whole.feed(std::string_view(c.input)), c.answer);
        EXPECT_EQ(whole.phase(), TerminalProgressScan::Phase::ground);
        for (size_t split = 1; split < c.input.size(); ++split) {
            TerminalProgressScan scan;
            const std::optional<bool> first = scan.feed(std::string_view(c.input).substr(0, split));
            const std::optional<bool> second = scan.feed(std::string_view(c.input).substr(split));
            EXPECT_EQ(second ? second : first, c.answer) << "split at " << split;
        }
    }
}

TEST(TerminalProgressScan, PayloadLimitAndDiscarding)
{
    TerminalProgressScan scan;
    const std::string exact = "9;4;1;" + std::string(TerminalProgressScan::payloadLimit - 6, '0');
    EXPECT_EQ(scan.feed(bytes({ESC, "]", exact, BEL})), true);
    EXPECT_EQ(scan.feed(bytes({ESC, "]", exact, "0", BEL})), std::nullopt);
    EXPECT_EQ(scan.phase(), TerminalProgressScan::Phase::ground);

    // Ten MiB of an unterminated command keep at most the limit.
    TerminalProgressScan flood;
    flood.feed(ESC + "]");
    const std::string mebibyte(1 << 20, 'x');
    for (int i = 0; i < 10; ++i) {
        flood.feed(std::string_view(mebibyte));
        EXPECT_LE(flood.payloadSize(), TerminalProgressScan::payloadLimit);
    }
    EXPECT_EQ(flood.phase(), TerminalProgressScan::Phase::discard);
    EXPECT_EQ(flood.feed(bytes({BEL, ESC, "]9;4;3", BEL})), true);
}

TEST(TerminalProgressScan, AResetForgetsACommandInProgress)
{
    TerminalProgressTracker tracker;
    EXPECT_EQ(tracker.feed(QByteArray::fromStdString(ESC + "]9;4;")), std::nullopt);
    tracker.reset();
    EXPECT_EQ(tracker.feed(QByteArray::fromStdString("1" + BEL)), std::nullopt);
    EXPECT_EQ(tracker.feed(QByteArray::fromStdString(ESC + "]9;4;1" + BEL)), true);
    // Fed from another thread while this one resets.
    std::thread feeder([&] {
        for (int i = 0; i < 2000; ++i) tracker.feed(QByteArray::fromStdString(ESC + "]9;4;1" + BEL));
    });
    for (int i = 0; i < 2000; ++i) tracker.reset();
    feeder.join();
    orvane::TerminalFeedStamp stamp;
    EXPECT_EQ(stamp.value(), 0);
    stamp.set(7);
    EXPECT_EQ(stamp.value(), 7);
}
